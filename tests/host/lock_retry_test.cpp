#include "host/lock_retry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "host/host_context.h"
#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/engine_error.h"
#include "isam/open_list.h"
#include "platform/console.h"
#include "support/lock_wait_record.h"
#include "support/test_platform.h"

namespace bf::host {
namespace {

namespace code = isam::code;

// The policy tells its steps to the context's lock-wait reporter and draws
// nothing itself.
class LockRetryTest : public ::testing::Test {
 protected:
  void SetUp() override { host.lockWait = &record; }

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

  // What the reporter was told since the last look.
  std::vector<std::string> Told() { return std::exchange(record.events, {}); }

  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
  HostContext host{services, engine};
  testing::LockWaitRecord record;
};

std::vector<std::string> Retries(int from, int to) {
  std::vector<std::string> told;
  for (int i = from; i <= to; ++i) told.push_back("retry " + std::to_string(i));
  return told;
}

TEST_F(LockRetryTest, ACallThatSucceedsEndsTheWaitOncePerRun) {
  EXPECT_TRUE(LockRetry(host, false));
  EXPECT_EQ(Told(), std::vector<std::string>{"over"});
  EXPECT_EQ(host.bracket.retryCount, 0);

  EXPECT_TRUE(LockRetry(host, false));
  EXPECT_TRUE(Told().empty()) << "told only the first time";
  EXPECT_TRUE(Waits().empty());
}

TEST_F(LockRetryTest, FiftyLockFailuresCountZeroToFortyNineThenGiveUp) {
  for (int i = 0; i < kRetryLimit; ++i) ASSERT_FALSE(LockRetry(host, true)) << "failure " << i;
  EXPECT_EQ(Told(), Retries(0, 49));
  EXPECT_EQ(Waits().size(), 50u);

  // The 51st gives up, without a pause.
  EXPECT_TRUE(LockRetry(host, true));
  EXPECT_EQ(Told(), std::vector<std::string>{"gave up"});
  EXPECT_EQ(host.bracket.retryCount, 50);

  // The next operation that meets a lock gives up at once.
  EXPECT_TRUE(LockRetry(host, true));
  EXPECT_EQ(Told(), std::vector<std::string>{"gave up"});
  EXPECT_EQ(Waits().size(), 50u);

  // A call without a lock conflict ends it, and the next conflict is
  // retried from 0 again.
  EXPECT_TRUE(LockRetry(host, false));
  EXPECT_FALSE(LockRetry(host, true));
  EXPECT_EQ(Told(), (std::vector<std::string>{"over", "retry 0"}));
  EXPECT_EQ(Waits().size(), 51u);
}

// Without a reporter the policy retries, pauses and gives up the same, and
// nothing of it reaches the screen.
TEST_F(LockRetryTest, WithoutAReporterTheWaitsAreNotShown) {
  host.lockWait = nullptr;
  t.console.GotoXY(10, 20);
  const platform::CursorState caller = t.console.Cursor();
  EXPECT_TRUE(LockRetry(host, false));
  const Outcome outcome = RunFailingFor(kAlways);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.attempts, 51);
  EXPECT_EQ(Waits().size(), 50u);
  EXPECT_EQ(t.console.ScreenText().find_first_not_of(" \n"), std::string::npos) << t.console.ScreenText();
  EXPECT_EQ(t.console.Cursor(), caller);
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

TEST_F(LockRetryTest, OnlyErrorsOfClassTwoAreRetried) {
  struct Case {
    std::int16_t code;
    bool retried;
  };
  for (const Case c :
       {Case{code::kPathNotFound, true}, Case{code::kDriveNotReady, true}, Case{code::kSharedDosFailure, true},
        Case{code::kOpenBusy, true}, Case{code::kAutoLockFailed, true}, Case{code::kKeyNotFound, false},
        Case{code::kFileNotFound, false}, Case{code::kDosFailure, false}, Case{code::kAddRecordRolledBack, false},
        Case{code::kFreeChainCorrupt, false}}) {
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
  EXPECT_EQ(Told(), (std::vector<std::string>{"retry 0", "retry 1", "retry 2", "over"}));

  // Never free: 51 attempts, then it gives up with the conflict code.
  outcome = RunFailingFor(kAlways);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.attempts, 51);
  EXPECT_EQ(engine.error.code, code::kSharedDosFailure);
  EXPECT_TRUE(record.GaveUpAtAll());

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
  EXPECT_FALSE(record.GaveUpAtAll());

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
