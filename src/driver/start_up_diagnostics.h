// The sysop's lines on standard error for the start-up stops that the
// driver itself sees (the others are written where they are found: TOMCAT.CFG
// in tomcat_config.cpp, the FILEREQ profile in conference_mask.cpp).
#pragma once

namespace bf::driver {

struct RunState;

// Why the home directory could not be established, after ReadHostConfig
// failed: HOMEPATH (or --home) unset, empty or too long, or MAKEWILD.DAT
// unreadable there, with the path tried, the drive's variable when the drive
// is not mapped, or the reason in words.
void ReportHomePathProblem(RunState& run);

// The engine could not be started: the board's network type and the
// engine's code in words.
void ReportEngineStartFailure(RunState& run);

}  // namespace bf::driver
