// What a run did, counted as it goes: the requests answered by outcome, the
// conferences scanned, and what could not be done. It gives the closing
// summary and tells a run that went through its conferences with a failure
// (exit status 1) from a good one.
#pragma once

#include <array>
#include <cstddef>

#include "driver/request_result.h"

namespace bf::driver {

struct RunTally {
  std::size_t granted = 0;                // a file sent
  std::size_t helpSent = 0;               // a help text sent
  std::array<std::size_t, 10> refused{};  // by RequestResult
  std::size_t conferencesScanned = 0;
  std::size_t conferencesUnreadable = 0;  // their message base could not be read
  std::size_t repliesNotStored = 0;       // a decided request whose reply could not be stored
  std::size_t conferencesStopped = 0;     // at a user or file database that could not be read

  // Something the run should have done could not be done.
  bool SomethingFailed() const { return conferencesUnreadable > 0 || repliesNotStored > 0 || conferencesStopped > 0; }

  std::size_t Refused() const {
    std::size_t n = 0;
    for (const std::size_t count : refused) n += count;
    return n;
  }
};

}  // namespace bf::driver
