/*
 * Keeps a text screen in memory and tells an optional renderer about it. Text goes byte by byte
 * into cells at the cursor, with line ends and scrolling confined to the current window. Cells
 * about to be scrolled away or blanked are announced through AboutToLose() while still intact, and
 * Changed() follows once the operation is complete. Both stop reaching the renderer after
 * Finish(), though the cells can still be changed and read.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

#include "platform/cp437.h"
#include "platform/key_source.h"
#include "platform/terminal_renderer.h"

namespace bf::platform {

void ConsoleOutput::Write(std::string_view bytes) const {
  if (text_ != nullptr) {
    text_->append(bytes);
    return;
  }
  // A descriptor may take only part of the bytes, so the loop goes on with the rest. An
  // interrupted call is retried; any other failure, or a write of nothing, drops what remains.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

Console::Console(std::unique_ptr<ConsoleRenderer> renderer, std::unique_ptr<KeySource> keys)
    : renderer_(std::move(renderer)), keys_(std::move(keys)) {}

Console::~Console() { Finish(); }

std::unique_ptr<Console> Console::ForStandardStreams(Environment& environment) {
  return std::make_unique<Console>(MakeStandardOutputRenderer(environment),
                                   std::make_unique<FdKeySource>(STDIN_FILENO));
}

// --- Text modes -------------------------------------------------------------

TextMode Console::SaveMode() {
  savedMode_ = mode_;
  return savedMode_;
}

void Console::SetColorMode80x25() { ResetScreen(TextMode::kColor80x25); }

void Console::RestoreMode() { ResetScreen(savedMode_); }

// A mode change as the run time makes it: full-screen window, normal
// attribute, cleared screen, cursor home.
void Console::ResetScreen(TextMode mode) {
  // The renderer must be told first, while mode, window and cells are still the old ones. The
  // attribute is then set before Fill(), which blanks with whatever attribute is current.
  AboutToLose(kFullScreen, ScreenLoss::kCleared);
  mode_ = mode;
  window_ = kFullScreen;
  attribute_ = kNormalAttribute;
  Fill(window_);
  cursor_ = CursorState{};
  Changed();
}

// --- Colours ----------------------------------------------------------------

void Console::TextColor(int colour) { attribute_ = static_cast<std::uint8_t>((attribute_ & 0xF0) | (colour & 0x0F)); }

void Console::TextBackground(int colour) {
  // The background is the high four bits: attribute 07h with colour 1 becomes 17h.
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x0F) | ((colour & 0x0F) << 4));
}

// --- Window and cursor ------------------------------------------------------

void Console::Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || x1 > x2 || x2 > kScreenColumns || y1 < 1 || y1 > y2 || y2 > kScreenRows) return;
  window_ = ScreenArea{x1, y1, x2, y2};
  cursor_ = CursorState{x1, y1, false};
  Changed();
}

void Console::GotoXY(int x, int y) {
  if (x < 1 || x > window_.Width() || y < 1 || y > window_.Height()) return;
  cursor_ = CursorState{window_.left + x - 1, window_.top + y - 1, false};
  Changed();
}

void Console::RestoreCursor(const CursorState& cursor) {
  if (cursor.column < window_.left || cursor.column > window_.right || cursor.row < window_.top ||
      cursor.row > window_.bottom)
    return;
  // The whole state is copied, so a pending wrap comes back too, unlike with GotoXY(), which drops
  // it.
  cursor_ = cursor;
  Changed();
}

// --- Output -----------------------------------------------------------------

void Console::Write(std::string_view text) {
  // The renderer is updated once for the whole text. A row that this call both fills and scrolls
  // out therefore reaches it only through Losing().
  PutText(text);
  Changed();
}

void Console::WriteLine(std::string_view text) {
  PutText(text);
  LineEnd();
  Changed();
  if (mode_ == TextMode::kColor80x25) {
    const std::size_t first = text.find_first_not_of(' ');
    // Both positions are inclusive, hence the + 1: for two blanks, "ab" and one blank, first is 2,
    // the last non-blank is 3, and 2 bytes are passed on.
    if (first != std::string_view::npos) Account(text.substr(first, text.find_last_not_of(' ') - first + 1));
  }
}

void Console::Account(std::string_view line) {
  if (renderer_ && !finished_) renderer_->AccountLine(*this, line);
}

void Console::ClrScr() {
  AboutToLose(window_, ScreenLoss::kCleared);
  Fill(window_);
  cursor_ = CursorState{window_.left, window_.top, false};
  Changed();
}

void Console::ScrollWindowUp() {
  ScrollUp();
  Changed();
}

void Console::PutText(std::string_view text) {
  for (const char c : text) PutGlyph(static_cast<std::uint8_t>(c));
}

// The byte goes where the cursor is; a wrap left pending by the last column
// is taken first.
void Console::PutGlyph(std::uint8_t byte) {
  // In a window of columns 1..80, byte 80 lands in column 80 and only sets the flag; byte 81 takes
  // the line end here and lands in column 1.
  if (cursor_.wrapPending) LineEnd();
  At(cursor_.column, cursor_.row) = Cell{byte, attribute_};
  if (cursor_.column < window_.right) ++cursor_.column;
  else cursor_.wrapPending = true;
}

// CR LF: column 1 of the next line, scrolling at the window's bottom.
void Console::LineEnd() {
  cursor_.column = window_.left;
  cursor_.wrapPending = false;
  if (cursor_.row < window_.bottom) ++cursor_.row;
  else ScrollUp();
}

void Console::ScrollUp() {
  AboutToLose(ScreenArea{window_.left, window_.top, window_.right, window_.top}, ScreenLoss::kScrolledOut);
  // Rows are copied from the top down, so each source row is read before it is overwritten. In a
  // window one row high nothing is copied and only the fill below acts.
  for (int row = window_.top; row < window_.bottom; ++row)
    for (int column = window_.left; column <= window_.right; ++column) At(column, row) = At(column, row + 1);
  Fill(ScreenArea{window_.left, window_.bottom, window_.right, window_.bottom});
}

void Console::Fill(ScreenArea area) {
  for (int row = area.top; row <= area.bottom; ++row)
    for (int column = area.left; column <= area.right; ++column) At(column, row) = Cell{' ', attribute_};
}

void Console::AboutToLose(ScreenArea area, ScreenLoss loss) {
  if (renderer_ && !finished_) renderer_->Losing(*this, area, loss);
}

void Console::Changed() {
  if (renderer_ && !finished_) renderer_->Update(*this);
}

// --- Keyboard and the end of the run -----------------------------------------

bool Console::KeyPressed() { return keys_ && keys_->KeyWaiting(); }

bool Console::InputEnded() { return keys_ && keys_->InputEnded(); }

void Console::Finish() {
  if (finished_) return;
  // Set before the renderer is called, so a repeated call returns at once, including the one from
  // the destructor. The renderer finishes before the key source is released; without that source,
  // KeyPressed() and InputEnded() both answer false.
  finished_ = true;
  if (renderer_) renderer_->Finish(*this);
  keys_.reset();  // puts the terminal's input mode back
}

// --- Inspection -------------------------------------------------------------

Cell Console::CellAt(int column, int row) const {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return Cell{};
  return cells_[Index(column, row)];
}

std::string Console::RowBytes(int row) const {
  std::string bytes;
  if (row < 1 || row > kScreenRows) return bytes;
  for (int column = 1; column <= kScreenColumns; ++column)
    bytes.push_back(static_cast<char>(cells_[Index(column, row)].character));
  return bytes;
}

std::string Console::RowText(int row, int first, int last) const {
  std::string text;
  if (row < 1 || row > kScreenRows) return text;
  // Out-of-range columns are clamped, not refused; if first then lies beyond last, both loops
  // below do nothing and the result is empty.
  if (first < 1) first = 1;
  if (last > kScreenColumns) last = kScreenColumns;
  // Trailing cells whose glyph is a blank (20h, and 00h) are dropped.
  while (last >= first && Cp437Glyph(cells_[Index(last, row)].character) == U' ') --last;
  for (int column = first; column <= last; ++column) AppendCp437Glyph(text, cells_[Index(column, row)].character);
  return text;
}

std::string Console::ScreenText(ScreenArea area) const {
  std::string text;
  std::size_t keptLength = 0;  // the text up to the last non-empty row
  for (int row = area.top; row <= area.bottom; ++row) {
    const std::string line = RowText(row, area.left, area.right);
    text += line;
    text += '\n';
    // Blank rows between filled ones survive, because the length is noted again at each later
    // filled row: rows "a", "", "b", "" build 6 bytes, and the cut keeps 5.
    if (!line.empty()) keptLength = text.size();
  }
  text.resize(keptLength);
  return text;
}

}  // namespace bf::platform
