/*
 * Holds the time as a day number and the milliseconds within that day, and makes calendar fields
 * only in Now. Wait logs the request, then looks at the raised flag, the break planned by index
 * and the one planned by total, in that order, before it advances.
 */
#include "platform/fake_clock.h"

#include <chrono>

namespace bf::platform {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

std::int64_t DayNumber(const LocalDateTime& t) {
  const std::chrono::year_month_day date{std::chrono::year{t.year}, std::chrono::month{static_cast<unsigned>(t.month)},
                                         std::chrono::day{static_cast<unsigned>(t.day)}};
  return std::chrono::sys_days{date}.time_since_epoch().count();
}

}  // namespace

FakeClock::FakeClock(const LocalDateTime& t) { Set(t); }

void FakeClock::Set(const LocalDateTime& t) {
  day_ = DayNumber(t);
  msOfDay_ = MillisecondsOfDay(t);
}

LocalDateTime FakeClock::Now() {
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day_}}};
  LocalDateTime t;
  t.year = static_cast<int>(date.year());
  t.month = static_cast<int>(static_cast<unsigned>(date.month()));
  t.day = static_cast<int>(static_cast<unsigned>(date.day()));
  const std::int64_t ms = msOfDay_;
  t.hour = static_cast<int>(ms / 3'600'000);
  t.minute = static_cast<int>(ms / 60'000 % 60);
  t.second = static_cast<int>(ms / 1000 % 60);
  // The odd milliseconds are cut here but stay in msOfDay_, so short waits still add up.
  t.hundredths = static_cast<int>(ms % 1000 / 10);
  return t;
}

void FakeClock::Advance(std::uint64_t ms) {
  // Whole days are taken off first, so the sum stays below two days: 86,399,990 plus 20 gives the
  // next day at 10 ms.
  const std::int64_t total = msOfDay_ + static_cast<std::int64_t>(ms % kMsPerDay);
  day_ += static_cast<std::int64_t>(ms / kMsPerDay) + total / kMsPerDay;
  msOfDay_ = total % kMsPerDay;
}

void FakeClock::BreakOnWait(BreakFlag& flag, std::uint32_t n) {
  watched_ = &flag;
  // After 3 waits, n = 1 gives index 3, the place the next wait takes in waits_.
  plan_ = PlannedBreak{waits_.size() + (n == 0 ? 0 : n - 1), std::nullopt};
}

void FakeClock::BreakAtTotal(BreakFlag& flag, std::uint64_t ms) {
  watched_ = &flag;
  plan_ = PlannedBreak{std::nullopt, ms};
}

void FakeClock::AdvanceWaiting(std::uint64_t ms) {
  Advance(ms);
  totalWaited_ += ms;
}

bool FakeClock::Wait(std::uint32_t ms) {
  const std::size_t index = waits_.size();
  waits_.push_back(ms);
  if (watched_ && watched_->Raised()) return false;
  if (plan_.onWait == index) {
    plan_ = {};
    watched_->Raise();
    return false;
  }
  // With 100 ms waited and a break at 250, a wait of 200 advances 150 and breaks. A total already
  // passed breaks without advancing.
  if (plan_.atTotal && *plan_.atTotal <= totalWaited_ + ms) {
    AdvanceWaiting(*plan_.atTotal > totalWaited_ ? *plan_.atTotal - totalWaited_ : 0);
    plan_ = {};
    watched_->Raise();
    return false;
  }
  AdvanceWaiting(ms);
  return true;
}

}  // namespace bf::platform
