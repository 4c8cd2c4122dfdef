/*
 * Checks the box that lists handled requests, and the log lines written along with it, against
 * exact text, bytes and colours. The fixture lays out a board, reads its configuration and draws
 * the empty box; a test then sets the conference and passes a request to ShowGrantedRow or
 * ShowRefusedRow. The outcome is read back from the console cells, from run.resultRow and from the
 * log file. The run object carries the conference and the next window row from call to call, so
 * the order of calls within a test matters. The last two tests call the text helpers directly and
 * need no board.
 */
#include "driver/result_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/activity_log.h"
#include "driver/request.h"
#include "driver/run_time_failure.h"
#include "support/driver_fixture.h"
#include "support/results_screen_text.h"

namespace bf::driver {
namespace {

using testing::DriverFixture;
using testing::kBottomLine;
using testing::kEmptyLine;
using testing::kHeadLine;
using testing::kRuleLine;
using testing::kTopLine;

// The high nibble is the background (1, blue) and the low nibble the foreground: kOnBlue(12) is
// 0x10 | 0x0C = 0x1C. A foreground above 15 would spill into the background bits.
constexpr std::uint8_t kOnBlue(int foreground) { return static_cast<std::uint8_t>(0x10 | foreground); }
constexpr std::uint8_t kRed = kOnBlue(12);
constexpr std::uint8_t kYellow = kOnBlue(14);
constexpr std::uint8_t kWhite = kOnBlue(15);

// Columns first..last of a screen row hold one attribute.
void ExpectAttribute(const platform::Console& console, int row, int first, int last, std::uint8_t attribute) {
  // Both ends are included, so first == last checks a single cell. The loop goes on after a
  // mismatch, so one run names each wrong column.
  for (int column = first; column <= last; ++column)
    EXPECT_EQ(console.CellAt(column, row).attribute, attribute) << "column " << column << " row " << row;
}

// The CP437 bytes of columns first..last of a screen row.
std::string BytesAt(const platform::Console& console, int row, int first, int last) {
  // Columns count from 1 and string offsets from 0: columns 5..12 become substr(4, 8). This holds
  // for CP437 text, one byte to a cell, but not for UTF-8 text, where a frame glyph takes three
  // bytes.
  return console.RowBytes(row).substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

// Gives its tests an empty result box to start from. The window inside the frame is screen rows
// 13..22 and columns 6..74; the frame itself stands in columns 5 and 75.
class ResultScreenTest : public DriverFixture {
 protected:
  // MakeBoard comes first because it sets HOMEPATH and writes the files that the configuration is
  // read from.
  void SetUp() override {
    MakeBoard();
    ReadHostConfiguration();
    DrawResultScreen(run);
  }

  // The text of window row r (window columns 1..69).
  std::string WindowRow(int r) const { return console.RowText(12 + r, 6, 74); }

  // A request handled in the row's conference, refused for result (or
  // granted).
  Request Handled(std::string from, std::string file, std::string password = "",
                  RequestResult result = RequestResult::kUnknown) const {
    // The conference is taken from the run at this moment, so a test must set
    // run.currentConference before it calls Handled.
    Request request(RequestRecord{std::move(from), std::move(file), std::move(password)}, run.currentConference);
    request.result = result;
    return request;
  }
};

TEST_F(ResultScreenTest, BannerAndEmptyBoxCellByCell) {
  EXPECT_EQ(console.Mode(), platform::TextMode::kColor80x25);
  EXPECT_EQ(Row(1), "");
  // (80 - 16) / 2 = 32 blanks centre the 16-character banner, which therefore ends in column 48.
  EXPECT_EQ(Row(2), std::string(32, ' ') + "Bramblefish v1.0");
  ExpectAttribute(console, 2, 1, 48, kRed);  // the centring blanks are written in the banner's colour
  ExpectAttribute(console, 2, 49, 80, kOnBlue(7));
  for (int row : {1, 3, 9, 24, 25}) {
    EXPECT_EQ(Row(row), "") << "row " << row;
    ExpectAttribute(console, row, 1, 80, kOnBlue(7));
  }

  EXPECT_EQ(Row(10), kTopLine);
  EXPECT_EQ(Row(11), kHeadLine);
  EXPECT_EQ(Row(12), kRuleLine);
  for (int row = 13; row <= 22; ++row) EXPECT_EQ(Row(row), kEmptyLine) << "row " << row;
  EXPECT_EQ(Row(23), kBottomLine);

  // The frame bytes of code page 437.
  EXPECT_EQ(BytesAt(console, 10, 5, 12), "\xC9\xCD\xCD\xCD\xCD\xCD\xD1\xCD");
  EXPECT_EQ(BytesAt(console, 10, 75, 75), "\xBB");
  EXPECT_EQ(BytesAt(console, 12, 5, 11), "\xCC\xCD\xCD\xCD\xCD\xCD\xD8");
  EXPECT_EQ(BytesAt(console, 12, 75, 75), "\xB9");
  EXPECT_EQ(BytesAt(console, 13, 5, 5) + BytesAt(console, 13, 11, 11), "\xBA\xB3");
  EXPECT_EQ(BytesAt(console, 23, 5, 11), "\xC8\xCD\xCD\xCD\xCD\xCD\xCF");
  EXPECT_EQ(BytesAt(console, 23, 75, 75), "\xBC");
  // The separators leave fields of 5, 27, 14, 5 and 14 columns between the frame's sides.
  for (int column : {11, 39, 54, 60}) EXPECT_EQ(BytesAt(console, 13, column, column), "\xB3") << column;

  // Frame yellow, head texts white, the rest of each box row as cleared.
  for (int row : {10, 12, 13, 22, 23}) ExpectAttribute(console, row, 5, 75, kYellow);
  ExpectAttribute(console, 11, 5, 5, kYellow);
  ExpectAttribute(console, 11, 6, 10, kWhite);  // "Conf."
  ExpectAttribute(console, 11, 11, 11, kYellow);
  ExpectAttribute(console, 11, 12, 38, kWhite);  // " User ..."
  ExpectAttribute(console, 11, 39, 39, kYellow);
  ExpectAttribute(console, 11, 40, 53, kWhite);  // " File ..."
  ExpectAttribute(console, 11, 54, 54, kYellow);
  ExpectAttribute(console, 11, 55, 59, kWhite);  // " PW? "
  ExpectAttribute(console, 11, 60, 60, kYellow);
  ExpectAttribute(console, 11, 61, 74, kWhite);  // " Result ..."
  ExpectAttribute(console, 11, 75, 75, kYellow);
  ExpectAttribute(console, 10, 1, 4, kOnBlue(7));
  ExpectAttribute(console, 10, 76, 80, kOnBlue(7));

  // Drawing ends with white as the current colour although the frame is yellow, and with the
  // cursor just right of the bottom corner in column 75.
  EXPECT_EQ(console.TextAttr(), kWhite);
  EXPECT_EQ(console.WhereX(), 76);
  EXPECT_EQ(console.WhereY(), 23);
}

TEST_F(ResultScreenTest, GrantedRowWithPasswordShowsTheMarkAndLogsWithoutThePassword) {
  // Day, month and year all differ, so the log's 05-03-01 proves the order day, month, year. The
  // 30 seconds do not appear in the log.
  t.clock.Set({2001, 3, 5, 9, 7, 30, 0});
  run.currentConference = 7;
  ShowGrantedRow(run, Handled("Ann Smith", "newfiles.zip", "SECRET"));

  EXPECT_EQ(WindowRow(1), "   7 │ Ann Smith                 │ NEWFILES.ZIP │  √  │ Okay");
  // The mark, byte FB, stands in column 57, the middle of the field 55..59. Column 55 is left out
  // here because it belongs to the yellow separator.
  EXPECT_EQ(BytesAt(console, 13, 56, 59), " \xFB  ");
  ExpectAttribute(console, 13, 6, 9, kWhite);     // conference
  ExpectAttribute(console, 13, 10, 12, kYellow);  // " │ "
  ExpectAttribute(console, 13, 13, 37, kWhite);   // caller
  ExpectAttribute(console, 13, 38, 40, kYellow);
  ExpectAttribute(console, 13, 41, 52, kWhite);  // file
  ExpectAttribute(console, 13, 53, 55, kYellow);
  ExpectAttribute(console, 13, 56, 59, kWhite);  // password mark
  ExpectAttribute(console, 13, 60, 60, kYellow);
  ExpectAttribute(console, 13, 61, 66, kWhite);  // " Okay "
  EXPECT_EQ(Row(14), kEmptyLine);

  // The next row goes below this one, and the window is back to the full screen, so later cursor
  // positions are not relative to the box.
  EXPECT_EQ(run.resultRow, 2);
  EXPECT_EQ(console.CurrentWindow(), platform::kFullScreen);
  EXPECT_EQ(LogText(), "05-03-01 09:07  User: Ann Smith File: NEWFILES.ZIP\r\n");
  EXPECT_EQ(LogText().find("SECRET"), std::string::npos);
  EXPECT_EQ(Screen().find("SECRET"), std::string::npos);
}

// A granted /HELP request without a password gets its row but no log line here; with a password it
// is logged like a file. Hence three rows and two log lines.
TEST_F(ResultScreenTest, GrantedRowsWithoutPasswordAndHelpRequests) {
  run.currentConference = 12;
  ShowGrantedRow(run, Handled("Bob", "FILE.ZIP"));
  ShowGrantedRow(run, Handled("Cy", "/help"));          // logged when it was answered
  ShowGrantedRow(run, Handled("Di", "/HELP", "WORD"));  // logged once more, as a file
  EXPECT_EQ(WindowRow(1), "  12 │ Bob                       │ FILE.ZIP     │     │ Okay");
  EXPECT_EQ(WindowRow(2), "  12 │ Cy                        │ /HELP        │     │ Okay");
  EXPECT_EQ(WindowRow(3), "  12 │ Di                        │ /HELP        │  √  │ Okay");
  EXPECT_EQ(LogText(),
            "15-01-24 12:00  User: Bob File: FILE.ZIP\r\n"
            "15-01-24 12:00  User: Di File: /HELP\r\n");
}

TEST_F(ResultScreenTest, RefusedRowsShowTheirWordAndLogTheirReason) {
  struct Case {
    RequestResult result;
    const char* screenWord;
    const char* logReason;
  };
  // The screen words are padded with blanks to 11 columns, "Not found" to 12, while the log
  // reasons carry no padding.
  const std::vector<Case> cases = {
      {RequestResult::kUnknown, "<UNKNOWN!> ", "<UNKNOWN!>"},
      {RequestResult::kPassword, "Password   ", "Incorrect password."},
      {RequestResult::kOffline, "Offline    ", "File offline."},
      {RequestResult::kInUse, "In use     ", "File being uploaded."},
      {RequestResult::kOnCD, "File on CD ", "File on CD."},
      {RequestResult::kFailedScan, "Failed scan", "File failed scan."},
      {RequestResult::kNoAccess, "No access  ", "No access to file area."},
      {RequestResult::kAboveRatio, "above ratio", "User above ratio."},
      {RequestResult::kAboveDaily, "above daily", "User above daily limit."},
      {RequestResult::kNotFound, "Not found   ", "File not found."},
  };
  run.currentConference = 3;
  std::string expectedLog;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logReason);
    // Going back to row 1 makes each case overwrite screen row 13, so the expected columns stay
    // the same.
    run.resultRow = 1;
    ShowRefusedRow(run, Handled("Eve", "a.zip", "PW", c.result));
    EXPECT_EQ(run.resultRow, 2);
    const int screenRow = 13;
    // Conference, caller and file with their separators take 4+3+25+3+12+9 = 56 columns from
    // column 6 on, so the word starts in column 62. One of 11 characters ends in column 72, one of
    // 12 in column 73.
    EXPECT_EQ(
        BytesAt(console, screenRow, 6, 62 + static_cast<int>(std::string(c.screenWord).size()) - 1),
        "   3 \xB3 " + std::string("Eve") + std::string(22, ' ') + " \xB3 A.ZIP        \xB3     \xB3 " + c.screenWord);
    // The request does carry a password, "PW", but a refused row leaves the mark's field blank.
    ExpectAttribute(console, screenRow, 53, 61, kYellow);  // " │     │ ", no password mark
    ExpectAttribute(console, screenRow, 62, 61 + static_cast<int>(std::string(c.screenWord).size()), kRed);
    // Each row appends to the same log, so the expected text grows with the cases and is compared
    // once, after the loop.
    expectedLog += "15-01-24 12:00  User: Eve denied A.ZIP because " + std::string(c.logReason) + "\r\n";
  }
  EXPECT_EQ(LogText(), expectedLog);
  EXPECT_EQ(console.TextAttr(), kWhite);
}

// Only the screen cuts: the caller to 25 characters, ending in Y, and the file to 12. The log
// keeps all 30 characters of the caller and the full file name.
TEST_F(ResultScreenTest, LongNamesAreCutToTheirColumns) {
  run.currentConference = 1;
  const std::string caller30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  ShowGrantedRow(run, Handled(caller30, "LONGFILENAME.ZIP"));
  EXPECT_EQ(WindowRow(1), "   1 │ ABCDEFGHIJKLMNOPQRSTUVWXY │ LONGFILENAME │     │ Okay");
  EXPECT_EQ(Row(13).substr(0, 4), "    ");
  EXPECT_EQ(LogText(), "15-01-24 12:00  User: " + caller30 + " File: LONGFILENAME.ZIP\r\n");
}

// Conference 1000 takes five columns, with its leading blank, instead of four, and pushes the rest
// of the row one column to the right: 5+3+25+3+12+9+12 = 69, just the window's width.
TEST_F(ResultScreenTest, ConferenceThousandShiftsItsRowAndFillsTheWindowWithoutWrapping) {
  run.currentConference = 1000;
  run.resultRow = 10;
  ShowRefusedRow(run, Handled("Fay", "X.ZIP", "", RequestResult::kNotFound));
  // 69 columns exactly: the last byte of "Not found   " is the window's last column.
  EXPECT_EQ(console.RowText(21, 6, 74), " 1000 │ Fay                       │ X.ZIP        │     │ Not found");
  EXPECT_EQ(BytesAt(console, 21, 63, 74), "Not found   ");
  ExpectAttribute(console, 21, 63, 74, kRed);
  // No wrap, no extra scroll: the row stays on window row 10 and the window
  // scrolled exactly once, when the row was done.
  EXPECT_EQ(Row(21), "    ║ 1000 │ Fay                       │ X.ZIP        │     │ Not found   ║");
  EXPECT_EQ(Row(22), kEmptyLine);
  EXPECT_EQ(run.resultRow, 10);
  EXPECT_EQ(Row(23), kBottomLine);

  run.resultRow = 1;
  ShowGrantedRow(run, Handled("Gus", "Y.ZIP"));
  EXPECT_EQ(WindowRow(1), " 1000 │ Gus                       │ Y.ZIP        │     │ Okay");
  EXPECT_EQ(run.resultRow, 2);
}

TEST_F(ResultScreenTest, TheEleventhRowScrollsTheWindowAndLeavesTheFrame) {
  // The text up to the first empty box row: banner, top line, head and rule, kept for comparison
  // after the scrolling.
  const std::string frameAbove = Screen().substr(0, Screen().find(kEmptyLine));
  for (int n = 1; n <= 11; ++n) {
    run.currentConference = n;
    ShowGrantedRow(run, Handled("Caller " + std::to_string(n), "F.ZIP"));
    // Rows 1 to 9 move the row number on; the tenth and the eleventh each scroll the window and
    // leave it at 10.
    EXPECT_EQ(run.resultRow, n < 10 ? n + 1 : 10) << "after row " << n;
  }
  // A row written on window row 10 scrolls the window at once: after the
  // eleventh, rows 3..11 stand in window rows 1..9, and window row 10,
  // cleared for the twelfth, shows the separators of an empty row.
  for (int r = 1; r <= 9; ++r) {
    // Two scrolls have dropped callers 1 and 2, so window row 1 shows caller 3 and window row 9
    // caller 11.
    const std::string n = std::to_string(r + 2);
    EXPECT_EQ(WindowRow(r), std::string(4 - n.size(), ' ') + n + " │ " + PadToWidth("Caller " + n, 25) +
                                " │ F.ZIP        │     │ Okay")
        << "window row " << r;
  }
  EXPECT_EQ(Row(22), kEmptyLine);
  ExpectAttribute(console, 22, 6, 74, kYellow);
  // The blank after the digit keeps "Caller 1 " from matching callers 10 and 11, which are still
  // on the screen.
  EXPECT_EQ(Screen().find("Caller 1 "), std::string::npos);
  EXPECT_EQ(Screen().find("Caller 2 "), std::string::npos);
  EXPECT_EQ(Screen().substr(0, frameAbove.size()), frameAbove);  // banner, rows 10-12 untouched
  EXPECT_EQ(Row(23), kBottomLine);
  // The frame's sides lie outside the window, so scrolling must not move or blank them.
  for (int row = 13; row <= 22; ++row) {
    EXPECT_EQ(BytesAt(console, row, 5, 5), "\xBA") << row;
    EXPECT_EQ(BytesAt(console, row, 75, 75), "\xBA") << row;
  }
}

TEST_F(ResultScreenTest, ALogThatCannotBeWrittenIsARunTimeFailure) {
  // Every open from here on is refused, so trying again cannot get past the fault either.
  t.files.Fail(platform::FileCall::kOpen, 1, platform::kDosAccessDenied, platform::Repeat::kFromThenOn);
  try {
    ShowGrantedRow(run, Handled("Hal", "Z.ZIP"));
    // FAIL records the failure and returns from the test; it throws nothing, so the handler below
    // does not see it.
    FAIL() << "no failure";
  } catch (const RunTimeFailure& failure) {
    EXPECT_EQ(failure.number(), 101);
    EXPECT_EQ(failure.site(), FailureSite::kLogWrite);
  }
}

// The result has exactly the given width: shorter text gets blanks on the right, longer text loses
// its end, and width 0 gives an empty string.
TEST(PadToWidth, PadsOrCuts) {
  EXPECT_EQ(PadToWidth("", 3), "   ");
  EXPECT_EQ(PadToWidth("AB", 5), "AB   ");
  EXPECT_EQ(PadToWidth("ABCDE", 5), "ABCDE");
  EXPECT_EQ(PadToWidth("ABCDEFG", 5), "ABCDE");
  EXPECT_EQ(PadToWidth("ABC", 0), "");
  EXPECT_EQ(PadToWidth(std::string(40, 'x'), 29), std::string(29, 'x'));
}

// An out-of-range value must yield the same texts as kUnknown, the screen word with its padding
// blank and the log reason without it.
TEST(ScreenWord, AValueNoEvaluationSetsReadsAsUnknown) {
  EXPECT_EQ(ScreenWord(static_cast<RequestResult>(42)), "<UNKNOWN!> ");
  EXPECT_EQ(LogReason(static_cast<RequestResult>(42)), "<UNKNOWN!>");
}

}  // namespace
}  // namespace bf::driver
