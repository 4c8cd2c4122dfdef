// The command line. A run takes no arguments; --help and --version answer
// and end without touching any board; anything else is refused.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace bf::driver {

enum class CommandLineAction {
  kRun,      // no arguments
  kHelp,     // --help: the usage on standard output, exit status 0
  kVersion,  // --version: the version on standard output, exit status 0
  kRefuse,   // anything else: the usage on standard error, exit status 2
};

// The action for the arguments after the program name.
CommandLineAction ParseCommandLine(std::span<const std::string_view> arguments);

// What the program does, HOMEPATH and the drive mapping, the exit statuses.
std::string UsageText();

// "bramblefish 1.0 (Bramblefish v1.0)".
std::string VersionText();

}  // namespace bf::driver
