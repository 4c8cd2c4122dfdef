// A clock for tests: its time stands still until set or waited on, and a
// wait returns at once, moving the time forward by exactly the wait.
//
// It records every wait (the lengths asked for), and can play a Ctrl-Break:
// on the n-th wait, or when the waited time reaches a total.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/break_flag.h"
#include "platform/clock.h"

namespace bf::platform {

class FakeClock final : public Clock {
 public:
  // Starts at t (the hundredths are kept; its milliseconds are 10 x hundredths).
  explicit FakeClock(const LocalDateTime& t = LocalDateTime{2024, 1, 15, 12, 0, 0, 0});

  LocalDateTime Now() override;

  // Records ms and advances the time by it, carrying into seconds, minutes,
  // hours and the date; true. False when a planned Ctrl-Break (below)
  // happens in this wait, having advanced only as far as the break; false
  // without advancing while the watched flag is raised, as the real clock.
  bool Wait(std::uint32_t ms) override;

  // The flag the waits look at, as RealClock's (set by the plans below too).
  void WatchBreakFlag(BreakFlag& flag) { watched_ = &flag; }

  void Set(const LocalDateTime& t);
  // Moves the time forward without recording a wait.
  void Advance(std::uint64_t ms);

  // Plans one Ctrl-Break, replacing an earlier plan: flag is raised at the
  // start of the n-th wait from now (1 = the next one; 0 counts as 1), or
  // when the total waited (see TotalWaited) reaches ms.
  void BreakOnWait(BreakFlag& flag, std::uint32_t n);
  void BreakAtTotal(BreakFlag& flag, std::uint64_t ms);

  // The lengths of every wait so far, in order, as asked for.
  const std::vector<std::uint32_t>& Waits() const { return waits_; }
  // Milliseconds the waits actually advanced the clock.
  std::uint64_t TotalWaited() const { return totalWaited_; }

 private:
  struct PlannedBreak {
    std::optional<std::size_t> onWait;  // index into waits_
    std::optional<std::uint64_t> atTotal;
  };

  void AdvanceWaiting(std::uint64_t ms);

  std::int64_t day_ = 0;      // days since 1 January 1970
  std::int64_t msOfDay_ = 0;  // 0 .. 86,399,999
  std::vector<std::uint32_t> waits_;
  std::uint64_t totalWaited_ = 0;
  BreakFlag* watched_ = nullptr;
  PlannedBreak plan_;
};

}  // namespace bf::platform
