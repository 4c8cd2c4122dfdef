// The fatal-error exit: while a run is under way, a run-time failure or
// Ctrl-Break ends it through FatalExitHandler, which replaces the results
// screen by a short report for the operator and then lets the rest of the
// shutdown chain run. The driver installs the handler at the start of a run
// and removes it before each orderly end, so the report never follows a
// normal run or one of the driver's configuration messages.
#pragma once

#include <cstdint>
#include <string>

#include "platform/shutdown_chain.h"

namespace bf::driver {

struct RunState;

// v in upper-case hexadecimal with an even number of digits, at least two
// (0 gives "00", 10 "0A", 256 "0100", 17419 "440B"); a negative v gives "0".
std::string HexText(std::int32_t v);

// Restores the saved text mode (which clears the screen) and writes, from
// the start of the first line: for cause.code 255 the Ctrl-Break lines
// ("", "Ctrl-Break hit.", "", "Live long and prosper!"); for any other code
// the report: the error type, the version, the exit code, the failure's
// address (HexText(0) + ":" + HexText(cause.site)), the free heap memory and
// its largest block (the platform's heap budget), and the engine's first
// DOS error and last DOS function. The exit status is the run's to give.
void FatalExitHandler(RunState& run, const platform::ExitCause& cause);

// Puts FatalExitHandler in front of the shutdown chain (the handler in force
// before it stays next in line). Does nothing when it is installed already.
void InstallFatalExitHandler(RunState& run);

// Takes FatalExitHandler out of the chain again, which puts the previous
// handler back in force. Does nothing when it is not installed.
void RemoveFatalExitHandler(RunState& run);

}  // namespace bf::driver
