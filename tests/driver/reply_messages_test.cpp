// The replies as they are stored: every built-in text byte for byte (blanks
// at line ends, double quotes, the "*EOM*" marker left out), the header, the
// attachment, and the template chosen for each kind.
#include "driver/reply_messages.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/request.h"
#include "driver/run_time_failure.h"
#include "host/file_database.h"
#include "host/host_status.h"
#include "host/message_header.h"
#include "host/upper_case.h"
#include "host/user_database.h"
#include "support/child_process.h"
#include "support/request_board.h"

namespace bf::driver {
namespace {

using testing::RequestBoardFixture;

constexpr int kConference = 1;
// Written out here instead of being taken from BuildTagLine, so a change to the tag line shows up
// as a mismatch in the stored replies.
const std::string kTag = " \xFE This message was sent with Bramblefish v1.0";

// The stored text of a reply of these lines: each ended by CR, then the
// rule, the tag line and 1Ah.
std::string Stored(const std::vector<std::string>& lines) {
  // Lines end in CR alone, without LF. One line "A" gives "A", CR, "---", CR, the tag line, CR and
  // 1Ah: two CRs more than there are lines, which the count in the file reply test allows for.
  std::string text;
  for (const std::string& line : lines) text += line + "\r";
  return text + "---\r" + kTag + "\r\x1A";
}

// The last entry is empty on purpose: it stands for the blank line between the thanks and the
// rule.
const std::vector<std::string> kHelpLines = {
    "Hi There!",
    "",
    "You requested help on how to use the \"File Request\" feature on this BBS.",
    "",
    "This feature will make it much easier for people who regularly use the",
    "TomCat feature of WildCat to download file. Up until now you have had to",
    "log into the BBS and enter the \"File\" menu in order to download a file.",
    "Now, you can simply send a message to \"FILE REQUEST\" with the subject line",
    "containing the name of the file you wish to receive. If the file you want",
    "to download is protected with a password, then simply add the password",
    "after the file name in the subject line (separated by a space).",
    "",
    "In order to receive the files, you must configure TomCat to allow \"attached",
    "files\" to be added to your QWK file. This can be done via the \"Configuration",
    "Menu\" within TomCat. If you have any problems with setting this up, then",
    "contact your Sysop.",
    "",
    "Thank you for using Bramblefish.",
    "",
};

// Nine lines, the last one blank so that another block can follow directly. The counters are
// passed as text, as the request holds them, and the description relies on the fixture describing
// a file as "About " and its name.
std::vector<std::string> FileReplyOpening(const std::string& name, const std::string& count, const std::string& kb) {
  return {"Hi There!",
          "",
          "The file you requested to download has been attached to this message",
          "",
          "    File: " + name,
          "    Desc: About " + name,
          "",
          "You have now downloaded a total of " + count + " files (" + kb + " Kb)",
          ""};
}

// The file name is fixed in the text, so these lines fit only a case that asks for FREE.TXT.
const std::vector<std::string> kFreeLines = {"Because FREE.TXT is a \"Free\" download it does not count",
                                             "towards your downloads.", ""};
// Ten lines. The blank before some of the closing quotes is part of the stored line and is
// compared like any other byte.
const std::vector<std::string> kAttachedFilesNote = {
    "NOTE:",
    "",
    "  You have not configured TomCat to recieve \"attached files\". In order to",
    "  recieve this file with your QWK packet you must enter the TomCat ",
    "  configuration menu and change your \"Attached Files\" option to recieve ",
    "  attached files sent to you.",
    "",
    "  As you have already recieved this message, you should also reset your ",
    "  \"high message pointer\" to recieve this file (and its attachment) again. ",
    "",
};
// Ends the file replies and the ratio warning. A refusal closes with "Thank you," and "Sysop."
// instead, so it spells out its own ending.
const std::vector<std::string> kClosing = {"Thanks,", "Sysop"};

// Puts the blocks one after another in the order given and adds nothing between them; a blank line
// between two blocks has to be the last entry of the first.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class ReplyMessagesTest : public RequestBoardFixture {
 protected:
  void SetUp() override {
    RequestBoardFixture::SetUp();
    // Gives each test a board before its body runs. A test that needs a fresh or different board
    // calls CreateBoard again, which also brings back the attachment directory.
    CreateBoard(board);
  }

  // The request for caller and file as the evaluation leaves it before a
  // reply (counters as stored).
  Request StateFor(const std::string& caller, const std::string& fileName, bool freeDownload = false) {
    RequestRecord asked;
    asked.fromName = caller;
    asked.fileName = fileName;
    Request e(asked, kConference);
    // The expectations here report a missing caller or file at once, instead of leaving it to show
    // up later as a puzzling difference in the reply text.
    EXPECT_TRUE(host::LoadUser(host, caller, e.caller));
    // A command such as /HELP and the empty name used for refusals have no file behind them, so
    // the lookup is skipped and the path and file record stay as the constructor left them.
    if (!fileName.empty() && fileName.front() != '/') {
      EXPECT_TRUE(host::LocateFile(host, fileName, e.filePath));
      EXPECT_TRUE(host::LoadFileRecord(host, fileName, e.file));
    }
    // The replies print these texts, not the numbers in the user record. ANN SMITH's stored
    // counters give "10" and "1000", EVE PRICE's "4" and "400".
    e.downloadCountText = std::to_string(e.caller.Downloads());
    e.downloadKilobytesText = std::to_string(e.caller.KilobytesDownloaded());
    e.freeDownload = freeDownload;
    e.requestedFile = host::UpperCase(fileName);
    e.requestedFileDescription = e.file.Description();
    return e;
  }

  // The only reply in the conference, to caller.
  boardkit::StoredMessage OnlyReplyTo(const std::string& caller) {
    const std::vector<boardkit::StoredMessage> replies = MessagesTo(kConference, caller);
    EXPECT_EQ(replies.size(), 1U);
    // With no reply, an empty message is returned so that the test goes on and reports its
    // mismatches; calling front() on an empty vector would be undefined. With several, the first
    // is returned and the size check above has already failed.
    return replies.empty() ? boardkit::StoredMessage{} : replies.front();
  }

  void ExpectHeader(const host::MessageHeader& h, const std::string& to, std::string_view subject,
                    const std::string& attached) {
    EXPECT_EQ(h.Addressee(), to);
    EXPECT_EQ(h.Sender(), "SYSOP SMITH");
    EXPECT_EQ(h.Subject(), subject);
    // Compared as a whole, so a further flag, such as the one for a received message, fails too.
    EXPECT_EQ(h.Flags(), host::kMessagePrivate | host::kMessagePosted);
    EXPECT_EQ(h.AttachedName(), attached);
    // With an attachment, the stored name is that of the copy, which the caller of this helper
    // compares with the attachment directory instead.
    if (attached.empty()) {
      EXPECT_EQ(h.StoredAttachmentName(), "");
    }
  }

  // Only the templates the test wrote are left in the current directory.
  void ExpectNoWorkFileLeft(std::size_t templates) {
    // Counts the directory's entries, whatever their kind, so a work file left behind raises the
    // number above that of the templates. The braces make the end iterator.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.HostPath("WORK")), {}),
              static_cast<std::ptrdiff_t>(templates));
  }
};

TEST_F(ReplyMessagesTest, RefusalsCarryTheReasonOfTheResult) {
  const std::vector<std::pair<RequestResult, std::string>> reasons = {
      {RequestResult::kUnknown, "<UNKNOWN!>"},
      {RequestResult::kPassword, "Incorrect password given."},
      {RequestResult::kOffline, "File is stored offline."},
      {RequestResult::kInUse, "File is being uploaded."},
      {RequestResult::kOnCD, "File is stored on CD."},
      {RequestResult::kFailedScan, "File failed the scan."},
      {RequestResult::kNoAccess, "You do not have access to that file area."},
      {RequestResult::kAboveRatio, "You are above your file ratio."},
      {RequestResult::kAboveDaily, "You are above your daily limit."},
      {RequestResult::kNotFound, "The file wasn't found."},
  };
  for (const auto& [result, reason] : reasons) {
    SCOPED_TRACE(reason);
    // Written anew for each reason; otherwise the second round would find two replies to the same
    // caller and OnlyReplyTo would fail.
    CreateBoard(board);
    // The empty name keeps StateFor from looking up a file. The name in the reply comes from
    // asked.fileName, set below in lower case to show that the text gives it in capitals.
    Request e = StateFor("ANN SMITH", "");
    e.result = result;
    e.asked.fileName = "tools.zip";
    EXPECT_TRUE(SendRefusalReply(run, e));
    const boardkit::StoredMessage reply = OnlyReplyTo("ANN SMITH");
    ExpectHeader(reply.header, "ANN SMITH", "File Request", "");
    EXPECT_EQ(reply.text, Stored({"Hi There!", "", "You were unable to download the file TOOLS.ZIP because: ", "",
                                  "          " + reason, "", "Thank you,", "Sysop."}));
  }
  // None of the ten refusals may leave a copy in the attachment directory.
  EXPECT_TRUE(AttachmentCopies().empty());
}

TEST_F(ReplyMessagesTest, TheHelpReply) {
  const Request e = StateFor("ANN SMITH", "/HELP");
  EXPECT_TRUE(SendHelpReply(run, e));
  const boardkit::StoredMessage reply = OnlyReplyTo("ANN SMITH");
  ExpectHeader(reply.header, "ANN SMITH", "File Request Help", "");
  EXPECT_EQ(reply.text, Stored(kHelpLines));
}

// The file reply's lines for each combination of a free download and the
// caller's attached-files setting, up to the 24 lines of both; the ratio
// warning's 13. The file is attached as a copy with its own bytes.
TEST_F(ReplyMessagesTest, FileRepliesAndTheRatioWarning) {
  struct Case {
    const char* name;
    std::string caller;
    std::string file;
    bool freeDownload;
    bool ratioWarning;
    // Counted by hand and kept apart from the lines themselves, so that a line dropped from both
    // the code and a shared block is still noticed. Free and attached files off: 9 opening, 3
    // free, 10 note and 2 closing lines make 24.
    std::size_t storedLines;  // before the rule and the tag line
    std::vector<std::string> lines;
  };
  const auto opening = [](const std::string& file, const std::string& count, const std::string& kb) {
    return FileReplyOpening(file, count, kb);
  };
  const std::vector<Case> cases = {
      {"a plain file reply", "ANN SMITH", "TOOLS.ZIP", false, false, 11,
       Join({opening("TOOLS.ZIP", "10", "1000"), kClosing})},
      {"a free download", "ANN SMITH", "FREE.TXT", true, false, 14,
       Join({opening("FREE.TXT", "10", "1000"), kFreeLines, kClosing})},
      {"attached files off", "EVE PRICE", "TOOLS.ZIP", false, false, 21,
       Join({opening("TOOLS.ZIP", "4", "400"), kAttachedFilesNote, kClosing})},
      {"free, attached files off: 24 lines", "EVE PRICE", "FREE.TXT", true, false, 24,
       Join({opening("FREE.TXT", "4", "400"), kFreeLines, kAttachedFilesNote, kClosing})},
      {"the ratio warning", "EVE PRICE", "TOOLS.ZIP", false, true, 13,
       Join({opening("TOOLS.ZIP", "4", "400"),
             {"PLEASE NOTE: You are now above your Upload to Download ratio", ""},
             kClosing})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // CreateBoard runs after this and makes the directory again. Without the removal, copies from
    // earlier cases would stay and the check for exactly one would fail.
    std::filesystem::remove_all(t.HostPath("WC/ATTACH"));
    CreateBoard(board);
    const Request e = StateFor(c.caller, c.file, c.freeDownload);
    // Both writers return the same kind of result, so the checks on storing, header and attachment
    // below serve the two alike.
    const FileReplySent sent = c.ratioWarning ? SendRatioWarningReply(run, e) : SendFileReply(run, e);
    EXPECT_TRUE(sent.stored);
    EXPECT_FALSE(sent.attachmentFailed);
    const boardkit::StoredMessage reply = OnlyReplyTo(c.caller);
    ExpectHeader(reply.header, c.caller, "File Request", c.file);
    EXPECT_EQ(reply.text, Stored(c.lines));
    // The two extra CRs end the rule and the tag line; a plain file reply has 11 + 2 = 13.
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(reply.text, '\r')), c.storedLines + 2);

    const std::vector<std::string> copies = AttachmentCopies();
    ASSERT_EQ(copies.size(), 1U);
    EXPECT_EQ(reply.header.StoredAttachmentName(), copies.front());
    // Both files used in the cases lie in this directory. The comparison covers the bytes, not
    // just the presence of the copy.
    EXPECT_EQ(FileBytes("WC/ATTACH/" + copies.front()), FileBytes("WC/FILES/ONE/" + c.file));
    // Afterwards the path names the copy.
    EXPECT_NE(sent.attachedPath, e.filePath);
    EXPECT_NE(sent.attachedPath.find(copies.front()), std::string::npos) << sent.attachedPath;
  }
}

// Caller and uploader text cannot break the text apart or carry controls.
TEST_F(ReplyMessagesTest, OutsideTextIsMadeSafeInTheBuiltInTexts) {
  Request e = StateFor("ANN SMITH", "");
  e.result = RequestResult::kNotFound;
  e.asked.fileName = std::string("a\x1B[2J\rb\x1A\x00@c", 11);
  EXPECT_TRUE(SendRefusalReply(run, e));
  const boardkit::StoredMessage reply = OnlyReplyTo("ANN SMITH");
  EXPECT_NE(reply.text.find("the file A?[2J?B??@C because: \r"), std::string::npos) << reply.text;
  EXPECT_EQ(reply.text.find('\x1B'), std::string::npos);
  // The first 1Ah found must be the last byte, the end mark of the text; the one in the file name
  // would otherwise cut the message short.
  EXPECT_EQ(reply.text.find('\x1A'), reply.text.size() - 1);
}

// Which template each kind uses: a template names itself in its text, so
// the stored reply shows which one was taken.
TEST_F(ReplyMessagesTest, TheTemplateChoiceTable) {
  enum Kind { kRefusal, kHelp, kFile, kRatioWarning };
  struct Case {
    const char* name;
    Kind kind;
    RequestResult result = RequestResult::kUnknown;
    std::string caller = "ANN SMITH";
    std::string file = "TOOLS.ZIP";
    bool freeDownload = false;
    std::vector<std::string> templates;
    // Also decides which checks run below: an empty name means the reply must open like a built-in
    // text, any other that it must match that template's expansion.
    std::string used;  // "" the built-in text
  };
  // All three are present in most refusal cases, so the choice has to follow from the result and
  // not from which file happens to exist.
  const std::vector<std::string> kRefusals = {"PASSWORD.MSG", "RATIO.MSG", "DAILY.MSG"};
  // In order of preference for a file reply: FREE.MSG needs a free download, TOMCAT.MSG a caller
  // with attached files off, and OKAY.MSG takes what is left. EVE PRICE has the setting off, ANN
  // SMITH has it on.
  const std::vector<std::string> kFiles = {"FREE.MSG", "TOMCAT.MSG", "OKAY.MSG"};
  const std::vector<Case> cases = {
      {"password", kRefusal, RequestResult::kPassword, "ANN SMITH", "", false, kRefusals, "PASSWORD.MSG"},
      {"above ratio", kRefusal, RequestResult::kAboveRatio, "ANN SMITH", "", false, kRefusals, "RATIO.MSG"},
      {"above daily", kRefusal, RequestResult::kAboveDaily, "ANN SMITH", "", false, kRefusals, "DAILY.MSG"},
      {"no access: always built in", kRefusal, RequestResult::kNoAccess, "ANN SMITH", "", false, kRefusals, ""},
      {"not found: always built in", kRefusal, RequestResult::kNotFound, "ANN SMITH", "", false, kRefusals, ""},
      {"password without its template",
       kRefusal,
       RequestResult::kPassword,
       "ANN SMITH",
       "",
       false,
       {"RATIO.MSG", "DAILY.MSG"},
       ""},
      {"help", kHelp, RequestResult::kUnknown, "ANN SMITH", "/HELP", false, {"HELP.MSG"}, "HELP.MSG"},
      {"help without its template", kHelp, RequestResult::kUnknown, "ANN SMITH", "/HELP", false, kFiles, ""},
      {"free: FREE.MSG first", kFile, RequestResult::kUnknown, "EVE PRICE", "FREE.TXT", true, kFiles, "FREE.MSG"},
      {"free, setting off, no FREE.MSG: TOMCAT.MSG",
       kFile,
       RequestResult::kUnknown,
       "EVE PRICE",
       "FREE.TXT",
       true,
       {"TOMCAT.MSG", "OKAY.MSG"},
       "TOMCAT.MSG"},
      {"setting on: TOMCAT.MSG does not apply", kFile, RequestResult::kUnknown, "ANN SMITH", "TOOLS.ZIP", false, kFiles,
       "OKAY.MSG"},
      {"not free: FREE.MSG does not apply",
       kFile,
       RequestResult::kUnknown,
       "EVE PRICE",
       "TOOLS.ZIP",
       false,
       {"FREE.MSG", "OKAY.MSG"},
       "OKAY.MSG"},
      {"no file template", kFile, RequestResult::kUnknown, "ANN SMITH", "TOOLS.ZIP", false, kRefusals, ""},
      {"ratio warning",
       kRatioWarning,
       RequestResult::kUnknown,
       "ANN SMITH",
       "TOOLS.ZIP",
       false,
       {"RATIOW.MSG", "OKAY.MSG"},
       "RATIOW.MSG"},
      {"ratio warning without its template", kRatioWarning, RequestResult::kUnknown, "ANN SMITH", "TOOLS.ZIP", false,
       kFiles, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateBoard(board);
    // Templates of the case before would take part in the choice and spoil the count of files at
    // the end, so the directory is emptied before this case's are written.
    for (const auto& entry : std::filesystem::directory_iterator(t.HostPath("WORK"))) std::filesystem::remove(entry);
    for (const std::string& name : c.templates) WriteTemplate(name, "From " + name + " for @USER@ (@FILE@)\r\n");
    Request e = StateFor(c.caller, c.file, c.freeDownload);
    e.result = c.result;
    switch (c.kind) {
      case kRefusal:
        // StateFor was given no file name here, so both names are filled in by hand: the built-in
        // refusal prints asked.fileName, while the expected template text below is built from
        // requestedFile.
        e.asked.fileName = "ASKED.ZIP";
        e.requestedFile = "ASKED.ZIP";
        EXPECT_TRUE(SendRefusalReply(run, e));
        break;
      case kHelp: EXPECT_TRUE(SendHelpReply(run, e)); break;
      case kFile: EXPECT_TRUE(SendFileReply(run, e).stored); break;
      case kRatioWarning: EXPECT_TRUE(SendRatioWarningReply(run, e).stored); break;
    }
    const boardkit::StoredMessage reply = OnlyReplyTo(c.caller);
    if (c.used.empty()) {
      EXPECT_EQ(reply.text.find("From "), std::string::npos) << reply.text;
      // Ten bytes are the greeting of nine characters and its CR.
      EXPECT_EQ(reply.text.substr(0, 10), "Hi There!\r");
    } else {
      // The template's CR LF is stored as a single CR, and a template reply gets the rule and the
      // tag line just as a built-in one does.
      EXPECT_EQ(reply.text, Stored({"From " + c.used + " for " + c.caller + " (" + e.requestedFile + ")"}));
    }
    // The attachment depends on the kind of reply alone, whether a template or the built-in text
    // was used.
    EXPECT_EQ(reply.header.AttachedName(), c.kind == kFile || c.kind == kRatioWarning ? c.file : "");
    ExpectNoWorkFileLeft(c.templates.size());
  }
}

// A template is used only when it opens for reading and writing: without
// root's privileges a read-only one counts as absent, and so does a
// directory of that name.
TEST_F(ReplyMessagesTest, AReadOnlyTemplateCountsAsAbsent) {
  WriteTemplate("OKAY.MSG", "okay\r\n");
  WriteTemplate("RATIOW.MSG", "ratio\r\n");
  t.drive.dir.MakeDirectories("WORK/HELP.MSG");
  // The child no longer has root's privileges and must still be able to pass through both
  // directories; otherwise it would find no template at all and prove nothing about the read-only
  // one.
  std::filesystem::permissions(t.drive.dir.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(t.HostPath("WORK"), std::filesystem::perms(0755));
  std::filesystem::permissions(t.HostPath("WORK/OKAY.MSG"), std::filesystem::perms(0444));
  // Writable for everyone, so that this one does count as present in the child and shows that the
  // others are turned down for their own reasons.
  std::filesystem::permissions(t.HostPath("WORK/RATIOW.MSG"), std::filesystem::perms(0666));
  // The privileges are dropped in a child process so that the rest of the test keeps them. The
  // child's result names the check that failed: 100 for the privileges, 1 to 5 for the checks in
  // order, 0 when all of them hold.
  const int result = test::RunInChild([&] {
    if (!test::DropPrivileges()) return 100;
    if (TemplateExists(t.files, "OKAY.MSG")) return 1;
    if (!TemplateExists(t.files, "RATIOW.MSG")) return 2;
    if (TemplateExists(t.files, "HELP.MSG")) return 3;
    if (TemplateExists(t.files, "NONE.MSG")) return 4;
    if (FileReplyTemplate(t.files, FileReplyFacts{}).has_value()) return 5;
    return 0;
  });
  EXPECT_EQ(result, 0);
  // Permission bits do not hold root back, so in the parent the same read-only file opens for
  // writing and is chosen. This line therefore needs the test to run as root.
  EXPECT_EQ(FileReplyTemplate(t.files, FileReplyFacts{}), std::optional<std::string_view>("OKAY.MSG"));
}

// A template that exists but cannot be expanded (its work file cannot be
// made in the current directory) gives way to the built-in text. Without
// root's privileges, on a board everyone may write but in a current
// directory nobody may.
TEST_F(ReplyMessagesTest, ATemplateThatCannotBeExpandedGivesWayToTheBuiltInText) {
  WriteTemplate("HELP.MSG", "From HELP.MSG\r\n");
  // Opens the whole board to the child, which has to store its reply there. The iterator leaves
  // out the directory it starts from, so that one is set separately below.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(t.drive.dir.path())) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
  }
  std::filesystem::permissions(t.drive.dir.path(), std::filesystem::perms::all);
  // Has to come after the loop, which also visits WORK and would make it writable again. Read and
  // search rights remain, so the template is found but no new file can be made beside it.
  std::filesystem::permissions(t.HostPath("WORK"), std::filesystem::perms(0555));
  // Built in the parent, before the privileges go, so a failed lookup is reported by this process.
  const Request e = StateFor("ANN SMITH", "/HELP");
  const int result = test::RunInChild([&] {
    if (!test::DropPrivileges()) return 100;
    if (!TemplateExists(t.files, "HELP.MSG")) return 1;
    return SendHelpReply(run, e) ? 0 : 2;
  });
  EXPECT_EQ(result, 0);
  // The child's reply is read back from the board's files on disk, since nothing in its memory
  // comes back to the parent.
  EXPECT_EQ(OnlyReplyTo("ANN SMITH").text, Stored(kHelpLines));
  // The one entry is HELP.MSG itself.
  ExpectNoWorkFileLeft(1);
}

TEST_F(ReplyMessagesTest, AWorkFileThatCannotBeDeletedIsARunTimeFailure) {
  WriteTemplate("GONE.TMP", "x");
  DeleteWorkFile(run, "GONE.TMP");
  EXPECT_FALSE(t.drive.dir.Exists("WORK/GONE.TMP"));
  try {
    // The first call removed the file, so this one finds nothing to delete and has to throw. If it
    // returns, the next line records the failure.
    DeleteWorkFile(run, "GONE.TMP");
    ADD_FAILURE() << "no failure";
  } catch (const RunTimeFailure& failure) {
    EXPECT_EQ(failure.number(), failure_number::kWorkFileDelete);
    EXPECT_EQ(failure.site(), FailureSite::kWorkFileDelete);
  }
}

// The file writers tell a reply that could not be stored, and why; the
// refusal and help writers too.
TEST_F(ReplyMessagesTest, RepliesThatCannotBeStored) {
  // No attachment directory: the copy cannot be made and nothing is posted.
  std::filesystem::remove_all(t.HostPath("WC/ATTACH"));
  Request e = StateFor("ANN SMITH", "TOOLS.ZIP");
  // Both writers are tried on the same request: the first failure leaves it unchanged, and
  // attachedPath still names the original file because no copy took its place.
  FileReplySent sent = SendFileReply(run, e);
  EXPECT_FALSE(sent.stored);
  EXPECT_TRUE(sent.attachmentFailed);
  EXPECT_EQ(sent.attachedPath, e.filePath);
  sent = SendRatioWarningReply(run, e);
  EXPECT_FALSE(sent.stored);
  EXPECT_TRUE(sent.attachmentFailed);
  EXPECT_TRUE(MessagesTo(kConference, "ANN SMITH").empty());

  // A full base: the message cannot be stored.
  boardkit::BoardDescription full = board;
  // 65535 is the highest 16-bit number, so no number is left for a reply after this message.
  full.messageBases[kConference].messages = {testing::RequestMessage(65535, "SOMEONE", "X.ZIP")};
  CreateBoard(full);
  // Loaded again because the board has been written anew since the first request was built.
  e = StateFor("ANN SMITH", "TOOLS.ZIP");
  sent = SendFileReply(run, e);
  EXPECT_FALSE(sent.stored);
  // Tells this case from the one above: the attachment was no obstacle, the message was. No copy
  // may stay behind without a message that refers to it.
  EXPECT_FALSE(sent.attachmentFailed);
  EXPECT_TRUE(AttachmentCopies().empty());
  EXPECT_FALSE(SendHelpReply(run, e));
  e.result = RequestResult::kNotFound;
  EXPECT_FALSE(SendRefusalReply(run, e));
  // Only the message the base started with is there, so none of the three attempts left anything.
  EXPECT_EQ(Messages(kConference).size(), 1U);
}

}  // namespace
}  // namespace bf::driver
