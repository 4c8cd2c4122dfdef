// The host's date and time encoding, and their texts in the sysop's formats.
//
// DateTime on disk (6 bytes, little-endian):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     Date: day number, day 0 is 1 January 1900
//   2       4     Time: seconds since midnight (0..86399)
//
// The day number is the host's own, not a true day count: it is
// 365 * y + (y div 4) + MonthStart[month] + day - 1 with y = year - 1900 and
// a common-year MonthStart table. In January and February of a year divisible
// by 4 it is one higher than the true count, and 29 February gets the number
// of 1 March. Every stamp this program writes must follow the same rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "platform/clock.h"

namespace bf::host {

struct DateTime {
  std::uint16_t date = 0;
  std::int32_t time = 0;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

inline constexpr std::size_t kDateTimeSize = 6;

DateTime LoadDateTime(ConstBytes record, std::size_t at);
void StoreDateTime(Bytes record, std::size_t at, DateTime value);

// The host stamp of a local date and time (hundredths are ignored). Dates
// before 1 January 1900 give day 0; dates after 6 June 2079, the last day a
// 16-bit day number holds, give 65535 rather than wrapping round to 1900, so
// stamps stay in order. An out-of-range month is taken as the nearest valid
// one.
DateTime CurrentHostDateTime(const platform::LocalDateTime& now);

// The date in one of the host's eight date formats ("dd/mm/yy",
// "dd/mm/yyyy", "yy/dd/mm", "yyyy/dd/mm", "yy/mm/dd", "yyyy/mm/dd",
// "mm/dd/yy", "mm/dd/yyyy", compared exactly); empty text for any other
// format. dd and mm have two digits; yy is the year minus 1900 without
// leading zeros (1900 gives 0, 1905 gives 5, 2001 gives 101), as the host
// shows it. 29 February shows as 1 March (it has 1 March's number). A day
// number the host's rule never produces (the 366th day of a year before a
// leap year) shows as 1 January of the next year, never as "32/12".
std::string FormatHostDate(std::uint16_t date, std::string_view dateFormat);

// FormatHostDate of the date, a blank, and the time in one of the host's
// time formats ("HH:mmte" 02:30pm, "HH:mmt" 02:30p, "hh:mm" 14:30; empty for
// any other format). In the twelve-hour formats midnight to 00:59 shows as
// 12:xxam and noon to 12:59 as 12:xxpm. Seconds are not shown; a damaged
// time outside 0..86399 is shown as the nearest valid time.
std::string FormatHostDateTime(DateTime value, std::string_view dateFormat, std::string_view timeFormat);

}  // namespace bf::host
