// Local date and time, and waiting. The real clock sleeps (a wait may last
// minutes on a busy shared board and must not spin); the fake clock returns
// at once and moves its time forward by the wait.
#pragma once

#include <cstdint>

namespace bf::platform {

struct LocalDateTime {
  int year = 1980;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;

  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// Milliseconds since local midnight, in the 10-ms steps of the DOS clock.
std::int32_t MillisecondsOfDay(const LocalDateTime& t);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() = 0;
  // Waits ms milliseconds. Returns early (false) when the break flag was
  // raised while waiting, true after the full wait.
  virtual bool Wait(std::uint32_t ms) = 0;
};

}  // namespace bf::platform
