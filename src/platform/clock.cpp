/*
 * Converts a time of day to milliseconds: 23:59:59.99 gives 86399990.
 */
#include "platform/clock.h"

namespace bf::platform {

std::int32_t MillisecondsOfDay(const LocalDateTime& t) {
  return (t.minute * 60 + t.hour * 3600 + t.second) * 1000 + t.hundredths * 10;
}

}  // namespace bf::platform
