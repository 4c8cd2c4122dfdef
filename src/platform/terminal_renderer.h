// The console on a terminal someone watches.
//
// The 80x25 colour mode is the terminal's alternate screen: entering it
// switches to the alternate screen (line wrap off, so a narrow terminal
// clips instead of scrolling); each cell is drawn at its place as the UTF-8
// form of its CP437 glyph, coloured with SGR codes (PC colours mapped to the
// sixteen ANSI colours, the bright ones as 90-97 and 100-107), and after each
// change only the cells that changed are redrawn and the cursor is placed
// where the console's cursor is. NO_COLOR turns the colours off.
//
// Only the renderer's own control sequences reach the terminal: the bytes
// of the screen are always glyphs (cp437.h).
//
// Leaving the 80x25 mode (RestoreMode) leaves the alternate screen: SGR
// reset, line wrap and cursor shown again, back to the terminal's own
// screen. That happens exactly once per entry, whichever way the run ends:
// RestoreMode, or Finish, which every exit path of the program calls (the
// normal end, the end after a termination signal, the fatal-error end).
// Signal handlers only raise the break flag; nothing here installs any.
//
// The lines of the run's account (Console::Account: the result rows, the
// operator lines, the summary) are kept while the alternate screen shows,
// and printed as plain lines on the terminal's own screen right after
// leaving it, so the run's results stay visible after the terminal is
// restored (the run's end, the fatal report's restore). A run that ends
// while the 80x25 mode is still on (an abnormal end) leaves its last screen
// as lines instead, as a PC screen would keep it.
//
// In the terminal's own mode nothing is drawn live: output is written as
// plain lines by the transcript rule (transcript_renderer.h), so the help
// screen and the fatal report stay on the terminal after the run.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/transcript_renderer.h"

namespace bf::platform {

class Environment;

class TerminalRenderer final : public ConsoleRenderer {
 public:
  TerminalRenderer(ConsoleOutput output, bool colour);
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  void Losing(const Console& console, ScreenArea area, ScreenLoss loss) override;
  void Update(const Console& console) override;
  void AccountLine(const Console& console, std::string_view line) override;
  void Finish(const Console& console) override;

 private:
  void EnterAlternateScreen();
  void LeaveAlternateScreen();
  void Draw(const Console& console);

  ConsoleOutput output_;
  bool colour_;
  TranscriptRenderer lines_;          // the terminal's own mode
  std::vector<std::string> account_;  // kept while the alternate screen shows
  bool onAlternateScreen_ = false;
  bool finished_ = false;
  // What the alternate screen shows now; invalid right after entering it.
  std::array<Cell, kScreenColumns * kScreenRows> shown_{};
  bool shownValid_ = false;
  std::optional<std::uint8_t> shownAttribute_;  // the terminal's SGR colours
  std::optional<CursorState> shownCursor_;
};

// The SGR parameters of a PC attribute, as "fg;bg" (for example 07h gives
// "37;40", 1Eh "93;44").
std::string SgrColours(std::uint8_t attribute);

// A terminal's size in columns and rows.
struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// True when output is drawn live: the output is a terminal, TERM names one
// (set, not empty, not "dumb"), and the terminal holds the 80x25 screen (a
// size it does not tell counts as large enough).
bool DrawsLive(bool outputIsTerminal, const std::optional<std::string>& term, std::optional<TerminalSize> size);

// The renderer for standard output: TerminalRenderer when DrawsLive (with
// colours unless NO_COLOR is set and not empty), TranscriptRenderer
// otherwise.
std::unique_ptr<ConsoleRenderer> MakeStandardOutputRenderer(Environment& environment);

}  // namespace bf::platform
