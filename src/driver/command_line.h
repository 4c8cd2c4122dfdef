// The command line. A run needs no arguments: the board is named by
// HOMEPATH. The options:
//   -h, --help       the usage on standard output, exit status 0
//   -V, --version    the version on standard output, exit status 0
//   --home DIR       the board's home directory, instead of HOMEPATH (the
//                    same forms: C:\WC\ on a mapped drive, or /srv/bbs/WC/);
//                    also --home=DIR
//   --no-pause       no closing countdown
// Anything else is refused: one line naming it and a hint to --help on
// standard error, exit status 2. --help and --version touch no board.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bf::driver {

enum class CommandLineAction {
  kRun,
  kHelp,
  kVersion,
  kRefuse,
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::kRun;
  std::optional<std::string> home;  // --home DIR
  bool noPause = false;             // --no-pause
  std::string refusal;              // kRefuse: what is wrong, one line
};

// The command line of the arguments after the program name. An error
// anywhere refuses the whole line; otherwise --help, then --version, win
// over a run.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments);

// The line for a refused command line: "bramblefish: " + refusal + the
// hint "(bramblefish --help lists the options)" + a line end.
std::string RefusalText(const CommandLine& commandLine);

// What the program does, its options, HOMEPATH and the drive mapping, the
// exit statuses.
std::string UsageText();

// "bramblefish 1.0 (Bramblefish v1.0)".
std::string VersionText();

}  // namespace bf::driver
