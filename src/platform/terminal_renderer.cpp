#include "platform/terminal_renderer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/environment.h"

namespace bf::platform {
namespace {

constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h\x1b[?7l\x1b[0m";
constexpr std::string_view kLeaveAlternateScreen = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey)
// to ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int AnsiForeground(int pcColour) { return (pcColour & 8 ? 90 : 30) + kAnsiColour[pcColour & 7]; }
int AnsiBackground(int pcColour) { return (pcColour & 8 ? 100 : 40) + kAnsiColour[pcColour & 7]; }

void AppendCursorTo(std::string& out, int column, int row) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

}  // namespace

std::string SgrColours(std::uint8_t attribute) {
  return std::to_string(AnsiForeground(attribute & 0x0F)) + ';' + std::to_string(AnsiBackground(attribute >> 4));
}

TerminalRenderer::TerminalRenderer(ConsoleOutput output, bool colour)
    : output_(output), colour_(colour), lines_(output) {}

void TerminalRenderer::Losing(const Console& console, ScreenArea area, ScreenLoss loss) {
  // The alternate screen was watched live; the terminal's own mode is not.
  if (!finished_ && !onAlternateScreen_) lines_.Losing(console, area, loss);
}

void TerminalRenderer::Update(const Console& console) {
  if (finished_) return;
  const bool wanted = console.Mode() == TextMode::kColor80x25;
  if (wanted && !onAlternateScreen_) EnterAlternateScreen();
  if (!wanted && onAlternateScreen_) LeaveAlternateScreen();
  if (onAlternateScreen_) Draw(console);
}

void TerminalRenderer::AccountLine(const Console& console, std::string_view line) {
  if (finished_) return;
  if (onAlternateScreen_) account_.emplace_back(line);
  else lines_.AccountLine(console, line);
}

void TerminalRenderer::Finish(const Console& console) {
  if (finished_) return;
  finished_ = true;
  if (!onAlternateScreen_) {
    lines_.Finish(console);
    return;
  }
  // An end without leaving the 80x25 mode (an abnormal one): the last screen
  // stays visible as lines, as the PC screen would keep it.
  account_.clear();
  LeaveAlternateScreen();
  output_.Write(console.ScreenText());
}

void TerminalRenderer::EnterAlternateScreen() {
  output_.Write(kEnterAlternateScreen);
  onAlternateScreen_ = true;
  shownValid_ = false;
  shownAttribute_.reset();
  shownCursor_.reset();
}

void TerminalRenderer::LeaveAlternateScreen() {
  std::string out(kLeaveAlternateScreen);
  for (const std::string& line : account_) out += Cp437ToUtf8(line) + '\n';
  account_.clear();
  output_.Write(out);
  onAlternateScreen_ = false;
}

// Redraws the cells that differ from what the terminal shows, in runs (one
// cursor move per run), then places the cursor. The cursor is hidden while
// cells are drawn.
void TerminalRenderer::Draw(const Console& console) {
  std::string out;
  int nextColumn = 0;  // where the terminal's cursor stands after the last glyph
  int nextRow = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell cell = console.CellAt(column, row);
      Cell& shown = shown_[static_cast<std::size_t>(row - 1) * kScreenColumns + static_cast<std::size_t>(column - 1)];
      if (shownValid_ && shown == cell) continue;
      if (out.empty()) out += kHideCursor;
      if (column != nextColumn || row != nextRow) AppendCursorTo(out, column, row);
      if (colour_ && shownAttribute_ != cell.attribute) {
        out += "\x1b[" + SgrColours(cell.attribute) + 'm';
        shownAttribute_ = cell.attribute;
      }
      AppendCp437Glyph(out, cell.character);
      shown = cell;
      nextColumn = column + 1;
      nextRow = row;
    }
  }
  shownValid_ = true;
  const CursorState cursor = console.Cursor();
  const bool cellsDrawn = !out.empty();
  if (cellsDrawn || shownCursor_ != cursor) {
    AppendCursorTo(out, cursor.column, cursor.row);
    shownCursor_ = cursor;
  }
  if (cellsDrawn) out += kShowCursor;
  output_.Write(out);
}

bool DrawsLive(bool outputIsTerminal, const std::optional<std::string>& term, std::optional<TerminalSize> size) {
  if (!outputIsTerminal || !term || term->empty() || *term == "dumb") return false;
  return !size || size->columns == 0 || size->rows == 0 ||
         (size->columns >= kScreenColumns && size->rows >= kScreenRows);
}

namespace {

std::optional<TerminalSize> SizeOf(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return std::nullopt;
  return TerminalSize{size.ws_col, size.ws_row};
}

}  // namespace

std::unique_ptr<ConsoleRenderer> MakeStandardOutputRenderer(Environment& environment) {
  const ConsoleOutput output = ConsoleOutput::ToFd(STDOUT_FILENO);
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  if (!DrawsLive(terminal, environment.Get("TERM"), terminal ? SizeOf(STDOUT_FILENO) : std::nullopt))
    return std::make_unique<TranscriptRenderer>(output);
  const std::optional<std::string> noColour = environment.Get("NO_COLOR");
  return std::make_unique<TerminalRenderer>(output, !noColour || noColour->empty());
}

}  // namespace bf::platform
