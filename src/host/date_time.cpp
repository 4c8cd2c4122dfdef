/*
 * Turns calendar dates into the host's day numbers and back, and day numbers and seconds into
 * text. CurrentHostDateTime encodes; FormatHostDate looks its format up in kDatePatterns, has
 * DecodeDate split the number into year, month and day, and joins the three parts in the pattern's
 * order. Both directions depend on kMonthStart and on 365 * y + y / 4, so a change to one must be
 * matched in the other.
 */
#include "host/date_time.h"

#include <algorithm>
#include <array>

namespace bf::host {
namespace {

// Days before each month of a common year, January at index 0. The month search in DecodeDate
// needs the first entry to be 0, or it could run below the table.
constexpr std::array<int, 12> kMonthStart = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kDaysInCommonYear = 365;
constexpr std::int32_t kLastSecondOfDay = 86399;

// The first day number of year 1900 + y.
constexpr long YearStart(long y) { return 365 * y + y / 4; }

enum class DatePart : std::uint8_t { kDay, kMonth, kShortYear, kLongYear };

struct DatePattern {
  std::string_view format;
  std::array<DatePart, 3> parts;
};

constexpr std::array<DatePattern, 8> kDatePatterns = {{
    {"dd/mm/yy", {DatePart::kDay, DatePart::kMonth, DatePart::kShortYear}},
    {"dd/mm/yyyy", {DatePart::kDay, DatePart::kMonth, DatePart::kLongYear}},
    {"yy/dd/mm", {DatePart::kShortYear, DatePart::kDay, DatePart::kMonth}},
    {"yyyy/dd/mm", {DatePart::kLongYear, DatePart::kDay, DatePart::kMonth}},
    {"yy/mm/dd", {DatePart::kShortYear, DatePart::kMonth, DatePart::kDay}},
    {"yyyy/mm/dd", {DatePart::kLongYear, DatePart::kMonth, DatePart::kDay}},
    {"mm/dd/yy", {DatePart::kMonth, DatePart::kDay, DatePart::kShortYear}},
    {"mm/dd/yyyy", {DatePart::kMonth, DatePart::kDay, DatePart::kLongYear}},
}};

struct CalendarDate {
  long yearsSince1900 = 0;
  int month = 1;
  int day = 1;
};

CalendarDate DecodeDate(std::uint16_t n) {
  // Dividing by 365 ignores leap days, so this guess is never too low and the loop only steps
  // back. For 1460 the guess is 4, but YearStart(4) is 1461, so y becomes 3 and r is 365; the test
  // below then makes it 1 January 1904, the same date as 1461.
  long y = n / kDaysInCommonYear;
  while (YearStart(y) > n) --y;
  long r = n - YearStart(y);
  if (r == kDaysInCommonYear) {  // only before a leap year; see FormatHostDate
    ++y;
    r = 0;
  }
  // Searches back for the last month that starts at or before r: r = 59 stops at index 2, which
  // gives month 3, day 1.
  int m = 11;
  while (kMonthStart[static_cast<std::size_t>(m)] > r) --m;
  return {y, m + 1, static_cast<int>(r) - kMonthStart[static_cast<std::size_t>(m)] + 1};
}

// v in at least two columns, a leading zero below 10. Built by appending:
// prepending to a string (operator+ of a literal and a temporary) makes
// GCC's -O3 report a false -Wrestrict.
std::string TwoDigits(long v) {
  std::string text = v < 10 ? "0" : "";
  text += std::to_string(v);
  return text;
}

std::string DatePartText(DatePart part, const CalendarDate& d) {
  switch (part) {
    case DatePart::kDay: return TwoDigits(d.day);
    case DatePart::kMonth: return TwoDigits(d.month);
    case DatePart::kShortYear: return std::to_string(d.yearsSince1900);
    case DatePart::kLongYear: return std::to_string(d.yearsSince1900 + 1900);
  }
  return {};
}

struct TwelveHour {
  int hour;
  std::string_view suffix;
};

TwelveHour ToTwelveHour(int hour) {
  if (hour == 0) return {12, "am"};
  if (hour < 12) return {hour, "am"};
  if (hour == 12) return {12, "pm"};
  return {hour - 12, "pm"};
}

std::string FormatHostTime(std::int32_t time, std::string_view timeFormat) {
  // Clamping first keeps the hour within 0..23: 90000 becomes 86399 and shows as 11:59pm or 23:59,
  // and a negative time shows as midnight.
  const std::int32_t t = std::clamp<std::int32_t>(time, 0, kLastSecondOfDay);
  const int hour = t / 3600;
  const int minute = (t - hour * 3600) / 60;
  const TwelveHour twelve = ToTwelveHour(hour);
  if (timeFormat == "HH:mmte") return TwoDigits(twelve.hour) + ":" + TwoDigits(minute) + std::string(twelve.suffix);
  if (timeFormat == "HH:mmt") return TwoDigits(twelve.hour) + ":" + TwoDigits(minute) + twelve.suffix[0];
  if (timeFormat == "hh:mm") return TwoDigits(hour) + ":" + TwoDigits(minute);
  return {};
}

}  // namespace

DateTime LoadDateTime(ConstBytes record, std::size_t at) { return {LoadU16(record, at), LoadI32(record, at + 2)}; }

void StoreDateTime(Bytes record, std::size_t at, DateTime value) {
  StoreU16(record, at, value.date);
  StoreI32(record, at + 2, value.time);
}

DateTime CurrentHostDateTime(const platform::LocalDateTime& now) {
  const long y = now.year - 1900;
  const std::size_t month = static_cast<std::size_t>(std::clamp(now.month, 1, 12));
  // Worked out in long so that the clamp sees an out-of-range result before it is narrowed to 16
  // bits. 1 March 2000 gives 36500 + 25 + 59 + 1 - 1 = 36584; 29 February gives 36525 + 31 + 29 -
  // 1, the same number.
  const long date = 365 * y + y / 4 + kMonthStart[month - 1] + now.day - 1;
  return {static_cast<std::uint16_t>(std::clamp<long>(date, 0, 0xFFFF)),
          now.hour * 3600 + now.minute * 60 + now.second};
}

std::string FormatHostDate(std::uint16_t date, std::string_view dateFormat) {
  const auto pattern = std::find_if(kDatePatterns.begin(), kDatePatterns.end(),
                                    [&](const DatePattern& p) { return p.format == dateFormat; });
  if (pattern == kDatePatterns.end()) return {};
  const CalendarDate d = DecodeDate(date);
  return DatePartText(pattern->parts[0], d) + "/" + DatePartText(pattern->parts[1], d) + "/" +
         DatePartText(pattern->parts[2], d);
}

std::string FormatHostDateTime(DateTime value, std::string_view dateFormat, std::string_view timeFormat) {
  // The blank is added even when a format is unknown, so the result is never empty.
  return FormatHostDate(value.date, dateFormat) + " " + FormatHostTime(value.time, timeFormat);
}

}  // namespace bf::host
