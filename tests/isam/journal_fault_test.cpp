// Every changing operation in journal mode, run with the 1st, 2nd, 3rd ...
// call of each kind failing (once, and from then on) until a run injects
// nothing: after each run the data set is reopened (which replays whatever
// journal was left), the integrity check finds nothing wrong, and the data
// set holds exactly the state before or the state after the operation.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "isam/engine_api.h"
#include "isam/integrity_check.h"
#include "support/data_set_harness.h"
#include "support/data_set_state.h"
#include "support/engine_fixture.h"
#include "support/fault_loop.h"
#include "support/journal_scenarios.h"

namespace bf::isam {
namespace {

using platform::FileCall;
using platform::Repeat;
using test::DataSetState;
using testing::Bytes;
using testing::IntegrityClean;

constexpr std::int32_t kR = testing::kScenarioRecordLength;

class JournalFaultTest : public testing::EngineFixture {
 protected:
  void SetUp() override { Start(); }

  // The base: a data set T built by `build` (in journal mode), kept as
  // files to start every run from.
  void Build(const std::function<void(DataSet*)>& build) {
    Create("T", kR, {{10, false}});
    DataSet* ds = Open("T", {.journal = true});
    build(ds);
    ASSERT_TRUE(EngineDone(engine()));
    base_ = {*File("T.DAT"), *File("T.IX"), *File("T.DIA")};
    Start();
  }

  void Restore() {
    faults().Reset();
    WriteFile("T.DAT", base_[0]);
    WriteFile("T.IX", base_[1]);
    WriteFile("T.DIA", base_[2]);
  }

  // Reopened (a journal left behind is replayed) and checked: the state
  // the data set is in.
  DataSetState StateNow() {
    DataSet* ds = Open("T", {.journal = true});
    if (ds != nullptr) {
      EXPECT_TRUE(IntegrityClean(engine(), *ds));
    }
    EXPECT_TRUE(EngineDone(engine()));
    Start();
    EXPECT_EQ(File("T.DIA")->size(), 1u);
    const Bytes data = *File("T.DAT");
    const Bytes index = *File("T.IX");
    return test::ReadDataSetState({data.begin(), data.end()}, {index.begin(), index.end()});
  }

  // The operation on a fresh copy of the base in a clean run: its state
  // after, checked against the shape it must have.
  DataSetState After(const std::function<bool(DataSet*)>& op, const testing::ScenarioShape& shape) {
    Restore();
    const DataSetState before = StateNow();
    Restore();
    DataSet* ds = Open("T", {.journal = true});
    EXPECT_TRUE(op(ds)) << "code " << error().code;
    EXPECT_EQ(File("T.DIA")->size(), 1u);
    EXPECT_TRUE(EngineDone(engine()));
    Start();
    DataSetState after = StateNow();
    const test::KeyState& b = before.keys.at(0);
    const test::KeyState& a = after.keys.at(0);
    EXPECT_EQ(a.highWater - b.highWater, shape.pagesAllocated);
    EXPECT_EQ(b.freeCount - a.freeCount, shape.pagesFromChain - shape.pagesFreed);
    EXPECT_EQ(a.root != b.root, shape.rootChanges);
    return after;
  }

  struct Plan {
    std::string what;
    std::function<void(std::uint32_t)> fail;
  };
  std::vector<Plan> Plans() {
    auto& f = faults();
    std::vector<Plan> plans;
    const std::pair<FileCall, const char*> kinds[] = {
        {FileCall::kRead, "read"}, {FileCall::kWrite, "write"}, {FileCall::kFlush, "flush"}, {FileCall::kSeek, "seek"}};
    for (const auto& [kind, name] : kinds) {
      for (const Repeat repeat : {Repeat::kOnce, Repeat::kFromThenOn}) {
        plans.push_back(
            {std::string(name) + (repeat == Repeat::kOnce ? " once" : " from then on"),
             [&f, call = kind, repeat](std::uint32_t n) { f.Fail(call, n, platform::kDosAccessDenied, repeat); }});
      }
    }
    // A general failure also leaves a critical error for the next call.
    for (const auto& [kind, name] : {kinds[1], kinds[2]}) {
      plans.push_back({std::string(name) + " general failure once",
                       [&f, call = kind](std::uint32_t n) { f.Fail(call, n, platform::kDosGeneralFailure); }});
    }
    plans.push_back({"disk full once", [&f](std::uint32_t n) { f.FillDisk(n, 3, Repeat::kOnce); }});
    plans.push_back({"disk full from then on", [&f](std::uint32_t n) { f.FillDisk(n, 0, Repeat::kFromThenOn); }});
    return plans;
  }

  // The fault loop of one operation under every plan.
  void RunLoops(const std::function<bool(DataSet*)>& op, std::int16_t rolledBack, const testing::ScenarioShape& shape) {
    const DataSetState after = After(op, shape);
    Restore();
    const DataSetState before = StateNow();
    ASSERT_NE(before, after);
    const std::vector<Plan> plans = Plans();
    std::uint32_t faulted = 0;
    int endedBefore = 0;
    int endedAfter = 0;
    for (std::size_t p = 0; p < plans.size(); ++p) {
      SCOPED_TRACE("faults: " + plans[p].what);
      DataSet* ds = nullptr;
      bool done = false;
      faulted += test::RunFaultLoop(
          faults(),
          [&] {
            Restore();
            ds = Open("T", {.journal = true});
          },
          plans[p].fail,
          [&](std::uint32_t) {
            ResetEngineError(error());
            done = op(ds);
          },
          [&](std::uint32_t n, bool injected) {
            SCOPED_TRACE("fault at call " + std::to_string(n));
            const std::int16_t outcome = error().code;
            EXPECT_TRUE(EngineDone(engine())) << error().code;
            Start();
            const DataSetState now = StateNow();
            if (!injected || done) {
              EXPECT_TRUE(done) << "code " << outcome;
              EXPECT_EQ(now, after);
              if (injected) ++endedAfter;  // a failure the operation got over
              return;
            }
            EXPECT_NE(outcome, 0) << "a failure reported without a code";
            if (outcome == rolledBack) {
              EXPECT_EQ(now, before) << "reported rolled back, but changed";
            }
            const bool asBefore = now == before;
            EXPECT_TRUE(asBefore || now == after) << "neither the state before nor after: " << now;
            if (asBefore) ++endedBefore;
            if (now == after) ++endedAfter;
          });
    }
    EXPECT_GT(faulted, 20u);
    EXPECT_GT(endedBefore, 0);
    std::printf("[ journal ] %u faulted runs: %d ended as before, %d as after\n", faulted, endedBefore, endedAfter);
  }

  std::array<Bytes, 3> base_;
};

// The first change after an open is journaled behind the .DIA file's first
// byte, whatever file the open found: none (the open makes it), an empty
// journal, the slot area of a networked open (cut away), or a journal with
// nothing in it to replay. A write failing anywhere in the change then ends
// as before or as after, never in a journal the next open cannot replay.
TEST_F(JournalFaultTest, TheFirstChangeOfAnOpenIsJournaledWhateverDiaFileItFound) {
  Build([&](DataSet* ds) {
    for (int n = 1; n <= 3; ++n) AddEntry(ds, 1, Add(ds, "r" + std::to_string(n)), testing::ScenarioKey(n));
  });
  const auto change = [&](DataSet* ds) {
    return AddKey(engine(), ds, 1, 1, KeyString::From(testing::ScenarioKey(9)).View());
  };
  Restore();
  const DataSetState before = StateNow();
  Restore();
  ASSERT_TRUE(change(Open("T", {.journal = true}))) << error().code;
  ASSERT_TRUE(EngineDone(engine()));
  Start();
  const DataSetState after = StateNow();

  const struct {
    const char* what;
    std::optional<Bytes> dia;
  } cases[] = {
      {"no .DIA file", std::nullopt},
      {"an empty journal", Bytes{0x00}},
      {"a networked open's slot area", Bytes{0x00, 0xD0, 0x07, 0x00}},
      {"a journal with nothing to replay", Bytes{0x00, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataSet* ds = nullptr;
    bool done = false;
    test::RunFaultLoop(
        faults(),
        [&] {
          Restore();
          if (c.dia) {
            WriteFile("T.DIA", *c.dia);
          } else {
            std::filesystem::remove(testPlatform().HostPath("T.DIA"));
          }
          ds = Open("T", {.journal = true});
        },
        [&](std::uint32_t n) { faults().Fail(FileCall::kWrite, n, platform::kDosAccessDenied); },
        [&](std::uint32_t) { done = change(ds); },
        [&](std::uint32_t n, bool injected) {
          SCOPED_TRACE("write " + std::to_string(n) + " failing");
          EXPECT_TRUE(EngineDone(engine())) << error().code;
          Start();
          const DataSetState now = StateNow();
          EXPECT_EQ(now, done ? after : before) << now;
          EXPECT_TRUE(done || injected);
        });
  }
}

class JournalFaultLoop : public JournalFaultTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(JournalFaultLoop, EndsAsBeforeOrAsAfter) {
  const testing::JournalScenario& scenario = testing::JournalScenarios()[GetParam()];
  Build([&](DataSet* ds) { ASSERT_TRUE(scenario.build(engine(), ds)) << "code " << error().code; });
  RunLoops([&](DataSet* ds) { return scenario.change(engine(), ds); }, scenario.rolledBackCode, scenario.shape);
}

INSTANTIATE_TEST_SUITE_P(EveryChange, JournalFaultLoop,
                         ::testing::Range<std::size_t>(0, testing::JournalScenarios().size()), testing::ScenarioName);

}  // namespace
}  // namespace bf::isam
