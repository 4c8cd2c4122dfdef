// A board of one conference where each of many callers asks for the same
// file once: the board of the tests that cut runs short (kills, a full
// disk) and count what each caller got.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "boardkit/board_description.h"

namespace bf::test {

inline constexpr std::string_view kFloodFile = "BIG.ZIP";

struct RequestFlood {
  std::string boardName;
  int requests = 0;           // one caller each, messages 1..requests
  std::size_t fileBytes = 0;  // the size of kFloodFile
  std::uint8_t crashProtection = 0;
  std::uint16_t callerDownloads = 0;  // what each caller has downloaded before
  std::int32_t callerKilobytesDownloaded = 0;
  int laterCallers = 0;          // callers after those, without a request yet
  std::uint8_t networkType = 0;  // 0 single node, 1 or 2 the lock mode
};

// The name of caller i ("CALLER 1000" for 0).
std::string FloodCaller(int i);

boardkit::BoardDescription RequestFloodBoard(const RequestFlood& flood);

}  // namespace bf::test
