// The built bramblefish on a live networked board (lock mode 2): two runs
// started at once while another node keeps posting new requests, and a run
// stopped by SIGTERM while it waits for a lock another node holds. Every
// request is answered exactly once (by the run that took it, or by the next
// run), the board verifies clean, and nothing the nodes write beside the
// databases (the board totals, the log, the attachment copies) is lost or
// shared.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "boardkit/create_board.h"
#include "boardkit/message_base_writer.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "host/host_data_set.h"
#include "host/message_header.h"
#include "isam/engine.h"
#include "isam/engine_lifecycle.h"
#include "platform/real_clock.h"
#include "platform/shutdown_chain.h"
#include "support/child_process.h"
#include "support/log_texts.h"
#include "support/program_run.h"
#include "support/request_flood_board.h"
#include "support/test_platform.h"

namespace bf {
namespace {

using boardkit::StoredMessage;

constexpr std::string_view kMessageBase = "C:\\WC\\MSGS\\MSG000";
constexpr std::int32_t kTotalMessagesBefore = 500;
constexpr int kExitBreak = 4;
constexpr std::uint8_t kDosLocks = 2;
constexpr std::uint8_t kNetWareLocks = 1;

boardkit::BoardDescription LiveBoard(int requests, int laterCallers, std::uint8_t lockMode) {
  boardkit::BoardDescription board = test::RequestFloodBoard({.boardName = "Live Board",
                                                              .requests = requests,
                                                              .fileBytes = 4096,
                                                              .crashProtection = 2,
                                                              .laterCallers = laterCallers,
                                                              .networkType = lockMode});
  board.flat.totals.totalMessages = kTotalMessagesBefore;
  return board;
}

// What the message base holds for the callers 0..callers-1.
struct Answers {
  std::map<std::string, int> replies;    // per caller
  std::map<std::string, int> requests;   // per caller
  std::map<std::string, bool> received;  // the caller's request
  std::vector<std::string> copies;       // the stored copy of every reply
};

class LiveBoardRun : public ::testing::Test {
 protected:
  void MakeBoard(int requests, int laterCallers = 0, std::uint8_t mode = kDosLocks) {
    lockMode = mode;
    std::filesystem::remove_all(t.HostPath("WC"));
    const boardkit::BoardCreation created =
        boardkit::CreateBoard(engine, LiveBoard(requests, laterCallers, mode), "C:\\");
    ASSERT_TRUE(created.ok) << created.error;
  }

  test::ProgramResult Bramblefish(std::optional<std::chrono::milliseconds> termAfter = std::nullopt) {
    test::ProgramOptions options;
    options.arguments = {"--no-pause"};
    options.signalAfter = termAfter;
    options.signal = SIGTERM;
    return test::RunBramblefishOn(t.drive.dir.path(), options);
  }

  test::ProgramResult Poster(int first, int count, int pauseMs) {
    test::ProgramOptions options;
    options.arguments = {"0", std::string(test::kFloodFile), std::to_string(first), std::to_string(count),
                         std::to_string(pauseMs)};
    options.environment = {"BRAMBLEFISH_DRIVE_C=" + t.drive.dir.path(), "HOMEPATH=C:\\WC\\"};
    options.inputAtEnd = true;
    return test::RunProgram(test::BuiltProgram("tests/e2e/bf-request-poster"), options);
  }

  void ExpectVerifiesClean(std::string_view when) {
    const test::ProgramResult verify = test::RunBoardToolOn(t.drive.dir.path(), {"verify", "C:\\WC\\"});
    EXPECT_EQ(verify.exitStatus, 0) << when << "\n" << verify.output << verify.errors;
    EXPECT_NE(verify.output.find("The board is sound: no finding.\n"), std::string::npos) << when << "\n"
                                                                                          << verify.output;
  }

  Answers ReadAnswers() {
    Answers answers;
    boardkit::MessageBaseContents contents;
    EXPECT_TRUE(boardkit::ReadMessageBase(engine, kMessageBase, contents, lockMode));
    for (const StoredMessage& m : contents.messages) {
      if (m.header.Addressee() == "FILE REQUEST") {
        ++answers.requests[m.header.Sender()];
        answers.received[m.header.Sender()] = m.header.HasFlag(host::kMessageReceived);
      } else {
        ++answers.replies[m.header.Addressee()];
        answers.copies.push_back(m.header.StoredAttachmentName());
      }
    }
    return answers;
  }

  // Each of the callers 0..callers-1 asked once and got one reply, with a
  // copy of the file of its own; the log has one line for each.
  void ExpectEveryRequestAnsweredOnce(int callers) {
    const Answers answers = ReadAnswers();
    for (int i = 0; i < callers; ++i) {
      const std::string caller = test::FloodCaller(i);
      SCOPED_TRACE(caller);
      EXPECT_EQ(answers.requests.count(caller) ? answers.requests.at(caller) : 0, 1);
      EXPECT_TRUE(answers.received.count(caller) && answers.received.at(caller));
      EXPECT_EQ(answers.replies.count(caller) ? answers.replies.at(caller) : 0, 1) << "replies";
    }
    EXPECT_EQ(answers.replies.size(), static_cast<std::size_t>(callers));
    const std::set<std::string> distinct(answers.copies.begin(), answers.copies.end());
    EXPECT_EQ(distinct.size(), answers.copies.size()) << "two replies name one copy";
    for (const std::string& copy : distinct) {
      EXPECT_TRUE(t.drive.dir.Exists("WC/ATTACH/" + copy)) << copy;
    }
    std::map<std::string, int> logged;
    for (const std::string& line : test::LogTexts(t.drive.dir)) {
      for (int i = 0; i < callers; ++i) {
        if (line.find(test::FloodCaller(i) + " ") != std::string::npos) ++logged[test::FloodCaller(i)];
      }
    }
    for (int i = 0; i < callers; ++i) EXPECT_EQ(logged[test::FloodCaller(i)], 1) << test::FloodCaller(i);
  }

  void TwoRunsBesideAPoster(std::uint8_t mode);

  std::int32_t TotalMessages() {
    host::HostContext host(services, engine);
    host.homePathGiven = "C:\\WC\\";
    host::NodeInfoRecord totals;
    EXPECT_TRUE(host::ReadHostConfig(host) && host::ReadNodeInfo(host, totals));
    return totals.TotalMessages();
  }

  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
  std::uint8_t lockMode = kDosLocks;  // the board's network type
};

// In both lock modes: the NetWare shell's record locks are carried by the
// same byte-range locks.
TEST_F(LiveBoardRun, TwoRunsAtOnceBesideANodePostingRequestsAnswerEachRequestOnce) {
  for (const std::uint8_t mode : {kDosLocks, kNetWareLocks}) {
    SCOPED_TRACE("lock mode " + std::to_string(mode));
    std::cout << "lock mode " << int(mode) << ":\n";
    TwoRunsBesideAPoster(mode);
  }
}

void LiveBoardRun::TwoRunsBesideAPoster(std::uint8_t mode) {
  constexpr int kWaiting = 150;  // requests on the board before the runs start
  constexpr int kPosted = 60;    // requests posted while they run
  MakeBoard(kWaiting, kPosted, mode);

  auto first = std::async(std::launch::async, [&] { return Bramblefish(); });
  auto second = std::async(std::launch::async, [&] { return Bramblefish(); });
  auto poster = std::async(std::launch::async, [&] { return Poster(kWaiting, kPosted, 10); });
  const test::ProgramResult runs[] = {first.get(), second.get()};
  const test::ProgramResult posted = poster.get();
  EXPECT_EQ(posted.exitStatus, 0) << posted.output << posted.errors;
  for (const test::ProgramResult& r : runs) {
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    const std::size_t summary = r.output.find("Requests: ");
    std::cout << "a run beside the other, " << r.seconds << " s: "
              << (summary == std::string::npos ? "no summary"
                                               : r.output.substr(summary, r.output.find('\n', summary) - summary))
              << "\n";
  }
  ExpectVerifiesClean("after the two runs");

  // What was posted after both scans had passed waits for the next run.
  const test::ProgramResult last = Bramblefish();
  EXPECT_EQ(last.exitStatus, 0) << last.output << last.errors;
  ExpectVerifiesClean("after the next run");
  ExpectEveryRequestAnsweredOnce(kWaiting + kPosted);
  // Every request posted and every reply counted in the board's totals.
  EXPECT_EQ(TotalMessages(), kTotalMessagesBefore + kPosted + kWaiting + kPosted);
}

// Another node holding the write lock of one of the databases a run needs:
// SIGTERM during the wait ends the run at its next safe point, with status
// 4, nothing half-written and no request lost; the next run, with the lock
// gone, answers every request once.
TEST_F(LiveBoardRun, SigtermWhileWaitingForAnotherNodesLockLosesNoRequest) {
  const struct {
    const char* held;
    host::HostDataSetKind kind;
  } cases[] = {
      {"the message base", host::HostDataSetKind::kMessageBase},
      {"the user database", host::HostDataSetKind::kUserDatabase},
      {"the file database", host::HostDataSetKind::kFileDatabase},
  };
  constexpr int kRequests = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    MakeBoard(kRequests);

    test::ChildProcess node([&](test::ChildChannel& channel) {
      platform::BreakFlag breakFlag;
      platform::RealClock clock(breakFlag);
      platform::Platform own{t.drive.files, clock, t.console, t.drive.environment, t.heap, breakFlag, t.expandedMemory};
      platform::ShutdownChain shutdown;
      isam::Engine nodeEngine(own);
      isam::EngineStartUp(nodeEngine, shutdown);
      host::HostContext host(own, nodeEngine);
      host.homePathGiven = "C:\\WC\\";
      if (!host::ReadHostConfig(host)) return 2;
      host::HostBracket bracket(host, c.kind, 0);
      if (!bracket.IsOpen() || !nodeEngine.error.ok) return 3;
      channel.SignalParent();
      channel.WaitForParent();
      return bracket.Close() ? 0 : 4;
    });
    ASSERT_TRUE(node.WaitForChild());
    const test::ProgramResult stopped = Bramblefish(std::chrono::milliseconds(1500));
    node.SignalChild();
    EXPECT_EQ(node.Join(), 0);
    EXPECT_TRUE(stopped.signalSent);
    EXPECT_EQ(stopped.exitStatus, kExitBreak) << stopped.output << stopped.errors;
    // It stopped at the signal, not after the lock-retry pauses ran out.
    EXPECT_LT(stopped.seconds, 15.0) << stopped.output;
    std::cout << c.held << ": the run stopped " << stopped.seconds << " s after its start\n";
    ExpectVerifiesClean("after the stopped run");

    const test::ProgramResult next = Bramblefish();
    EXPECT_EQ(next.exitStatus, 0) << next.output << next.errors;
    ExpectVerifiesClean("after the next run");
    ExpectEveryRequestAnsweredOnce(kRequests);
  }
}

}  // namespace
}  // namespace bf
