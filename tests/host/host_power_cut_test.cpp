// Whole host operations on the sample board with crash protection, with the
// power cut at each of their writes and flushes in turn, and what was
// written after each file's last flush dropped, kept or torn: once the
// data sets are opened again (which replays whatever journal the disk
// holds), each is sound and exactly as before the operation or as after it.
//
// The torn cases come from a seeded generator; the seed is printed, and
// BF_TEST_SEED runs the loop with another one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "boardkit/create_board.h"
#include "boardkit/sample_board.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "host/message_reader.h"
#include "host/message_writer.h"
#include "host/user_database.h"
#include "isam/engine_api.h"
#include "isam/engine_lifecycle.h"
#include "isam/integrity_check.h"
#include "platform/power_cut_file_system.h"
#include "platform/shutdown_chain.h"
#include "support/data_set_state.h"
#include "support/power_cut_fates.h"
#include "support/test_platform.h"
#include "support/test_seed.h"

namespace bf::host {
namespace {

using test::DataSetState;

constexpr int kConference = 1;
// The data sets the operations write, by their host paths on drive C:.
const std::vector<std::string> kDataSets = {"WC/MSGS/MSG001", "WC/USERS/ALLUSERS", "WC/FILES/ALLFILES"};

std::uint32_t Seed() { return test::TestSeed(20261225u); }

std::string DosName(const std::string& hostPath) {
  std::string name = "C:\\" + hostPath;
  for (char& c : name) c = c == '/' ? '\\' : c;
  return name;
}

struct HostOperation {
  const char* name;
  std::function<void(HostContext&)> run;
  // The conference's maximum number of messages (0: none), set so that a
  // post purges the oldest message first.
  std::uint16_t conferenceMaximum = 0;
};

void PostReply(HostContext& host) {
  std::string attach;
  PostTextReply(host, kConference, "DAVE HOLLIS", "SYSOP", "File Request", true,
                std::vector<std::string>{"Your file is attached.", "", "Thanks,", "Sysop"}, attach, "-- tag");
}

const std::vector<HostOperation>& HostOperations() {
  static const std::vector<HostOperation> operations = {
      {"PostMessage", PostReply},
      // The sample board's conference 1 holds 20 messages.
      {"PostMessagePurging", PostReply, 20},
      {"MarkReceived",
       [](HostContext& host) {
         std::uint16_t msgNo = 0;
         MessageBuffer message;
         FindNextMessageTo(host, "FILE REQUEST", kConference, msgNo, message, true);
       }},
      {"SaveUserChangingKeys",
       [](HostContext& host) {
         UserRecord user;
         if (!LoadUser(host, "DAVE HOLLIS", user)) return;
         user.SetSecurityProfile("SYSOP");
         user.SetSecondName("DAVY");
         SaveUser(host, "DAVE HOLLIS", user);
       }},
  };
  return operations;
}

std::string OperationName(const ::testing::TestParamInfo<std::size_t>& operation) {
  return HostOperations()[operation.param].name;
}

class HostPowerCut : public ::testing::TestWithParam<std::size_t> {
 protected:
  HostPowerCut() { isam::EngineStartUp(engine_, chain_); }
  ~HostPowerCut() override {
    if (isam::EngineStarted(engine_)) isam::EngineForceDone(engine_);
  }

  // Every file of the board, by its path under the drive's root.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    const std::filesystem::path root = t_.drive.dir.path();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "WC")) {
      if (!entry.is_regular_file()) continue;
      const std::string name = std::filesystem::relative(entry.path(), root).generic_string();
      files[name] = t_.drive.dir.ReadFile(name).value_or("");
    }
    return files;
  }

  // The board as it was before the operation, files it made since removed.
  void Restore() {
    for (const auto& [name, bytes] : Snapshot()) {
      if (!base_.contains(name)) std::filesystem::remove(t_.HostPath(name));
    }
    for (const auto& [name, bytes] : base_) t_.drive.dir.WriteFile(name, bytes);
    power_.Reset();
  }

  // Each data set opened again in journal mode (what the next run does),
  // checked, and read back.
  std::vector<DataSetState> Reopened() {
    std::vector<DataSetState> states;
    for (const std::string& name : kDataSets) {
      EXPECT_EQ(isam::EngineInit(engine_, 0, isam::kMinimalCache, 0), 8u) << engine_.error.code;
      isam::DataSet* ds = nullptr;
      if (isam::OpenDataSet(engine_, ds, DosName(name), {.journal = true})) {
        const isam::IntegrityReport report = isam::CheckIntegrity(engine_, *ds);
        // A cut before the journal reached the disk may leave page groups
        // the change had added and nothing undid: space, not damage.
        EXPECT_TRUE(report.Sound()) << name << ": " << report.Text();
        EXPECT_EQ(report.findings.size(), report.Count(isam::FindingKind::kFileSize)) << name << ": " << report.Text();
      } else {
        ADD_FAILURE() << name << " cannot be opened: " << engine_.error.code;
      }
      EXPECT_TRUE(isam::EngineDone(engine_)) << engine_.error.code;
      EXPECT_EQ(t_.drive.dir.ReadFile(name + ".DIA").value_or("").size(), 1u) << name << ": the journal is left";
      states.push_back(test::ReadDataSetState(t_.drive.dir.ReadFile(name + ".DAT").value_or(""),
                                              t_.drive.dir.ReadFile(name + ".IX").value_or("")));
    }
    return states;
  }

  // Every run at the same time of day, so that the records it stamps are
  // the same (the pauses of the lock retries after a cut move the clock).
  void RunOperation(const HostOperation& operation) {
    t_.clock.Set(start_);
    operation.run(host_);
    if (isam::EngineStarted(engine_)) isam::EngineForceDone(engine_);  // the program is gone
  }

  test::TestPlatform t_;
  platform::PowerCutFileSystem power_{t_.drive.files};
  platform::Platform services_{power_,  t_.clock,     t_.console,       t_.drive.environment,
                               t_.heap, t_.breakFlag, t_.expandedMemory};
  isam::Engine engine_{services_};
  platform::ShutdownChain chain_;
  HostContext host_{services_, engine_};
  std::map<std::string, std::string> base_;
  platform::LocalDateTime start_;
};

TEST_P(HostPowerCut, EveryDataSetEndsAsBeforeOrAsAfter) {
  const HostOperation& operation = HostOperations()[GetParam()];
  boardkit::BoardDescription board = boardkit::SampleBoard();
  board.flat.config.crashProtection = 2;
  if (operation.conferenceMaximum != 0) board.flat.conferences[kConference].maxMessages = operation.conferenceMaximum;
  const boardkit::BoardCreation created = boardkit::CreateBoard(engine_, board, "C:\\");
  ASSERT_TRUE(created.ok) << created.error;
  t_.drive.environment.Set("HOMEPATH", created.homePath);
  ASSERT_TRUE(ReadHostConfig(host_));
  const std::vector<DataSetState> before = Reopened();
  base_ = Snapshot();
  start_ = t_.clock.Now();

  // The clean run: the states after, and how many writes and flushes it makes.
  power_.Reset();
  RunOperation(operation);
  const std::uint32_t events = power_.Events();
  const std::vector<DataSetState> after = Reopened();
  ASSERT_NE(before, after);

  const std::uint32_t seed = Seed() + static_cast<std::uint32_t>(GetParam());
  std::mt19937 generator(seed);
  const std::vector<test::PowerCutFate> fates = test::PowerCutFates(2);
  int cases = 0, whole = 0;
  for (std::uint32_t cut = 1; cut <= events; ++cut) {
    for (const test::PowerCutFate& f : fates) {
      for (int r = 0; r < f.repeats; ++r) {
        SCOPED_TRACE("cut at write or flush " + std::to_string(cut) + ", unflushed data " + f.name + ", seed " +
                     std::to_string(seed));
        Restore();
        power_.CutAt(cut);
        RunOperation(operation);
        ASSERT_TRUE(power_.CutHappened());
        ASSERT_TRUE(power_.Restore(f.fate, generator).ok());
        const std::vector<DataSetState> now = Reopened();
        for (std::size_t d = 0; d < kDataSets.size(); ++d) {
          EXPECT_TRUE(now[d] == before[d] || now[d] == after[d])
              << kDataSets[d] << " is neither as before nor as after: " << now[d];
        }
        ++cases;
        whole += now == before || now == after ? 1 : 0;
      }
    }
  }
  std::printf("[ power cut ] %s: %u cut points, %d cases (seed %u), %d with every data set before or every one after\n",
              operation.name, events, cases, seed, whole);
}

INSTANTIATE_TEST_SUITE_P(EveryHostOperation, HostPowerCut, ::testing::Range<std::size_t>(0, HostOperations().size()),
                         OperationName);

}  // namespace
}  // namespace bf::host
