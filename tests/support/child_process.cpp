/*
 * Forks a child that runs a given function, and links it to the parent by two pipes on which a
 * single byte hands over the turn. The pipes are made before the fork so that both sides inherit
 * them, and each side then closes the ends it does not use. Join closes the parent's ends and
 * collects the exit code.
 */
#include "support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace bf::test {
namespace {

constexpr uid_t kNobody = 65534;

void SendByte(int fd) {
  const char byte = 1;
  while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

bool ReceiveByte(int fd) {
  char byte = 0;
  ssize_t count;
  do {
    count = ::read(fd, &byte, 1);
  } while (count < 0 && errno == EINTR);
  // A count of 0 is the end of the pipe: no writer is left, so no signal can come.
  return count == 1;
}

}  // namespace

void ChildChannel::SignalParent() { SendByte(toParent_); }
bool ChildChannel::WaitForParent() { return ReceiveByte(fromParent_); }

ChildProcess::ChildProcess(const std::function<int(ChildChannel&)>& body) {
  int down[2];
  int up[2];
  if (::pipe(down) != 0) return;
  if (::pipe(up) != 0) {
    ::close(down[0]);
    ::close(down[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(down[1]);
    ::close(up[0]);
    ChildChannel channel(up[1], down[0]);
    ::_exit(body(channel) & 0xFF);
  }
  ::close(down[0]);
  ::close(up[1]);
  toChild_ = down[1];
  fromChild_ = up[0];
}

ChildProcess::~ChildProcess() { Join(); }

bool ChildProcess::WaitForChild() { return fromChild_ >= 0 && ReceiveByte(fromChild_); }
void ChildProcess::SignalChild() {
  if (toChild_ >= 0) SendByte(toChild_);
}

int ChildProcess::Join() {
  if (toChild_ >= 0) ::close(toChild_);  // a child waiting for the parent sees the end
  if (fromChild_ >= 0) ::close(fromChild_);
  toChild_ = fromChild_ = -1;
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Marks the child as collected, so a second Join, such as the destructor's, returns the stored
    // code without waiting again.
    pid_ = -1;
  }
  return exitCode_;
}

int RunInChild(const std::function<int()>& body) {
  ChildProcess child([&](ChildChannel&) { return body(); });
  return child.Join();
}

bool DropPrivileges() {
  if (::geteuid() != 0) return true;
  // The group goes first, because after setuid the process no longer has the right to change it.
  return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && ::geteuid() == kNobody;
}

}  // namespace bf::test
