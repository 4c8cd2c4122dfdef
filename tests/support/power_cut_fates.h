// The fates a power-cut loop gives the data written after a file's last
// flush at each cut point: dropped, kept, and torn (a different tear on
// each of tornRepeats tries, drawn from the loop's seeded generator).
#pragma once

#include <vector>

#include "platform/power_cut_file_system.h"

namespace bf::test {

struct PowerCutFate {
  platform::UnflushedFate fate;
  const char* name;
  int repeats;
};

inline std::vector<PowerCutFate> PowerCutFates(int tornRepeats) {
  return {{platform::UnflushedFate::kDropped, "dropped", 1},
          {platform::UnflushedFate::kKept, "kept", 1},
          {platform::UnflushedFate::kTorn, "torn", tornRepeats}};
}

}  // namespace bf::test
