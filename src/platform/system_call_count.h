// How many system calls a part of the platform has made: one counter its
// owner keeps and every caller adds to, so that a run can say what its
// requests cost in calls as well as in time.
#pragma once

#include <cstdint>

namespace bf::platform {

struct SystemCallCount {
  std::uint64_t calls = 0;

  void Add(std::uint64_t n = 1) { calls += n; }
};

}  // namespace bf::platform
