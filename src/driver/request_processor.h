// One run of the request processor, from the fatal-exit handler's
// installation to the exit status.
//
//   1  install FatalExitHandler in front of the shutdown chain
//   2  save the text mode and the current directory
//   3  empty the conference mask and the alias table
//   4  build the tag line
//   5  draw the results screen
//   6  read the host configuration (else the home-path help)
//   7  read TOMCAT.CFG (else stop)
//   8  read BRAMBIX.XRF ("BRAMBIX.XRF found." when it gave entries)
//   9  load the FILEREQ conference mask (else stop)
//      make sure the log can be written (else the fatal report): a request
//      is marked received before it is decided, so a log that cannot take
//      its line must stop the run before any is claimed; the copies of
//      replies that a cut-off run never stored are deleted
//  10  for conferences 0 to 1000 in the mask: scan, then claim, evaluate
//      and show each request before the next is touched; a conference with
//      more requests than the table holds is answered a full table at a
//      time, its scan going on from where it stopped
//  11  the closing pause
//  12  back to the saved directory and text mode
//
// Ctrl-Break (the break flag) is looked at between conferences, between
// requests and in the closing pause; the run then ends through the fatal
// exit with the Ctrl-Break lines. A run-time failure (RunTimeFailure) ends
// it through the fatal report.
#pragma once

#include <string>

namespace bf::driver {

struct RunState;

// The whole run. Every way out ends with the shutdown chain run (the
// console's restore included) and returns the exit status: kExitCompleted
// after the closing pause; kExitConfiguration after the home-path help,
// TOMCAT.CFG or the FILEREQ profile stopped it; kExitFatal after the fatal
// report; kExitBreak after Ctrl-Break or a termination signal.
int RunRequestProcessor(RunState& run);

// " " + FEh + " This message was sent with Bramblefish v1.0" (46 bytes).
std::string BuildTagLine();

// The help screen for a home directory that cannot be found: takes the
// fatal-exit handler out, restores the text mode and writes the eleven
// lines of the help.
void ShowHomePathHelp(RunState& run);

}  // namespace bf::driver
