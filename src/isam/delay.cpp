#include "isam/delay.h"

#include <algorithm>

namespace bf::isam {

std::int32_t MillisecondsOfDay(Engine& engine) { return platform::MillisecondsOfDay(engine.platform.clock.Now()); }

bool DelayMs(Engine& engine, std::int32_t ms) {
  ms = std::min(ms, kMaxDelayMs);
  if (engine.loopsPer110ms == -1) {
    // Calibration: the wait is the clock's, not a counted loop, so there is
    // nothing to measure.
    engine.loopsPer110ms = kPassesPer110ms;
    return true;
  }
  if (ms <= 0) return true;
  return engine.platform.clock.Wait(static_cast<std::uint32_t>(ms));
}

}  // namespace bf::isam
