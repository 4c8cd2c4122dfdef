// A forked child process for tests that need a second process: another
// node holding a lock, a process with fewer descriptors or without root's
// privileges. Parent and child can hand each other the turn through a pair
// of pipes. The child never returns into the test framework: it ends with
// the exit code its body returns.
#pragma once

#include <functional>

namespace bf::test {

// The child's end of the pipes.
class ChildChannel {
 public:
  ChildChannel(int toParent, int fromParent) : toParent_(toParent), fromParent_(fromParent) {}
  void SignalParent();
  bool WaitForParent();  // false when the parent has gone

 private:
  int toParent_;
  int fromParent_;
};

class ChildProcess {
 public:
  // Forks; the child runs body and exits with its result (0..255).
  explicit ChildProcess(const std::function<int(ChildChannel&)>& body);
  ~ChildProcess();  // lets the child go and waits for it
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  bool WaitForChild();  // false when the child ended without signalling
  void SignalChild();
  // Waits for the child to end: its exit code, or -1 when it did not exit.
  int Join();

 private:
  int pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  int exitCode_ = -1;
};

// Runs body in a child process and returns its exit code (-1 if it died).
int RunInChild(const std::function<int()>& body);

// In a child: gives up root's privileges (becomes "nobody", uid 65534) so
// that file permissions apply. True when the process is unprivileged now.
bool DropPrivileges();

}  // namespace bf::test
