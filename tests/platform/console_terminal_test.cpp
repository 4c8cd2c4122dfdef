// The terminal renderer, read back through a model terminal that interprets
// exactly the sequences the renderer may send and flags anything else.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/terminal_renderer.h"
#include "support/test_seed.h"

namespace bf::platform {
namespace {

struct ShownCell {
  char32_t glyph = U' ';
  std::string sgr;  // the SGR parameters in force when it was drawn
};

// Keeps its state between Feed calls, so a test can hand over the output in portions and look at
// the screen in between. No partial input is kept, though: a portion that stops inside a control
// sequence or a UTF-8 character is reported as a problem. Problems are collected rather than
// asserted, and reading then goes on.
class ModelTerminal {
 public:
  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) i = FeedOne(bytes, i);
  }

  std::vector<std::string> problems;   // bytes a terminal would act on that the renderer must not send
  std::vector<std::string> sequences;  // every control sequence, without ESC [
  std::string mainScreen;              // what was written outside the alternate screen (UTF-8)
  int glyphsDrawn = 0;                 // glyphs drawn on the alternate screen
  int enters = 0, leaves = 0;
  bool onAlternate = false;
  bool cursorVisible = true;
  bool autowrap = true;
  std::string sgr = "0";
  int row = 1, column = 1;
  std::array<ShownCell, kScreenColumns * kScreenRows> cells{};

  // Cells are stored row by row. With 80 columns, column 10 of row 5 is index 4 * 80 + 9 = 329.
  // The arguments are not checked, so they must lie on the screen.
  const ShownCell& At(int c, int r) const { return cells[static_cast<std::size_t>((r - 1) * kScreenColumns + c - 1)]; }

 private:
  std::size_t FeedOne(const std::string& s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == 0x1B) return FeedSequence(s, i);
    // A line feed may separate plain lines on the main screen. On the alternate screen it falls
    // through to the control-byte check, because rows must be placed by cursor sequences there.
    if (b == '\n' && !onAlternate) {
      mainScreen += '\n';
      return i + 1;
    }
    if (b < 0x20 || b == 0x7F) {
      problems.push_back("raw control byte " + std::to_string(b));
      return i + 1;
    }
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so three.
    // Continuation bytes on their own and four-byte forms get 0 and count as bad, which suits code
    // page 437, whose glyphs all fit in three bytes.
    const std::size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 0;
    if (length == 0 || i + length > s.size()) {
      problems.push_back("bad UTF-8");
      return i + 1;
    }
    char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : (b & 0x0F);
    // Each continuation byte adds six bits. E2 86 90 starts as 2, becomes 0x86 and ends as 0x2190,
    // the left arrow.
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    // U+0080 to U+009F are valid UTF-8, but a terminal may obey them; U+009B, for one, can
    // introduce a control sequence just like ESC [.
    if (cp >= 0x80 && cp <= 0x9F) problems.push_back("C1 control");
    if (onAlternate) {
      ShownCell& cell = cells[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)];
      cell.glyph = cp;
      cell.sgr = sgr;
      ++glyphsDrawn;
      // After the last column the cursor stays put, as on a terminal with line wrap off. A
      // renderer that counted on wrapping would overwrite column 80 here and fail the cell
      // comparison.
      if (column < kScreenColumns) ++column;
    } else {
      mainScreen += s.substr(i, length);
    }
    return i + length;
  }

  // Takes ESC [, then digits, semicolons and question marks, then one final byte of whatever kind.
  // ESC [93;44m gives the parameters 93;44 and the final m. Whether the pair is allowed is left to
  // Apply.
  std::size_t FeedSequence(const std::string& s, std::size_t i) {
    if (i + 1 >= s.size() || s[i + 1] != '[') {
      problems.push_back("ESC not followed by [");
      return i + 1;
    }
    std::size_t end = i + 2;
    while (end < s.size() && (std::isdigit(static_cast<unsigned char>(s[end])) || s[end] == ';' || s[end] == '?'))
      ++end;
    if (end >= s.size()) {
      problems.push_back("unterminated sequence");
      return end;
    }
    const std::string params = s.substr(i + 2, end - i - 2);
    const char final = s[end];
    sequences.push_back(params + final);
    Apply(params, final);
    return end + 1;
  }

  void Apply(const std::string& params, char final) {
    const std::string mode = params + final;
    if (final == 'H') {
      const std::size_t semicolon = params.find(';');
      // The row comes first, the reverse of GotoXY: 5;10 is row 5, column 10. Both numbers have to
      // be present, since std::stoi throws on empty text.
      row = std::stoi(params.substr(0, semicolon));
      column = std::stoi(params.substr(semicolon + 1));
      if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns)
        problems.push_back("cursor off screen");
    } else if (final == 'm') {
      // The new parameters replace the old ones instead of adding to them, so the renderer has to
      // send foreground and background together for the strings to match.
      sgr = params;
      if (!onAlternate && params != "0") problems.push_back("colour outside the alternate screen");
    } else if (mode == "?1049h") {
      ++enters;
      onAlternate = true;
      // Entering starts from undrawn cells, so the renderer must paint the screen again and cannot
      // rely on what an earlier visit left.
      cells.fill(ShownCell{});
    } else if (mode == "?1049l") {
      ++leaves;
      onAlternate = false;
    } else if (mode == "?25l" || mode == "?25h") {
      cursorVisible = final == 'h';
    } else if (mode == "?7l" || mode == "?7h") {
      autowrap = final == 'h';
    } else {
      problems.push_back("unexpected sequence " + params + final);
    }
  }
};

class TerminalTest : public testing::Test {
 protected:
  explicit TerminalTest(bool colour = true)
      : console(std::make_unique<TerminalRenderer>(ConsoleOutput::ToString(out), colour)) {}

  // Hands what the renderer sent since the last call to the model.
  void Pump() {
    // Clearing afterwards keeps bytes from being replayed, which would count glyphs twice. A test
    // that looks into out itself has to do so before this call.
    terminal.Feed(out);
    out.clear();
  }

  // The model terminal shows the console's cells and cursor.
  void ExpectTerminalShowsConsole(bool colour = true) {
    Pump();
    ASSERT_TRUE(terminal.onAlternate);
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int c = 1; c <= kScreenColumns; ++c) {
        const Cell cell = console.CellAt(c, r);
        const ShownCell& shown = terminal.At(c, r);
        ASSERT_EQ(shown.glyph, Cp437Glyph(cell.character)) << "at " << c << "," << r;
        if (colour) {
          // Blanks are compared too, so a space must carry the right foreground as well as the
          // right background.
          ASSERT_EQ(shown.sgr, SgrColours(cell.attribute)) << "at " << c << "," << r;
        }
      }
    }
    EXPECT_EQ(terminal.column, console.Cursor().column);
    EXPECT_EQ(terminal.row, console.Cursor().row);
    EXPECT_TRUE(terminal.cursorVisible);
    EXPECT_EQ(terminal.problems, std::vector<std::string>{});
  }

  // Declared before console so that it is destroyed after it: the console's destructor can still
  // send bytes that end up in this string.
  std::string out;
  Console console;
  ModelTerminal terminal;
};

// The results screen's kind of drawing, then a seeded random mix of every
// operation; after each step the terminal must show the console exactly.
TEST_F(TerminalTest, TerminalShowsTheConsoleAfterEveryChange) {
  console.SaveMode();
  console.SetColorMode80x25();
  console.TextBackground(1);
  console.ClrScr();
  console.TextColor(12);
  console.GotoXY(33, 2);
  console.Write("Bramblefish v1.0");
  console.TextColor(14);
  console.GotoXY(5, 10);
  console.Write("\xC9" + std::string(69, '\xCD') + "\xBB");
  ExpectTerminalShowsConsole();

  const std::uint32_t seed = test::TestSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int step = 0; step < 400; ++step) {
    switch (pick(0, 9)) {
      case 0: console.TextColor(pick(0, 15)); break;
      case 1: console.TextBackground(pick(0, 15)); break;
      case 2: console.GotoXY(pick(1, 80), pick(1, 25)); break;
      case 3: {
        const int left = pick(1, 80), top = pick(1, 25);
        // The right and bottom edges are picked from left and top upwards, so the window is always
        // valid and may be a single cell. The cursor moves above pick from the full screen and may
        // fall outside the window, where the console ignores them.
        console.Window(left, top, pick(left, 80), pick(top, 25));
        break;
      }
      case 4: console.ScrollWindowUp(); break;
      case 5:
        // A clear comes about once in 60 steps, so the screen has time to fill up.
        if (pick(0, 5) == 0) console.ClrScr();
        break;
      case 6: console.WriteLine(std::string(static_cast<std::size_t>(pick(0, 10)), 'L')); break;
      default: {
        std::string bytes(static_cast<std::size_t>(pick(1, 90)), '\0');
        for (char& b : bytes) b = static_cast<char>(pick(0, 255));
        console.Write(bytes);
      }
    }
    ExpectTerminalShowsConsole();
    // An ASSERT in the helper returns from the helper alone; without this check the loop would go
    // on after a mismatch.
    if (HasFatalFailure()) return;
  }
  console.RestoreMode();
  Pump();
  EXPECT_EQ(terminal.enters, 1);
  EXPECT_EQ(terminal.leaves, 1);
}

TEST_F(TerminalTest, OnlyChangedCellsAreRedrawnAndTheCursorIsPlaced) {
  console.SetColorMode80x25();
  console.Write("RowOne1");
  Pump();
  EXPECT_EQ(terminal.glyphsDrawn, 80 * 25 + 7);  // the whole screen on entry, then the text

  console.GotoXY(10, 5);
  EXPECT_EQ(out, "\x1b[5;10H");  // a cursor move draws no cell
  Pump();
  console.Write("X");
  Pump();
  EXPECT_EQ(terminal.glyphsDrawn, 80 * 25 + 8);
  EXPECT_EQ(terminal.At(10, 5).glyph, U'X');
  EXPECT_EQ(terminal.column, 11);

  console.GotoXY(10, 5);
  console.Write("X");  // the same cell again: only the cursor moves
  Pump();
  EXPECT_EQ(terminal.glyphsDrawn, 80 * 25 + 8);

  console.GotoXY(1, 1);
  Pump();
  console.ScrollWindowUp();  // every row with text changes
  Pump();
  // The scroll blanks the 7 letters of row 1, draws the X in row 4 and blanks its old cell in row
  // 5: 9 glyphs. Blanks that stay blank are not sent.
  EXPECT_EQ(terminal.glyphsDrawn, 80 * 25 + 8 + 7 + 1 + 1);
  EXPECT_EQ(terminal.At(10, 4).glyph, U'X');
  EXPECT_EQ(terminal.At(1, 1).glyph, U' ');
}

// The high four bits are the background, the low four the foreground. The PC counts blue as 1 and
// red as 4, ANSI the other way round, so those two bits swap: in 0x1C, foreground 12 is bright
// red, 91, and background 1 is blue, 44. Bright backgrounds start at 100.
TEST(TerminalColoursTest, PcColoursMapToAnsiColours) {
  struct Case {
    std::uint8_t attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "37;40"}, {0x0F, "97;40"}, {0x1C, "91;44"}, {0x1E, "93;44"},  {0x1F, "97;44"},
      {0x17, "37;44"}, {0x08, "90;40"}, {0x70, "30;47"}, {0x80, "30;100"}, {0xF0, "30;107"},
      {0x21, "34;42"}, {0x36, "33;46"}, {0x43, "36;41"}, {0x52, "32;45"},  {0x65, "35;43"},
      {0x19, "94;44"}, {0x2A, "92;42"}, {0x3B, "96;46"}, {0x4C, "91;41"},  {0x5D, "95;45"},
  };
  for (const Case& c : cases) EXPECT_EQ(SgrColours(c.attribute), c.sgr) << "attribute " << int{c.attribute};
}

TEST_F(TerminalTest, CellsAreDrawnInTheirColours) {
  console.SetColorMode80x25();
  console.TextBackground(1);
  console.TextColor(14);
  console.Write("A");
  console.TextColor(15);
  console.Write("B");
  // Looked up before ExpectTerminalShowsConsole, which empties out.
  EXPECT_NE(out.find("\x1b[93;44mA"), std::string::npos);
  EXPECT_NE(out.find("\x1b[97;44mB"), std::string::npos);
  ExpectTerminalShowsConsole();
}

class NoColourTerminalTest : public TerminalTest {
 protected:
  NoColourTerminalTest() : TerminalTest(false) {}
};

TEST_F(NoColourTerminalTest, NoColourSendsNoColours) {
  console.SetColorMode80x25();
  console.TextBackground(1);
  console.TextColor(14);
  console.Write("plain");
  console.ScrollWindowUp();
  ExpectTerminalShowsConsole(false);
  for (const std::string& sequence : terminal.sequences)
    if (sequence.back() == 'm') {
      // A plain reset is allowed, as it selects no colour.
      EXPECT_EQ(sequence, "0m");
    }
  console.Finish();
  Pump();
  EXPECT_EQ(terminal.leaves, 1);
}

// Caller names carrying ESC, BEL, BS, CR, LF and every other byte are shown
// as glyphs; the terminal gets no control byte from them.
TEST_F(TerminalTest, DataBytesNeverReachTheTerminalRaw) {
  console.SetColorMode80x25();
  console.Write("Evil\x1b[2J\x1b]0;title\x07\x08\r\nName");
  std::string every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  // 256 bytes from row 5 fill three rows and 16 columns of row 8, so nothing scrolls and the first
  // line stays in row 1 for the checks below.
  console.GotoXY(1, 5);
  console.Write(every);
  ExpectTerminalShowsConsole();
  EXPECT_EQ(terminal.At(5, 1).glyph, U'\u2190');
  EXPECT_EQ(terminal.At(6, 1).glyph, U'[');
  for (const std::string& sequence : terminal.sequences)
    EXPECT_TRUE(sequence.back() == 'H' || sequence.back() == 'm' || sequence.front() == '?') << sequence;

  console.RestoreMode();
  console.WriteLine("after \x1b[31m restore");
  console.Finish();
  Pump();
  EXPECT_EQ(terminal.mainScreen, "after \u2190[31m restore\n");
  EXPECT_EQ(terminal.problems, std::vector<std::string>{});
}

// Every way out leaves the alternate screen exactly once and leaves the
// terminal as it was: colours reset, line wrap on, cursor shown.
TEST(TerminalEndTest, EveryWayOutRestoresTheTerminalOnce) {
  struct Case {
    const char* name;
    std::function<void(Console&)> run;
    int enters;
  };
  const Case cases[] = {
      {"restore mode, then finish",
       [](Console& c) {
         c.SetColorMode80x25();
         c.RestoreMode();
         c.Finish();
       },
       1},
      {"finish in the 80x25 mode",
       [](Console& c) {
         c.SetColorMode80x25();
         c.Finish();
       },
       1},
      {"destructor only", [](Console& c) { c.SetColorMode80x25(); }, 1},
      {"restore mode twice",
       [](Console& c) {
         c.SetColorMode80x25();
         c.RestoreMode();
         c.RestoreMode();
       },
       1},
      {"mode set twice",
       [](Console& c) {
         c.SetColorMode80x25();
         c.SetColorMode80x25();
         c.Finish();
         c.Finish();
       },
       1},
      {"fatal screen after restore",
       [](Console& c) {
         c.SaveMode();
         c.SetColorMode80x25();
         c.RestoreMode();
         c.WriteLine("Ctrl-Break hit.");
       },
       1},
      {"entered twice",
       [](Console& c) {
         c.SetColorMode80x25();
         c.RestoreMode();
         c.SetColorMode80x25();
       },
       2},
      {"never entered", [](Console& c) { c.WriteLine("Hi there!"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    {
      // The inner scope ends the console before out is read, so what its destructor sends is
      // included; the destructor-only case and the second entry of the entered-twice case depend
      // on it.
      Console console(std::make_unique<TerminalRenderer>(ConsoleOutput::ToString(out), true));
      c.run(console);
    }
    ModelTerminal terminal;
    terminal.Feed(out);
    EXPECT_EQ(terminal.enters, c.enters);
    EXPECT_EQ(terminal.leaves, c.enters);
    EXPECT_FALSE(terminal.onAlternate);
    EXPECT_TRUE(terminal.cursorVisible);
    EXPECT_TRUE(terminal.autowrap);
    EXPECT_EQ(terminal.sgr, "0");
    EXPECT_EQ(terminal.problems, std::vector<std::string>{});
  }
}

TEST_F(TerminalTest, TheTerminalsOwnModeGetsPlainLines) {
  console.WriteLine("before the screen");
  console.SaveMode();
  console.SetColorMode80x25();
  console.Write("results");
  console.RestoreMode();  // the operator saw the results live: not repeated
  console.WriteLine("Hi there!");
  console.WriteLine();
  console.WriteLine("Thanks.");
  Pump();
  // Lines written after RestoreMode are held back until Finish; at this point just the line from
  // before the screen has reached the main screen.
  EXPECT_EQ(terminal.mainScreen, "before the screen\n");
  console.Finish();
  Pump();
  EXPECT_EQ(terminal.mainScreen, "before the screen\nHi there!\n\nThanks.\n");
  EXPECT_EQ(terminal.problems, std::vector<std::string>{});
}

// A run that ends without leaving the 80x25 mode (an abnormal end) leaves
// its last screen on the terminal, as the PC screen would keep it.
TEST_F(TerminalTest, AbnormalEndLeavesTheLastScreenVisible) {
  console.SetColorMode80x25();
  console.GotoXY(1, 24);
  // Moves from row 24 to row 25 without scrolling. The 24 blank rows above the message therefore
  // become the 24 line feeds expected below.
  console.WriteLine();
  console.Write("EMSHeap: error 3");
  console.Finish();
  Pump();
  EXPECT_EQ(terminal.leaves, 1);
  EXPECT_EQ(terminal.mainScreen, std::string(24, '\n') + "EMSHeap: error 3\n");
}

TEST(TerminalChoiceTest, DrawnLiveOnlyOnATerminalThatNamesItself) {
  struct Case {
    bool isTerminal;
    std::optional<std::string> term;
    bool live;
  };
  const Case cases[] = {
      {true, "xterm-256color", true}, {true, "linux", true},   {true, "dumb", false},        {true, "", false},
      {true, std::nullopt, false},    {false, "xterm", false}, {false, std::nullopt, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DrawsLive(c.isTerminal, c.term, std::nullopt), c.live)
        << c.isTerminal << " " << c.term.value_or("(unset)");
  // A terminal smaller than the screen gets the transcript; one that does
  // not tell its size is drawn on.
  struct Sized {
    TerminalSize size;
    bool live;
  };
  // Either dimension being one short is enough to refuse live drawing: 79 columns or 24 rows.
  for (const Sized& c : {Sized{{80, 25}, true}, Sized{{132, 50}, true}, Sized{{79, 25}, false}, Sized{{80, 24}, false},
                         Sized{{0, 0}, true}})
    EXPECT_EQ(DrawsLive(true, "xterm", c.size), c.live) << c.size.columns << "x" << c.size.rows;
}

}  // namespace
}  // namespace bf::platform
