// The clocks: milliseconds of the day, the fake clock's waits, carries and
// planned Ctrl-Breaks, and the real clock's waits cut short by the flag.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/break_flag.h"
#include "platform/fake_clock.h"
#include "platform/real_clock.h"

namespace bf::platform {

static std::ostream& operator<<(std::ostream& out, const LocalDateTime& t) {
  return out << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second << "."
             << t.hundredths;
}

namespace {

TEST(ClockTest, MillisecondsOfDayCountsInTenMillisecondSteps) {
  const struct {
    LocalDateTime t;
    std::int32_t expected;
  } cases[] = {
      {{2024, 1, 1, 0, 0, 0, 0}, 0},
      {{2024, 1, 1, 0, 0, 0, 1}, 10},
      {{2024, 1, 1, 12, 34, 56, 78}, 45'296'780},
      {{2024, 1, 1, 23, 59, 59, 99}, 86'399'990},
  };
  for (const auto& c : cases) EXPECT_EQ(MillisecondsOfDay(c.t), c.expected) << c.t;
}

TEST(FakeClockTest, WaitsAdvanceTheTimeWithEveryCarry) {
  const struct {
    LocalDateTime start;
    std::uint32_t wait;
    LocalDateTime expected;
  } cases[] = {
      {{2024, 3, 5, 12, 0, 0, 0}, 10, {2024, 3, 5, 12, 0, 0, 1}},
      {{2024, 3, 5, 12, 0, 59, 95}, 50, {2024, 3, 5, 12, 1, 0, 0}},
      {{2024, 3, 5, 12, 59, 59, 99}, 10, {2024, 3, 5, 13, 0, 0, 0}},
      {{2024, 3, 5, 12, 0, 0, 0}, 61'000, {2024, 3, 5, 12, 1, 1, 0}},
      {{2023, 12, 31, 23, 59, 59, 99}, 10, {2024, 1, 1, 0, 0, 0, 0}},
      {{2024, 2, 28, 23, 59, 59, 99}, 10, {2024, 2, 29, 0, 0, 0, 0}},  // leap year
      {{2023, 2, 28, 23, 59, 59, 99}, 10, {2023, 3, 1, 0, 0, 0, 0}},
      {{2024, 4, 30, 23, 0, 0, 0}, 3'600'000, {2024, 5, 1, 0, 0, 0, 0}},
      {{2024, 12, 30, 12, 0, 0, 0}, 3 * 86'400'000u, {2025, 1, 2, 12, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    FakeClock clock(c.start);
    EXPECT_TRUE(clock.Wait(c.wait));
    EXPECT_EQ(clock.Now(), c.expected) << c.start << " + " << c.wait;
  }
}

TEST(FakeClockTest, MillisecondsBelowAHundredthAddUp) {
  FakeClock clock({2024, 1, 1, 0, 0, 0, 0});
  clock.Wait(5);
  EXPECT_EQ(clock.Now().hundredths, 0);
  clock.Wait(5);
  EXPECT_EQ(clock.Now().hundredths, 1);
  clock.Wait(999);
  EXPECT_EQ(MillisecondsOfDay(clock.Now()), 1000);  // 1009 ms, shown in 10-ms steps
}

TEST(FakeClockTest, RecordsEveryWaitAndSetMovesTheTime) {
  FakeClock clock;
  clock.Wait(500);
  clock.Wait(0);
  clock.Wait(999);
  EXPECT_EQ(clock.Waits(), (std::vector<std::uint32_t>{500, 0, 999}));
  EXPECT_EQ(clock.TotalWaited(), 1499u);
  clock.Set({1999, 12, 31, 23, 59, 59, 0});
  clock.Advance(1000);  // not a wait
  EXPECT_EQ(clock.Now(), (LocalDateTime{2000, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(clock.Waits().size(), 3u);
}

TEST(FakeClockTest, CtrlBreakOnTheNthWait) {
  BreakFlag flag;
  FakeClock clock({2024, 1, 1, 0, 0, 0, 0});
  clock.Wait(100);
  clock.BreakOnWait(flag, 2);
  EXPECT_TRUE(clock.Wait(1000));
  EXPECT_FALSE(flag.Raised());
  EXPECT_FALSE(clock.Wait(1000));  // the break comes at its start
  EXPECT_TRUE(flag.Raised());
  EXPECT_FALSE(clock.Wait(1000));  // and every wait after it ends at once
  EXPECT_EQ(clock.TotalWaited(), 1100u);
  EXPECT_EQ(MillisecondsOfDay(clock.Now()), 1100);
  EXPECT_EQ(clock.Waits(), (std::vector<std::uint32_t>{100, 1000, 1000, 1000}));
  flag.Clear();
  EXPECT_TRUE(clock.Wait(1));
}

TEST(FakeClockTest, CtrlBreakAtATotalCutsTheWaitThere) {
  BreakFlag flag;
  FakeClock clock({2024, 1, 1, 0, 0, 0, 0});
  clock.BreakAtTotal(flag, 1500);
  EXPECT_TRUE(clock.Wait(1000));
  EXPECT_FALSE(clock.Wait(1000));
  EXPECT_TRUE(flag.Raised());
  EXPECT_EQ(clock.TotalWaited(), 1500u);
  EXPECT_EQ(MillisecondsOfDay(clock.Now()), 1500);
}

TEST(FakeClockTest, AWatchedFlagAlreadyRaisedEndsTheWaitWithoutTime) {
  BreakFlag flag;
  FakeClock clock({2024, 1, 1, 0, 0, 0, 0});
  clock.WatchBreakFlag(flag);
  flag.Raise();
  EXPECT_FALSE(clock.Wait(500));
  EXPECT_EQ(clock.TotalWaited(), 0u);
  EXPECT_EQ(clock.Waits(), (std::vector<std::uint32_t>{500}));
}

TEST(RealClockTest, NowIsTheLocalTime) {
  BreakFlag flag;
  RealClock clock(flag);
  // The seconds as the clock reads them: time() may lag behind by a tick.
  const auto seconds = [] {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec;
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t before = seconds();
    const LocalDateTime now = clock.Now();
    if (seconds() != before) continue;  // a second ticked in between: look again
    std::tm local{};
    ::localtime_r(&before, &local);
    EXPECT_EQ(now, (LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                  local.tm_sec, now.hundredths}));
    EXPECT_GE(now.hundredths, 0);
    EXPECT_LE(now.hundredths, 99);
    return;
  }
  ADD_FAILURE() << "the clock never held still for a second";
}

// Each reading is the time of that reading, also when the one before fell
// in another second.
TEST(RealClockTest, NowFollowsTheSecondsFromReadingToReading) {
  BreakFlag flag;
  RealClock clock(flag);
  const LocalDateTime first = clock.Now();
  LocalDateTime now = first;
  // Until the next second: at most one second and a little.
  for (int reading = 0; reading < 200 && now.second == first.second; ++reading) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = clock.Now();
  }
  ASSERT_NE(now.second, first.second);
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  std::tm local{};
  ::localtime_r(&t.tv_sec, &local);
  // Read a moment later: the same second, or the one after.
  const int secondsOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  const int nowSeconds = now.hour * 3600 + now.minute * 60 + now.second;
  EXPECT_TRUE(secondsOfDay == nowSeconds || secondsOfDay == (nowSeconds + 1) % 86400) << now;
}

TEST(RealClockTest, WaitsAndEndsEarlyOnCtrlBreak) {
  BreakFlag flag;
  RealClock clock(flag);
  EXPECT_TRUE(clock.Wait(0));
  EXPECT_TRUE(clock.Wait(20));
  flag.Raise();
  EXPECT_FALSE(clock.Wait(60'000));  // returns at once
  flag.Clear();

  std::thread breaker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    flag.Raise();
  });
  EXPECT_FALSE(clock.Wait(600'000));  // a ten-minute wait, cut by the flag
  breaker.join();
}

TEST(RealClockTest, ASignalDuringAWaitEndsIt) {
  BreakFlag flag;
  ASSERT_TRUE(flag.InstallSignalHandlers());
  RealClock clock(flag);
  const pid_t self = ::getpid();
  std::thread breaker([self] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ::kill(self, SIGINT);
  });
  EXPECT_FALSE(clock.Wait(600'000));
  breaker.join();
  EXPECT_TRUE(flag.Raised());
}

}  // namespace
}  // namespace bf::platform
