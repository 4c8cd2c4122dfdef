// Every changing operation in journal mode, with the power cut at each of
// its writes and flushes in turn, and what was written after each file's
// last flush dropped, kept, or torn: once the data set is opened again
// (which replays whatever journal the disk holds), the integrity check finds
// nothing and the data set is exactly as before the operation or as after.
// The same for a node that shares the data set (lock mode 2, the network
// flag, the change inside the write lock): its journal is flushed before
// any overwrite just the same.
//
// The torn cases come from a seeded generator; the seed is printed, and
// BF_TEST_SEED runs the loop with another one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <tuple>

#include "isam/engine_api.h"
#include "isam/engine_lifecycle.h"
#include "isam/integrity_check.h"
#include "isam/lock_mode.h"
#include "platform/power_cut_file_system.h"
#include "platform/shutdown_chain.h"
#include "support/data_set_harness.h"
#include "support/data_set_state.h"
#include "support/journal_scenarios.h"
#include "support/power_cut_fates.h"
#include "support/test_platform.h"
#include "support/test_seed.h"

namespace bf::isam {
namespace {

using test::DataSetState;

std::uint32_t Seed() { return test::TestSeed(20261225u); }

// A scenario, and whether the node shares the data set.
using PowerCutCase = std::tuple<std::size_t, bool>;

class JournalPowerCut : public ::testing::TestWithParam<PowerCutCase> {
 protected:
  JournalPowerCut() { EngineStartUp(engine_, chain_); }
  ~JournalPowerCut() override {
    if (EngineStarted(engine_)) EngineForceDone(engine_);
  }

  bool Shared() const { return std::get<1>(GetParam()); }

  void Start() {
    ASSERT_EQ(EngineInit(engine_, Shared() ? kDosLocking : kNoLocking, kMinimalCache, 0), 8u) << engine_.error.code;
  }

  DataSet* Open() {
    DataSet* ds = nullptr;
    EXPECT_TRUE(OpenDataSet(engine_, ds, "C:\\T", {.journal = true, .network = Shared()})) << engine_.error.code;
    return ds;
  }

  // The scenario's change, inside the write lock when the data set is shared.
  bool Change(const testing::JournalScenario& scenario, DataSet* ds) {
    if (!Shared()) return scenario.change(engine_, ds);
    return LockWrite(engine_, ds) && scenario.change(engine_, ds) && Unlock(engine_, ds);
  }

  std::string File(const std::string& name) const { return t_.drive.dir.ReadFile(name).value_or(""); }

  void Restore() {
    for (const auto& [name, bytes] : base_) t_.drive.dir.WriteFile(name, bytes);
    power_.Reset();
  }

  // Opened again after the cut, checked, and read back.
  DataSetState Reopened() {
    Start();
    DataSet* ds = Open();
    if (ds != nullptr) {
      // A cut before the journal reached the disk may leave page groups
      // the change had added and nothing undid: space, not damage.
      const IntegrityReport report = CheckIntegrity(engine_, *ds);
      const std::size_t grown = report.Count(FindingKind::kFileSize);
      EXPECT_TRUE(report.Sound()) << report.Text();
      EXPECT_EQ(report.findings.size(), grown) << report.Text();
    }
    EXPECT_TRUE(EngineDone(engine_)) << engine_.error.code;
    // The journal was replayed and emptied (a shared data set's .DIA file
    // holds its slot area again: 3 + 251 bytes for one key).
    EXPECT_EQ(File("T.DIA").size(), Shared() ? 254u : 1u);
    return test::ReadDataSetState(File("T.DAT"), File("T.IX"));
  }

  test::TestPlatform t_;
  platform::PowerCutFileSystem power_{t_.drive.files};
  Engine engine_{
      platform::Platform{power_, t_.clock, t_.console, t_.drive.environment, t_.heap, t_.breakFlag, t_.expandedMemory}};
  platform::ShutdownChain chain_;
  std::vector<std::pair<std::string, std::string>> base_;
};

TEST_P(JournalPowerCut, EndsAsBeforeOrAsAfter) {
  const testing::JournalScenario& scenario = testing::JournalScenarios()[std::get<0>(GetParam())];
  Start();
  const KeySpec key{10, false};
  ASSERT_TRUE(CreateDataSet(engine_, "C:\\T", testing::kScenarioRecordLength, std::span(&key, 1)));
  DataSet* built = Open();
  ASSERT_TRUE(!Shared() || LockWrite(engine_, built)) << engine_.error.code;
  ASSERT_TRUE(scenario.build(engine_, built)) << engine_.error.code;
  ASSERT_TRUE(EngineDone(engine_));
  base_ = {{"T.DAT", File("T.DAT")}, {"T.IX", File("T.IX")}, {"T.DIA", File("T.DIA")}};

  // The clean run: its state after, and how many writes and flushes it makes.
  const DataSetState before = test::ReadDataSetState(File("T.DAT"), File("T.IX"));
  Restore();
  Start();
  DataSet* ds = Open();
  power_.Reset();
  ASSERT_TRUE(Change(scenario, ds)) << engine_.error.code;
  const std::uint32_t events = power_.Events();
  ASSERT_TRUE(EngineDone(engine_));
  const DataSetState after = Reopened();
  ASSERT_NE(before, after);

  const std::uint32_t seed = Seed() + static_cast<std::uint32_t>(std::get<0>(GetParam()));
  std::mt19937 generator(seed);
  const std::vector<test::PowerCutFate> fates = test::PowerCutFates(6);
  int cases = 0, asBefore = 0, asAfter = 0;
  for (std::uint32_t cut = 1; cut <= events; ++cut) {
    for (const test::PowerCutFate& f : fates) {
      for (int r = 0; r < f.repeats; ++r) {
        SCOPED_TRACE("cut at write or flush " + std::to_string(cut) + ", unflushed data " + f.name + ", seed " +
                     std::to_string(seed));
        Restore();
        Start();
        DataSet* opened = Open();
        power_.Reset();
        power_.CutAt(cut);
        Change(scenario, opened);
        ASSERT_TRUE(power_.CutHappened());
        EngineForceDone(engine_);  // the program is gone
        ASSERT_TRUE(power_.Restore(f.fate, generator).ok());
        const DataSetState now = Reopened();
        EXPECT_TRUE(now == before || now == after) << "neither the state before nor after: " << now;
        ++cases;
        asBefore += now == before ? 1 : 0;
        asAfter += now == after ? 1 : 0;
      }
    }
  }
  EXPECT_GT(asBefore, 0);
  std::printf("[ power cut ] %s%s: %u cut points, %d cases (seed %u): %d as before, %d as after\n",
              scenario.name.c_str(), Shared() ? " (shared)" : "", events, cases, seed, asBefore, asAfter);
}

INSTANTIATE_TEST_SUITE_P(EveryChange, JournalPowerCut,
                         ::testing::Combine(::testing::Range<std::size_t>(0, testing::JournalScenarios().size()),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<PowerCutCase>& p) {
                           const std::string name = testing::ScenarioName({std::get<0>(p.param), p.index});
                           return std::get<1>(p.param) ? name + "Shared" : name;
                         });

}  // namespace
}  // namespace bf::isam
