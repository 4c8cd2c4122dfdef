/*
 * Runs a helper process with its output on a pipe and follows it through that pipe. ReadSome is
 * the only reader: WaitUntilLocked calls it until a marker turns up, and Join drains the pipe
 * before it collects the exit status. pid_ and out_ are -1 when there is no process or pipe to
 * deal with.
 */
#include "support/lock_peer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/program_run.h"

namespace bf::test {

LockPeer::LockPeer(const std::string& dataSet, std::chrono::milliseconds hold, int slot) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return;
  std::vector<std::string> arguments = {BuiltProgram("tests/e2e/bf-lock-peer"), dataSet, std::to_string(hold.count()),
                                        std::to_string(slot)};
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* envp[] = {nullptr};
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    // Descriptors left open here would pass through execve into the peer.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::execve(argv[0], argv.data(), envp);
    const std::string failed = "cannot start " + arguments[0] + "\n";
    (void)!::write(STDERR_FILENO, failed.data(), failed.size());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  out_ = pipeFds[0];
}

LockPeer::~LockPeer() {
  Release();
  Join();
}

bool LockPeer::ReadSome(int timeoutMs) {
  if (out_ < 0) return false;
  pollfd fd{out_, POLLIN, 0};
  if (::poll(&fd, 1, timeoutMs) <= 0) return true;  // nothing yet (or EINTR)
  char buffer[512];
  const ssize_t n = ::read(out_, buffer, sizeof buffer);
  if (n > 0) {
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  // Zero bytes is end of file: no process holds the write end any more.
  if (n < 0 && errno == EINTR) return true;
  ::close(out_);
  out_ = -1;
  return false;
}

bool LockPeer::WaitUntilLocked(std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (output_.find("locked slot") == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end || !ReadSome(20)) return false;
  }
  return true;
}

void LockPeer::Release() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

int LockPeer::Join() {
  if (pid_ > 0) {
    // A peer blocked on a full pipe could not exit, so its output is read to the end before
    // waitpid.
    while (ReadSome(-1)) {
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A second Join then returns the stored status, and Release signals no pid that may have been
    // reused.
    pid_ = -1;
  }
  return exitStatus_;
}

}  // namespace bf::test
