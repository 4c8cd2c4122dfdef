/*
 * Draws the framed results table on the text screen and adds one line to it per answered request,
 * with its outcome. DrawResultScreen paints the title and the empty box once. ShowGrantedRow and
 * ShowRefusedRow then fill a row each through BeginRow, AccountRow, Advance and EndRow, in that
 * order, and also have the request logged. They share run.resultRow, the window line for the next
 * row, which must be 1 before the first row is shown. The box is drawn in screen coordinates, the
 * rows in those of a window inside it, so the full window must be back after each row.
 */
#include "driver/result_screen.h"

#include <array>
#include <cstdint>

#include "driver/activity_log.h"
#include "driver/number_text.h"
#include "driver/request.h"
#include "driver/run_state.h"
#include "host/product.h"
#include "host/upper_case.h"
#include "platform/console.h"

namespace bf::driver {
namespace {

namespace colour {
constexpr int kBlue = 1;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;
constexpr int kWhite = 15;
}  // namespace colour

// Code page 437 frame characters.
namespace frame {
constexpr char kDownRightDouble = '\xC9';  // top left
constexpr char kHorizontalDouble = '\xCD';
constexpr char kDownSingleHorizontalDouble = '\xD1';
constexpr char kDownLeftDouble = '\xBB';  // top right
constexpr char kVerticalDouble = '\xBA';
constexpr char kVerticalSingle = '\xB3';
constexpr char kVerticalDoubleRight = '\xCC';
constexpr char kCrossSingleDouble = '\xD8';
constexpr char kVerticalDoubleLeft = '\xB9';
constexpr char kUpRightDouble = '\xC8';  // bottom left
constexpr char kUpSingleHorizontalDouble = '\xCF';
constexpr char kUpLeftDouble = '\xBC';  // bottom right
}  // namespace frame

// Byte FBh is the square root sign in code page 437, which serves here as a tick.
constexpr char kCheckMark = '\xFB';

constexpr int kBoxLeft = 5;
constexpr int kBoxTop = 10;
constexpr int kHeadRow = 11;
// The window is the inside of the box: the columns add up to 65, the four separators make it 69,
// so it spans screen columns 6 to 74 with the borders at 5 and 75. A change to kColumnWidths has
// to be carried into these limits, kSeparatorColumns and the heads.
constexpr int kFirstWindowRow = 13;
constexpr int kLastWindowRow = 22;
constexpr int kBoxBottom = 23;
constexpr int kWindowLeft = 6;
constexpr int kWindowRight = 74;
constexpr int kWindowRows = kLastWindowRow - kFirstWindowRow + 1;

// The inner widths of the box's five columns.
constexpr std::array<std::size_t, 5> kColumnWidths = {5, 27, 14, 5, 14};
// Window columns of the separators of an empty row.
constexpr std::array<int, 4> kSeparatorColumns = {6, 34, 49, 55};

// Two less than their columns (27 and 14), which leaves a blank on either side; 12 holds a full
// 8.3 file name with its dot.
constexpr std::size_t kNameWidth = 25;
constexpr std::size_t kFileWidth = 12;

// Indexed by the value of RequestResult, so the order must follow that enum. A word starts in
// window column 57 and has 13 columns before the border.
constexpr std::array<std::string_view, 10> kScreenWords = {
    "<UNKNOWN!> ", "Password   ", "Offline    ", "In use     ", "File on CD ",
    "Failed scan", "No access  ", "above ratio", "above daily", "Not found   ",
};

// A box line: left corner, each column's fill, separators between them,
// right corner.
std::string BoxLine(char left, char fill, char separator, char right) {
  // With the present widths the line has 71 characters: 65 of fill, 4 separators and 2 corners.
  std::string line(1, left);
  for (std::size_t i = 0; i < kColumnWidths.size(); ++i) {
    if (i > 0) line += separator;
    line.append(kColumnWidths[i], fill);
  }
  line += right;
  return line;
}

// The colour stays set afterwards, so a plain Write that follows goes on in it.
void WriteIn(platform::Console& console, int colourNumber, std::string_view text) {
  console.TextColor(colourNumber);
  console.Write(text);
}

void DrawHeadRow(platform::Console& console) {
  // Each head is padded to the width of its column; otherwise the separators written between them
  // would not meet those of the lines above and below.
  constexpr std::array<std::string_view, 5> kHeads = {"Conf.", " User                      ", " File         ", " PW? ",
                                                      " Result       "};
  console.GotoXY(kBoxLeft, kHeadRow);
  WriteIn(console, colour::kYellow, std::string(1, frame::kVerticalDouble));
  for (std::size_t i = 0; i < kHeads.size(); ++i) {
    if (i > 0) WriteIn(console, colour::kYellow, std::string(1, frame::kVerticalSingle));
    WriteIn(console, colour::kWhite, kHeads[i]);
  }
  WriteIn(console, colour::kYellow, std::string(1, frame::kVerticalDouble));
}

std::string Separator(std::string_view before, std::string_view after) {
  return std::string(before) + frame::kVerticalSingle + std::string(after);
}

// Steps common to both rows: the window, the conference, caller and file.
void BeginRow(RunState& run, const RequestRecord& request) {
  platform::Console& console = run.platform.console;
  console.Window(kWindowLeft, kFirstWindowRow, kWindowRight, kLastWindowRow);
  console.TextColor(colour::kWhite);
  // The position counts from the window's corner: resultRow 1 is screen row 13, resultRow 10 is
  // row 22.
  console.GotoXY(1, run.resultRow);
  // With three characters for the number, the separator lands in window column 6; name, file and
  // the later separators follow from there without another GotoXY, so each text must keep its
  // exact width.
  console.Write(" " + RightAligned(run.currentConference, 3));
  WriteIn(console, colour::kYellow, Separator(" ", " "));
  WriteIn(console, colour::kWhite, PadToWidth(request.fromName, kNameWidth));
  WriteIn(console, colour::kYellow, Separator(" ", " "));
  WriteIn(console, colour::kWhite, PadToWidth(host::UpperCase(request.fileName), kFileWidth));
}

// After a row: the next row goes one line down, or, after the tenth, the
// window scrolls up and its new last line gets the separators of an empty
// box row.
void Advance(RunState& run) {
  platform::Console& console = run.platform.console;
  // Taken from the cursor, so this has to run while the row's window is still set and the cursor
  // is still on the row. After row 3 the next is 4; after row 10 it stays 10 and the scroll frees
  // that line.
  run.resultRow = console.WhereY();
  if (run.resultRow < kWindowRows) {
    ++run.resultRow;
    return;
  }
  console.TextColor(colour::kYellow);
  console.ScrollWindowUp();
  // Only the separators need redrawing: the box's side borders lie outside the window and do not
  // scroll.
  for (const int column : kSeparatorColumns) {
    console.GotoXY(column, kWindowRows);
    console.Write(std::string(1, frame::kVerticalSingle));
  }
}

// The row just written, as one line of the run's account: the window's
// columns of its screen row, trailing blanks dropped.
void AccountRow(platform::Console& console) {
  // The cursor's row is relative to the window, so this must come before EndRow: in window row 4
  // it reads screen row 16, from offset 5 for 69 characters.
  std::string row = console.RowBytes(kFirstWindowRow + console.WhereY() - 1)
                        .substr(kWindowLeft - 1, static_cast<std::size_t>(kWindowRight - kWindowLeft + 1));
  // For a row of blanks only, find_last_not_of gives npos, npos + 1 wraps to 0, and the whole text
  // is erased.
  row.erase(row.find_last_not_of(' ') + 1);
  console.Account(row);
}

// Makes the window the full screen again, so that later positions, such as the bottom line's,
// count from the screen's corner.
void EndRow(platform::Console& console) { console.Window(1, 1, platform::kScreenColumns, platform::kScreenRows); }

}  // namespace

std::string_view ScreenWord(RequestResult result) {
  const auto index = static_cast<std::size_t>(result);
  // A value no evaluation sets reads as no reason recorded.
  return kScreenWords[index < kScreenWords.size() ? index : 0];
}

// Gives exactly n characters: longer text loses its end, shorter text gets blanks, and empty text
// becomes n blanks.
std::string PadToWidth(std::string_view s, std::size_t n) {
  std::string padded(s.substr(0, n));
  padded.resize(n, ' ');
  return padded;
}

void DrawResultScreen(RunState& run) {
  platform::Console& console = run.platform.console;
  console.SetColorMode80x25();
  console.TextBackground(colour::kBlue);
  console.ClrScr();

  console.WriteLine();
  console.TextColor(colour::kLightRed);
  // Centres the name on 80 columns: 16 characters get 32 blanks before them and so start in column
  // 33.
  console.WriteLine(std::string(40 - host::kProductName.size() / 2, ' ') + std::string(host::kProductName));

  console.TextColor(colour::kYellow);
  const std::string emptyRow = BoxLine(frame::kVerticalDouble, ' ', frame::kVerticalSingle, frame::kVerticalDouble);
  console.GotoXY(kBoxLeft, kBoxTop);
  console.Write(BoxLine(frame::kDownRightDouble, frame::kHorizontalDouble, frame::kDownSingleHorizontalDouble,
                        frame::kDownLeftDouble));
  DrawHeadRow(console);
  console.TextColor(colour::kYellow);
  console.GotoXY(kBoxLeft, kHeadRow + 1);
  console.Write(BoxLine(frame::kVerticalDoubleRight, frame::kHorizontalDouble, frame::kCrossSingleDouble,
                        frame::kVerticalDoubleLeft));
  for (int row = kFirstWindowRow; row <= kLastWindowRow; ++row) {
    console.GotoXY(kBoxLeft, row);
    console.Write(emptyRow);
  }
  console.GotoXY(kBoxLeft, kBoxBottom);
  console.Write(
      BoxLine(frame::kUpRightDouble, frame::kHorizontalDouble, frame::kUpSingleHorizontalDouble, frame::kUpLeftDouble));
  console.TextColor(colour::kWhite);
}

void ShowGrantedRow(RunState& run, const Request& request) {
  platform::Console& console = run.platform.console;
  const RequestRecord& asked = request.asked;
  BeginRow(run, asked);
  WriteIn(console, colour::kYellow, Separator(" ", " "));
  // The tick tells that the request gave a password, not that the file needed one. Both branches
  // write four characters, which keeps the next separator in column 55.
  if (!asked.password.empty()) {
    WriteIn(console, colour::kWhite, std::string(" ") + kCheckMark + "  ");
    LogGranted(run, request);
  } else {
    // A help request (its subject begins with "/") was logged when it was answered.
    if (asked.fileName.empty() || asked.fileName.front() != '/') LogGranted(run, request);
    console.Write("    ");
  }
  WriteIn(console, colour::kYellow, std::string(1, frame::kVerticalSingle));
  WriteIn(console, colour::kWhite, " Okay ");
  AccountRow(console);
  Advance(run);
  EndRow(console);
}

void ShowRefusedRow(RunState& run, const Request& request) {
  platform::Console& console = run.platform.console;
  BeginRow(run, request.asked);
  // The password column stays blank in a refused row, even when a password was given. The five
  // blanks and the separator put the reason in column 57, where "Okay" starts in a granted row.
  WriteIn(console, colour::kYellow, Separator(" ", "     ") + frame::kVerticalSingle + " ");
  WriteIn(console, colour::kLightRed, ScreenWord(request.result));
  console.TextColor(colour::kWhite);
  AccountRow(console);
  Advance(run);
  EndRow(console);
  // Logged only after the row is complete and the full window is back, so a failure while logging
  // leaves neither half done.
  LogRefused(run, request);
}

}  // namespace bf::driver
