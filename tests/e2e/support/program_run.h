// Runs a built program as a child process, the way a sysop's batch file or
// cron job would: a given environment (nothing inherited), standard input
// from a pipe (a key already waiting, or none), standard output to a pipe
// (the transcript) or to a pseudo-terminal (the live screen), and,
// optionally, a signal sent once the output shows a given text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bf::test {

struct ProgramOptions {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // "NAME=value"; nothing else is passed
  // Bytes waiting on standard input (a key press); without any, standard
  // input is a pipe that stays open and empty, so no key is ever waiting.
  std::string input;
  bool outputToTerminal = false;  // standard output on a pseudo-terminal
  // Send `signal` once standard output holds this text.
  std::optional<std::string> signalWhenOutputHas;
  int signal = 0;
  std::chrono::seconds timeout{60};  // then the child is killed
  // Kill the child (SIGKILL) this long after it started, if it still runs.
  std::optional<std::chrono::microseconds> killAfter;
};

struct ProgramResult {
  int exitStatus = -1;    // -1 when it did not exit (killed by a signal)
  int killedBy = 0;       // the signal that ended it, if any
  bool timedOut = false;  // the test's timeout killed it
  bool signalSent = false;
  std::string output;     // standard output
  std::string errors;     // standard error
  std::string inputLeft;  // what was still unread on standard input at the end
  double seconds = 0;     // from start to end
};

ProgramResult RunProgram(const std::string& path, const ProgramOptions& options);

}  // namespace bf::test
