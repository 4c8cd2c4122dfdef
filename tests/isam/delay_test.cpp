/*
 * Tests the engine's millisecond clock reading and its delay on a fake clock, so nothing really
 * sleeps. The clock records each wait asked for and moves its time of day on by it, which lets a
 * test check both the length and the time reached. The first DelayMs on an engine whose
 * loopsPer110ms is -1 only calibrates, so tests that count waits must calibrate first.
 */
#include "isam/delay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "support/primitives_fixture.h"

namespace bf::isam {
namespace {

using Waits = std::vector<std::uint32_t>;

class DelayTest : public testing::PrimitivesFixture {
 protected:
  void Calibrate() {
    ASSERT_TRUE(DelayMs(engine(), 0));
    ASSERT_EQ(engine().loopsPer110ms, kPassesPer110ms);
  }
};

TEST_F(DelayTest, MillisecondsOfDayInTenMillisecondSteps) {
  struct Case {
    platform::LocalDateTime time;
    std::int32_t ms;
  };
  // The clock counts hundredths of a second: 12:34:56.78 is 45,296 seconds and 780 ms, or
  // 45,296,780, and the last reading of a day is 86,399,990.
  const Case cases[] = {
      {{2024, 1, 15, 0, 0, 0, 0}, 0},
      {{2024, 1, 15, 12, 34, 56, 78}, ((34 * 60 + 12 * 3600 + 56) * 1000) + 780},
      {{2024, 1, 15, 23, 59, 59, 99}, 86'399'990},
  };
  for (const Case& c : cases) {
    clock().Set(c.time);
    EXPECT_EQ(MillisecondsOfDay(engine()), c.ms);
  }
}

TEST_F(DelayTest, TheFirstCallCalibratesInsteadOfWaiting) {
  EXPECT_EQ(engine().loopsPer110ms, -1);
  EXPECT_TRUE(DelayMs(engine(), 500));  // module start-up asks 0; any value only calibrates
  EXPECT_EQ(engine().loopsPer110ms, kPassesPer110ms);
  EXPECT_EQ(clock().Waits(), Waits{});
}

TEST_F(DelayTest, WaitsAreClampedToOneHourAndNothingIsNoWait) {
  Calibrate();
  struct Case {
    std::int32_t ms;
    Waits waits;
  };
  const Case cases[] = {
      {0, {}},
      {-5, {}},
      {std::numeric_limits<std::int32_t>::min(), {}},
      {1, {1}},
      {64, {64}},
      {1000, {1000}},
      {1001, {1001}},
      {3'600'000, {3'600'000}},
      {3'600'001, {3'600'000}},
      {7'200'000, {3'600'000}},  // two hours wait one
      {std::numeric_limits<std::int32_t>::max(), {3'600'000}},
  };
  for (const Case& c : cases) {
    // A clock and an engine of its own keep each case's list of waits free of the others.
    platform::FakeClock fresh;
    Engine other(platform::Platform{engine().platform.files, fresh, engine().platform.console,
                                    engine().platform.environment, engine().platform.heap, engine().platform.breakFlag,
                                    engine().platform.expandedMemory});
    // Without the copied calibration the new engine would calibrate on this call and record no
    // wait.
    other.loopsPer110ms = engine().loopsPer110ms;
    EXPECT_TRUE(DelayMs(other, c.ms));
    EXPECT_EQ(fresh.Waits(), c.waits) << "DelayMs(" << c.ms << ")";
  }
}

TEST_F(DelayTest, AWaitAcrossMidnightLastsItsLength) {
  Calibrate();
  struct Case {
    platform::LocalDateTime start;
    std::int32_t ms;
    std::int32_t after;
  };
  // The expected time counts from the new midnight: 2000 ms from 23:59:59.50 uses 500 ms up to
  // midnight and ends at 1500.
  const Case cases[] = {
      {{2024, 1, 15, 23, 59, 59, 50}, 2000, 1500},
      {{2024, 1, 15, 23, 59, 59, 99}, 10, 0},
      {{2024, 1, 15, 23, 30, 0, 0}, 3'600'000, 30 * 60 * 1000},
      {{2024, 1, 15, 23, 59, 58, 0}, 500, 86'398'500},  // before midnight: no wrap
  };
  for (const Case& c : cases) {
    clock().Set(c.start);
    const std::size_t before = clock().Waits().size();
    EXPECT_TRUE(DelayMs(engine(), c.ms));
    EXPECT_EQ(clock().Waits().size(), before + 1);
    EXPECT_EQ(clock().Waits().back(), static_cast<std::uint32_t>(c.ms));
    EXPECT_EQ(MillisecondsOfDay(engine()), c.after);
  }
}

TEST_F(DelayTest, CtrlBreakCutsAWaitShort) {
  Calibrate();
  // The flag goes up once 700 ms have been waited in total, so the 3000 ms wait stops there and
  // DelayMs reports false.
  clock().BreakAtTotal(breakFlag(), 700);
  EXPECT_FALSE(DelayMs(engine(), 3000));
  EXPECT_TRUE(breakFlag().Raised());
  EXPECT_EQ(clock().TotalWaited(), 700u);

  // While the flag stays raised, a wait ends at once.
  EXPECT_FALSE(DelayMs(engine(), 64));
  EXPECT_EQ(clock().TotalWaited(), 700u);
  breakFlag().Clear();
  EXPECT_TRUE(DelayMs(engine(), 64));
  EXPECT_EQ(clock().TotalWaited(), 764u);
}

}  // namespace
}  // namespace bf::isam
