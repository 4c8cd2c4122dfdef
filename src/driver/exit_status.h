// The exit status of the program, the same every time for the same end, so
// a batch file or cron job can tell a good run from a failed one.
#pragma once

namespace bf::driver {

// The run went through its conferences (single requests may have been
// refused or failed); also --help and --version.
inline constexpr int kExitCompleted = 0;
// The run went through its conferences, but something could not be done: a
// conference's message base could not be read, or a decided request's
// reply could not be stored.
inline constexpr int kExitIncomplete = 1;
// Configuration stopped the run: the home-path help, TOMCAT.CFG, the FILEREQ
// profile, an engine that cannot start; also a command line the program
// does not take.
inline constexpr int kExitConfiguration = 2;
// The run ended with the fatal-error report.
inline constexpr int kExitFatal = 3;
// Ctrl-Break (SIGINT) or a termination signal (SIGTERM, SIGHUP).
inline constexpr int kExitBreak = 4;

}  // namespace bf::driver
