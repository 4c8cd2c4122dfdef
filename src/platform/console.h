// The PC text console the program draws on: a virtual 80x25 colour screen of
// cells, with the services of the Pascal run time's console unit (text
// modes, colours, an output window, teletype output, cursor placement and
// query, the key test).
//
// The screen always lives in memory, so tests read it cell by cell; a
// renderer, when there is one, shows it (terminal_renderer.h on a terminal,
// transcript_renderer.h for cron and pipes).
//
// Coordinates are 1-based, column first. Window() takes full-screen
// coordinates; GotoXY, WhereX and WhereY are relative to the window, as in
// the run time. Attributes are background * 16 + foreground, colours
// numbered as on the PC (0 black, 1 blue, ... 7 light grey, ... 12 light red,
// 14 yellow, 15 white); all sixteen are allowed as backgrounds (no blink).
//
// Teletype output:
// - Every byte written is a glyph (cp437.h), 00h-1Fh and 7Fh included: text
//   from callers and host records never moves the cursor or reaches the
//   terminal raw. Line ends come only from WriteLine.
// - A byte is put at the cursor in the current attribute and the cursor
//   moves one column right. At the window's right edge the cursor stays on
//   the last column with a wrap pending: the wrap to column 1 of the next
//   line (and the scroll, below the window's bottom) happens when the next
//   byte is written. So a row written exactly to the window's last column
//   neither wraps nor scrolls by itself, and WhereX/WhereY still name that
//   row and its last column. GotoXY, Window, ClrScr, the mode changes and a
//   line end drop a pending wrap; a line end after a full row therefore
//   moves down one line, not two.
// - A line end (WriteLine) is CR LF: column 1 of the next line, and at the
//   window's bottom the window scrolls up one line.
// - A scroll moves the window's rows up one line and fills the new bottom
//   line with blanks in the current attribute; the rest of the screen stays.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/key_source.h"

namespace bf::platform {

class Environment;

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr std::uint8_t kNormalAttribute = 0x07;  // light grey on black

struct Cell {
  std::uint8_t character = ' ';  // CP437
  std::uint8_t attribute = kNormalAttribute;
  bool operator==(const Cell&) const = default;
};

// A rectangle of the screen in full-screen coordinates, edges included.
struct ScreenArea {
  int left = 1;
  int top = 1;
  int right = kScreenColumns;
  int bottom = kScreenRows;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
  bool operator==(const ScreenArea&) const = default;
};

inline constexpr ScreenArea kFullScreen{};

// kHost: the mode the terminal was in at start (its own screen, plain
// lines); kColor80x25: the 80x25 colour text mode of the results screen.
enum class TextMode : std::uint8_t { kHost, kColor80x25 };

// Where the cursor is, in full-screen coordinates, and whether a wrap is
// pending. Taken by Cursor() and put back by RestoreCursor().
struct CursorState {
  int column = 1;
  int row = 1;
  bool wrapPending = false;
  bool operator==(const CursorState&) const = default;
};

// How cells are about to leave the screen.
enum class ScreenLoss : std::uint8_t {
  kScrolledOut,  // the area's single row scrolls out of its window
  kCleared,      // the area is blanked (ClrScr, a mode change)
};

// Where a renderer's bytes go: a string (tests) or a file descriptor.
// Writes to a descriptor that fail (a closed pipe) are dropped: there is
// nowhere left to show them.
class ConsoleOutput {
 public:
  static ConsoleOutput ToString(std::string& text) { return ConsoleOutput(&text, -1); }
  static ConsoleOutput ToFd(int fd) { return ConsoleOutput(nullptr, fd); }
  static ConsoleOutput ToStandardError() { return ToFd(2); }
  void Write(std::string_view bytes) const;

 private:
  ConsoleOutput(std::string* text, int fd) : text_(text), fd_(fd) {}
  std::string* text_;
  int fd_;
};

class Console;

// Shows the virtual screen somewhere. The console calls it after each
// change and before cells are lost; it reads the console, never changes it.
class ConsoleRenderer {
 public:
  virtual ~ConsoleRenderer() = default;
  // The cells of `area` are about to be scrolled away or blanked; the
  // console still shows them.
  virtual void Losing(const Console& console, ScreenArea area, ScreenLoss loss) = 0;
  // Cells, cursor or text mode may have changed.
  virtual void Update(const Console& console) = 0;
  // A line of the run's account (CP437 bytes, no line end): see
  // Console::Account.
  virtual void AccountLine(const Console& console, std::string_view line) = 0;
  // The run ends: leave the output as the operator should find it. Called
  // once; nothing is shown after it.
  virtual void Finish(const Console& console) = 0;
};

class Console {
 public:
  // Without a renderer the screen lives in memory only; without a key
  // source no key is ever waiting.
  explicit Console(std::unique_ptr<ConsoleRenderer> renderer = nullptr, std::unique_ptr<KeySource> keys = nullptr);
  ~Console();  // Finish()
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The console of a run: the terminal renderer when standard output is a
  // terminal (and TERM names one), the transcript otherwise (see
  // terminal_renderer.h); keys from standard input.
  static std::unique_ptr<Console> ForStandardStreams(Environment& environment);

  // --- Text modes ---------------------------------------------------------
  // Remembers the mode in force now as the one RestoreMode goes back to, and
  // returns it. Before any SaveMode the saved mode is kHost.
  TextMode SaveMode();
  // Enters the 80x25 colour mode: full-screen window, attribute 07h, screen
  // cleared, cursor at 1,1.
  void SetColorMode80x25();
  // Back to the saved mode, which clears the screen the same way.
  void RestoreMode();
  TextMode Mode() const { return mode_; }

  // --- Colours ------------------------------------------------------------
  void TextColor(int colour);       // foreground := colour & 0Fh
  void TextBackground(int colour);  // background := colour & 0Fh
  std::uint8_t TextAttr() const { return attribute_; }

  // --- Window and cursor --------------------------------------------------
  // Restricts output to the given full-screen rectangle and puts the cursor
  // at its top left. Ignored unless 1 <= x1 <= x2 <= 80 and 1 <= y1 <= y2 <= 25.
  void Window(int x1, int y1, int x2, int y2);
  ScreenArea CurrentWindow() const { return window_; }
  // Places the cursor at window column x, row y; ignored outside the window.
  void GotoXY(int x, int y);
  int WhereX() const { return cursor_.column - window_.left + 1; }
  int WhereY() const { return cursor_.row - window_.top + 1; }
  // The cursor, to be put back after writing elsewhere:
  //   const CursorState kept = console.Cursor(); ...; console.RestoreCursor(kept);
  CursorState Cursor() const { return cursor_; }
  // Ignored when the position lies outside the current window.
  void RestoreCursor(const CursorState& cursor);

  // --- Output -------------------------------------------------------------
  // Teletype output of CP437 bytes at the cursor (see above).
  void Write(std::string_view text);
  // Write(text), then a line end. While the 80x25 mode is on, the text is
  // a line of the run's account too (the operator lines, written at the
  // cursor; the results screen's own texts are placed by cursor position),
  // without its leading and trailing blanks; a blank one is no line.
  void WriteLine(std::string_view text = {});
  // Blanks the window in the current attribute; the cursor goes to 1,1.
  void ClrScr();
  // Scrolls the window up one line; the new bottom line is blank in the
  // current attribute. The cursor stays.
  void ScrollWindowUp();

  // --- The run's account --------------------------------------------------
  // A line of the account of the run (CP437 bytes): what a person reading
  // afterwards should learn, in order (a conference scanned, a result row,
  // a summary). It is not drawn on the screen: the transcript writes it
  // where it happens, the terminal prints the lines after the run.
  void Account(std::string_view line);

  // --- Keyboard -----------------------------------------------------------
  // True when a key is waiting; the key is not consumed.
  bool KeyPressed();
  // True when no key can ever come (the input is at its end); false
  // without a key source.
  bool InputEnded();

  // --- End of the run -----------------------------------------------------
  // Hands the screen back: the renderer finishes (the terminal is restored,
  // the transcript written out) and the terminal's input mode is put back.
  // Every exit path of the program calls it (the destructor does too); only
  // the first call does anything. The screen can still be inspected after.
  void Finish();

  // --- Inspection ---------------------------------------------------------
  // The cell at a full-screen position; a blank 07h cell off the screen.
  Cell CellAt(int column, int row) const;
  // The 80 CP437 bytes of a screen row; empty for a row off the screen.
  std::string RowBytes(int row) const;
  // The glyphs of columns first..last of a row in UTF-8, trailing blanks
  // dropped.
  std::string RowText(int row, int first = 1, int last = kScreenColumns) const;
  // The text of an area: each row's RowText within the area and a "\n",
  // empty rows at the end of the area dropped ("" for a blank area).
  std::string ScreenText(ScreenArea area = kFullScreen) const;

 private:
  Cell& At(int column, int row) { return cells_[Index(column, row)]; }
  static std::size_t Index(int column, int row) {
    return static_cast<std::size_t>(row - 1) * kScreenColumns + static_cast<std::size_t>(column - 1);
  }
  void PutText(std::string_view text);
  void PutGlyph(std::uint8_t byte);
  void LineEnd();
  void ScrollUp();
  void Fill(ScreenArea area);
  void ResetScreen(TextMode mode);
  void AboutToLose(ScreenArea area, ScreenLoss loss);
  void Changed();

  std::array<Cell, kScreenColumns * kScreenRows> cells_{};
  std::uint8_t attribute_ = kNormalAttribute;
  ScreenArea window_{};
  CursorState cursor_{};
  TextMode mode_ = TextMode::kHost;
  TextMode savedMode_ = TextMode::kHost;
  std::unique_ptr<ConsoleRenderer> renderer_;
  std::unique_ptr<KeySource> keys_;
  bool finished_ = false;
};

}  // namespace bf::platform
