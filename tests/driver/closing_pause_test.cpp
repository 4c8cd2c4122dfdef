#include "driver/closing_pause.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver_fixture.h"

namespace bf::driver {
namespace {

using testing::DriverFixture;

class ClosingPauseTest : public DriverFixture {
 protected:
  void SetUp() override {
    console.SetColorMode80x25();
    // An earlier, longer status text that the countdown must blank.
    console.GotoXY(23, 25);
    console.Write("Copying file and sending message");
  }
  // The status line's text from column 23, trailing blanks kept.
  std::string Status() const { return console.RowBytes(25).substr(22); }
};

TEST_F(ClosingPauseTest, CountsDownFromTenOneSecondAStep) {
  // The text shown during each second, seen through a Ctrl-Break planned
  // for that second's wait.
  for (std::uint32_t watched = 1; watched <= 10; ++watched) {
    SetUp();
    t.breakFlag.Clear();
    t.clock.BreakOnWait(t.breakFlag, watched);
    EXPECT_FALSE(ClosingPause(run));
    const int n = 11 - static_cast<int>(watched);
    const std::string expected = "     Pausing for " + std::string(n < 10 ? " " : "") + std::to_string(n) +
                                 (n == 1 ? " second      " : " seconds     ");
    EXPECT_EQ(Status().substr(0, expected.size()), expected) << "n = " << n;
    EXPECT_EQ(expected.size(), 32u);
    EXPECT_EQ(Status().substr(32), std::string(26, ' '));
  }
}

TEST_F(ClosingPauseTest, WithoutAKeyItLastsTenSeconds) {
  t.clock.Set({2024, 1, 15, 12, 0, 0, 0});
  EXPECT_TRUE(ClosingPause(run));
  EXPECT_EQ(t.clock.Waits(), std::vector<std::uint32_t>(10, 1000));
  EXPECT_EQ(Status().substr(0, 32), "     Pausing for  1 second      ");
}

TEST_F(ClosingPauseTest, AKeyAlreadyWaitingEndsItAfterOneSecondAndStaysWaiting) {
  keys.SetKeyWaiting(true);
  EXPECT_TRUE(ClosingPause(run));
  EXPECT_EQ(t.clock.Waits(), std::vector<std::uint32_t>{1000});
  EXPECT_EQ(Status().substr(0, 32), "     Pausing for 10 seconds     ");
  EXPECT_TRUE(console.KeyPressed());
}

// --no-pause, or an input at its end (no key can ever come): no countdown
// is written and nothing is waited; a Ctrl-Break raised before still tells.
TEST_F(ClosingPauseTest, NoPauseOrAnInputAtItsEndSkipsIt) {
  for (const bool byOption : {true, false}) {
    SCOPED_TRACE(byOption ? "--no-pause" : "input at its end");
    SetUp();
    run.noPause = byOption;
    keys.SetInputEnded(!byOption);
    EXPECT_TRUE(ClosingPause(run));
    EXPECT_TRUE(t.clock.Waits().empty());
    EXPECT_EQ(Status().find("Pausing"), std::string::npos) << Status();
    t.breakFlag.Raise();
    EXPECT_FALSE(ClosingPause(run));
    t.breakFlag.Clear();
  }
}

TEST_F(ClosingPauseTest, CtrlBreakCutsItShort) {
  t.clock.BreakAtTotal(t.breakFlag, 3500);
  EXPECT_FALSE(ClosingPause(run));
  EXPECT_EQ(t.clock.TotalWaited(), 3500u);
  EXPECT_EQ(t.clock.Waits().size(), 4u);
}

}  // namespace
}  // namespace bf::driver
