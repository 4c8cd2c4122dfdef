/*
 * Checks how a calendar time becomes the host's stamp and how a stamp becomes text. A stamp is a
 * 16-bit day number, 0 for 1 January 1900, and the seconds since midnight. The day number follows
 * the host's own leap-year rule, so some numbers are skipped and some dates share one; the tests
 * pin these places in both directions. Values out of range are held to the nearest valid one, and
 * an unknown format gives empty text for its part.
 */
#include "host/date_time.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace bf::host {
namespace {

// The hundredths are as high as they go, so rounding would show: 23:59:59 would become 86400 and
// not 86399.
platform::LocalDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  platform::LocalDateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.hundredths = 99;  // never counted
  return t;
}

TEST(CurrentHostDateTime, WorkedExamples) {
  // 95 years of 365 days are 34675, plus 23 leap days, 59 days for January and February and 14
  // days into March: 34771. The time is 14 * 3600 + 30 * 60 + 5 = 52205.
  EXPECT_EQ(CurrentHostDateTime(At(1995, 3, 15, 14, 30, 5)), (DateTime{34771, 52205}));
  EXPECT_EQ(CurrentHostDateTime(At(1996, 2, 10)).date, 35104);  // one above the true day count
  EXPECT_EQ(CurrentHostDateTime(At(1900, 1, 1)), (DateTime{0, 0}));
  EXPECT_EQ(CurrentHostDateTime(At(1901, 1, 1)).date, 365);
  EXPECT_EQ(CurrentHostDateTime(At(2000, 1, 1)).date, 36525);
  // Both are 36525 + 31 + 28 = 36584, as February counts 28 days in each year.
  EXPECT_EQ(CurrentHostDateTime(At(2000, 2, 29)).date, CurrentHostDateTime(At(2000, 3, 1)).date);
  EXPECT_EQ(CurrentHostDateTime(At(1999, 12, 31, 23, 59, 59)).time, 86399);
}

TEST(CurrentHostDateTime, DatesOutsideTheSixteenBitRangeSaturate) {
  // 179 * 365 + 44 leap days + 151 days to the end of May + 5 = 65535.
  EXPECT_EQ(CurrentHostDateTime(At(2079, 6, 6)).date, 65535);  // the last day a word holds
  EXPECT_EQ(CurrentHostDateTime(At(2079, 6, 7)).date, 65535);
  EXPECT_EQ(CurrentHostDateTime(At(2099, 12, 31)).date, 65535);
  EXPECT_EQ(CurrentHostDateTime(At(1899, 12, 31)).date, 0);
  // A month outside 1 to 12 is moved to the nearest one and the day is kept.
  EXPECT_EQ(CurrentHostDateTime(At(1995, 0, 15)).date, CurrentHostDateTime(At(1995, 1, 15)).date);
  EXPECT_EQ(CurrentHostDateTime(At(1995, 13, 15)).date, CurrentHostDateTime(At(1995, 12, 15)).date);
}

// The calendar's true rule, kept apart from the host's. Between 1900 and 2099 it differs from
// "divisible by 4" only in 1900.
bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked.
int DaysIn(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[static_cast<std::size_t>(month - 1)] + (month == 2 && IsLeap(year) ? 1 : 0);
}

// Every calendar day from 1900 to 2099: its stamp formats back to the same
// date (29 February as 1 March), and the numbers follow the host's rule:
// one up a day, two up on 1 January of a leap year (the rule counts its
// 29 February from January on), none on 1 March after 29 February. Days past
// 6 June 2079 do not fit a word and all give 65535.
TEST(CurrentHostDateTime, EveryDayFrom1900To2099FormatsBackToItsDate) {
  // Wider than a stamp, so that -1 can mean that no day has been seen yet.
  long previous = -1;
  for (int year = 1900; year <= 2099; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= DaysIn(year, month); ++day) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%02d/%02d/%04d", day, month, year);
        const std::uint16_t date = CurrentHostDateTime(At(year, month, day)).date;
        // From the day after 6 June 2079 on, the number stands still and would format as that
        // date, so only the number is compared.
        if (previous == 65535) {
          ASSERT_EQ(date, 65535) << expected;
          continue;
        }
        if (previous >= 0) {
          // Division by 4 is enough here: 1 January 1900 is the first day of the loop and has no
          // previous number to compare.
          const bool leapNewYear = month == 1 && day == 1 && year % 4 == 0;
          // IsLeap is needed here, since 1900 has no 29 February and its 1 March goes up by one as
          // usual.
          const bool afterLeapDay = month == 3 && day == 1 && IsLeap(year);
          ASSERT_EQ(date, previous + (leapNewYear ? 2 : afterLeapDay ? 0 : 1)) << expected;
        }
        const std::string shown = FormatHostDate(date, "dd/mm/yyyy");
        if (month == 2 && day == 29) {
          ASSERT_EQ(shown, "01/03/" + std::to_string(year));
        } else {
          ASSERT_EQ(shown, expected);
        }
        previous = date;
      }
    }
  }
  // Shows that the loop did reach the days that no longer fit.
  EXPECT_EQ(previous, 65535);
}

TEST(FormatHostDate, YearsAreShownWithoutLeadingZeros) {
  struct Case {
    std::uint16_t date;
    const char* format;
    const char* text;
  };
  // "yy" is the year minus 1900, not its last two digits, so 2000 shows as 100 and 2001 as 101.
  const Case cases[] = {
      {0, "dd/mm/yy", "01/01/0"},  // 1900: the year minus 1900, no leading zero
      {365, "dd/mm/yy", "01/01/1"},
      {36525, "dd/mm/yy", "01/01/100"},
      {36525, "dd/mm/yyyy", "01/01/2000"},
      {CurrentHostDateTime(At(1905, 7, 4)).date, "yy/mm/dd", "5/07/04"},
      {CurrentHostDateTime(At(2001, 11, 30)).date, "mm/dd/yy", "11/30/101"},
      {65535, "yyyy/mm/dd", "2079/06/06"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatHostDate(c.date, c.format), c.text) << c.date;
}

TEST(FormatHostDate, EveryFormatAndUnknownOnes) {
  const std::uint16_t date = 34771;  // 15 March 1995
  struct Case {
    const char* format;
    const char* text;
  };
  // A format must match exactly: capitals, a trailing blank or another separator make it unknown.
  const Case cases[] = {
      {"dd/mm/yy", "15/03/95"},
      {"dd/mm/yyyy", "15/03/1995"},
      {"yy/dd/mm", "95/15/03"},
      {"yyyy/dd/mm", "1995/15/03"},
      {"yy/mm/dd", "95/03/15"},
      {"yyyy/mm/dd", "1995/03/15"},
      {"mm/dd/yy", "03/15/95"},
      {"mm/dd/yyyy", "03/15/1995"},
      {"MM/DD/YY", ""},
      {"dd/mm/yy ", ""},
      {"", ""},
      {"dd-mm-yy", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatHostDate(date, c.format), c.text) << c.format;
}

TEST(FormatHostDate, TheDayAfterTheLastOfABeforeLeapYearIsFirstOfJanuary) {
  // 1903 starts at 1095 and 1904 at 1461: 1460 is never produced by the
  // host's rule but may be stored.
  EXPECT_EQ(FormatHostDate(1459, "dd/mm/yyyy"), "31/12/1903");
  // Taken as a day of 1903, which starts at 1095, this would be its 366th and show as 32 December.
  EXPECT_EQ(FormatHostDate(1460, "dd/mm/yyyy"), "01/01/1904");
  EXPECT_EQ(FormatHostDate(1461, "dd/mm/yyyy"), "01/01/1904");
  // The counter is wider than a stamp because a 16-bit one would wrap to 0 after 65535 and the
  // loop would not end.
  for (unsigned n = 0; n <= 65535; ++n) {
    const std::string text = FormatHostDate(static_cast<std::uint16_t>(n), "dd/mm/yy");
    ASSERT_NE(text.substr(0, 3), "32/") << n;
  }
}

TEST(FormatHostDateTime, WorkedExamples) {
  const DateTime ides{34771, 52205};
  struct Case {
    const char* dateFormat;
    const char* timeFormat;
    const char* text;
  };
  // The blank between date and time stays even when one of them is empty. "hh" is the 24-hour
  // clock and stands alone, so "hh:mmte" is unknown.
  const Case cases[] = {
      {"dd/mm/yy", "HH:mmte", "15/03/95 02:30pm"},   {"yyyy/mm/dd", "hh:mm", "1995/03/15 14:30"},
      {"mm/dd/yyyy", "HH:mmt", "03/15/1995 02:30p"}, {"unknown", "HH:mmte", " 02:30pm"},
      {"dd/mm/yy", "unknown", "15/03/95 "},          {"dd/mm/yy", "hh:mmte", "15/03/95 "},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatHostDateTime(ides, c.dateFormat, c.timeFormat), c.text);
}

TEST(FormatHostDateTime, TimesInEachFormat) {
  struct Case {
    std::int32_t time;
    const char* twentyFour;
    const char* twelve;
    const char* twelveShort;
  };
  const Case cases[] = {
      {0, "00:00", "12:00am", "12:00a"},  // midnight is twelve am
      {30 * 60, "00:30", "12:30am", "12:30a"},
      {3600 + 59, "01:00", "01:00am", "01:00a"},  // seconds are not shown
      {36000, "10:00", "10:00am", "10:00a"},
      {11 * 3600 + 59 * 60 + 59, "11:59", "11:59am", "11:59a"},
      {12 * 3600 + 5 * 60, "12:05", "12:05pm", "12:05p"},  // noon is twelve pm
      {13 * 3600, "13:00", "01:00pm", "01:00p"},
      {86399, "23:59", "11:59pm", "11:59p"},
      {-5, "00:00", "12:00am", "12:00a"},  // damaged times: the nearest valid one
      {200000, "23:59", "11:59pm", "11:59p"},
  };
  for (const Case& c : cases) {
    // Date 0 gives the same "01/01/0 " in each case, so only the time differs.
    const DateTime v{0, c.time};
    EXPECT_EQ(FormatHostDateTime(v, "dd/mm/yy", "hh:mm"), std::string("01/01/0 ") + c.twentyFour) << c.time;
    EXPECT_EQ(FormatHostDateTime(v, "dd/mm/yy", "HH:mmte"), std::string("01/01/0 ") + c.twelve) << c.time;
    EXPECT_EQ(FormatHostDateTime(v, "dd/mm/yy", "HH:mmt"), std::string("01/01/0 ") + c.twelveShort) << c.time;
  }
}

TEST(DateTime, IsSixBytesDateThenTime) {
  // The filler shows a store that strays outside bytes 2 to 7. Both numbers are stored low byte
  // first: 0x1234 as 34 12.
  std::array<std::uint8_t, 10> record{};
  record.fill(0xEE);
  StoreDateTime(record, 2, DateTime{0x1234, 0x00056789});
  const std::array<std::uint8_t, 10> expected = {0xEE, 0xEE, 0x34, 0x12, 0x89, 0x67, 0x05, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(record, expected);
  EXPECT_EQ(LoadDateTime(record, 2), (DateTime{0x1234, 0x00056789}));
}

}  // namespace
}  // namespace bf::host
