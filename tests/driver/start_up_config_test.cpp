// TOMCAT.CFG, BRAMBIX.XRF and the FILEREQ conference mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/conference_mask.h"
#include "driver/cross_reference.h"
#include "driver/tomcat_config.h"
#include "support/driver_fixture.h"

namespace bf::driver {
namespace {

using testing::BoardSetup;
using testing::DriverFixture;

// --- TOMCAT.CFG ---------------------------------------------------------------

TEST(ParseTomCatLine, BlanksAreDroppedAndTheFirstEqualsSignSplits) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  };
  // Both parts come out in upper case and without blanks. Equals signs after the first vanish from
  // the value ("ID=a=b" gives AB), and a line without one is all key. The comment check looks at
  // the line before its blanks are dropped, which is why " ;ID=X" is a setting with the key ";ID".
  const std::vector<Case> cases = {
      {"id=abc", "ID", "ABC"},   {"ID = A B C", "ID", "ABC"}, {"  I D=5", "ID", "5"},       {"ID=a=b", "ID", "AB"},
      {"ID=", "ID", ""},         {"=value", "", "VALUE"},     {"NoEquals", "NOEQUALS", ""}, {"", "", ""},
      {";ID=commented", "", ""}, {" ;ID=X", ";ID", "X"},  // a comment only when ";" is the first character
      {"ID\t=X", "ID\t", "X"},                            // only 20h is a blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const TomCatSetting s = ParseTomCatLine(c.line);
    EXPECT_EQ(s.key, c.key);
    EXPECT_EQ(s.value, c.value);
  }
}

class TomCatConfigTest : public DriverFixture {};

// The return value tells whether an id stands at the end of the file: a later empty ID= clears an
// earlier one and gives false.
TEST_F(TomCatConfigTest, TheLastIdLineDecides) {
  struct Case {
    const char* name;
    std::string text;
    bool result;
    const char* id;
  };
  const std::vector<Case> cases = {
      {"one id", "ID=BBS1\r\n", true, "BBS1"},
      {"lower case, blanks", "; door setup\r\nNAME = my board\r\nid = b b s\r\n", true, "BBS"},
      {"later id wins", "ID=FIRST\r\nID=SECOND\r\n", true, "SECOND"},
      {"later empty id stops", "ID=FIRST\r\nID=\r\n", false, ""},
      {"no id", "NAME=BOARD\r\n\r\n", false, ""},
      {"commented id", ";ID=X\r\n", false, ""},
      {"empty file", "", false, ""},
      {"LF lines, no end", "X=1\nID=LF", true, "LF"},
      {"lone CR lines", "X=1\rID=CR\r", true, "CR"},
      {"end-of-text mark", "ID=KEPT\r\n\x1AID=HIDDEN\r\n", true, "KEPT"},
      {"300-character line", "ID=" + std::string(297, 'q') + "\r\nOTHER=1\r\n", true, nullptr},
      {"300-character line cut before its id", std::string(256, 'x') + "ID=NO\r\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSetup setup;
    setup.tomCatText = c.text;
    MakeBoard(setup);
    ReadHostConfiguration();
    // All cases share one run, so an id left by the case before must not pass for this one's.
    run.tomCatId.clear();
    EXPECT_EQ(ReadTomCatConfig(run), c.result);
    // A null id marks the 300-character case, whose expected value is built here instead of in the
    // table.
    if (c.id) {
      EXPECT_EQ(run.tomCatId, c.id);
    } else {
      EXPECT_EQ(run.tomCatId, std::string(252, 'Q'));  // the line's first 255 characters
    }
    // A file without an id gives false but prints nothing; the message is for the caller to give.
    EXPECT_EQ(Screen(), "");
  }
}

TEST_F(TomCatConfigTest, AMissingFileIsReportedWithItsFullPath) {
  BoardSetup setup;
  // With neither a description nor raw text, MakeBoard writes no TOMCAT.CFG.
  setup.tomCat.reset();
  MakeBoard(setup);
  ReadHostConfiguration();
  EXPECT_FALSE(ReadTomCatConfig(run));
  EXPECT_EQ(Screen(), "ERROR: Cannot open file C:\\WC\\TOMCAT.CFG\n");
}

TEST_F(TomCatConfigTest, AReadErrorEndsTheFileAsItsEndWould) {
  BoardSetup setup;
  setup.tomCatText = "X=1\r\n";
  MakeBoard(setup);
  ReadHostConfiguration();
  // The fault is set only after the host configuration has been read, so it cannot disturb that
  // step.
  t.files.Fail(platform::FileCall::kRead, 1, platform::kDosGeneralFailure);
  EXPECT_FALSE(ReadTomCatConfig(run));
  EXPECT_EQ(Screen(), "");
}

// --- BRAMBIX.XRF ---------------------------------------------------------------

TEST(ParseCrossReferenceLine, SplitsAtTheFirstCommaAndUpperCases) {
  struct Case {
    const char* line;
    const char* target;
    const char* alias;
    int reports;
  };
  // An entry is reported once for an empty target or one over 12 characters, and once more for an
  // alias over 25, its "//" included: 23 letters pass, 24 do not. Both parts are cut at 30
  // characters, and commas after the first are dropped. Without a comma, FILE.ZIP becomes the
  // target, while AB and A leave it empty.
  const std::vector<Case> cases = {
      {"newfiles.zip,newfiles", "NEWFILES.ZIP", "//NEWFILES", 0},
      {"A,B,C", "A", "//BC", 0},
      {"FILE.ZIP", "FILE.ZIP", "//", 0},
      {"AB", "", "//", 1},
      {"A", "", "//", 1},
      {"", "", "//", 1},
      {",WORD", "", "//WORD", 1},
      {" A , B ", " A ", "// B ", 0},  // blanks are kept
      {"ABCDEFGHIJKLM,X", "ABCDEFGHIJKLM", "//X", 1},
      {"F.ZIP,ABCDEFGHIJKLMNOPQRSTUVW", "F.ZIP", "//ABCDEFGHIJKLMNOPQRSTUVW", 0},  // 25 characters
      {"F.ZIP,ABCDEFGHIJKLMNOPQRSTUVWX", "F.ZIP", "//ABCDEFGHIJKLMNOPQRSTUVWX", 1},
      {",ABCDEFGHIJKLMNOPQRSTUVWX", "", "//ABCDEFGHIJKLMNOPQRSTUVWX", 2},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567,X", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "//X", 1},
      {"F,ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567", "F", "//ABCDEFGHIJKLMNOPQRSTUVWXYZ01", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const CrossReferenceEntry entry = ParseCrossReferenceLine(c.line);
    EXPECT_EQ(entry.targetName, c.target);
    EXPECT_EQ(entry.alias, c.alias);
    EXPECT_EQ(InvalidEntryReports(entry), c.reports);
  }
}

class CrossReferenceTest : public DriverFixture {
 protected:
  // Lays out a board with this text as BRAMBIX.XRF and returns the number of entries stored in
  // run.crossReferenceTable.
  std::uint16_t ReadFile(const std::string& text) {
    BoardSetup setup;
    setup.crossReferenceText = text;
    MakeBoard(setup);
    host::ReadHostConfig(host);
    return ReadCrossReference(run);
  }
};

TEST_F(CrossReferenceTest, EveryLineTakesASlotAndBadOnesAreReportedAndKept) {
  const std::uint16_t count =
      ReadFile("NEWFILES.ZIP,NEWFILES\r\nAB\r\n,ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\nlist.txt,list\r\n");
  EXPECT_EQ(count, 4);
  EXPECT_EQ(run.crossReferenceTable[0].targetName, "NEWFILES.ZIP");
  EXPECT_EQ(run.crossReferenceTable[0].alias, "//NEWFILES");
  EXPECT_EQ(run.crossReferenceTable[1].targetName, "");
  EXPECT_EQ(run.crossReferenceTable[1].alias, "//");
  EXPECT_EQ(run.crossReferenceTable[2].alias, "//ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(run.crossReferenceTable[3].targetName, "LIST.TXT");
  EXPECT_EQ(Screen(),
            "Invalid Entry in BRAMBIX.XRF - Line 2\n"
            "Invalid Entry in BRAMBIX.XRF - Line 3\n"
            "Invalid Entry in BRAMBIX.XRF - Line 3\n");
}

// The table holds 100 entries, and the count returned stops there too, so index 99 is the last one
// filled. The later lines are well formed; they are reported only because there is no room.
TEST_F(CrossReferenceTest, LinesPastTheHundredthAreReportedAndNotStored) {
  std::string text;
  for (int n = 1; n <= 150; ++n) text += "F" + std::to_string(n) + ".ZIP,W" + std::to_string(n) + "\r\n";
  EXPECT_EQ(ReadFile(text), 100);
  EXPECT_EQ(run.crossReferenceTable[99].targetName, "F100.ZIP");
  // Lines 101 to 150 are reported, each at the cursor with a line end: the
  // screen scrolled, and the last 24 stand above the empty bottom row.
  std::string lastRows;
  // 150 - 24 + 1 = 127 is the first line number still on the 25-row screen.
  for (int n = 127; n <= 150; ++n) lastRows += "Invalid Entry in BRAMBIX.XRF - Line " + std::to_string(n) + "\n";
  EXPECT_EQ(Screen(), lastRows);
  EXPECT_EQ(Row(25), "");
}

TEST_F(CrossReferenceTest, AnAbsentOrEmptyFileGivesNoEntriesSilently) {
  BoardSetup setup;
  MakeBoard(setup);
  ReadHostConfiguration();
  // The default setup has no cross-reference text, so the file is absent here; the ReadFile call
  // below then creates an empty one.
  EXPECT_EQ(ReadCrossReference(run), 0);
  EXPECT_EQ(ReadFile(""), 0);
  EXPECT_EQ(Screen(), "");
}

// --- The FILEREQ conference mask ---------------------------------------------------

class ConferenceMaskTest : public DriverFixture {
 protected:
  // Writes these profiles to a new board and returns whether LoadConferenceMask found one to use;
  // the mask itself ends up in run.conferenceMask.
  bool Load(std::vector<boardkit::SecurityProfileDescription> profiles) {
    BoardSetup setup;
    setup.profiles = std::move(profiles);
    MakeBoard(setup);
    host::ReadHostConfig(host);
    return LoadConferenceMask(run);
  }
  // Turns the mask into an ascending list of conference numbers, kLastConference included, so that
  // a mismatch prints the numbers themselves.
  std::vector<int> Scanned() const {
    std::vector<int> conferences;
    for (int c = 0; c <= kLastConference; ++c)
      if (run.conferenceMask[static_cast<std::size_t>(c)]) conferences.push_back(c);
    return conferences;
  }
};

TEST_F(ConferenceMaskTest, TheFileRequestProfileGivesTheScannedConferences) {
  using P = BoardSetup;
  struct Case {
    const char* name;
    std::vector<boardkit::SecurityProfileDescription> profiles;
    std::vector<int> scanned;
  };
  // Eight conferences share a byte: 7 is the last bit of byte 0 and 8 the first of byte 1; 999 =
  // 124 * 8 + 7 and 1000 = 125 * 8 + 0 meet at another such edge. When two profiles bear the name,
  // the first one counts.
  const std::vector<Case> cases = {
      {"bit 0 of the first byte", {P::Profile("FILEREQ", {0})}, {0}},
      {"after other profiles",
       {P::Profile("NEW", {1}), P::Profile("SYSOP", {2}), P::Profile("FILEREQ", {3, 4})},
       {3, 4}},
      {"the first of two", {P::Profile("FILEREQ", {5}), P::Profile("FILEREQ", {6})}, {5}},
      {"byte edges", {P::Profile("FILEREQ", {7, 8, 999, 1000})}, {7, 8, 999, 1000}},
      {"empty mask", {P::Profile("FILEREQ")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a full mask proves that loading also clears bits; from an empty one, the
    // "empty mask" case would pass even if nothing were copied.
    run.conferenceMask.fill(true);
    EXPECT_TRUE(Load(c.profiles));
    EXPECT_EQ(Scanned(), c.scanned);
  }
  EXPECT_EQ(Screen(), "");
}

// The name must match exactly, in case and in length. If no profile does, the result is false, a
// message names the file, and the mask keeps what it held.
TEST_F(ConferenceMaskTest, WithoutTheProfileTheMaskIsUntouched) {
  struct Case {
    const char* name;
    std::vector<boardkit::SecurityProfileDescription> profiles;
  };
  const std::vector<Case> cases = {
      {"other profiles only", {BoardSetup::Profile("NORMAL", {1})}},
      {"stored in lower case", {BoardSetup::Profile("filereq", {1})}},
      {"a longer name", {BoardSetup::Profile("FILEREQS", {1})}},
      {"no profiles", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the message of the case before, since the whole screen is compared below.
    console.ClrScr();
    run.conferenceMask.fill(false);
    // Conference 17 is in none of the profiles, so finding it alone afterwards shows that nothing
    // was cleared or copied.
    run.conferenceMask[17] = true;
    EXPECT_FALSE(Load(c.profiles));
    EXPECT_EQ(Scanned(), std::vector<int>{17});
    EXPECT_EQ(Screen(), "Cannot open in WCReadSec C:\\WC\\SECLEVEL.DAT\n");
  }
}

}  // namespace
}  // namespace bf::driver
