/*
 * Gives a node its slot by locking one byte of the .DIA file and frees it by unlocking that byte.
 * Nothing is written: the held lock alone marks a slot as taken.
 */
#include "isam/node_slot.h"

#include <random>

#include "isam/data_set.h"
#include "isam/delay.h"
#include "isam/engine.h"
#include "isam/lock_mode.h"
#include "isam/slot_area.h"

namespace bf::isam {

bool TakeNodeSlot(Engine& engine, platform::DosHandle dia, std::uint16_t& slot) {
  const std::uint16_t n = engine.nodeSlots;
  if (n == 0) {
    engine.error.Fail(code::kNoNodeSlot);
    return false;
  }
  engine.random.seed(static_cast<std::uint_fast32_t>(MillisecondsOfDay(engine)));
  const auto start = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(1, n)(engine.random));
  std::uint16_t candidate = start;
  // With n = 3 and start = 2 the candidates run 2, 1, 3, and coming back to 2 ends the search.
  do {
    const Region byte = NodeSlotRegion(candidate);
    // Zero timeout and step mean one attempt, so a held slot costs no wait.
    if (LockRegion(engine, byte.offset, byte.length, dia, 0, 0)) {
      slot = candidate;
      return true;
    }
    candidate = candidate == 1 ? n : static_cast<std::uint16_t>(candidate - 1);
  } while (candidate != start);
  engine.error.Fail(code::kNoNodeSlot);
  return false;
}

bool ReleaseNodeSlot(Engine& engine, DataSet& ds) {
  if (!ds.node || ds.node->slot == 0) return true;
  const Region byte = NodeSlotRegion(ds.node->slot);
  return UnlockRegion(engine, byte.offset, byte.length, ds.diaFile.handle);
}

}  // namespace bf::isam
