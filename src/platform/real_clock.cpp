/*
 * Now reads the wall clock and reuses the calendar fields while the second is unchanged. Wait
 * measures on the monotonic clock instead, so setting the system time neither stretches nor
 * shortens it.
 */
#include "platform/real_clock.h"

#include <time.h>

#include <algorithm>
#include <cstdint>

namespace bf::platform {
namespace {

constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t kSliceNanoseconds = 50 * kNanosecondsPerMillisecond;

std::int64_t MonotonicNanoseconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

struct timespec AsTimespec(std::int64_t nanoseconds) {
  struct timespec t {};
  t.tv_sec = static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
  t.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
  return t;
}

}  // namespace

LocalDateTime RealClock::Now() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Compares for any difference, so a clock set back also refreshes the fields.
  if (now.tv_sec != lastSecond_) {
    struct tm local {};
    ::localtime_r(&now.tv_sec, &local);
    lastLocal_.year = local.tm_year + 1900;
    lastLocal_.month = local.tm_mon + 1;
    lastLocal_.day = local.tm_mday;
    lastLocal_.hour = local.tm_hour;
    lastLocal_.minute = local.tm_min;
    lastLocal_.second = std::min(local.tm_sec, 59);  // a leap second shows as :59, as DOS knows none
    lastSecond_ = now.tv_sec;
  }
  LocalDateTime t = lastLocal_;
  // One hundredth is 10,000,000 ns: 987,654,321 ns gives 98, and the result stays within 0 to 99.
  t.hundredths = static_cast<int>(now.tv_nsec / (10 * kNanosecondsPerMillisecond));
  return t;
}

bool RealClock::Wait(std::uint32_t ms) {
  // Widened before multiplying, since 5000 ms in nanoseconds already exceeds 32 bits. The deadline
  // is fixed once, so interrupted sleeps do not add up.
  const std::int64_t deadline = MonotonicNanoseconds() + static_cast<std::int64_t>(ms) * kNanosecondsPerMillisecond;
  // The flag is looked at before the deadline, so even a wait of 0 ms returns false when it is
  // raised.
  while (!breakFlag_.Raised()) {
    const std::int64_t now = MonotonicNanoseconds();
    if (now >= deadline) return true;
    // A signal ends the sleep early (EINTR); the loop then looks at the flag.
    const struct timespec until = AsTimespec(std::min(deadline, now + kSliceNanoseconds));
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
  }
  return false;
}

}  // namespace bf::platform
