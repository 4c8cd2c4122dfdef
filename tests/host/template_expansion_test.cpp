/*
 * Tests the expansion of "@NAME@" macros in message templates at two levels: single lines against
 * a set of facts, then whole files through the host on a temporary board. The file tests put a
 * template into WORK, make that the current directory, expand into a newly named file there and
 * compare its bytes. The last one arms file faults and checks that a failed expansion leaves no
 * output, no open handle and no changed name.
 */
#include "host/template_expansion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fault_injecting_file_system.h"
#include "support/current_directory_guard.h"
#include "support/host_fixture.h"

namespace bf::host {
namespace {

using platform::FileCall;

MakeWildConfig BoardConfig() {
  MakeWildConfig config;
  config.SetVersionText("4.10");
  config.SetBoardName("Bramble Board");
  config.SetSysopFirstName("Kim");
  config.SetSysopLastName("Lark");
  config.SetDateFormat("dd/mm/yy");
  config.SetTimeFormat("HH:mmte");
  return config;
}

NodeInfoRecord BoardTotals() {
  NodeInfoRecord node;
  node.SetTotalCalls(1234);
  node.SetTotalUsers(56);
  node.SetTotalFiles(789);
  node.SetTotalMessages(4321);
  return node;
}

// No two counters here or in BoardTotals share a value, so a macro wired to the wrong field shows
// up. The last call's time, 52205 seconds, is 14:30:05 and is expected as 02:30pm, without the
// seconds.
UserRecord Caller(std::string_view name = "JOHN SMITH") {
  UserRecord user;
  user.SetName(name);
  user.SetFrom("Springfield, IL");
  user.SetPhone("555-1234");
  user.SetComputer("486DX");
  user.SetSecurityProfile("REGULAR");
  user.SetCalls(17);
  user.SetMemoDate(34000);           // 02/02/93
  user.SetFirstCallDate(30000);      // 20/02/82
  user.SetLastCall({34771, 52205});  // 15/03/95 02:30pm
  user.SetKilobytesUploaded(120);
  user.SetUploads(3);
  user.SetKilobytesDownloaded(340);
  user.SetDownloads(12);
  user.SetDownloadsToday(2);
  user.SetKilobytesToday(55);
  user.SetExpiryDate(36525);  // 01/01/100
  user.SetBirthDate(25000);   // 13/06/68
  return user;
}

class TemplateLineTest : public ::testing::Test {
 protected:
  std::string Expand(std::string_view line) { return ExpandTemplateLine(line, Facts()); }
  // Built anew for each Expand call, so a test can change config, user or hasFileInfo and the next
  // expansion uses the change.
  TemplateFacts Facts() { return {config, user, node, hasFileInfo, "TOOLS.ZIP", "Handy tools"}; }

  MakeWildConfig config = BoardConfig();
  NodeInfoRecord node = BoardTotals();
  UserRecord user = Caller();
  bool hasFileInfo = true;
};

TEST_F(TemplateLineTest, EveryMacroHasItsValue) {
  // "@MAXDL@" and "@MAXDK@" stand for today's downloads and kilobytes (2 and 55), not for a limit.
  // The expiry year is expected as 100: a year past 99 takes three digits.
  const std::pair<const char*, const char*> cases[] = {
      {"@VER@", "4.10"},
      {"@BBS@", "Bramble Board"},
      {"@SYSOP@", "Kim Lark"},
      {"@TMSG@", "4321"},
      {"@TUSER@", "56"},
      {"@TFILE@", "789"},
      {"@TCALLS@", "1234"},
      {"@USER@", "JOHN SMITH"},
      {"@FIRST@", "John"},
      {"@PHONE@", "555-1234"},
      {"@FROM@", "Springfield, IL"},
      {"@CPU@", "486DX"},
      {"@CALLS@", "17"},
      {"@MEMO@", "02/02/93"},
      {"@SEC@", "REGULAR"},
      {"@SINCE@", "20/02/82"},
      {"@LASTON@", "15/03/95 02:30pm"},
      {"@UPK@", "120"},
      {"@UPS@", "3"},
      {"@DOWNK@", "340"},
      {"@DOWNS@", "12"},
      {"@MAXDL@", "2"},
      {"@MAXDK@", "55"},
      {"@EXDATE@", "01/01/100"},
      {"@BDATE@", "13/06/68"},
      {"@FILE@", "TOOLS.ZIP"},
      {"@DESC@", "Handy tools"},
  };
  for (const auto& [line, expansion] : cases) {
    EXPECT_EQ(Expand(line), expansion) << line;
  }
}

// An "@" that closes an unknown name is used up. In "@FOO@USER@" the second "@" ends FOO, so USER
// has no opening "@" left and stays text; in "@@USER@" the first two enclose an empty name, with
// the same result.
TEST_F(TemplateLineTest, LinesAndTheirExpansions) {
  // 250 characters leave room for 5 of the 13 in "Bramble Board", hence "Bramb"; a macro behind it
  // adds nothing. The strings with NUL bytes below need explicit lengths, since a plain literal
  // would end at the first NUL.
  const std::string x250(250, 'x');
  const std::pair<std::string, std::string> cases[] = {
      // Macros inside text, in any letter case, back to back.
      {"Dear @FIRST@,", "Dear John,"},
      {"Files: @DOWNS@ (@DOWNK@ Kb)", "Files: 12 (340 Kb)"},
      {"@user@ @First@", "JOHN SMITH John"},
      {"@SEC@@USER@", "REGULARJOHN SMITH"},
      {"No macro at all.", "No macro at all."},
      // Unpaired and unknown: copied as they stand.
      {"single @ here", "single @ here"},
      {"a@b c@d", "a@b c@d"},
      {"mail me: kim@bramble.example", "mail me: kim@bramble.example"},
      {"open at the end @USER", "open at the end @USER"},
      {"@@USER@", "@@USER@"},
      {"@FOO@USER@", "@FOO@USER@"},
      {"@ USER @", "@ USER @"},
      // A run of 14 characters is no name: the next "@" starts a new one.
      {"@ABCDEFGHIJKLMN@USER@", "@ABCDEFGHIJKLMNJOHN SMITH"},
      // 13 characters are still collected; this one is simply unknown.
      {"@ABCDEFGHIJKLM@USER@", "@ABCDEFGHIJKLM@USER@"},
      // An inserted value is not scanned again.
      {"@SYSOP@ @", "Kim Lark @"},
      // NUL bytes are text like any other.
      {std::string("a\0@USER@\0", 9), std::string("a\0JOHN SMITH\0", 13)},
      // The line is cut to 255 characters after an expansion.
      {x250 + "@BBS@", x250 + "Bramb"},
      {x250 + "@BBS@@USER@", x250 + "Bramb"},
      {std::string(300, 'y'), std::string(255, 'y')},
  };
  for (const auto& [line, expansion] : cases) {
    EXPECT_EQ(Expand(line), expansion) << line;
  }
}

TEST_F(TemplateLineTest, FirstIsTheFirstWordWithItsLettersAfterTheFirstInLowerCase) {
  // The word ends at the first blank, so a name that starts with one has an empty first word.
  // Hyphens and digits do not begin a new capital: "MARY-ANN" gives "Mary-ann".
  const std::pair<const char*, const char*> cases[] = {
      {"JOHN SMITH", "John"},
      {"JOHN", "John"},
      {"MARY-ANN O'HARA", "Mary-ann"},
      {"J2D2 ROBOT", "J2d2"},
      {"\x8E"
       "RIK X",
       "\x8E"
       "rik"},
      {"", ""},
      {" LEADING BLANK", ""},
  };
  for (const auto& [name, first] : cases) {
    user.SetName(name);
    EXPECT_EQ(Expand("@FIRST@"), first) << name;
  }
}

TEST_F(TemplateLineTest, FileAndDescAreMacrosOnlyWithFileInformation) {
  // Facts still passes a file name and a description, so the flag alone must turn the two macros
  // off.
  hasFileInfo = false;
  EXPECT_EQ(Expand("@FILE@ @DESC@ @USER@"), "@FILE@ @DESC@ JOHN SMITH");
}

TEST_F(TemplateLineTest, OutsideValuesCannotBreakTheMessageButTheSysopsTextCan) {
  // Each control byte from the caller or the file becomes one "?": CR, LF and ESC before "[31mRed"
  // give three. Left in, a CR LF would start a new line and a 1Ah would end the text for a reader
  // that stops there.
  user.SetFrom("Town\r\n\x1B[31mRed");
  user.SetName(
      std::string("EVIL\x1A"
                  "NAME",
                  9));
  config.SetBoardName("\x1B[1mBold Board");
  // The length of 6 keeps the NUL and the 1Ah in the string; both must come out as "?".
  const std::string description("desc\0\x1A", 6);
  const TemplateFacts facts{config, user, node, true, "A\rB.ZIP", description};
  EXPECT_EQ(ExpandTemplateLine("@FROM@|@USER@|@FIRST@|@FILE@|@DESC@", facts),
            "Town???[31mRed|EVIL?NAME|Evil?name|A?B.ZIP|desc??");
  // The board name is the sysop's: an intended ANSI sequence stays.
  EXPECT_EQ(ExpandTemplateLine("\x1B[0m@BBS@", facts), "\x1B[0m\x1B[1mBold Board");
}

class ExpandTemplateTest : public testing::HostFixture {
 protected:
  void SetUp() override {
    host.makeWildConfig = BoardConfig();
    drive.dir.MakeDirectories("WORK");
    // The output goes to the current directory, and the template is named without a path, so WORK
    // must exist and be current before a test expands.
    ASSERT_TRUE(faults.SetCurrentDirectory("C:\\WORK").ok());
  }

  bool Expand(std::string& outName) {
    return ExpandTemplate(host, "OKAY.MSG", outName, user, node, true, "TOOLS.ZIP", "Handy tools");
  }

  // Reads the directory past the fault injector, so an armed fault cannot disturb it and the call
  // counts stay as they were. Subdirectories are included, and the order is unspecified.
  std::vector<std::string> WorkFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(drive.dir.PathOf("WORK"))) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  test::CurrentDirectoryGuard cwd;
  UserRecord user = Caller();
  NodeInfoRecord node = BoardTotals();
};

TEST_F(ExpandTemplateTest, WritesTheExpandedLinesToAFreshFileInTheCurrentDirectory) {
  drive.dir.WriteFile("WORK/OKAY.MSG", "Dear @FIRST@,\r\n\r\nHere is @FILE@ (@DESC@).\nBye\r\n");
  std::string outName = "unchanged";
  ASSERT_TRUE(Expand(outName));
  // "C:\WORK\" has 8 characters and the made-up name 8 more, 16 in all. That is why substr(8)
  // yields the bare name, which is then looked up under WORK.
  ASSERT_EQ(outName.size(), std::string("C:\\WORK\\").size() + 8) << outName;
  EXPECT_EQ(outName.substr(0, 8), "C:\\WORK\\");
  // The third template line ends in a bare LF but is written with CR LF: line ends are made anew,
  // not copied.
  EXPECT_EQ(drive.dir.ReadFile("WORK/" + outName.substr(8)),
            "Dear John,\r\n\r\nHere is TOOLS.ZIP (Handy tools).\r\nBye\r\n");
  // A second expansion gets a file of its own.
  std::string second;
  // The first output still exists, so the second name has to avoid it.
  ASSERT_TRUE(Expand(second));
  EXPECT_NE(second, outName);
}

TEST_F(ExpandTemplateTest, ReadsTemplatesAsTheRunTimeReadsTextFiles) {
  struct Case {
    const char* what;
    std::string contents;
    std::string expanded;
  };
  // Of the 1,000 characters, the 745 beyond the limit are dropped, not carried over to a line of
  // their own. An empty template still succeeds and makes an empty file.
  const Case cases[] = {
      {"empty template", "", ""},
      {"a line of 1,000 characters keeps 255", std::string(1000, 'L') + "\r\nnext\r\n",
       std::string(255, 'L') + "\r\nnext\r\n"},
      {"1Ah ends the template", "@USER@\r\n\x1A@USER@\r\n", "JOHN SMITH\r\n"},
      {"NUL bytes and lone @", std::string("a\0b @ c\r\n@\r\n", 12), std::string("a\0b @ c\r\n@\r\n", 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive.dir.WriteFile("WORK/OKAY.MSG", c.contents);
    std::string outName;
    ASSERT_TRUE(Expand(outName));
    EXPECT_EQ(drive.dir.ReadFile("WORK/" + outName.substr(8)), c.expanded);
    // Removes this case's output so that files do not pile up in WORK between cases.
    faults.Delete(outName);
  }
}

TEST_F(ExpandTemplateTest, FailsWithoutLeavingAFileOrChangingTheName) {
  drive.dir.WriteFile("WORK/TEXT.MSG", "Dear @FIRST@,\r\n" + std::string(5000, 'z') + "\r\n");
  drive.dir.MakeDirectories("WORK/DIR.MSG");
  struct Case {
    const char* what;
    const char* templateName;
    // A function, because the table is built before the loop: the fault must be armed only when
    // its own case runs.
    std::function<void()> fault;
    std::uint32_t failedOpens;  // opens that made no handle to close
  };
  // The template is the first open and the work file the second, so failing open 2 hits the work
  // file. One close and one failed open then balance two opens.
  const Case cases[] = {
      {"missing template", "NONE.MSG", [] {}, 1},
      {"template is a directory", "DIR.MSG", [] {}, 1},
      {"work file cannot be made", "TEXT.MSG", [this] { faults.Fail(FileCall::kOpen, 2, platform::kDosAccessDenied); },
       1},
      {"disk full", "TEXT.MSG", [this] { faults.FillDisk(1, 3); }, 0},
      {"read error", "TEXT.MSG", [this] { faults.Fail(FileCall::kRead, 1, platform::kDosGeneralFailure); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's fault and call counts, so the open and close balance covers one
    // case. It has to come before c.fault(), or it would wipe the fault just armed.
    faults.Reset();
    c.fault();
    std::string outName = "unchanged";
    // Called directly because Expand always names OKAY.MSG.
    EXPECT_FALSE(ExpandTemplate(host, c.templateName, outName, user, node, true, "F", "D"));
    EXPECT_EQ(outName, "unchanged");
    EXPECT_EQ(WorkFiles().size(), 2u);  // TEXT.MSG and DIR.MSG only
    // Nothing is left open.
    EXPECT_EQ(faults.Calls(FileCall::kClose) + c.failedOpens, faults.Calls(FileCall::kOpen));
  }
}

}  // namespace
}  // namespace bf::host
