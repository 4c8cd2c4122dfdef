/*
 * Checks the console's cell grid: text output, scrolling, clearing and cursor moves within a
 * window, the colours kept in each cell, mode resets, and what a renderer and a key source have to
 * do with it. Tests position through window-relative coordinates and read back full-screen ones,
 * so window column x lies at left + x - 1. A shared pattern gives each screen row its own letter,
 * which shows after a scroll where a row came from. No Console is shared between tests. The last
 * ones attach a settable key source and a recording renderer, whose log is compared as one ordered
 * list.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_source.h"

namespace bf::platform {
namespace {

// Fills the whole screen with a pattern so that tests see which cells an
// operation touched: row r holds the letter 'a' + r - 1 in attribute 4Fh.
void FillWithPattern(Console& console) {
  console.TextBackground(4);
  console.TextColor(15);
  // GotoXY ignores positions outside the window, so the full screen has to be selected first. The
  // window and the colours 4Fh stay in force afterwards; callers set their own.
  console.Window(1, 1, 80, 25);
  for (int row = 1; row <= kScreenRows; ++row) {
    console.GotoXY(1, row);
    // A full row leaves a wrap pending at column 80. The next GotoXY cancels it, and after row 25
    // no byte follows, so the pattern does not scroll.
    console.Write(std::string(kScreenColumns, static_cast<char>('a' + row - 1)));
  }
}

std::string PatternRow(int row) { return std::string(kScreenColumns, static_cast<char>('a' + row - 1)); }

// --- Teletype output in a window ----------------------------------------------

struct TeletypeCase {
  const char* name;
  // In full-screen coordinates, unlike x and y.
  ScreenArea window;
  int x, y;  // start, window-relative
  // Raw console bytes, while the expected rows are UTF-8. A text containing 00h needs an explicit
  // length, because a plain literal would end there.
  std::string text;
  bool lineEnd;                   // WriteLine instead of Write
  std::vector<std::string> rows;  // expected window rows (window columns, trailing blanks dropped)
  int whereX, whereY;
  bool wrapPending;
};

TEST(ConsoleTest, TeletypeOutputInAWindow) {
  const ScreenArea small{10, 5, 14, 7};  // 5 columns, 3 rows
  // Filling the last column leaves the cursor there with a wrap pending. The next byte carries the
  // wrap out first; a line end absorbs it. So from (1, 3) ABCDEFG scrolls once, when F arrives,
  // and ends at (3, 3), while ABCDE plus a line end also scrolls once, not twice.
  const TeletypeCase cases[] = {
      {"fits", small, 1, 1, "ABC", false, {"ABC", "", ""}, 4, 1, false},
      {"starts at the cursor", small, 2, 2, "AB", false, {"", " AB", ""}, 4, 2, false},
      {"wraps at the right edge", small, 1, 1, "ABCDEFG", false, {"ABCDE", "FG", ""}, 3, 2, false},
      {"last column does not wrap by itself", small, 1, 1, "ABCDE", false, {"ABCDE", "", ""}, 5, 1, true},
      {"next byte after the last column wraps", small, 1, 1, "ABCDEF", false, {"ABCDE", "F", ""}, 2, 2, false},
      {"scrolls below the bottom", small, 1, 3, "ABCDEFG", false, {"", "ABCDE", "FG"}, 3, 3, false},
      {"full bottom row does not scroll", small, 1, 3, "ABCDE", false, {"", "", "ABCDE"}, 5, 3, true},
      {"control bytes are glyphs",
       small,
       1,
       1,
       std::string("\r\n\t\x1b\0", 5),
       false,
       {"\xE2\x99\xAA\xE2\x97\x99\xE2\x97\x8B\xE2\x86\x90", "", ""},
       5,
       1,
       true},
      {"line end goes to column 1 of the next line", small, 3, 1, "AB", true, {"  AB", "", ""}, 1, 2, false},
      {"line end after a full row moves one line", small, 1, 1, "ABCDE", true, {"ABCDE", "", ""}, 1, 2, false},
      {"line end on the bottom row scrolls", small, 1, 3, "AB", true, {"", "AB", ""}, 1, 3, false},
      {"full bottom row and line end scroll once", small, 1, 3, "ABCDE", true, {"", "ABCDE", ""}, 1, 3, false},
      {"full-screen window wraps at column 80",
       kFullScreen,
       79,
       1,
       "ABC",
       false,
       {std::string(78, ' ') + "AB", "C"},
       2,
       2,
       false},
  };
  for (const TeletypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    console.Window(c.window.left, c.window.top, c.window.right, c.window.bottom);
    console.GotoXY(c.x, c.y);
    if (c.lineEnd) console.WriteLine(c.text);
    else console.Write(c.text);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(console.RowText(c.window.top + static_cast<int>(i), c.window.left, c.window.right), c.rows[i])
          << "window row " << i + 1;
    EXPECT_EQ(console.WhereX(), c.whereX);
    EXPECT_EQ(console.WhereY(), c.whereY);
    EXPECT_EQ(console.Cursor().wrapPending, c.wrapPending);
  }
}

TEST(ConsoleTest, OutputAndScrollingInAWindowLeaveTheRestOfTheScreenAlone) {
  Console console;
  FillWithPattern(console);
  console.TextBackground(1);
  console.TextColor(14);
  console.Window(6, 13, 74, 22);
  // Window row 10 is screen row 22. The word lands there, the explicit scroll lifts it to row 21,
  // and since the cursor does not move with it, the next word starts at window column 4 of the
  // emptied row 22. Its line end scrolls again, leaving the words in rows 20 and 21.
  console.GotoXY(1, 10);
  console.Write("row");
  console.ScrollWindowUp();  // the cursor stays at window column 4, row 10
  console.WriteLine("end");  // and the line end scrolls again
  for (int row = 1; row <= kScreenRows; ++row) {
    const std::string bytes = console.RowBytes(row);
    if (row < 13 || row > 22) {
      EXPECT_EQ(bytes, PatternRow(row)) << "row " << row;
      continue;
    }
    EXPECT_EQ(bytes.substr(0, 5), PatternRow(row).substr(0, 5)) << "row " << row;
    EXPECT_EQ(bytes.substr(74), PatternRow(row).substr(74)) << "row " << row;
  }
  // Two scrolls: rows 13..19 hold what rows 15..21 held.
  for (int row = 13; row <= 19; ++row)
    EXPECT_EQ(console.RowBytes(row).substr(5, 69), PatternRow(row + 2).substr(5, 69)) << "row " << row;
  // The word replaced the first three of 69 letters v, the pattern of row 22.
  EXPECT_EQ(console.RowText(20, 6, 74), "row" + std::string(66, 'v'));
  EXPECT_EQ(console.RowText(21, 6, 74), "   end");
  EXPECT_EQ(console.RowText(22, 6, 74), "");
  // Scrolled-in lines are blank in the current attribute (yellow on blue).
  EXPECT_EQ(console.CellAt(6, 22), (Cell{' ', 0x1E}));
  EXPECT_EQ(console.CellAt(74, 22), (Cell{' ', 0x1E}));
  EXPECT_EQ(console.CellAt(6, 21), (Cell{' ', 0x1E}));
  EXPECT_EQ(console.CellAt(9, 21), (Cell{'e', 0x1E}));
  EXPECT_EQ(console.CellAt(74, 21), (Cell{' ', 0x1E}));
  EXPECT_EQ(console.CellAt(7, 20), (Cell{'o', 0x1E}));
  // Cells scroll together with their attribute, so the untouched letters stay white on red.
  EXPECT_EQ(console.CellAt(9, 20), (Cell{'v', 0x4F}));
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 10);
}

TEST(ConsoleTest, FullScreenScrollsAtTheBottom) {
  Console console;
  FillWithPattern(console);
  console.TextBackground(1);
  console.TextColor(7);
  // Starting in column 2 leaves the pattern's y in column 1: 1 + 13 + 66 characters make up the 80
  // of the scrolled row.
  console.GotoXY(2, 25);
  console.WriteLine("operator line");
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(console.RowBytes(row), PatternRow(row + 1)) << "row " << row;
  EXPECT_EQ(console.RowText(24), "y" + std::string("operator line") + std::string(66, 'y'));
  EXPECT_EQ(console.RowText(25), "");
  EXPECT_EQ(console.CellAt(1, 25).attribute, 0x17);
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 25);
}

// A row written exactly to the last column of the results window's last row:
// the cursor stays on that row, nothing scrolls.
TEST(ConsoleTest, RowFilledToTheLastColumnStaysOnItsRow) {
  Console console;
  console.Window(6, 13, 74, 22);
  console.GotoXY(1, 9);
  console.Write("previous");
  console.GotoXY(1, 10);
  console.Write(std::string(69, 'x'));
  EXPECT_EQ(console.WhereY(), 10);
  EXPECT_EQ(console.WhereX(), 69);
  EXPECT_EQ(console.RowText(21, 6, 74), "previous");
  EXPECT_EQ(console.RowText(22, 6, 74), std::string(69, 'x'));

  // The same on the full screen's last row.
  console.Window(1, 1, 80, 25);
  console.GotoXY(1, 1);
  console.Write("top");
  console.GotoXY(1, 25);
  console.Write(std::string(80, 'z'));
  EXPECT_EQ(console.RowText(1), "top");
  EXPECT_EQ(console.WhereY(), 25);
  console.Write("!");  // only now the screen scrolls
  EXPECT_EQ(console.RowText(1), "");
  EXPECT_EQ(console.RowText(24), std::string(80, 'z'));
  EXPECT_EQ(console.RowText(25), "!");
}

// --- Cursor and window ------------------------------------------------------------

TEST(ConsoleTest, GotoXYIsRelativeToTheWindowAndIgnoredOutsideIt) {
  // Positions outside the window are ignored, not clamped: (70, 1) leaves the cursor at (3, 2).
  // Valid ones are offset by the window's corner, so (69, 10) becomes column 6 + 69 - 1 = 74 and
  // row 13 + 10 - 1 = 22.
  struct Case {
    int x, y;
    int whereX, whereY;  // afterwards; (3, 2) is the position before
    int column, row;     // full-screen position
  };
  const Case cases[] = {
      {1, 1, 1, 1, 6, 13}, {69, 10, 69, 10, 74, 22}, {5, 4, 5, 4, 10, 16}, {0, 1, 3, 2, 8, 14},
      {1, 0, 3, 2, 8, 14}, {70, 1, 3, 2, 8, 14},     {1, 11, 3, 2, 8, 14}, {-1, -1, 3, 2, 8, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "GotoXY(" << c.x << ", " << c.y << ")");
    Console console;
    console.Window(6, 13, 74, 22);
    console.GotoXY(3, 2);
    console.GotoXY(c.x, c.y);
    EXPECT_EQ(console.WhereX(), c.whereX);
    EXPECT_EQ(console.WhereY(), c.whereY);
    EXPECT_EQ(console.Cursor().column, c.column);
    EXPECT_EQ(console.Cursor().row, c.row);
  }
}

TEST(ConsoleTest, WindowHomesTheCursorAndInvalidWindowsAreIgnored) {
  const ScreenArea results{6, 13, 74, 22};
  // Four areas reach beyond one edge of the screen, two have their edges the wrong way round. A
  // rejected window must not home the cursor either, hence the check for (4, 5).
  const ScreenArea invalid[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25},
                                {1, 1, 80, 26}, {10, 1, 9, 25}, {1, 10, 80, 9}};
  for (const ScreenArea& w : invalid) {
    Console console;
    console.Window(results.left, results.top, results.right, results.bottom);
    console.GotoXY(4, 5);
    console.Window(w.left, w.top, w.right, w.bottom);
    EXPECT_EQ(console.CurrentWindow(), results);
    EXPECT_EQ(console.WhereX(), 4);
    EXPECT_EQ(console.WhereY(), 5);
  }
  Console console;
  console.GotoXY(40, 20);
  console.Window(6, 13, 74, 22);
  EXPECT_EQ(console.CurrentWindow(), results);
  EXPECT_EQ(console.Cursor(), (CursorState{6, 13, false}));
  console.Window(80, 25, 80, 25);  // a one-cell window is valid
  EXPECT_EQ(console.Cursor(), (CursorState{80, 25, false}));
}

// The lock-retry indicator's pattern: remember the cursor, write at column
// 65 of row 1, put the cursor back; output goes on as if nothing happened,
// a pending wrap included.
TEST(ConsoleTest, CursorPutBackAfterWritingElsewhere) {
  Console console;
  console.GotoXY(1, 24);
  console.Write(std::string(80, '-'));
  // The state carries the pending wrap. Restored as a bare position, it would let the next text
  // overwrite the dash in column 80 instead of starting on row 25.
  const CursorState kept = console.Cursor();
  EXPECT_TRUE(kept.wrapPending);
  console.GotoXY(65, 1);
  console.Write("Lock retry # 0");
  console.RestoreCursor(kept);
  EXPECT_EQ(console.WhereX(), 80);
  EXPECT_EQ(console.WhereY(), 24);
  console.Write("next");
  EXPECT_EQ(console.RowText(1), std::string(64, ' ') + "Lock retry # 0");
  EXPECT_EQ(console.RowText(24), std::string(80, '-'));
  EXPECT_EQ(console.RowText(25), "next");

  // A kept position outside the current window is not restored.
  console.Window(6, 13, 74, 22);
  console.GotoXY(2, 2);
  // Column 1, row 1 lies outside the window, so the cursor stays at window (2, 2), which is column
  // 7, row 14.
  console.RestoreCursor(CursorState{1, 1, false});
  EXPECT_EQ(console.Cursor(), (CursorState{7, 14, false}));
}

// --- Colours, clearing and modes -----------------------------------------------------

TEST(ConsoleTest, CellsCarryTheAttributeInForceWhenWritten) {
  struct Case {
    int background, foreground;
    std::uint8_t attribute;
  };
  // The attribute is background * 16 + foreground, from the low four bits of each: 14 + 16 counts
  // as 14 and 1 + 16 as 1. Background 9 keeps its top bit, so with foreground 8 it gives 0x98.
  const Case cases[] = {{0, 7, 0x07}, {1, 12, 0x1C}, {1, 14, 0x1E},      {1, 15, 0x1F},
                        {7, 0, 0x70}, {9, 8, 0x98},  {1, 14 + 16, 0x1E}, {1 + 16, 15 + 128, 0x1F}};
  Console console;
  int column = 1;
  for (const Case& c : cases) {
    console.TextBackground(c.background);
    console.TextColor(c.foreground);
    EXPECT_EQ(console.TextAttr(), c.attribute);
    console.Write("#");
    EXPECT_EQ(console.CellAt(column, 1), (Cell{'#', c.attribute})) << "column " << column;
    ++column;
  }
  // TextColor keeps the background and TextBackground the foreground.
  console.TextBackground(1);
  console.TextColor(12);
  console.TextColor(14);
  EXPECT_EQ(console.TextAttr(), 0x1E);
  console.TextBackground(0);
  EXPECT_EQ(console.TextAttr(), 0x0E);
}

TEST(ConsoleTest, ClrScrBlanksOnlyTheWindowInTheCurrentAttribute) {
  Console console;
  FillWithPattern(console);
  console.Window(6, 13, 74, 22);
  console.TextBackground(1);
  console.TextColor(14);
  console.GotoXY(5, 5);
  console.ClrScr();
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 1);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const bool inside = column >= 6 && column <= 74 && row >= 13 && row <= 22;
      const Cell expected = inside ? Cell{' ', 0x1E} : Cell{static_cast<std::uint8_t>('a' + row - 1), 0x4F};
      ASSERT_EQ(console.CellAt(column, row), expected) << column << "," << row;
    }
  }
}

TEST(ConsoleTest, ModeChangesResetWindowAttributeScreenAndCursor) {
  Console console;
  EXPECT_EQ(console.Mode(), TextMode::kHost);
  EXPECT_EQ(console.SaveMode(), TextMode::kHost);

  // Moves the window, colours, text and cursor all away from their defaults, so that expectReset
  // cannot pass on state that was never changed.
  const auto dirty = [&console] {
    FillWithPattern(console);
    console.Window(6, 13, 74, 22);
    console.TextBackground(1);
    console.TextColor(14);
    console.GotoXY(3, 3);
  };
  const auto expectReset = [&console] {
    EXPECT_EQ(console.CurrentWindow(), kFullScreen);
    EXPECT_EQ(console.TextAttr(), kNormalAttribute);
    EXPECT_EQ(console.Cursor(), (CursorState{1, 1, false}));
    EXPECT_EQ(console.ScreenText(), "");
    // ScreenText drops trailing blanks and shows no attributes, so blanks left in the wrong colour
    // would pass without these cell checks.
    EXPECT_EQ(console.CellAt(80, 25), (Cell{' ', 0x07}));
    EXPECT_EQ(console.CellAt(1, 1), (Cell{' ', 0x07}));
  };

  dirty();
  console.SetColorMode80x25();
  EXPECT_EQ(console.Mode(), TextMode::kColor80x25);
  expectReset();

  dirty();
  console.RestoreMode();
  EXPECT_EQ(console.Mode(), TextMode::kHost);
  expectReset();
}

// --- Inspection and keys ----------------------------------------------------------------

TEST(ConsoleTest, ScreenTextDropsTrailingBlanksAndRowsAndShowsGlyphs) {
  Console console;
  EXPECT_EQ(console.ScreenText(), "");
  console.GotoXY(5, 2);
  console.Write("\xC9\xCD\xBB   ");
  console.GotoXY(1, 4);
  console.Write("x \xFB");
  console.GotoXY(1, 6);
  console.Write(std::string("\0\0", 2));  // 00h shows as a blank
  EXPECT_EQ(console.ScreenText(), "\n    ╔═╗\n\nx √\n");
  // The area starts one column to the right of the frame's corner, so the corner is cut off, and
  // without row 1 there is no leading empty line.
  EXPECT_EQ(console.ScreenText(ScreenArea{6, 2, 80, 25}), "═╗\n");
  EXPECT_EQ(console.RowText(2, 6, 6), "═");
  // Unlike RowText, this keeps the full width and the original bytes: 4 + 3 + 73 = 80.
  EXPECT_EQ(console.RowBytes(2), "    \xC9\xCD\xBB" + std::string(73, ' '));
  // Positions off the screen yield a default cell or an empty string rather than an error.
  EXPECT_EQ(console.CellAt(0, 1), Cell{});
  EXPECT_EQ(console.CellAt(81, 1), Cell{});
  EXPECT_EQ(console.CellAt(1, 26), Cell{});
  EXPECT_EQ(console.RowBytes(26), "");
}

TEST(ConsoleTest, KeyPressedAsksTheKeySourceEachTime) {
  auto keys = std::make_unique<SettableKeySource>();
  // Taken before std::move empties keys; the test goes on steering the source through it while the
  // console owns it.
  SettableKeySource* keyboard = keys.get();
  Console console(nullptr, std::move(keys));
  EXPECT_FALSE(console.KeyPressed());
  keyboard->SetKeyWaiting(true);
  EXPECT_TRUE(console.KeyPressed());
  EXPECT_TRUE(console.KeyPressed());  // not consumed
  keyboard->SetKeyWaiting(false);
  EXPECT_FALSE(console.KeyPressed());

  Console withoutKeys;
  EXPECT_FALSE(withoutKeys.KeyPressed());
}

// --- What a renderer is told --------------------------------------------------------------

class RecordingRenderer final : public ConsoleRenderer {
 public:
  explicit RecordingRenderer(std::vector<std::string>& events) : events_(events) {}
  // Reads the text during the call, while the cells about to be lost are still in the grid; a
  // renderer that put this off would find them gone.
  void Losing(const Console& console, ScreenArea area, ScreenLoss loss) override {
    events_.push_back(std::string(loss == ScreenLoss::kCleared ? "cleared " : "scrolled ") + std::to_string(area.left) +
                      "," + std::to_string(area.top) + "-" + std::to_string(area.right) + "," +
                      std::to_string(area.bottom) + " [" + console.ScreenText(area) + "]");
  }
  void Update(const Console& console) override {
    events_.push_back("update " + std::to_string(console.WhereX()) + "," + std::to_string(console.WhereY()));
  }
  void AccountLine(const Console&, std::string_view line) override {
    events_.push_back("account [" + std::string(line) + "]");
  }
  void Finish(const Console&) override { events_.push_back("finish"); }

 private:
  // A reference to the caller's list, which therefore has to outlive the console that owns this
  // renderer.
  std::vector<std::string>& events_;
};

TEST(ConsoleTest, RendererSeesCellsBeforeTheyAreLostAndFinishesOnce) {
  std::vector<std::string> events;
  {
    Console console(std::make_unique<RecordingRenderer>(events));
    console.SetColorMode80x25();
    console.Write("banner");
    console.Window(1, 24, 80, 25);
    console.GotoXY(1, 2);
    // The cursor is on the window's last row, so the line end scrolls. Losing names just row 24,
    // the row pushed out, which is blank this time; the second line end pushes out the status row.
    console.WriteLine("  status ");
    console.WriteLine("   ");
    console.Account("a result row");
    console.ClrScr();
    console.RestoreMode();
    console.WriteLine("host mode");
    console.Finish();
    console.Account("ignored");
    console.Write("ignored");
  }  // the destructor does not finish again
  // Within one call the order is Losing, then the change, then Update, then AccountLine. The six
  // bytes of the banner give one update at 7,1, not six. Calls after Finish leave no entry.
  const std::vector<std::string> expected = {
      "cleared 1,1-80,25 []",
      "update 1,1",
      "update 7,1",
      "update 1,1",
      "update 1,2",
      "scrolled 1,24-80,24 []",
      "update 1,2",
      "account [status]",  // a line written in the 80x25 mode, without its blanks
      "scrolled 1,24-80,24 [  status\n]",
      "update 1,2",  // a blank line is no account line
      "account [a result row]",
      "cleared 1,24-80,25 []",
      "update 1,1",
      "cleared 1,1-80,25 [banner\n]",
      "update 1,1",
      "update 1,2",  // in the host's mode a line is no account line
      "finish",
  };
  EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace bf::platform
