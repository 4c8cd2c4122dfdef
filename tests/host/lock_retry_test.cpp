#include "host/lock_retry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/host_context.h"
#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/engine_error.h"
#include "isam/open_list.h"
#include "platform/console.h"
#include "platform/transcript_renderer.h"
#include "support/test_platform.h"

namespace bf::host {
namespace {

namespace code = isam::code;

constexpr std::string_view kBlankIndicator = "              ";  // 14 blanks

class LockRetryTest : public ::testing::Test {
 protected:
  // Columns 65..78 of row 1, where the indicator lives.
  std::string Indicator() const {
    const std::string row = t.console.RowBytes(kRetryIndicatorRow);
    return row.substr(kRetryIndicatorColumn - 1, 14);
  }

  // Fills row 1 with "#", so that blanking shows.
  void FillRowOne() {
    const platform::CursorState kept = t.console.Cursor();
    t.console.GotoXY(1, 1);
    t.console.Write(std::string(79, '#'));
    t.console.RestoreCursor(kept);
  }

  // A lock conflict, as the engine reports one, or another failure.
  void EngineFails(std::int16_t c) { engine.error.Fail(c); }

  // The call pattern on a call that fails with failure on its first
  // `failing` attempts (every attempt when failing is kAlways).
  static constexpr int kAlways = -1;
  struct Outcome {
    bool ok;
    int attempts;
  };
  Outcome RunFailingFor(int failing, std::int16_t failure = code::kSharedDosFailure) {
    int attempts = 0;
    const bool ok = RunUnderLockRetry(host, [&] {
      ++attempts;
      isam::ResetEngineError(engine.error);
      if (failing == kAlways || attempts <= failing) EngineFails(failure);
    });
    return {ok, attempts};
  }

  const std::vector<std::uint32_t>& Waits() const { return t.clock.Waits(); }

  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
  HostContext host{services, engine};
};

std::string Expected(int count) {
  std::string digits = std::to_string(count);
  if (digits.size() == 1) digits = " " + digits;
  return "Lock retry #" + digits;
}

TEST_F(LockRetryTest, ACallThatSucceedsBlanksTheIndicatorOncePerRun) {
  FillRowOne();
  EXPECT_TRUE(LockRetry(host, false));
  EXPECT_EQ(Indicator(), kBlankIndicator);
  EXPECT_EQ(t.console.CellAt(64, 1).character, '#') << "only columns 65..78 are blanked";
  EXPECT_EQ(t.console.CellAt(79, 1).character, '#');
  EXPECT_EQ(host.bracket.retryCount, 0);

  FillRowOne();
  EXPECT_TRUE(LockRetry(host, false));
  EXPECT_EQ(Indicator(), std::string(14, '#')) << "blanked only the first time";
  EXPECT_TRUE(Waits().empty());
}

TEST_F(LockRetryTest, FiftyLockFailuresCountZeroToFortyNineThenGiveUp) {
  t.console.GotoXY(10, 20);
  const platform::CursorState caller = t.console.Cursor();
  for (int i = 0; i < kRetryLimit; ++i) {
    ASSERT_FALSE(LockRetry(host, true)) << "failure " << i;
    EXPECT_EQ(Indicator(), Expected(i));
    EXPECT_EQ(t.console.Cursor(), caller) << "failure " << i;
  }
  EXPECT_EQ(Waits().size(), 50u);
  EXPECT_EQ(t.console.RowText(20), "");

  // The 51st gives up, on a line at the cursor, without a pause.
  EXPECT_TRUE(LockRetry(host, true));
  EXPECT_EQ(t.console.RowBytes(20).substr(9, 20), "Unable to lock file ");
  EXPECT_EQ(t.console.Cursor().row, 21);
  EXPECT_EQ(host.bracket.retryCount, 50);

  // The next operation that meets a lock gives up at once.
  EXPECT_TRUE(LockRetry(host, true));
  EXPECT_EQ(t.console.RowText(21), "Unable to lock file");
  EXPECT_EQ(Waits().size(), 50u);

  // A call without a lock conflict ends it: the indicator goes, and the
  // next conflict is retried from 0 again.
  EXPECT_TRUE(LockRetry(host, false));
  EXPECT_EQ(Indicator(), kBlankIndicator);
  EXPECT_FALSE(LockRetry(host, true));
  EXPECT_EQ(Indicator(), Expected(0));
  EXPECT_EQ(Waits().size(), 51u);
}

TEST_F(LockRetryTest, PausesSpreadOver500To999Milliseconds) {
  for (int run = 0; run < 20; ++run) {
    for (int i = 0; i < kRetryLimit; ++i) LockRetry(host, true);
    LockRetry(host, false);
  }
  ASSERT_EQ(Waits().size(), 1000u);
  const auto [low, high] = std::ranges::minmax(Waits());
  EXPECT_GE(low, 500u);
  EXPECT_LE(high, 999u);
  EXPECT_LT(low, 520u) << "the whole range is used";
  EXPECT_GT(high, 980u);
  const auto lowerHalf = std::ranges::count_if(Waits(), [](std::uint32_t w) { return w < 750; });
  EXPECT_GT(lowerHalf, 400);
  EXPECT_LT(lowerHalf, 600);

  // The same run pauses the same way: the generator starts from a fixed seed.
  test::TestPlatform other;
  platform::Platform otherServices = other.Services();
  isam::Engine otherEngine{otherServices};
  HostContext otherHost{otherServices, otherEngine};
  for (int i = 0; i < 10; ++i) LockRetry(otherHost, true);
  EXPECT_EQ(other.clock.Waits(), std::vector<std::uint32_t>(Waits().begin(), Waits().begin() + 10));
}

TEST_F(LockRetryTest, TheIndicatorIsDrawnOnTheFullScreenWhateverTheWindow) {
  t.console.Window(6, 13, 74, 22);
  t.console.GotoXY(3, 4);
  const platform::CursorState caller = t.console.Cursor();
  EXPECT_FALSE(LockRetry(host, true));
  EXPECT_EQ(Indicator(), Expected(0));
  EXPECT_EQ(t.console.CurrentWindow(), (platform::ScreenArea{6, 13, 74, 22}));
  EXPECT_EQ(t.console.Cursor(), caller);
  EXPECT_TRUE(LockRetry(host, false));
  EXPECT_EQ(Indicator(), kBlankIndicator);
  EXPECT_EQ(t.console.Cursor(), caller);
}

// A run nobody watches learns of the wait from its transcript: one line a
// retry, as the indicator shows it, the giving up as its own line, and
// nothing when the call goes through.
TEST_F(LockRetryTest, EachRetryIsALineOfTheTranscript) {
  std::string transcript;
  platform::Console console{
      std::make_unique<platform::TranscriptRenderer>(platform::ConsoleOutput::ToString(transcript))};
  platform::Platform watched{t.files, t.clock, console, t.drive.environment, t.heap, t.breakFlag, t.expandedMemory};
  isam::Engine watchedEngine{watched};
  HostContext watchedHost{watched, watchedEngine};
  console.SaveMode();
  console.SetColorMode80x25();

  EXPECT_TRUE(LockRetry(watchedHost, false));
  EXPECT_EQ(transcript, "");
  for (int i = 0; i < 11; ++i) EXPECT_FALSE(LockRetry(watchedHost, true));
  EXPECT_TRUE(LockRetry(watchedHost, false));
  std::string expected;
  for (int i = 0; i < 11; ++i) expected += Expected(i) + "\n";
  EXPECT_EQ(transcript, expected);

  for (int i = 0; i < kRetryLimit; ++i) LockRetry(watchedHost, true);
  EXPECT_TRUE(LockRetry(watchedHost, true));
  EXPECT_TRUE(transcript.ends_with(Expected(49) + "\nUnable to lock file\n")) << transcript;
}

TEST_F(LockRetryTest, OnlyErrorsOfClassTwoAreRetried) {
  struct Case {
    std::int16_t code;
    bool retried;
  };
  for (const Case c : {Case{code::kPathNotFound, true}, Case{code::kDriveNotReady, true},
                       Case{code::kSharedDosFailure, true}, Case{code::kOpenBusy, true},
                       Case{code::kAutoLockFailed, true}, Case{code::kKeyNotFound, false},
                       Case{code::kFileNotFound, false}, Case{code::kDosFailure, false},
                       Case{code::kAddRecordRolledBack, false}, Case{code::kFreeChainCorrupt, false}}) {
    SCOPED_TRACE(c.code);
    LockRetry(host, false);
    EngineFails(c.code);
    EXPECT_EQ(EngineCallDone(host), !c.retried);
    EXPECT_EQ(host.bracket.retryCount, c.retried ? 1 : 0);
    EXPECT_EQ(engine.error.code, c.code) << "the policy never changes the error state";
  }
  isam::ResetEngineError(engine.error);
  EXPECT_TRUE(EngineCallDone(host));
  EXPECT_EQ(host.bracket.retryCount, 0);
}

TEST_F(LockRetryTest, TheCallPatternRepeatsTheCallUntilItIsDone) {
  // Locked for the first three attempts, then free.
  Outcome outcome = RunFailingFor(3);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.attempts, 4);
  EXPECT_EQ(Waits().size(), 3u);
  EXPECT_EQ(Indicator(), kBlankIndicator);

  // Never free: 51 attempts, then it gives up with the conflict code.
  outcome = RunFailingFor(kAlways);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.attempts, 51);
  EXPECT_EQ(engine.error.code, code::kSharedDosFailure);
  EXPECT_NE(t.console.ScreenText().find("Unable to lock file"), std::string::npos);

  // Another failure ends the loop at once.
  outcome = RunFailingFor(kAlways, code::kKeyNotFound);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.attempts, 1);
  EXPECT_EQ(host.bracket.retryCount, 0);
}

TEST_F(LockRetryTest, ACtrlBreakInAPauseEndsTheRetriesOfAnUnchangedBracket) {
  t.clock.BreakOnWait(t.breakFlag, 3);
  Outcome outcome = RunFailingFor(kAlways);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.attempts, 3) << "the third pause was cut short";
  EXPECT_TRUE(t.breakFlag.Raised()) << "left raised for the driver";
  EXPECT_EQ(engine.error.code, code::kSharedDosFailure) << "the call reports its failure";
  EXPECT_EQ(t.console.ScreenText().find("Unable to lock file"), std::string::npos);

  // Raised before a conflict: the first pause ends at once.
  const std::uint64_t waited = t.clock.TotalWaited();
  outcome = RunFailingFor(kAlways);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.attempts, 1);
  EXPECT_EQ(t.clock.TotalWaited(), waited);
}

TEST_F(LockRetryTest, AfterAChangeTheBreakWaitsForTheBracketToEnd) {
  // A data set of the bracket holds a change.
  isam::DataSet changed;
  changed.modified = true;
  isam::RegisterDataSet(engine, &changed);
  ASSERT_TRUE(engine.error.ok);

  t.breakFlag.Raise();
  const Outcome outcome = RunFailingFor(2);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.attempts, 3);
  ASSERT_EQ(Waits().size(), 2u);
  EXPECT_EQ(t.clock.TotalWaited(), std::uint64_t{Waits()[0]} + Waits()[1]) << "both pauses ran in full";
  EXPECT_TRUE(t.breakFlag.Raised()) << "the break is kept for the end of the bracket";

  // A break that comes during such a pause is kept too.
  t.breakFlag.Clear();
  t.clock.BreakOnWait(t.breakFlag, 1);
  EngineFails(code::kSharedDosFailure);
  EXPECT_FALSE(EngineCallDone(host)) << "the retries go on";
  EXPECT_TRUE(t.breakFlag.Raised());

  isam::UnregisterDataSet(engine, &changed);
}

}  // namespace
}  // namespace bf::host
