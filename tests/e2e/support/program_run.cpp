/*
 * Starts a program with fork and execve, its standard streams joined to pipes or a
 * pseudo-terminal, and collects what it writes until it ends. One loop does all the waiting: it
 * drains both outputs, sends the requested signal, enforces the timeout and asks whether the child
 * has ended. Reading while the child runs matters, since a child facing a full pipe would block
 * and never exit. The helpers at the end build the paths and environments for particular programs.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace bf::test {
namespace {

// Setting the descriptor to -1 makes a second call harmless, where closing the old number again
// could hit a descriptor opened since.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Appends what can be read now; false at end of file or error (EIO on a
// pseudo-terminal whose other side has closed).
bool Drain(int fd, std::string& into) {
  // One read per call, made after poll has reported something, so the loop in RunProgram gets back
  // to its signal and timeout checks between chunks.
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// Everything readable now, without waiting.
std::string ReadWhatIsLeft(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string left;
  char buffer[4096];
  for (;;) {
    // Non-blocking mode is essential here: the write end may still be open, as it is for standard
    // input without a key, and a plain read would then wait forever.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      left.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return left;  // end of file, nothing more now, or the terminal's EIO
    }
  }
}

// The wait for output: 20 ms, or less when a timed signal is due sooner.
int PollTimeout(const ProgramOptions& options, const ProgramResult& result,
                std::chrono::steady_clock::time_point start) {
  constexpr int kPollMs = 20;
  // Once the signal is sent its due time has passed; without this test the wait would be 0 from
  // then on and the loop would spin.
  if (!options.signalAfter || result.signalSent) return kPollMs;
  // Rounded up, so 0.3 ms left waits 1 ms instead of polling repeatedly with 0. An overdue signal
  // gives 0, and 500 ms left gives 20.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(start + *options.signalAfter - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kPollMs));
}

}  // namespace

ProgramResult RunProgram(const std::string& path, const ProgramOptions& options) {
  ProgramResult result;
  // The output pair starts at -1 because terminal mode creates no pipe for it, and CloseFd then
  // passes over it.
  int input[2], output[2] = {-1, -1}, errors[2];
  if (::pipe(input) != 0 || ::pipe(errors) != 0) return result;
  int terminal = -1;  // the pseudo-terminal's master side
  std::string terminalName;
  if (options.outputToTerminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return result;
    terminalName = ::ptsname(terminal);
    // The size is set before the child starts, so the program finds it in place from its first
    // query.
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.terminalColumns);
    size.ws_row = static_cast<unsigned short>(options.terminalRows);
    if (::ioctl(terminal, TIOCSWINSZ, &size) != 0) return result;
  } else if (::pipe(output) != 0) {
    return result;
  }
  // Written before the fork, so the key is already waiting when the program starts. Nothing reads
  // yet, so the input has to fit in the pipe's buffer or this write blocks.
  if (!options.input.empty() &&
      ::write(input[1], options.input.data(), options.input.size()) != static_cast<ssize_t>(options.input.size()))
    return result;
  // This second read end keeps the pipe's unread bytes alive after the child has exited and
  // input[0] is closed.
  const int keptInput = ::dup(input[0]);  // to see afterwards what was not read

  std::vector<std::string> arguments = {path};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  // The pointers refer into the strings of arguments and environment, so neither vector may change
  // between here and execve. Both lists need a closing null pointer.
  std::vector<char*> argv, envp;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = options.environment;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = options.outputToTerminal ? ::open(terminalName.c_str(), O_RDWR | O_NOCTTY) : output[1];
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(errors[1], STDERR_FILENO);
    // This also closes the child's copy of the input pipe's write end; holding it, the child would
    // never see end of input on its own standard input.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent gives up its copies of the child's ends. With a write end still open here, the
  // output pipes would never report end of file.
  CloseFd(input[0]);
  CloseFd(output[1]);
  CloseFd(errors[1]);
  // With input, the writer closes (end of input after the key); without, the
  // pipe stays open and empty until the child is done.
  if (!options.input.empty() || options.inputAtEnd) CloseFd(input[1]);
  const int outFd = options.outputToTerminal ? terminal : output[0];

  bool outOpen = true, errOpen = true;
  int status = 0;
  bool exited = false;
  while (!exited) {
    // poll ignores a descriptor of -1. A finished stream left in the list would report its hang-up
    // at once each time and turn the wait into a busy loop.
    pollfd fds[2] = {{outOpen ? outFd : -1, POLLIN, 0}, {errOpen ? errors[0] : -1, POLLIN, 0}};
    ::poll(fds, 2, PollTimeout(options, result, start));
    // A hang-up can come without POLLIN, so it too leads to a read, which takes any remaining
    // bytes or finds the end and clears the flag.
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) outOpen = Drain(outFd, result.output);
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) errOpen = Drain(errors[0], result.errors);
    // The search covers all output so far, so a text split across two reads is still found.
    const bool signalDue =
        (options.signalWhenOutputHas && result.output.find(*options.signalWhenOutputHas) != std::string::npos) ||
        (options.signalAfter && std::chrono::steady_clock::now() - start >= *options.signalAfter);
    if (!result.signalSent && signalDue) {
      ::kill(pid, options.signal);
      result.signalSent = true;
    }
    if (std::chrono::steady_clock::now() - start > options.timeout && !result.timedOut) {
      ::kill(pid, SIGKILL);
      result.timedOut = true;
    }
    // Asked last in each round: until waitpid has collected the child its pid cannot be reused, so
    // the kills above reach no other process.
    exited = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  // Includes the delay until the loop noticed the exit, usually up to one poll wait.
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // What the child wrote before it ended.
  if (outOpen) result.output += ReadWhatIsLeft(outFd);
  if (errOpen) result.errors += ReadWhatIsLeft(errors[0]);
  // A program that could not be executed shows up here as status 127, from the child's _exit.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.killedBy = WTERMSIG(status);
  result.inputLeft = ReadWhatIsLeft(keptInput);

  // input[1] is already -1 if it was closed after the fork, and is then skipped.
  int leftOpen[] = {keptInput, input[1], outFd, errors[0]};
  for (int& fd : leftOpen) CloseFd(fd);
  return result;
}

// Without BF_BINARY_DIR the path is relative to the current directory, such as
// "./tools/bramblefish-board".
std::string BuiltProgram(std::string_view relative) {
  const char* dir = std::getenv("BF_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/" + std::string(relative);
}

// Takes the options by value, so the additions stay out of the caller's copy. Any input set there
// is replaced by the single key.
ProgramResult RunBramblefishOn(const std::string& driveC, ProgramOptions options) {
  options.environment.push_back("BRAMBLEFISH_DRIVE_C=" + driveC);
  options.environment.push_back("HOMEPATH=C:\\WC\\");
  options.input = "k";
  return RunProgram(BuiltProgram("src/driver/bramblefish"), options);
}

// No input is set, so the tool's standard input stays open and empty while it runs.
ProgramResult RunBoardToolOn(const std::string& driveC, std::vector<std::string> arguments) {
  ProgramOptions options;
  options.arguments = std::move(arguments);
  options.environment = {"BRAMBLEFISH_DRIVE_C=" + driveC};
  return RunProgram(BuiltProgram("tools/bramblefish-board"), options);
}

}  // namespace bf::test
