// The conference scan: for one conference, every request message not yet
// received is collected into the run's request table (and marked as
// received as it is taken).
#pragma once

namespace bf::driver {

struct RunState;

// Fills run.requestTable and run.requestCount for the conference (0..1000)
// and returns true when at least one request was found.
//
// Not built yet: the message-base reader it needs does not exist. Until it
// does, the scan finds nothing (requestCount 0, false), so a run walks its
// conferences and shows the empty box.
bool ScanConference(RunState& run, int conference);

}  // namespace bf::driver
