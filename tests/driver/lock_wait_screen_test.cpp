#include "driver/lock_wait_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "host/lock_retry.h"
#include "isam/engine_error.h"
#include "support/driver_fixture.h"

namespace bf::driver {
namespace {

using testing::DriverFixture;

constexpr std::string_view kBlankIndicator = "              ";  // 14 blanks

std::string Expected(int count) {
  std::string digits = std::to_string(count);
  if (digits.size() == 1) digits = " " + digits;
  return "Lock retry #" + digits;
}

// The host's lock-retry policy as the run shows it: the run state puts its
// lock-wait screen into the host context, and the policy's steps paint
// through it.
class LockWaitScreenTest : public DriverFixture {
 protected:
  // Columns 65..78 of row 1, where the indicator lives.
  std::string Indicator() const {
    return console.RowBytes(kRetryIndicatorRow).substr(kRetryIndicatorColumn - 1, kBlankIndicator.size());
  }

  // Fills row 1 with "#", so that blanking shows.
  void FillRowOne() {
    const platform::CursorState kept = console.Cursor();
    console.GotoXY(1, 1);
    console.Write(std::string(79, '#'));
    console.RestoreCursor(kept);
  }
};

TEST_F(LockWaitScreenTest, TheRunShowsTheHostsLockWaitsOnItsScreenWhileItLives) {
  EXPECT_EQ(host.lockWait, &run.lockWaitScreen);
  {
    isam::Engine otherEngine{services};
    host::HostContext otherHost{services, otherEngine};
    { RunState other(services, otherHost, chain); }
    EXPECT_EQ(otherHost.lockWait, nullptr) << "a host that outlives the run is left with no reporter";
  }
}

TEST_F(LockWaitScreenTest, ACallThatSucceedsBlanksTheIndicatorOncePerRun) {
  FillRowOne();
  EXPECT_TRUE(host::LockRetry(host, false));
  EXPECT_EQ(Indicator(), kBlankIndicator);
  EXPECT_EQ(console.CellAt(64, 1).character, '#') << "only columns 65..78 are blanked";
  EXPECT_EQ(console.CellAt(79, 1).character, '#');

  FillRowOne();
  EXPECT_TRUE(host::LockRetry(host, false));
  EXPECT_EQ(Indicator(), std::string(14, '#')) << "blanked only the first time";
}

TEST_F(LockWaitScreenTest, FiftyRetriesCountZeroToFortyNineThenTheGiveUpLineIsAtTheCursor) {
  console.GotoXY(10, 20);
  const platform::CursorState caller = console.Cursor();
  for (int i = 0; i < host::kRetryLimit; ++i) {
    ASSERT_FALSE(host::LockRetry(host, true)) << "failure " << i;
    EXPECT_EQ(Indicator(), Expected(i));
    EXPECT_EQ(console.Cursor(), caller) << "failure " << i;
  }
  EXPECT_EQ(console.RowText(20), "");

  // The 51st gives up, on a line at the cursor.
  EXPECT_TRUE(host::LockRetry(host, true));
  EXPECT_EQ(console.RowBytes(20).substr(9, 20), "Unable to lock file ");
  EXPECT_EQ(console.Cursor().row, 21);
  // The next operation that meets a lock gives up at once, on the next line.
  EXPECT_TRUE(host::LockRetry(host, true));
  EXPECT_EQ(console.RowText(21), "Unable to lock file");

  // A call without a lock conflict ends it: the indicator goes.
  EXPECT_TRUE(host::LockRetry(host, false));
  EXPECT_EQ(Indicator(), kBlankIndicator);
  EXPECT_FALSE(host::LockRetry(host, true));
  EXPECT_EQ(Indicator(), Expected(0));
}

TEST_F(LockWaitScreenTest, TheIndicatorIsDrawnOnTheFullScreenWhateverTheWindow) {
  console.Window(6, 13, 74, 22);
  console.GotoXY(3, 4);
  const platform::CursorState caller = console.Cursor();
  EXPECT_FALSE(host::LockRetry(host, true));
  EXPECT_EQ(Indicator(), Expected(0));
  EXPECT_EQ(console.CurrentWindow(), (platform::ScreenArea{6, 13, 74, 22}));
  EXPECT_EQ(console.Cursor(), caller);
  EXPECT_TRUE(host::LockRetry(host, false));
  EXPECT_EQ(Indicator(), kBlankIndicator);
  EXPECT_EQ(console.Cursor(), caller);
  EXPECT_EQ(console.CurrentWindow(), (platform::ScreenArea{6, 13, 74, 22}));
}

// A run nobody watches learns of the wait from its transcript: one line a
// retry, as the indicator shows it, the giving up as its own line, and
// nothing when the call goes through.
TEST_F(LockWaitScreenTest, EachRetryIsALineOfTheTranscript) {
  console.SaveMode();
  console.SetColorMode80x25();
  EXPECT_TRUE(host::LockRetry(host, false));
  EXPECT_EQ(transcript, "");
  for (int i = 0; i < 11; ++i) EXPECT_FALSE(host::LockRetry(host, true));
  EXPECT_TRUE(host::LockRetry(host, false));
  std::string expected;
  for (int i = 0; i < 11; ++i) expected += Expected(i) + "\n";
  EXPECT_EQ(transcript, expected);

  for (int i = 0; i < host::kRetryLimit; ++i) host::LockRetry(host, true);
  EXPECT_TRUE(host::LockRetry(host, true));
  EXPECT_TRUE(transcript.ends_with(Expected(49) + "\nUnable to lock file\n")) << transcript;
}

}  // namespace
}  // namespace bf::driver
