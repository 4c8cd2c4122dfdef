// Runs a built program as a child process, the way a sysop's batch file or
// cron job would: a given environment (nothing inherited), standard input
// from a pipe (a key already waiting, or none), standard output to a pipe
// (the transcript) or to a pseudo-terminal (the live screen), and,
// optionally, a signal sent once the output shows a given text or after a
// given time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bf::test {

struct ProgramOptions {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // "NAME=value"; nothing else is passed
  // Bytes waiting on standard input (a key press); without any, standard
  // input is a pipe that stays open and empty, so no key is ever waiting.
  std::string input;
  // Standard input at its end from the start (as </dev/null gives it).
  bool inputAtEnd = false;
  bool outputToTerminal = false;  // standard output on a pseudo-terminal
  int terminalColumns = 80;       // the pseudo-terminal's size
  int terminalRows = 25;
  // Send `signal` once standard output holds this text, or once this long
  // has passed since the start.
  std::optional<std::string> signalWhenOutputHas;
  std::optional<std::chrono::microseconds> signalAfter;
  int signal = 0;
  std::chrono::seconds timeout{60};  // then the child is killed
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

// A program built in this tree ("src/driver/bramblefish"), found through
// BF_BINARY_DIR.
std::string BuiltProgram(std::string_view relative);

// The built bramblefish on the board whose drive C: is the directory driveC
// (home C:\WC\), with a key waiting so that the closing pause ends after a
// second; options may add a signal. The environment is set here.
ProgramResult RunBramblefishOn(const std::string& driveC, ProgramOptions options = {});

// The built board tool on that drive with the given arguments.
ProgramResult RunBoardToolOn(const std::string& driveC, std::vector<std::string> arguments);

}  // namespace bf::test
