// Several node processes on one board at once, each making random host
// operations (posts, marks, stress records and keys added and deleted)
// through the host's bracket, in lock mode 2 and in lock mode 1, with the
// journal and without it, and once with one node killed in the middle.
// Afterwards the board verifies clean and holds exactly what the nodes'
// logs say they committed. The seed is printed; BF_TEST_SEED repeats the
// nodes' choices (not the order in which the processes meet).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "boardkit/create_board.h"
#include "boardkit/engine_session.h"
#include "boardkit/keyed_data_set.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "support/node_board_check.h"
#include "support/node_expectation.h"
#include "support/node_workload.h"
#include "support/program_run.h"
#include "support/request_flood_board.h"
#include "support/test_platform.h"
#include "support/test_seed.h"

namespace bf {
namespace {

using test::NodeExpectation;
using test::ProgramResult;

constexpr std::string_view kHome = "C:\\WC\\";
constexpr std::string_view kStressName = "C:\\WC\\STRESS\\ALLFILES";
// What the lock-retry policy writes when it gives up.
constexpr std::string_view kGaveUpText = "Unable to lock file ";

struct StressRun {
  std::uint8_t lockMode = 0;
  std::uint8_t crashProtection = 0;  // 2: the journal
  int nodes = 4;
  int operations = 0;  // per node
  bool killOne = false;
};

// The board of the flood tests without its requests: conferences 1 and 2
// instead, with the stress callers.
boardkit::BoardDescription StressBoard(const StressRun& run) {
  boardkit::BoardDescription d = test::RequestFloodBoard(
      {.boardName = "Stress Test Board", .requests = 0, .crashProtection = run.crashProtection});
  d.flat.config.networkType = run.lockMode;
  d.flat.conferences = {{"", 0, {}}, {"WC\\MSGS", 0, {}}, {"WC\\MSGS", 0, {}}};
  d.flat.profiles = {{"NORMAL", {1, 2}, {1}, 0, 0, 0, 0}, {"FILEREQ", {1, 2}, {1}, 0, 0, 0, 0}};
  d.messageBases.clear();
  for (const std::string_view caller : test::kStressCallers) {
    boardkit::UserDescription u;
    u.name = std::string(caller);
    u.securityProfile = "NORMAL";
    d.users.push_back(u);
  }
  return d;
}

class MultiNodeStress : public ::testing::Test {
 protected:
  // Whether this engine can start in the lock mode at all.
  bool LockModeAvailable(std::uint8_t mode) {
    isam::EngineInit(engine, mode, isam::kMinimalCache, 0);
    if (!engine.error.ok) return false;
    isam::EngineDone(engine);
    return true;
  }

  void CreateStressBoard(const StressRun& run) {
    const boardkit::BoardCreation created = boardkit::CreateBoard(engine, StressBoard(run), "C:\\");
    ASSERT_TRUE(created.ok) << created.error;
    ASSERT_TRUE(boardkit::MakeDirectories(t.files, "C:\\WC\\STRESS").ok());
    ASSERT_TRUE(boardkit::WriteKeyedDataSet(engine, kStressName, test::kStressRecordLength, test::kStressKeys, {}))
        << engine.error.code;
  }

  static std::string WorkerProgram() { return test::BuiltProgram("tests/e2e/node_worker/bramblefish-node-worker"); }

  std::string LogPath(int node) const { return t.HostPath("node" + std::to_string(node) + ".log"); }

  test::ProgramOptions WorkerOptions(int node, std::uint32_t seed, int operations) const {
    test::ProgramOptions options;
    options.arguments = {"--home",       std::string(kHome),        "--node", std::to_string(node),
                         "--seed",       std::to_string(seed),      "--log",  LogPath(node),
                         "--operations", std::to_string(operations)};
    options.environment = {"BRAMBLEFISH_DRIVE_C=" + t.drive.dir.path()};
    options.inputAtEnd = true;
    options.timeout = std::chrono::seconds(150);
    return options;
  }

  // Every node at once, each a process of its own. When the run asks for a
  // kill, the last node gets SIGKILL once its output says it begins an
  // operation drawn from the middle half of its run: the signal lands a
  // little later (the runner looks at the output every 20 ms), anywhere in
  // an operation or between two.
  std::vector<ProgramResult> RunNodes(const StressRun& run, std::uint32_t seed) {
    std::vector<test::ProgramOptions> options;
    std::mt19937 random(seed);
    for (int node = 1; node <= run.nodes; ++node) options.push_back(WorkerOptions(node, random(), run.operations));
    if (run.killOne) {
      const int at = std::uniform_int_distribution<int>(run.operations / 4, run.operations * 3 / 4)(random);
      options.back().signalWhenOutputHas = "op " + std::to_string(at) + "\n";
      options.back().signal = SIGKILL;
      std::cout << "node " << run.nodes << " is killed once it has begun operation " << at << "\n";
    }
    std::vector<ProgramResult> results(options.size());
    std::vector<std::thread> threads;
    const std::string worker = WorkerProgram();
    for (std::size_t i = 0; i < options.size(); ++i) {
      threads.emplace_back([&, i] { results[i] = test::RunProgram(worker, options[i]); });
    }
    for (std::thread& thread : threads) thread.join();
    return results;
  }

  NodeExpectation ReadLogs(const StressRun& run) {
    NodeExpectation expectation;
    for (int node = 1; node <= run.nodes; ++node) {
      const std::string log = t.drive.dir.ReadFile("node" + std::to_string(node) + ".log").value_or("");
      test::AddWorkerLog(expectation, node, test::ParseLog(log), run.killOne && node == run.nodes);
    }
    return expectation;
  }

  // The worker's closing line, and how often it gave up on a lock.
  static std::string Summary(const std::string& output) {
    const std::size_t line = output.rfind("\nnode ");
    std::string summary = line == std::string::npos ? "no summary" : output.substr(line + 1);
    while (!summary.empty() && (summary.back() == '\n' || summary.back() == '\r')) summary.pop_back();
    std::size_t gaveUp = 0;
    for (std::size_t at = output.find(kGaveUpText); at != std::string::npos; at = output.find(kGaveUpText, at + 1)) {
      ++gaveUp;
    }
    return summary + (gaveUp == 0 ? "" : "; \"" + std::string(kGaveUpText) + "\" " + std::to_string(gaveUp) + " times");
  }

  static std::string Tail(const std::string& output) {
    constexpr std::size_t kShown = 2000;
    return output.size() <= kShown ? output : output.substr(output.size() - kShown);
  }

  // One whole run: the board, the nodes, the next open after a kill, the
  // board's check, and the board against the logs.
  NodeExpectation RunStress(const StressRun& run, std::optional<std::uint32_t> fixedSeed = std::nullopt) {
    const std::uint32_t seed = fixedSeed ? *fixedSeed : test::TestSeed();
    std::cout << "stress seed " << seed << ": lock mode " << +run.lockMode
              << (run.crashProtection == 2 ? ", journal" : ", no journal") << ", " << run.nodes << " nodes x "
              << run.operations << " operations\n";
    RecordProperty("stress_seed", std::to_string(seed));
    CreateStressBoard(run);
    if (HasFatalFailure()) return {};

    const std::vector<ProgramResult> results = RunNodes(run, seed);
    for (std::size_t i = 0; i < results.size(); ++i) {
      const ProgramResult& r = results[i];
      const bool killed = run.killOne && i + 1 == results.size();
      std::cout << "node " << i + 1 << ": " << r.seconds << " s, "
                << (r.killedBy ? "killed by signal " + std::to_string(r.killedBy)
                               : "exit " + std::to_string(r.exitStatus))
                << "; " << Summary(r.output) << "\n";
      if (killed) {
        EXPECT_EQ(r.killedBy, SIGKILL) << r.errors;
      } else {
        EXPECT_EQ(r.exitStatus, 0) << "node " << i + 1 << ":\n" << r.errors << Tail(r.output);
      }
      EXPECT_FALSE(r.timedOut);
    }
    if (run.killOne) {
      // The next open deals with what the killed node left.
      const ProgramResult next = test::RunProgram(WorkerProgram(), WorkerOptions(run.nodes + 1, seed, 0));
      EXPECT_EQ(next.exitStatus, 0) << next.errors;
    }

    const ProgramResult verify = test::RunBoardToolOn(t.drive.dir.path(), {"verify", std::string(kHome)});
    std::cout << "bramblefish-board verify exits " << verify.exitStatus << "\n";
    NodeExpectation expectation = ReadLogs(run);
    // A kill leaves the operation it cut whole or undone: the board is sound.
    EXPECT_EQ(verify.exitStatus, 0) << verify.output << verify.errors;

    for (const std::string& problem : expectation.problems) ADD_FAILURE() << problem;
    std::cout << expectation.posts.size() << " posts, " << expectation.marks.size() << " marks, "
              << expectation.records.size() << " stress records left, " << expectation.failed
              << " operations changed nothing\n";
    if (run.killOne) {
      std::cout << "the kill cut " << (expectation.cutOperation.empty() ? "no operation" : expectation.cutOperation)
                << "\n";
    }
    for (const std::string& difference : test::BoardAgainstLogs(engine, expectation)) {
      ADD_FAILURE() << difference;
    }
    return expectation;
  }

  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
};

// The worker and the checks on their own: one node, no locking.
TEST_F(MultiNodeStress, OneNodeWithoutLockingLeavesWhatItLogged) {
  RunStress({.lockMode = 0, .crashProtection = 0, .nodes = 1, .operations = 150});
}

// The check finds a board that differs from the logs in any of the ways it
// looks at (the logs changed after the run, or the board).
TEST_F(MultiNodeStress, TheCheckFindsWhatTheLogsDoNotSay) {
  const NodeExpectation logged = RunStress({.lockMode = 0, .crashProtection = 0, .nodes = 1, .operations = 150}, 7);
  ASSERT_FALSE(HasFailure());
  ASSERT_FALSE(logged.marks.empty());
  const auto tagged =
      std::find_if(logged.records.begin(), logged.records.end(), [](const auto& r) { return r.second.tagged; });
  ASSERT_NE(tagged, logged.records.end());
  const auto aCaller = std::find_if(logged.posts.begin(), logged.posts.end(),
                                    [](const auto& p) { return p.second.addressee != test::kMarkAddressee; });
  ASSERT_NE(aCaller, logged.posts.end());

  struct Case {
    const char* change;
    std::function<void(NodeExpectation&)> apply;
    const char* found;
  };
  const std::pair<int, std::string> post = logged.posts.begin()->first;
  const std::pair<int, int> mark = logged.marks.begin()->first;
  const std::string id = tagged->first;
  const Case cases[] = {
      {"a post not logged", [&](NodeExpectation& e) { e.posts.erase(post); }, "was never logged"},
      {"a post logged and not stored",
       [&](NodeExpectation& e) {
         e.posts[{post.first, "N1-999999"}] = {60000, "X"};
       },
       "is missing"},
      {"a post under another number", [&](NodeExpectation& e) { e.posts[post].number += 1000; }, "was logged as"},
      {"a message marked twice", [&](NodeExpectation& e) { e.marks[mark].push_back(2); }, "marked by 2 nodes"},
      {"a mark not logged", [&](NodeExpectation& e) { e.marks.erase(mark); }, "received without a logged mark"},
      {"a mark of a message not received",
       [&](NodeExpectation& e) {
         e.marks[{post.first, 60000}] = {1};
       },
       "was logged marked and is no received message"},
      {"a record tagged otherwise", [&](NodeExpectation& e) { e.records[id].tagged = false; }, "logged node"},
      {"a record deleted in the log", [&](NodeExpectation& e) { e.records.erase(id); }, "logged absent"},
      {"a caller's flag not set",
       [&](NodeExpectation& e) {
         e.posts[{3, "N1-999998"}] = {1, aCaller->second.addressee};
       },
       "has no new-mail flag in conference 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    NodeExpectation changed = logged;
    c.apply(changed);
    const std::vector<std::string> found = test::BoardAgainstLogs(engine, changed);
    const auto match = std::find_if(found.begin(), found.end(),
                                    [&](const std::string& line) { return line.find(c.found) != std::string::npos; });
    EXPECT_NE(match, found.end()) << "found: " << testing::PrintToString(found);
  }

  // On the board: the tagged record's entry in key 3 taken out.
  {
    boardkit::EngineSession session(engine);
    isam::DataSet* ds = nullptr;
    ASSERT_TRUE(session.Open(kStressName, false, ds));
    test::StressRecordFacts facts = tagged->second;
    const std::vector<host::KeyString> keys = test::StressRecordKeys(test::StressRecordBytes(facts));
    const auto view = [](const host::KeyString& k) {
      return isam::KeyView(reinterpret_cast<const std::uint8_t*>(k.data()), k.size());
    };
    isam::RecordRef recNo = 0;
    ASSERT_TRUE(isam::FindKey(engine, ds, 1, recNo, view(keys[0])));
    ASSERT_TRUE(isam::DeleteKey(engine, ds, 3, recNo, view(keys[2])));
  }
  const std::vector<std::string> found = test::BoardAgainstLogs(engine, logged);
  ASSERT_EQ(found.size(), 1u) << testing::PrintToString(found);
  EXPECT_NE(found[0].find("stress data set, key 3"), std::string::npos) << found[0];

  // A record added with its first key only, as a kill between the two
  // entries would leave it without change groups: a difference, also as the
  // cut operation's (which may only be found as before or as after).
  const test::StressRecordFacts half{"N1-999997", 1, 999, 0, false};
  {
    boardkit::EngineSession session(engine);
    isam::DataSet* ds = nullptr;
    ASSERT_TRUE(session.Open(kStressName, false, ds));
    const std::vector<std::uint8_t> bytes = test::StressRecordBytes(half);
    isam::RecordRef recNo = 0;
    ASSERT_TRUE(isam::AddRecord(engine, ds, recNo, bytes));
    const std::string key = test::StressRecordKeys(bytes)[0];
    ASSERT_TRUE(isam::AddKey(engine, ds, 1, recNo,
                             isam::KeyView(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())));
  }
  const std::vector<std::string> unlogged = test::BoardAgainstLogs(engine, logged);
  EXPECT_EQ(unlogged.size(), 3u) << testing::PrintToString(unlogged);
  EXPECT_EQ(std::ranges::count_if(unlogged, [](const std::string& l) { return l.find("N1-999997") != l.npos; }), 2)
      << "the record is not logged, and its key 2 is missing: " << testing::PrintToString(unlogged);
  NodeExpectation cut = logged;
  cut.recordInDoubt = test::RecordInDoubt{half.id, std::nullopt, half};
  const std::vector<std::string> inDoubt = test::BoardAgainstLogs(engine, cut);
  ASSERT_EQ(inDoubt.size(), 2u) << testing::PrintToString(inDoubt);
  EXPECT_EQ(std::ranges::count(inDoubt, found[0]), 1);
  EXPECT_EQ(
      std::ranges::count_if(inDoubt, [](const std::string& l) { return l.find("stress data set, key 2") != l.npos; }),
      1)
      << "its missing key 2: " << testing::PrintToString(inDoubt);
}

// Four nodes at once on the networked board: the runs the locks are for.
class NetworkedStress : public MultiNodeStress, public ::testing::WithParamInterface<StressRun> {};

TEST_P(NetworkedStress, EveryNodesCommittedChangesAreThereAndTheBoardVerifiesClean) {
  const StressRun& run = GetParam();
  if (!LockModeAvailable(run.lockMode)) {
    GTEST_SKIP() << "the engine cannot start in lock mode " << +run.lockMode << " (" << engine.error.code << ")";
  }
  RunStress(run);
}

constexpr int kNodes = 4;
// Per node. With the journal every change syncs it (about 15 ms each on a
// plain disk), so those runs make fewer: each run stays within a few
// seconds, and all of them within about a minute under the sanitizers.
constexpr int kOperations = 1000;
constexpr int kJournalOperations = 250;

StressRun Networked(std::uint8_t lockMode, std::uint8_t crashProtection, bool killOne = false) {
  return {.lockMode = lockMode,
          .crashProtection = crashProtection,
          .nodes = kNodes,
          .operations = crashProtection == 2 ? kJournalOperations : kOperations,
          .killOne = killOne};
}

INSTANTIATE_TEST_SUITE_P(Runs, NetworkedStress,
                         ::testing::Values(Networked(2, 2), Networked(2, 0), Networked(1, 2), Networked(1, 0),
                                           Networked(2, 2, /*killOne=*/true)),
                         [](const ::testing::TestParamInfo<StressRun>& param) {
                           return "LockMode" + std::to_string(param.param.lockMode) +
                                  (param.param.crashProtection == 2 ? "Journal" : "NoJournal") +
                                  (param.param.killOne ? "OneKilled" : "");
                         });

// A node killed in the middle of its work on a board with the journal, with
// no other node: what the kill left is put right by the next open.
TEST_F(MultiNodeStress, OneNodeKilledWithTheJournalLeavesNothingHalfDone) {
  RunStress({.lockMode = 0, .crashProtection = 2, .nodes = 1, .operations = 300, .killOne = true});
}

}  // namespace
}  // namespace bf
