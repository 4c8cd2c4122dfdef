// The host's clock: local time, and waits that sleep.
#pragma once

#include <cstdint>

#include "platform/break_flag.h"
#include "platform/clock.h"

namespace bf::platform {

class RealClock final : public Clock {
 public:
  explicit RealClock(BreakFlag& breakFlag) : breakFlag_(breakFlag) {}

  // The local date and time, hundredths from the real time. The calendar
  // fields of a second are worked out once (the time zone is read once per
  // run anyway): a node asks for the time at every open.
  LocalDateTime Now() override;

  // Sleeps on the monotonic clock in slices of at most 50 ms, so a
  // Ctrl-Break cuts the wait short within one slice. Returns false at once
  // when the flag is raised before or during the wait, true after ms.
  bool Wait(std::uint32_t ms) override;

 private:
  BreakFlag& breakFlag_;
  std::int64_t lastSecond_ = -1;  // the second lastLocal_ holds (-1: none yet)
  LocalDateTime lastLocal_;       // its hundredths are not used
};

}  // namespace bf::platform
