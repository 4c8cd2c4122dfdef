// The evaluation of single requests on a board: the decision, the reply,
// the charges to the file and the caller, the operator lines; nothing
// charged unless the reply is stored, whatever fails; counters that never
// wrap.
#include "driver/request_evaluation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>

#include "boardkit/message_base_writer.h"
#include "driver/reply_messages.h"
#include "host/host_data_set.h"
#include "host/message_header.h"
#include "host/upper_case.h"
#include "isam/engine_error.h"
#include "support/child_process.h"
#include "support/fault_loop.h"
#include "support/request_board.h"

namespace bf::driver {
namespace {

using boardkit::BoardDescription;
using testing::RequestBoard;
using testing::RequestBoardFixture;

constexpr int kConference = 1;

// The counters a request may change.
struct Counters {
  std::uint16_t fileDownloads = 0;
  std::uint16_t downloads = 0;
  std::int32_t downloadsToday = 0;
  std::int32_t kilobytesToday = 0;
  std::int32_t kilobytesDownloaded = 0;
  bool operator==(const Counters&) const = default;
};

enum class Reply { kNone, kRefusal, kFile, kRatioWarning, kHelp };

boardkit::FileDescription& FileOf(BoardDescription& d, std::string_view name) {
  for (boardkit::FileDescription& f : d.files) {
    if (f.name == name) return f;
  }
  throw std::logic_error("no file " + std::string(name));
}

boardkit::UserDescription& UserOf(BoardDescription& d, std::string_view name) {
  for (boardkit::UserDescription& u : d.users) {
    if (u.name == name) return u;
  }
  throw std::logic_error("no user " + std::string(name));
}

class RequestEvaluationTest : public RequestBoardFixture {
 protected:
  Counters CountersOf(const std::string& caller, const std::string& file) {
    Counters c;
    if (const std::optional<host::FileRecord> f = StoredFile(file)) c.fileDownloads = f->Downloads();
    if (const std::optional<host::UserRecord> u = StoredUser(caller)) {
      c.downloads = u->Downloads();
      c.downloadsToday = u->DownloadsToday();
      c.kilobytesToday = u->KilobytesToday();
      c.kilobytesDownloaded = u->KilobytesDownloaded();
    }
    return c;
  }

  // Evaluates the request, left in `evaluated` for the test to read.
  bool Evaluate(const std::string& caller, const std::string& fileName, const std::string& password = "") {
    RequestRecord asked;
    asked.fromName = caller;
    asked.fileName = fileName;
    asked.password = password;
    evaluated = Request(asked, kConference);
    return EvaluateRequest(run, evaluated);
  }

  Request evaluated{RequestRecord{}, kConference};

  // The screen's cells in row order: an operator line written at the
  // cursor on the status line wraps onto the next row, and reads on whole.
  std::string Console() const {
    std::string cells;
    for (int row = 1; row <= platform::kScreenRows; ++row) cells += console.RowBytes(row);
    return cells;
  }
};

// Every way a request can end, with its reply and its charges.
TEST_F(RequestEvaluationTest, EachOutcomeWithItsReplyAndCharges) {
  struct Case {
    const char* name;
    std::string caller;
    std::string file;
    std::string password;
    std::function<void(BoardDescription&)> change;
    bool granted;
    RequestResult result;
    Reply reply;
    std::string replyHas;  // a line of the reply's text
    Counters delta;        // fileDownloads, downloads, today, KB today, KB total
    std::string console;   // an operator line ("" none)
  };
  const auto none = [](BoardDescription&) {};
  const auto flag = [](const std::string& file, std::uint16_t flags) {
    return [=](BoardDescription& d) { FileOf(d, file).flags |= flags; };
  };
  // One case a row or two, as the table reads.
  // clang-format off
  const std::vector<Case> cases = {
      {"granted", "ANN SMITH", "TOOLS.ZIP", "", none, true, RequestResult::kUnknown, Reply::kFile,
       "You have now downloaded a total of 11 files (1004 Kb)", {1, 1, 1, 4, 4}, ""},
      {"in any letter case", "ann smith", "tools.zip", "", none, true, RequestResult::kUnknown, Reply::kFile,
       "    File: TOOLS.ZIP", {1, 1, 1, 4, 4}, ""},
      {"1023 bytes count 0 KB", "ANN SMITH", "READ.ME", "", none, true, RequestResult::kUnknown, Reply::kFile,
       "You have now downloaded a total of 11 files (1000 Kb)", {1, 1, 1, 0, 0}, ""},
      {"free: the caller is not charged", "ANN SMITH", "FREE.TXT", "", none, true, RequestResult::kUnknown,
       Reply::kFile, "towards your downloads.", {1, 0, 0, 0, 0}, ""},
      {"free, above the ratio", "DAN STONE", "FREE.TXT", "", none, true, RequestResult::kUnknown, Reply::kFile,
       "You have now downloaded a total of 5 files (500 Kb)", {1, 0, 0, 0, 0}, ""},
      {"free, above the daily limit", "ANN SMITH", "FREE.TXT", "",
       [](BoardDescription& d) { UserOf(d, "ANN SMITH").downloadsToday = 20; }, true, RequestResult::kUnknown,
       Reply::kFile, "    File: FREE.TXT", {1, 0, 0, 0, 0}, ""},
      {"the password in another case", "ANN SMITH", "LOCKED.ZIP", "secret", none, true, RequestResult::kUnknown,
       Reply::kFile, "    File: LOCKED.ZIP", {1, 1, 1, 2, 2}, ""},
      {"a wrong password", "ANN SMITH", "LOCKED.ZIP", "GUESS", none, false, RequestResult::kPassword,
       Reply::kRefusal, "          Incorrect password given.", {}, ""},
      {"no password", "ANN SMITH", "LOCKED.ZIP", "", none, false, RequestResult::kPassword, Reply::kRefusal,
       "          Incorrect password given.", {}, ""},
      {"being uploaded", "ANN SMITH", "TOOLS.ZIP", "", flag("TOOLS.ZIP", host::kFileBeingUploaded), false,
       RequestResult::kInUse, Reply::kRefusal, "          File is being uploaded.", {}, ""},
      {"on CD", "ANN SMITH", "TOOLS.ZIP", "", flag("TOOLS.ZIP", host::kFileOnCd), false, RequestResult::kOnCD,
       Reply::kRefusal, "          File is stored on CD.", {}, ""},
      {"failed the scan", "ANN SMITH", "TOOLS.ZIP", "", flag("TOOLS.ZIP", host::kFileFailedScan), false,
       RequestResult::kFailedScan, Reply::kRefusal, "          File failed the scan.", {}, ""},
      {"offline and failed the scan: offline", "ANN SMITH", "TOOLS.ZIP", "",
       flag("TOOLS.ZIP", host::kFileOffline | host::kFileFailedScan), false, RequestResult::kOffline,
       Reply::kRefusal, "          File is stored offline.", {}, ""},
      {"the caller's profile has no access", "BEN JONES", "DEEP.ZIP", "", none, false, RequestResult::kNoAccess,
       Reply::kRefusal, "          You do not have access to that file area.", {}, ""},
      {"FILEREQ has no access", "ANN SMITH", "DEEP.ZIP", "",
       [](BoardDescription& d) { d.flat.profiles.back().fileAreas = {1}; }, false, RequestResult::kNoAccess,
       Reply::kRefusal, "          You do not have access to that file area.", {}, ""},
      {"above the ratio, warned", "CAT WRIGHT", "TOOLS.ZIP", "", none, true, RequestResult::kUnknown,
       Reply::kRatioWarning, "PLEASE NOTE: You are now above your Upload to Download ratio", {1, 1, 1, 4, 4}, ""},
      {"above the ratio, refused", "DAN STONE", "TOOLS.ZIP", "", none, false, RequestResult::kAboveRatio,
       Reply::kRefusal, "          You are above your file ratio.", {}, ""},
      {"above the daily kilobytes", "ANN SMITH", "TOOLS.ZIP", "",
       [](BoardDescription& d) { UserOf(d, "ANN SMITH").kilobytesToday = 4997; }, false,
       RequestResult::kAboveDaily, Reply::kRefusal, "          You are above your daily limit.", {}, ""},
      {"the daily limit overrides a wrong password", "ANN SMITH", "LOCKED.ZIP", "GUESS",
       [](BoardDescription& d) { UserOf(d, "ANN SMITH").downloadsToday = 20; }, false,
       RequestResult::kAboveDaily, Reply::kRefusal, "          You are above your daily limit.", {}, ""},
      {"no such file record", "ANN SMITH", "NOSUCH.ZIP", "", none, false, RequestResult::kNotFound,
       Reply::kRefusal, "          The file wasn't found.", {}, ""},
      {"a record whose file is gone", "ANN SMITH", "TOOLS.ZIP", "",
       [](BoardDescription& d) { FileOf(d, "TOOLS.ZIP").onDisk = false; }, false, RequestResult::kNotFound,
       Reply::kRefusal, "          The file wasn't found.", {}, ""},
      {"an unknown caller", "JOE NOBODY", "TOOLS.ZIP", "", none, false, RequestResult::kUnknown, Reply::kNone, "",
       {}, "Cannot find user JOE NOBODY"},
      {"help", "ANN SMITH", "/help", "", none, true, RequestResult::kUnknown, Reply::kHelp,
       "Thank you for using Bramblefish.", {}, ""},
      {"help from an unknown caller", "JOE NOBODY", "/HELP", "", none, false, RequestResult::kUnknown, Reply::kNone,
       "", {}, "Cannot find user JOE NOBODY"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardDescription d = RequestBoard();
    c.change(d);
    std::filesystem::remove_all(t.HostPath("WC"));
    CreateBoard(d);
    console.ClrScr();
    const std::string fileName = host::UpperCase(c.file);
    const Counters before = CountersOf(host::UpperCase(c.caller), fileName);

    EXPECT_EQ(Evaluate(c.caller, c.file, c.password), c.granted);
    EXPECT_EQ(evaluated.result, c.result);

    const Counters after = CountersOf(host::UpperCase(c.caller), fileName);
    EXPECT_EQ(after.fileDownloads - before.fileDownloads, c.delta.fileDownloads);
    EXPECT_EQ(after.downloads - before.downloads, c.delta.downloads);
    EXPECT_EQ(after.downloadsToday - before.downloadsToday, c.delta.downloadsToday);
    EXPECT_EQ(after.kilobytesToday - before.kilobytesToday, c.delta.kilobytesToday);
    EXPECT_EQ(after.kilobytesDownloaded - before.kilobytesDownloaded, c.delta.kilobytesDownloaded);

    const std::vector<boardkit::StoredMessage> replies = MessagesTo(kConference, host::UpperCase(c.caller));
    ASSERT_EQ(replies.size(), c.reply == Reply::kNone ? 0U : 1U);
    const bool withFile = c.reply == Reply::kFile || c.reply == Reply::kRatioWarning;
    const std::vector<std::string> copies = AttachmentCopies();
    EXPECT_EQ(copies.size(), withFile ? 1U : 0U);
    if (!replies.empty()) {
      const host::MessageHeader& h = replies.front().header;
      EXPECT_EQ(h.Subject(), c.reply == Reply::kHelp ? "File Request Help" : "File Request");
      EXPECT_NE(replies.front().text.find(c.replyHas + "\r"), std::string::npos) << replies.front().text;
      EXPECT_EQ(h.AttachedName(), withFile ? fileName : "");
      if (withFile && copies.size() == 1) {
        EXPECT_EQ(h.StoredAttachmentName(), copies.front());
        EXPECT_EQ(FileBytes("WC/ATTACH/" + copies.front()), FileOf(d, fileName).contents);
      }
      // The caller hears of new mail in the conference.
      EXPECT_TRUE(StoredUser(host::UpperCase(c.caller))->NewMail(kConference));
    }
    if (!c.console.empty()) {
      EXPECT_NE(Console().find(c.console), std::string::npos) << Console();
    }
    EXPECT_EQ(LogTexts(), c.reply == Reply::kHelp ? std::vector<std::string>{"Help sent to user " + c.caller}
                                                  : std::vector<std::string>{});
    EXPECT_EQ(BoardFindings(), "");
    std::filesystem::remove(t.HostPath("WC/BRAMBIX.LOG"));
  }
}

// A granted file whose reply cannot be stored is not granted: nothing is
// charged and the request is refused, Not found when the attachment could
// not be made.
TEST_F(RequestEvaluationTest, AGrantWhoseReplyIsNotStoredChargesNothing) {
  struct Case {
    const char* name;
    std::string caller;
    std::string file;
    // Before the board is written (d) and after (the files).
    std::function<void(const std::string& root, BoardDescription& d)> breakIt;
    RequestResult result;
    std::string console;
  };
  const auto noAttachDirectory = [](const std::string& root, BoardDescription&) {
    std::filesystem::remove_all(root + "/WC/ATTACH");
  };
  const auto fullBase = [](const std::string&, BoardDescription& d) {
    d.messageBases[kConference].messages = {testing::RequestMessage(65535, "SOMEONE", "X.ZIP")};
  };
  const std::vector<Case> cases = {
      {"the attachment cannot be made", "ANN SMITH", "TOOLS.ZIP", noAttachDirectory, RequestResult::kNotFound,
       "Cannot could not attach file to msg."},
      {"the attachment cannot be made, ratio warning", "CAT WRIGHT", "TOOLS.ZIP", noAttachDirectory,
       RequestResult::kNotFound, "Cannot could not attach file to msg."},
      {"the attachment cannot be made, free", "ANN SMITH", "FREE.TXT", noAttachDirectory, RequestResult::kNotFound,
       "Cannot could not attach file to msg."},
      {"the message base is full", "ANN SMITH", "TOOLS.ZIP", fullBase, RequestResult::kUnknown,
       "Unable to save, message database is full."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardDescription d = RequestBoard();
    std::filesystem::remove_all(t.HostPath("WC"));
    c.breakIt(t.drive.dir.path(), d);
    CreateBoard(d);
    c.breakIt(t.drive.dir.path(), d);
    console.ClrScr();
    const Counters before = CountersOf(c.caller, c.file);
    const std::size_t messages = Messages(kConference).size();

    EXPECT_FALSE(Evaluate(c.caller, c.file));
    EXPECT_EQ(evaluated.result, c.result);
    EXPECT_EQ(CountersOf(c.caller, c.file), before);
    EXPECT_EQ(Messages(kConference).size(), messages);
    EXPECT_TRUE(AttachmentCopies().empty());
    EXPECT_NE(Console().find(c.console), std::string::npos) << Console();
    if (c.result != RequestResult::kNotFound) {
      EXPECT_EQ(Console().find("Cannot could not attach"), std::string::npos);
    }
    EXPECT_EQ(BoardFindings(), "");
  }
}

// A fault at any point of a granted request, once or from then on (the
// file system failing every call after it, as a killed run leaves the
// files), leaves either nothing charged or the reply stored: a charge is
// never made for a reply that is not there. The reply shows the counters
// as charged, whether or not the charge then gets written.
TEST_F(RequestEvaluationTest, AFaultAtAnyPointLeavesNothingChargedOrTheReplyStored) {
  using platform::FileCall;
  using platform::Repeat;
  const std::string kCaller = "ANN SMITH";
  const std::string kFile = "TOOLS.ZIP";
  Counters before;
  bool granted = false;
  int grants = 0;
  int chargedRuns = 0;
  int refusals = 0;
  for (const FileCall kind : {FileCall::kWrite, FileCall::kRead, FileCall::kOpen, FileCall::kLock}) {
    for (const Repeat repeat : {Repeat::kOnce, Repeat::kFromThenOn}) {
      test::RunFaultLoop(
          t.files,
          [&] {
            std::filesystem::remove_all(t.HostPath("WC"));
            CreateBoard(board);
            console.ClrScr();
            before = CountersOf(kCaller, kFile);
          },
          [&](std::uint32_t n) { t.files.Fail(kind, n, platform::kDosAccessDenied, repeat); },
          [&](std::uint32_t) { granted = Evaluate(kCaller, kFile); },
          [&](std::uint32_t n, bool injected) {
            SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(kind)) +
                         (repeat == Repeat::kOnce ? ", once" : ", from then on") + ", failure at " + std::to_string(n));
            const Counters after = CountersOf(kCaller, kFile);
            Counters charged = before;
            charged.fileDownloads += 1;
            charged.downloads += 1;
            charged.downloadsToday += 1;
            charged.kilobytesToday += 4;
            charged.kilobytesDownloaded += 4;
            // The file's count and the caller's counters are each written
            // whole or not at all.
            EXPECT_TRUE(after.fileDownloads == before.fileDownloads || after.fileDownloads == charged.fileDownloads);
            Counters callerPart = after;
            callerPart.fileDownloads = before.fileDownloads;
            Counters chargedCallerPart = charged;
            chargedCallerPart.fileDownloads = before.fileDownloads;
            EXPECT_TRUE(callerPart == (Counters{before}) || callerPart == chargedCallerPart);

            // A fault while the engine writes back its pages may leave the
            // base marked for an index rebuild (10010), with nothing charged;
            // what such a close leaves is the engine's affair.
            boardkit::MessageBaseContents contents;
            if (!boardkit::ReadMessageBase(engine, host::MessageBaseName("C:\\WC\\MSGS\\", kConference), contents)) {
              EXPECT_EQ(engine.error.code, isam::code::kRebuildIndex);
              EXPECT_FALSE(granted);
              EXPECT_EQ(after, before);
              return;
            }
            EXPECT_EQ(IntegrityErrors(), "");
            std::vector<boardkit::StoredMessage> replies;
            for (boardkit::StoredMessage& m : contents.messages) {
              if (m.header.Addressee() == kCaller) replies.push_back(std::move(m));
            }
            ASSERT_LE(replies.size(), 1U);
            // A fault may also refuse the request (the file not found),
            // with a refusal reply and no charge.
            const bool fileReply = !replies.empty() && !replies.front().header.AttachedName().empty();
            if (after != before) {
              ++chargedRuns;
              ASSERT_TRUE(fileReply) << "charged without a reply";
            }
            if (granted) {
              ++grants;
              ASSERT_TRUE(fileReply);
            } else {
              ++refusals;
              EXPECT_EQ(after, before);
            }
            if (fileReply) {
              EXPECT_NE(replies.front().text.find("a total of 11 files (1004 Kb)"), std::string::npos);
              EXPECT_EQ(AttachmentCopies(), std::vector<std::string>{replies.front().header.StoredAttachmentName()});
            }
            if (!injected) {
              EXPECT_TRUE(granted);
              EXPECT_EQ(after, charged);
            }
          });
    }
  }
  // The loops reached every outcome: refused, granted uncharged or part
  // charged (a fault after the reply), granted and charged.
  EXPECT_GT(refusals, 0);
  EXPECT_GT(grants, chargedRuns / 2);
  EXPECT_GT(chargedRuns, 0);
}

// A help reply that cannot be stored is refused with no reason and no log
// line.
TEST_F(RequestEvaluationTest, AHelpReplyNotStoredIsRefused) {
  BoardDescription d = RequestBoard();
  d.messageBases[kConference].messages = {testing::RequestMessage(65535, "SOMEONE", "X.ZIP")};
  CreateBoard(d);
  EXPECT_FALSE(Evaluate("ANN SMITH", "/HELP"));
  EXPECT_EQ(evaluated.result, RequestResult::kUnknown);
  EXPECT_EQ(LogText(), "");
}

// A file that is found but cannot be opened: Not found, no reply, nothing
// charged. Root may open anything, so the run is made without its
// privileges on a board everyone may write.
TEST_F(RequestEvaluationTest, AFileThatCannotBeOpenedIsNotFoundWithoutAReply) {
  CreateBoard(board);
  const Counters before = CountersOf("ANN SMITH", "TOOLS.ZIP");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(t.drive.dir.path())) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
  }
  std::filesystem::permissions(t.drive.dir.path(), std::filesystem::perms::all);
  std::filesystem::permissions(t.HostPath("WC/FILES/ONE/TOOLS.ZIP"), std::filesystem::perms::none);
  const int result = test::RunInChild([&] {
    if (!test::DropPrivileges()) return 100;
    if (Evaluate("ANN SMITH", "TOOLS.ZIP")) return 1;
    if (evaluated.result != RequestResult::kNotFound) return 2;
    const std::string line = "Cannot copy file find file C:\\WC\\FILES\\ONE\\TOOLS.ZIP";
    if (Console().find(line) == std::string::npos) return 3;
    return 0;
  });
  EXPECT_EQ(result, 0) << Console();
  EXPECT_EQ(CountersOf("ANN SMITH", "TOOLS.ZIP"), before);
  EXPECT_TRUE(MessagesTo(kConference, "ANN SMITH").empty());
}

// Counters at their largest values stay there; nothing wraps to make a
// caller look as if he had downloaded nothing.
TEST_F(RequestEvaluationTest, CountersStopAtTheirLargestValues) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  BoardDescription d = RequestBoard();
  boardkit::UserDescription& ann = UserOf(d, "ANN SMITH");
  ann.downloads = 65535;
  ann.kilobytesDownloaded = kMax - 1;
  FileOf(d, "TOOLS.ZIP").downloads = 65535;
  CreateBoard(d);
  EXPECT_TRUE(Evaluate("ANN SMITH", "TOOLS.ZIP"));
  const Counters after = CountersOf("ANN SMITH", "TOOLS.ZIP");
  EXPECT_EQ(after.fileDownloads, 65535);
  EXPECT_EQ(after.downloads, 65535);
  EXPECT_EQ(after.downloadsToday, 1);
  EXPECT_EQ(after.kilobytesToday, 4);
  EXPECT_EQ(after.kilobytesDownloaded, kMax);
  const std::vector<boardkit::StoredMessage> replies = MessagesTo(kConference, "ANN SMITH");
  ASSERT_EQ(replies.size(), 1U);
  EXPECT_NE(replies.front().text.find("a total of 65535 files (2147483647 Kb)"), std::string::npos);
}

}  // namespace
}  // namespace bf::driver
