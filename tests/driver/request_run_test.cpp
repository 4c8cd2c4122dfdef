// Whole runs in-process with the program's own steps on a board: each
// request found once, answered, shown and logged; the second run answers
// nothing new; a conference of more than 100 requests in one run; bad
// input; conferences whose base is missing or damaged.
#include "driver/request_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "driver/exit_status.h"
#include "driver/request_evaluation.h"
#include "host/copies_in_progress.h"
#include "host/file_record.h"
#include "host/message_header.h"
#include "host/message_reader.h"
#include "platform/console.h"
#include "platform/fault_injecting_file_system.h"
#include "support/request_board.h"
#include "support/results_screen_text.h"

namespace bf::driver {
namespace {

using boardkit::BoardDescription;
using boardkit::StoredMessage;
using testing::RequestBoardFixture;
using testing::RequestMessage;

const std::string kBar = "│";

std::string Pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// A results-window row (69 columns, glyphs in UTF-8).
std::string GrantedRow(int conference, const std::string& caller, const std::string& file, bool password) {
  const std::string conf = std::to_string(conference);
  return " " + std::string(3 - conf.size(), ' ') + conf + " " + kBar + " " + Pad(caller, 25) + " " + kBar + " " +
         Pad(file, 12) + " " + kBar + " " + (password ? " √  " : "    ") + kBar + " Okay " + std::string(8, ' ');
}
std::string RefusedRow(int conference, const std::string& caller, const std::string& file, const std::string& word) {
  const std::string conf = std::to_string(conference);
  return " " + std::string(3 - conf.size(), ' ') + conf + " " + kBar + " " + Pad(caller, 25) + " " + kBar + " " +
         Pad(file, 12) + " " + kBar + "     " + kBar + " " + Pad(word, 13);
}

class RequestRunTest : public RequestBoardFixture {
 protected:
  void SetUp() override {
    RequestBoardFixture::SetUp();
    keys.SetKeyWaiting(true);  // the closing pause ends after a second
  }

  void AddRequests(int conference, std::vector<boardkit::MessageDescription> requests) {
    for (boardkit::MessageDescription& m : requests) board.messageBases[conference].messages.push_back(std::move(m));
  }

  // A run with the program's steps; afterShown collects the screen's cells
  // after each evaluation (an operator line may be overwritten later).
  int Run() {
    run.steps = ProgramRequestSteps();
    run.steps.evaluateRequest = [this](RunState& r, Request& request) {
      const bool granted = EvaluateRequest(r, request);
      for (int row = 1; row <= platform::kScreenRows; ++row) afterShown += console.RowBytes(row);
      return granted;
    };
    return RunRequestProcessor(run);
  }

  std::string afterShown;

  // Every message of conferences 0..2 not addressed to FILE REQUEST and not
  // on the board before the run: the replies.
  std::vector<StoredMessage> Replies() {
    std::vector<StoredMessage> replies;
    for (int c = 0; c < 3; ++c) {
      for (StoredMessage& m : Messages(c)) {
        if (m.header.Sender() == "SYSOP SMITH") replies.push_back(std::move(m));
      }
    }
    return replies;
  }
};

TEST_F(RequestRunTest, EachRequestIsAnsweredShownAndLoggedOnce) {
  AddRequests(0, {RequestMessage(1, "ANN SMITH", "TOOLS.ZIP")});  // conference 0 is not FILEREQ's
  AddRequests(1, {RequestMessage(1, "ANN SMITH", "tools.zip"), RequestMessage(2, "BEN JONES", "DEEP.ZIP"),
                  RequestMessage(3, "ANN SMITH", "LOCKED.ZIP se cret"), RequestMessage(4, "ANN SMITH", "/HELP"),
                  RequestMessage(5, "BEN JONES", "LOCKED.ZIP guess"), RequestMessage(6, "ANN SMITH", "/help hpass")});
  AddRequests(2, {RequestMessage(7, "DAN STONE", "TOOLS.ZIP")});
  CreateBoard(board);

  EXPECT_EQ(Run(), kExitCompleted);
  const auto trimmed = [](std::string row) { return row.erase(row.find_last_not_of(' ') + 1); };
  EXPECT_EQ(Transcript(), testing::Account({"Scanning Conf. 1", trimmed(GrantedRow(1, "ANN SMITH", "TOOLS.ZIP", false)),
                                            trimmed(RefusedRow(1, "BEN JONES", "DEEP.ZIP", "No access")),
                                            trimmed(GrantedRow(1, "ANN SMITH", "LOCKED.ZIP", true)),
                                            trimmed(GrantedRow(1, "ANN SMITH", "/HELP", false)),
                                            trimmed(RefusedRow(1, "BEN JONES", "LOCKED.ZIP", "Password")),
                                            trimmed(GrantedRow(1, "ANN SMITH", "/HELP", true)), "Scanning Conf. 2",
                                            trimmed(RefusedRow(2, "DAN STONE", "TOOLS.ZIP", "above ratio"))},
                                           {"Requests: 7 (2 sent, 2 help, 3 refused: 1 Password, 1 No access, "
                                            "1 above ratio)",
                                            "Conferences scanned: 2 (0 unreadable)"}));
  const std::vector<std::string> log = {
      "User: ANN SMITH File: TOOLS.ZIP",
      "User: BEN JONES denied DEEP.ZIP because No access to file area.",
      "User: ANN SMITH File: LOCKED.ZIP",
      "Help sent to user ANN SMITH",
      "User: BEN JONES denied LOCKED.ZIP because Incorrect password.",
      // A help request with a password is logged twice: when answered, and
      // with its row.
      "Help sent to user ANN SMITH",
      "User: ANN SMITH File: /HELP",
      "User: DAN STONE denied TOOLS.ZIP because User above ratio.",
  };
  EXPECT_EQ(LogTexts(), log);

  const std::vector<StoredMessage> replies = Replies();
  ASSERT_EQ(replies.size(), 7U);
  std::vector<std::string> to;
  for (const StoredMessage& m : replies) to.push_back(std::to_string(m.header.Number()) + " " + m.header.Addressee());
  EXPECT_EQ(to, (std::vector<std::string>{"7 ANN SMITH", "8 BEN JONES", "9 ANN SMITH", "10 ANN SMITH", "11 BEN JONES",
                                          "12 ANN SMITH", "8 DAN STONE"}));
  EXPECT_EQ(AttachmentCopies().size(), 2U);
  // The request of conference 0 is not taken.
  EXPECT_FALSE(MessagesTo(0, "FILE REQUEST").front().header.HasFlag(host::kMessageReceived));
  // The passwords never show: not on the screen, in the log or in a reply.
  for (const std::string secret : {"cret", "guess", "hpass"}) {
    EXPECT_EQ(Transcript().find(secret), std::string::npos) << secret;
    EXPECT_EQ(LogText().find(secret), std::string::npos) << secret;
    for (const StoredMessage& m : replies) EXPECT_EQ(m.text.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(BoardFindings(), "");

  // The second run finds nothing new: no reply, no log line, no charge.
  const std::optional<host::UserRecord> ann = StoredUser("ANN SMITH");
  const std::string logBefore = LogText();
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(Replies().size(), 7U);
  EXPECT_EQ(LogText(), logBefore);
  EXPECT_EQ(StoredUser("ANN SMITH")->bytes, ann->bytes);
  EXPECT_EQ(BoardFindings(), "");
}

// 250 requests in one conference are all answered in the one run, in
// tables of 100.
TEST_F(RequestRunTest, MoreThanATableOfRequestsIsAnsweredInOneRun) {
  std::vector<boardkit::MessageDescription> requests;
  for (std::uint16_t n = 1; n <= 250; ++n) requests.push_back(RequestMessage(n, "ANN SMITH", "FREE.TXT"));
  AddRequests(1, std::move(requests));
  CreateBoard(board);

  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(LogTexts(), std::vector<std::string>(250, "User: ANN SMITH File: FREE.TXT"));
  EXPECT_EQ(MessagesTo(1, "ANN SMITH").size(), 250U);
  for (const StoredMessage& m : MessagesTo(1, "FILE REQUEST")) EXPECT_TRUE(m.header.HasFlag(host::kMessageReceived));
  EXPECT_EQ(AttachmentCopies().size(), 250U);
  // The run's list of copies in progress went with the run.
  EXPECT_EQ(
      std::ranges::count_if(std::filesystem::directory_iterator(t.HostPath("WC/ATTACH")),
                            [](const auto& entry) { return host::IsCopiesListName(entry.path().filename().string()); }),
      0);
  EXPECT_EQ(StoredFile("FREE.TXT")->Downloads(), 7 + 250);
  EXPECT_EQ(BoardFindings(), "");
}

// A request another run or node takes between this run's scan and its claim
// is passed over: no row, no log line, no reply, no charge from this run.
TEST_F(RequestRunTest, ARequestTakenElsewhereAfterTheScanIsPassedOver) {
  AddRequests(1, {RequestMessage(1, "ANN SMITH", "TOOLS.ZIP"), RequestMessage(2, "BEN JONES", "READ.ME"),
                  RequestMessage(3, "ANN SMITH", "READ.ME")});
  CreateBoard(board);
  const std::optional<host::UserRecord> ben = StoredUser("BEN JONES");
  RequestSteps own = ProgramRequestSteps();
  run.steps.scanConference = [&](RunState& r, int conference) {
    const bool found = own.scanConference(r, conference);
    // The other node claims the second request as this run's claim would.
    if (conference == 1) {
      host::MessageBuffer message;
      EXPECT_EQ(host::ClaimMessageTo(host, "FILE REQUEST", 1, 2, message), host::ClaimResult::kClaimed);
    }
    return found;
  };
  run.steps.claimRequest = own.claimRequest;
  run.steps.evaluateRequest = own.evaluateRequest;

  EXPECT_EQ(RunRequestProcessor(run), kExitCompleted);
  const auto trimmed = [](std::string row) { return row.erase(row.find_last_not_of(' ') + 1); };
  EXPECT_EQ(Transcript(),
            testing::Account({"Scanning Conf. 1", trimmed(GrantedRow(1, "ANN SMITH", "TOOLS.ZIP", false)),
                              trimmed(GrantedRow(1, "ANN SMITH", "READ.ME", false)), "Scanning Conf. 2"},
                             {"Requests: 2 (2 sent, 0 help, 0 refused)", "Conferences scanned: 2 (0 unreadable)"}));
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"User: ANN SMITH File: TOOLS.ZIP", "User: ANN SMITH File: READ.ME"}));
  EXPECT_TRUE(MessagesTo(1, "BEN JONES").empty());
  EXPECT_EQ(StoredUser("BEN JONES")->bytes, ben->bytes);
  for (const StoredMessage& m : MessagesTo(1, "FILE REQUEST")) EXPECT_TRUE(m.header.HasFlag(host::kMessageReceived));
  EXPECT_EQ(BoardFindings(), "");
}

// Ctrl-Break in the middle of a table loses nothing: the requests not yet
// claimed stay unreceived, and the next run answers each of them once.
TEST_F(RequestRunTest, CtrlBreakMidTableLeavesTheRestForTheNextRun) {
  std::vector<boardkit::MessageDescription> requests;
  for (std::uint16_t n = 1; n <= 6; ++n) requests.push_back(RequestMessage(n, "ANN SMITH", "FREE.TXT"));
  AddRequests(1, std::move(requests));
  CreateBoard(board);
  run.steps = ProgramRequestSteps();
  int decided = 0;
  const auto evaluate = run.steps.evaluateRequest;
  run.steps.evaluateRequest = [&](RunState& r, Request& request) {
    if (++decided == 2) t.breakFlag.Raise();
    return evaluate(r, request);
  };
  EXPECT_EQ(RunRequestProcessor(run), kExitBreak);
  EXPECT_EQ(decided, 2);
  EXPECT_EQ(MessagesTo(1, "ANN SMITH").size(), 2U);
  std::vector<bool> received;
  for (const StoredMessage& m : MessagesTo(1, "FILE REQUEST"))
    received.push_back(m.header.HasFlag(host::kMessageReceived));
  EXPECT_EQ(received, (std::vector<bool>{true, true, false, false, false, false}));

  t.breakFlag.Clear();
  run.steps.evaluateRequest = evaluate;
  EXPECT_EQ(RunRequestProcessor(run), kExitCompleted);
  EXPECT_EQ(MessagesTo(1, "ANN SMITH").size(), 6U);
  EXPECT_EQ(LogTexts(), std::vector<std::string>(6, "User: ANN SMITH File: FREE.TXT"));
  EXPECT_EQ(StoredFile("FREE.TXT")->Downloads(), 7 + 6);
  for (const StoredMessage& m : MessagesTo(1, "FILE REQUEST")) EXPECT_TRUE(m.header.HasFlag(host::kMessageReceived));
  EXPECT_EQ(BoardFindings(), "");
}

// In a conference at its maximum, the purge of a reply may delete a request
// of the table not yet claimed: nobody else can have taken it, and it is
// still answered.
TEST_F(RequestRunTest, ARequestThisRunsPurgeDeletedIsStillAnswered) {
  // The first request is kept by the purge, so each reply's purge takes the
  // next request, unclaimed.
  boardkit::MessageDescription kept = RequestMessage(1, "ANN SMITH", "READ.ME");
  kept.flags |= host::kMessageProtected;
  AddRequests(1, {kept, RequestMessage(2, "BEN JONES", "READ.ME"), RequestMessage(3, "EVE PRICE", "READ.ME")});
  board.flat.conferences[1].maxMessages = 3;
  CreateBoard(board);

  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"User: ANN SMITH File: READ.ME", "User: BEN JONES File: READ.ME",
                                                  "User: EVE PRICE File: READ.ME"}));
  // The requests 2 and 3 went to the purges of the first two replies, and
  // the first reply (4) to the third's: the protected request and the last
  // two replies are left.
  std::vector<std::string> left;
  for (const StoredMessage& m : Messages(1))
    left.push_back(std::to_string(m.header.Number()) + " " + m.header.Addressee());
  EXPECT_EQ(left, (std::vector<std::string>{"1 FILE REQUEST", "5 BEN JONES", "6 EVE PRICE"}));
  EXPECT_EQ(BoardFindings(), "");
}

// Nothing a caller writes reads a file outside the file areas or attaches
// one: every such request is refused as not found, with its reply.
TEST_F(RequestRunTest, BadRequestsAreRefusedAndAttachNothing) {
  // Files a request must never reach, outside the areas.
  t.drive.dir.WriteFile("SECRET.TXT", "root secret");
  t.drive.dir.WriteFile("WC/SECRET.TXT", "home secret");
  t.drive.dir.WriteFile("CONFIG.SYS", "config");
  const std::vector<std::string> subjects = {
      std::string(72, ' '),
      std::string("\x01\x07\x1B[2J\r\n.ZIP", 11),
      "@USER@",
      "@FILE@ @DESC@",
      "\x82T\xE9\x99.ZIP",
      "..\\..\\SECRET.TXT",
      "..\\SECRET.TXT",
      "C:\\CONFIG.SYS",
      "/etc/passwd",
      "ABCDEFGHIJKLM.ZIP",
      "TOOLS.ZIP.ZIP.ZIP",
      "*.*",
      "TOOLS.ZI?",
  };
  std::vector<boardkit::MessageDescription> requests;
  std::uint16_t n = 0;
  for (const std::string& s : subjects) requests.push_back(RequestMessage(++n, "ANN SMITH", s));
  AddRequests(1, std::move(requests));
  AddRequests(2, {RequestMessage(1, "NOT A USER", "TOOLS.ZIP"), RequestMessage(2, "BAD\x1B[31m\rNAME", "X.ZIP")});
  CreateBoard(board);
  const std::optional<host::UserRecord> ann = StoredUser("ANN SMITH");

  EXPECT_EQ(Run(), kExitCompleted);
  const std::vector<StoredMessage> replies = MessagesTo(1, "ANN SMITH");
  ASSERT_EQ(replies.size(), subjects.size());
  for (const StoredMessage& m : replies) {
    EXPECT_NE(m.text.find("          The file wasn't found.\r"), std::string::npos) << m.text;
    EXPECT_EQ(m.header.AttachedName(), "");
    EXPECT_EQ(m.text.find('\x1B'), std::string::npos);
  }
  EXPECT_TRUE(AttachmentCopies().empty());
  EXPECT_EQ(StoredUser("ANN SMITH")->Downloads(), ann->Downloads());  // nothing charged
  EXPECT_EQ(StoredUser("ANN SMITH")->KilobytesToday(), ann->KilobytesToday());
  const std::vector<std::string> log = LogTexts();
  ASSERT_EQ(log.size(), subjects.size() + 2);
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    EXPECT_EQ(log[i].rfind("User: ANN SMITH denied ", 0), 0U) << log[i];
    EXPECT_NE(log[i].find(" because File not found."), std::string::npos) << log[i];
  }
  EXPECT_EQ(log[subjects.size()], "User: NOT A USER denied TOOLS.ZIP because <UNKNOWN!>");
  EXPECT_EQ(log[subjects.size() + 1], "User: BAD?[31m?NAME denied X.ZIP because <UNKNOWN!>");
  EXPECT_EQ(LogText().find('\x1B'), std::string::npos);
  EXPECT_NE(afterShown.find("Cannot find user NOT A USER"), std::string::npos);
  EXPECT_NE(afterShown.find("Cannot find user BAD?[31m?NAME"), std::string::npos);
  EXPECT_TRUE(MessagesTo(2, "NOT A USER").empty());
  EXPECT_EQ(BoardFindings(), "");
}

// A conference whose message base is missing or damaged is reported, and
// the run goes on to the next conference.
class PassedOverTest : public RequestRunTest {
 protected:
  // The run goes through (the next conference is answered) but ends with
  // status 1, and the sysop's line names the conference and the reason.
  void ExpectPassedOver(const std::function<void(const test::TempDir&)>& damage, const std::string& report,
                        const std::string& reason, const std::string& directory = "MSGS") {
    AddRequests(1, {RequestMessage(1, "ANN SMITH", "TOOLS.ZIP")});
    AddRequests(2, {RequestMessage(1, "ANN SMITH", "READ.ME")});
    CreateBoard(board);
    damage(t.drive.dir);

    EXPECT_EQ(Run(), kExitIncomplete);
    EXPECT_NE(Transcript().find(report), std::string::npos) << Transcript();
    ASSERT_EQ(run.diagnostics.Lines().size(), 1U);
    const std::string& line = run.diagnostics.Lines()[0];
    EXPECT_EQ(line.rfind("conference 1: cannot read the message base C:\\WC\\" + directory + "\\MSG001 (" +
                             t.HostPath("WC/" + directory + "/MSG001") + "): ",
                         0),
              0U)
        << line;
    EXPECT_NE(line.find(reason), std::string::npos) << line;
    EXPECT_EQ(run.tally.conferencesUnreadable, 1U);
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"User: ANN SMITH File: READ.ME"});
    EXPECT_EQ(MessagesTo(2, "ANN SMITH").size(), 1U);
  }
};

TEST_F(PassedOverTest, AMissingMessageBase) {
  ExpectPassedOver(
      [](const test::TempDir& dir) {
        for (const char* ext : {"DAT", "IX", "DIA"})
          std::filesystem::remove(dir.PathOf("WC/MSGS/MSG001." + std::string(ext)));
      },
      "Cannot read message base of conference 1 (9903)", "file not found (engine code 9903, DOS error 2)");
}

TEST_F(PassedOverTest, ADataFileOfGarbage) {
  ExpectPassedOver([](const test::TempDir& dir) { dir.WriteFile("WC/MSGS/MSG001.DAT", std::string(700, '\xA5')); },
                   "Cannot read message base of conference 1 (10060)", "(engine code 10060)");
}

TEST_F(PassedOverTest, AnEmptyIndexFile) {
  ExpectPassedOver([](const test::TempDir& dir) { dir.WriteFile("WC/MSGS/MSG001.IX", ""); },
                   "Cannot read message base of conference 1 (", "engine code");
}

// A message directory that does not exist (conference 1's description
// names one) is no lock: the conference is reported at once, without a
// retry pause or "Unable to lock file".
TEST_F(PassedOverTest, AMissingMessageDirectory) {
  ExpectPassedOver(
      [](const test::TempDir& dir) {
        std::string confDesc = dir.ReadFile("WC/CONFDESC.DAT").value_or("");
        const std::string gone = "C:\\WC\\GONE\\";
        ASSERT_GE(confDesc.size(), 1200U);
        confDesc[600 + 519] = static_cast<char>(gone.size());
        confDesc.replace(600 + 520, gone.size(), gone);
        dir.WriteFile("WC/CONFDESC.DAT", confDesc);
      },
      "Cannot read message base of conference 1 (9900)", "path not found (a directory is missing)", "GONE");
  for (const std::uint32_t wait : t.clock.Waits()) EXPECT_TRUE(wait < 500 || wait > 999) << wait;
  EXPECT_EQ(Transcript().find("Unable to lock file"), std::string::npos);
}

// A user or file database that cannot be read is no caller or file missing
// from it: the request being decided is shown as the failed lookup shows it
// but not answered, it is put back, nothing more is taken from the
// conference, and the run goes on with the next conference and ends with
// status 1. Once the database is back, the next run answers every request
// once.
enum class Damage { kEmptiedUserIndex, kFailingUserReads, kFileIndexItemCount, kGarbageFileData };

struct UnreadableCase {
  const char* name;
  Damage damage;
  const char* file;        // the damaged file below C:\, put back for the next run ("" none)
  const char* screenLine;  // on the screen for the first request of each conference ("" none)
  const char* reason;      // its row's word in the log
  const char* database;    // the diagnostic's words
};

const UnreadableCase kUnreadableCases[] = {
    {"EmptiedUserIndex", Damage::kEmptiedUserIndex, "WC/USERS/ALLUSERS.IX", "Cannot find user ", "<UNKNOWN!>",
     "the user database C:\\WC\\USERS\\ALLUSERS ("},
    {"FailingUserReads", Damage::kFailingUserReads, "", "Cannot find user ", "<UNKNOWN!>",
     "the user database C:\\WC\\USERS\\ALLUSERS ("},
    {"FileIndexItemCount", Damage::kFileIndexItemCount, "WC/FILES/ALLFILES.IX", "", "File not found.",
     "the file database C:\\WC\\FILES\\ALLFILES ("},
    {"GarbageFileData", Damage::kGarbageFileData, "WC/FILES/ALLFILES.DAT", "", "File not found.",
     "the file database C:\\WC\\FILES\\ALLFILES ("},
};

class UnreadableDatabaseTest : public RequestRunTest, public ::testing::WithParamInterface<UnreadableCase> {
 protected:
  void Apply(Damage damage) {
    switch (damage) {
      case Damage::kEmptiedUserIndex: t.drive.dir.WriteFile("WC/USERS/ALLUSERS.IX", ""); return;
      case Damage::kFailingUserReads: FailEveryReadOfTheEvaluation(); return;
      case Damage::kFileIndexItemCount: {
        // The root page of the one key says it holds 63 entries.
        const std::size_t pageSize = 6 + 62 * (static_cast<std::size_t>(host::kFileNameKeyLength) + 9);
        std::string index = t.drive.dir.ReadFile("WC/FILES/ALLFILES.IX").value_or("");
        ASSERT_GE(index.size(), 20U);
        const std::size_t root =
            static_cast<std::uint8_t>(index[16]) | static_cast<std::size_t>(static_cast<std::uint8_t>(index[17])) << 8;
        ASSERT_GE(index.size(), root * pageSize + 2);
        index[root * pageSize] = 63;
        index[root * pageSize + 1] = 0;
        t.drive.dir.WriteFile("WC/FILES/ALLFILES.IX", index);
        return;
      }
      case Damage::kGarbageFileData: t.drive.dir.WriteFile("WC/FILES/ALLFILES.DAT", std::string(700, '\xA5')); return;
    }
  }

  // Every read of an evaluation fails (the scan and the claim read well).
  void FailEveryReadOfTheEvaluation() {
    const auto evaluate = run.steps.evaluateRequest;
    run.steps.evaluateRequest = [this, evaluate](RunState& r, Request& request) {
      t.files.Fail(platform::FileCall::kRead, 1, platform::kDosGeneralFailure, platform::Repeat::kFromThenOn);
      const bool granted = evaluate(r, request);
      t.files.Reset();
      return granted;
    };
  }

  bool Received(int conference, std::uint16_t number) {
    for (const StoredMessage& m : MessagesTo(conference, "FILE REQUEST")) {
      if (m.header.Number() == number) return m.header.HasFlag(host::kMessageReceived);
    }
    ADD_FAILURE() << "no request " << number << " in conference " << conference;
    return false;
  }
};

TEST_P(UnreadableDatabaseTest, TheRequestGoesBackAndTheNextRunAnswersIt) {
  const UnreadableCase& c = GetParam();
  AddRequests(1, {RequestMessage(1, "ANN SMITH", "TOOLS.ZIP"), RequestMessage(2, "BEN JONES", "READ.ME")});
  AddRequests(2, {RequestMessage(1, "EVE PRICE", "READ.ME")});
  CreateBoard(board);
  const std::string file = c.file;
  const std::string kept = file.empty() ? "" : t.drive.dir.ReadFile(file).value_or("");
  run.steps = ProgramRequestSteps();
  Apply(c.damage);

  EXPECT_EQ(RunRequestProcessor(run), kExitIncomplete);
  const std::string reason = c.reason;
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"User: ANN SMITH denied TOOLS.ZIP because " + reason,
                                                  "User: EVE PRICE denied READ.ME because " + reason}));
  const std::string screen = Transcript();
  if (!std::string(c.screenLine).empty()) {
    EXPECT_NE(screen.find(c.screenLine + std::string("ANN SMITH")), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.screenLine + std::string("EVE PRICE")), std::string::npos) << screen;
  }
  EXPECT_NE(screen.find("Conferences stopped at an unreadable database: 2"), std::string::npos) << screen;
  ASSERT_EQ(run.diagnostics.Lines().size(), 2U);
  const std::vector<std::string> requests = {"ANN SMITH (TOOLS.ZIP)", "EVE PRICE (READ.ME)"};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string& line = run.diagnostics.Lines()[i];
    EXPECT_EQ(line.rfind("conference " + std::to_string(i + 1) + ": cannot read " + c.database, 0), 0U) << line;
    EXPECT_NE(line.find("; the request of " + requests[i] + " is left for the next run"), std::string::npos) << line;
  }
  EXPECT_TRUE(Replies().empty()) << "nothing is answered";
  EXPECT_TRUE(AttachmentCopies().empty());
  EXPECT_FALSE(Received(1, 1));
  EXPECT_FALSE(Received(1, 2)) << "nothing more is claimed from the conference";
  EXPECT_FALSE(Received(2, 1));

  // The database back: the next run answers each request once, the one
  // after it nothing.
  if (!file.empty()) t.drive.dir.WriteFile(file, kept);
  run.steps = ProgramRequestSteps();
  run.diagnostics = Diagnostics();
  run.tally = RunTally();
  EXPECT_EQ(RunRequestProcessor(run), kExitCompleted);
  EXPECT_TRUE(run.diagnostics.Lines().empty());
  for (int conference : {1, 2}) {
    for (const StoredMessage& m : MessagesTo(conference, "FILE REQUEST"))
      EXPECT_TRUE(m.header.HasFlag(host::kMessageReceived)) << m.header.Number();
  }
  EXPECT_EQ(RunRequestProcessor(run), kExitCompleted);
  EXPECT_EQ(MessagesTo(1, "ANN SMITH").size(), 1U);
  EXPECT_EQ(MessagesTo(1, "BEN JONES").size(), 1U);
  EXPECT_EQ(MessagesTo(2, "EVE PRICE").size(), 1U);
  EXPECT_EQ(Replies().size(), 3U) << "none answered twice";
  EXPECT_EQ(LogTexts().size(), 5U);
  EXPECT_EQ(BoardFindings(), "");
}

// A lookup that a Ctrl-Break cut short (in a wait for another node's lock)
// decided nothing: its request is put back with no row and no log line, the
// run ends as a Ctrl-Break does, and the next run answers the request.
TEST_F(UnreadableDatabaseTest, ARequestWhoseLookupABreakCutShortIsPutBackUnshown) {
  AddRequests(1, {RequestMessage(1, "ANN SMITH", "TOOLS.ZIP")});
  CreateBoard(board);
  run.steps = ProgramRequestSteps();
  FailEveryReadOfTheEvaluation();
  const auto evaluate = run.steps.evaluateRequest;
  run.steps.evaluateRequest = [this, evaluate](RunState& r, Request& request) {
    t.breakFlag.Raise();
    return evaluate(r, request);
  };

  EXPECT_EQ(RunRequestProcessor(run), kExitBreak);
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_EQ(Transcript().find("\u2502 ANN SMITH"), std::string::npos) << "no row: " << Transcript();
  EXPECT_FALSE(Received(1, 1));
  EXPECT_TRUE(Replies().empty());

  t.breakFlag.Clear();
  run.steps = ProgramRequestSteps();
  run.diagnostics = Diagnostics();
  run.tally = RunTally();
  EXPECT_EQ(RunRequestProcessor(run), kExitCompleted);
  EXPECT_EQ(MessagesTo(1, "ANN SMITH").size(), 1U);
  EXPECT_EQ(LogTexts().size(), 1U);
  EXPECT_EQ(BoardFindings(), "");
}

INSTANTIATE_TEST_SUITE_P(Databases, UnreadableDatabaseTest, ::testing::ValuesIn(kUnreadableCases),
                         [](const ::testing::TestParamInfo<UnreadableCase>& param) { return param.param.name; });

// An engine that cannot start (a network type the engine has no lock mode
// for) serves nothing: one line says why, no request is taken, and the run
// ends after the closing pause with the configuration stop's status.
TEST_F(RequestRunTest, AnEngineThatCannotStartStopsTheScanAsAConfigurationStop) {
  AddRequests(1, {RequestMessage(1, "ANN SMITH", "TOOLS.ZIP")});
  AddRequests(2, {RequestMessage(2, "ANN SMITH", "TOOLS.ZIP")});
  board.flat.config.networkType = 3;
  CreateBoard(board);

  EXPECT_EQ(Run(), kExitConfiguration);
  const std::string screen = Transcript();
  const std::string line = "Cannot start database engine (10310)";
  ASSERT_NE(screen.find(line), std::string::npos) << screen;
  EXPECT_EQ(screen.find(line, screen.find(line) + 1), std::string::npos) << "reported once";
  EXPECT_FALSE(t.clock.Waits().empty()) << "the closing pause still runs";
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(
      run.diagnostics.Lines(),
      std::vector<std::string>{"cannot start the database engine with the board's network type 3 (MAKEWILD.DAT): "
                               "the locking mode cannot be set up (network type of the board) (engine code 10310); "
                               "no conference was read"});

  for (int c : {1, 2}) EXPECT_FALSE(MessagesTo(c, "FILE REQUEST").front().header.HasFlag(host::kMessageReceived));
}

}  // namespace
}  // namespace bf::driver
