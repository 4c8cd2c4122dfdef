// The conference scan: subjects split into file name and password, aliases
// replaced, requests taken in number order without being marked, tables of
// at most 100 with the scan going on from where it stopped; and the claim of
// each request before it is decided.
#include "driver/conference_scan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/cross_reference.h"
#include "driver/run_state.h"
#include "host/message_header.h"
#include "host/message_reader.h"
#include "support/request_board.h"

namespace bf::driver {
namespace {

using testing::RequestBoardFixture;
using testing::RequestMessage;

constexpr int kConference = 1;

TEST(MakeRequestTest, SplitsTheSubjectAndReplacesAliases) {
  const std::vector<CrossReferenceEntry> aliases = {
      {"NEWFILES.ZIP", "//NEWFILES"},
      {"SECOND.ZIP", "NEWFILES.ZIP"},  // sees the name the first entry gave
      {"IGNORED.ZIP", "//NEWFILES"},
  };
  struct Case {
    std::string subject;
    std::string fileName;
    std::string password;
  };
  const std::vector<Case> cases = {
      {"FILE.ZIP", "FILE.ZIP", ""},
      {"FILE.ZIP secret", "FILE.ZIP", "secret"},
      {"FILE.ZIP two words", "FILE.ZIP", "twowords"},
      {" FILE.ZIP pass", "", "FILE.ZIPpass"},
      {"FILE.ZIP   ", "FILE.ZIP", ""},
      {"/help", "/help", ""},
      {"//NEWFILES", "SECOND.ZIP", ""},
      {"//newfiles", "//newfiles", ""},
      {"//NEWFILES pw", "SECOND.ZIP", "pw"},
      {std::string(72, ' '), "", ""},
      {std::string(40, 'A') + " " + std::string(40, 'B'), std::string(35, 'A'), std::string(35, 'B')},
      {"A\x01\x1B[2J\xE9@X.ZIP", "A\x01\x1B[2J\xE9@X.ZIP", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("subject \"" + c.subject + "\"");
    const RequestRecord r = MakeRequest("ANN SMITH", c.subject, aliases.data(), aliases.size());
    EXPECT_EQ(r.fromName, "ANN SMITH");
    EXPECT_EQ(r.fileName, c.fileName);
    EXPECT_EQ(r.password, c.password);
  }
  // Only the entries in use take part; the From name is cut to 35.
  EXPECT_EQ(MakeRequest("ANN", "//NEWFILES", aliases.data(), 1).fileName, "NEWFILES.ZIP");
  EXPECT_EQ(MakeRequest("ANN", "//NEWFILES", aliases.data(), 0).fileName, "//NEWFILES");
  EXPECT_EQ(MakeRequest(std::string(36, 'Z'), "X", nullptr, 0).fromName, std::string(35, 'Z'));
}

class ConferenceScanTest : public RequestBoardFixture {
 protected:
  // A board whose conference 1 holds `requests` requests numbered 1.. to
  // FILE REQUEST between messages to others, the first `received` of them
  // received already.
  void CreateWithRequests(int requests, int received = 0) {
    boardkit::MessageBaseDescription& base = board.messageBases[kConference];
    std::uint16_t number = 0;
    for (int i = 0; i < requests; ++i) {
      boardkit::MessageDescription other = RequestMessage(++number, "ANN SMITH", "NOT A REQUEST");
      other.to = "SYSOP SMITH";
      base.messages.push_back(other);
      boardkit::MessageDescription m = RequestMessage(++number, "ANN SMITH", "FILE" + std::to_string(i) + ".ZIP");
      if (i < received) m.flags |= host::kMessageReceived;
      base.messages.push_back(m);
    }
    CreateBoard(board);
  }

  // The request messages of conference 1 and whether each is received.
  std::vector<bool> ReceivedFlags() {
    std::vector<bool> flags;
    for (const boardkit::StoredMessage& m : MessagesTo(kConference, "FILE REQUEST"))
      flags.push_back(m.header.HasFlag(host::kMessageReceived));
    return flags;
  }
};

TEST_F(ConferenceScanTest, TakesEachUnreceivedRequestInOrderWithoutMarkingIt) {
  CreateWithRequests(4, 1);
  console.GotoXY(7, 3);
  run.scanPosition = 0;
  ASSERT_TRUE(ScanConference(run, kConference));
  EXPECT_EQ(console.RowText(25, 58), "Scanning Conf.   1");
  EXPECT_EQ(console.WhereX(), 7);
  EXPECT_EQ(console.WhereY(), 3);
  ASSERT_EQ(run.requestCount, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(run.requestTable[k].fileName, "FILE" + std::to_string(k + 1) + ".ZIP");
    EXPECT_EQ(run.requestTable[k].fromName, "ANN SMITH");
    EXPECT_EQ(run.requestTable[k].messageNumber, 2 * k + 4);
  }
  EXPECT_EQ(run.scanPosition, 0);
  EXPECT_EQ(ReceivedFlags(), (std::vector<bool>{true, false, false, false}));

  // Each is marked when it is claimed, and only then; a request claimed is
  // not taken again.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ClaimRequest(run, run.requestTable[k], kConference), ClaimOutcome::kClaimed);
    EXPECT_EQ(static_cast<int>(std::ranges::count(ReceivedFlags(), true)), k + 2);
  }
  EXPECT_EQ(ClaimRequest(run, run.requestTable[0], kConference), ClaimOutcome::kPassedOver);
  // Messages to others are left as they were.
  for (const boardkit::StoredMessage& m : MessagesTo(kConference, "SYSOP SMITH"))
    EXPECT_FALSE(m.header.HasFlag(host::kMessageReceived));
  EXPECT_EQ(BoardFindings(), "");
  EXPECT_FALSE(ScanConference(run, kConference));
  EXPECT_EQ(run.requestCount, 0);
}

// 250 requests: tables of 100, 100 and 50; the scan marks none of them.
TEST_F(ConferenceScanTest, MoreThanATableIsTakenInTables) {
  CreateWithRequests(250);
  run.scanPosition = 0;
  const std::vector<std::size_t> tables = {100, 100, 50};
  for (std::size_t i = 0; i < tables.size(); ++i) {
    SCOPED_TRACE("table " + std::to_string(i + 1));
    ASSERT_TRUE(ScanConference(run, kConference));
    ASSERT_EQ(run.requestCount, tables[i]);
    EXPECT_EQ(run.requestTable[0].fileName, "FILE" + std::to_string(100 * i) + ".ZIP");
    EXPECT_EQ(run.requestTable[tables[i] - 1].fileName, "FILE" + std::to_string(100 * i + tables[i] - 1) + ".ZIP");
    const std::size_t taken = 100 * i + tables[i];
    EXPECT_EQ(run.scanPosition, i + 1 < tables.size() ? 2 * taken + 1 : 0);
  }
  EXPECT_EQ(ReceivedFlags(), std::vector<bool>(250, false));
}

// The looks of one pass share one read of the conference's CONFDESC.DAT
// record; the next pass reads it again.
TEST_F(ConferenceScanTest, APassReadsTheConferenceRecordOnce) {
  CreateWithRequests(100);
  // One look on its own opens CONFDESC.DAT and the base's files.
  t.files.Reset();
  std::uint16_t position = 0;
  host::MessageBuffer message;
  ASSERT_TRUE(host::FindNextMessageTo(run.host, "FILE REQUEST", kConference, position, message, false));
  const std::uint32_t opensOfALook = t.files.Calls(platform::FileCall::kOpen);

  // A pass of a hundred looks opens the base's files each time, and
  // CONFDESC.DAT once; so does the next pass.
  for (int pass = 0; pass < 2; ++pass) {
    run.scanPosition = 0;
    t.files.Reset();
    ASSERT_TRUE(ScanConference(run, kConference));
    ASSERT_EQ(run.requestCount, 100U);
    EXPECT_EQ(t.files.Calls(platform::FileCall::kOpen), 100 * (opensOfALook - 1) + 1) << pass;
  }
}

// A hundred exactly: the table is full, and the scan that goes on finds
// nothing more.
TEST_F(ConferenceScanTest, AFullTableThenNothing) {
  CreateWithRequests(100);
  run.scanPosition = 0;
  ASSERT_TRUE(ScanConference(run, kConference));
  EXPECT_EQ(run.requestCount, 100);
  EXPECT_NE(run.scanPosition, 0);
  EXPECT_FALSE(ScanConference(run, kConference));
  EXPECT_EQ(run.scanPosition, 0);
}

TEST_F(ConferenceScanTest, AfterCtrlBreakNothingIsTaken) {
  CreateWithRequests(3);
  run.scanPosition = 0;
  t.breakFlag.Raise();
  EXPECT_FALSE(ScanConference(run, kConference));
  EXPECT_EQ(run.scanPosition, 0);
  EXPECT_EQ(ReceivedFlags(), std::vector<bool>(3, false));
}

// Between the scan and the claim, another run or node may take a request,
// or a purge delete it: a request someone else took, or whose message went
// otherwise than by this run's own purge, is passed over; one this run's
// purge deleted unreceived is still this run's to answer.
TEST_F(ConferenceScanTest, AClaimTakesOnlyWhatNobodyElseHasTaken) {
  CreateWithRequests(4);
  run.scanPosition = 0;
  ASSERT_TRUE(ScanConference(run, kConference));
  ASSERT_EQ(run.requestCount, 4);

  // The second and the third are deleted (the board is written again
  // without them); this run's purge took the third.
  std::erase_if(board.messageBases[kConference].messages, [&](const boardkit::MessageDescription& m) {
    return m.number == run.requestTable[1].messageNumber || m.number == run.requestTable[2].messageNumber;
  });
  CreateBoard(board);
  // Another node takes the first, as its own claim does.
  host::MessageBuffer message;
  EXPECT_EQ(host::ClaimMessageTo(host, "FILE REQUEST", kConference, run.requestTable[0].messageNumber, message),
            host::ClaimResult::kClaimed);
  host.purgedUnreceived.push_back({kConference, run.requestTable[2].messageNumber});
  // A purge elsewhere of the same number does not count.
  host.purgedUnreceived.push_back({2, run.requestTable[1].messageNumber});

  const std::vector<ClaimOutcome> expected = {ClaimOutcome::kPassedOver, ClaimOutcome::kPassedOver,
                                              ClaimOutcome::kClaimed, ClaimOutcome::kClaimed};
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE("request " + std::to_string(k));
    EXPECT_EQ(ClaimRequest(run, run.requestTable[k], kConference), expected[k]);
  }
  EXPECT_EQ(ReceivedFlags(), (std::vector<bool>{true, true}));
  EXPECT_EQ(console.ScreenText().find("Cannot read"), std::string::npos);
  EXPECT_EQ(BoardFindings(), "");
}

// A claim whose base cannot be read fails with the unreadable base's line,
// and marks nothing.
TEST_F(ConferenceScanTest, AClaimThatCannotReadTheBaseFails) {
  CreateWithRequests(1);
  run.scanPosition = 0;
  ASSERT_TRUE(ScanConference(run, kConference));
  const std::string saved = t.drive.dir.ReadFile("WC/MSGS/MSG001.IX").value();
  t.drive.dir.WriteFile("WC/MSGS/MSG001.IX", "");
  EXPECT_EQ(ClaimRequest(run, run.requestTable[0], kConference), ClaimOutcome::kFailed);
  EXPECT_NE(console.ScreenText().find("Cannot read message base of conference 1 ("), std::string::npos)
      << console.ScreenText();
  t.drive.dir.WriteFile("WC/MSGS/MSG001.IX", saved);
  EXPECT_EQ(ReceivedFlags(), std::vector<bool>{false});
}

// A base that cannot be opened yields nothing and ends its conference.
TEST_F(ConferenceScanTest, AMissingBaseYieldsNothing) {
  CreateWithRequests(3);
  for (const char* ext : {"DAT", "IX", "DIA"})
    std::filesystem::remove(t.HostPath("WC/MSGS/MSG001." + std::string(ext)));
  run.scanPosition = 0;
  EXPECT_FALSE(ScanConference(run, kConference));
  EXPECT_EQ(run.requestCount, 0);
  EXPECT_EQ(run.scanPosition, 0);
}

}  // namespace
}  // namespace bf::driver
