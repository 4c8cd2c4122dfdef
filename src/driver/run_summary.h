// The closing summary of a run, as lines of its account: the requests
// answered by outcome, the conferences scanned and those that could not be
// read, the replies that could not be stored.
//
//   Requests: 12 (5 sent, 1 help, 6 refused: 2 Password, 1 Not found, 3 <UNKNOWN!>)
//   Conferences scanned: 3 (1 unreadable)
//   Replies not stored: 1
//
// The refusals are counted by the words of the results screen; the last
// line only when a reply could not be stored.
#pragma once

#include <string>
#include <vector>

#include "driver/run_tally.h"

namespace bf::driver {

std::vector<std::string> SummaryLines(const RunTally& tally);

}  // namespace bf::driver
