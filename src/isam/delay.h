// The engine's millisecond clock and delay, used by the locking layer's
// time-outs and the lock-retry pauses.
//
// The host busy-waits by reading the DOS clock until a deadline, with a rule
// for deadlines past midnight, and calibrates a loop count against the clock
// tick for waits under a second. Here the wait is the platform clock's: it
// sleeps on a monotonic clock (a node may wait for minutes on a shared
// server, and must not spin), so no deadline on the time of day is needed
// and a wait across midnight, or across a change of the local clock, lasts
// exactly ms. What stays of the host's rules: the one-hour clamp, no wait for
// ms <= 0 once calibrated, and the first call calibrating instead of waiting.
#pragma once

#include <cstdint>

#include "isam/engine.h"

namespace bf::isam {

inline constexpr std::int32_t kMaxDelayMs = 3'600'000;  // one hour
// What calibration stores in loopsPer110ms: a "pass" is one millisecond of
// the clock's wait.
inline constexpr std::int32_t kPassesPer110ms = 110;

// Milliseconds since midnight from the platform clock, in the 10-ms steps of
// the DOS clock: ((minute * 60 + hour * 3600 + second) * 1000) + hundredths * 10.
std::int32_t MillisecondsOfDay(Engine& engine);

// Waits ms milliseconds through the platform clock; more than one hour is
// cut to one hour. The first call (loopsPer110ms = -1, at module start-up
// with ms = 0) calibrates whatever ms is: it sets loopsPer110ms and returns
// without waiting. Once calibrated, ms <= 0 returns at once. Returns false
// when the break flag cut the wait short, true otherwise.
bool DelayMs(Engine& engine, std::int32_t ms);

}  // namespace bf::isam
