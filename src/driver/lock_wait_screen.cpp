#include "driver/lock_wait_screen.h"

#include <string>
#include <string_view>

#include "driver/number_text.h"

namespace bf::driver {
namespace {

constexpr std::string_view kRetryText = "Lock retry #";
constexpr std::size_t kIndicatorWidth = 14;  // the text and two columns of count
constexpr std::string_view kGiveUpLine = "Unable to lock file ";

// Writes text at the indicator's place on the full screen, leaving the
// caller's window and cursor as they were.
void WriteIndicator(platform::Console& console, std::string_view text) {
  const platform::ScreenArea window = console.CurrentWindow();
  const platform::CursorState cursor = console.Cursor();
  const bool fullScreen = window == platform::kFullScreen;
  if (!fullScreen) console.Window(1, 1, platform::kScreenColumns, platform::kScreenRows);
  console.GotoXY(kRetryIndicatorColumn, kRetryIndicatorRow);
  console.Write(text);
  if (!fullScreen) console.Window(window.left, window.top, window.right, window.bottom);
  console.RestoreCursor(cursor);
}

// "Lock retry #" and count right-aligned in two columns.
std::string RetryIndicator(std::uint8_t count) { return std::string(kRetryText) + RightAligned(count, 2); }

}  // namespace

void LockWaitScreen::Retrying(std::uint8_t count) {
  const std::string indicator = RetryIndicator(count);
  WriteIndicator(console_, indicator);
  // Nobody may be watching the screen (a scheduled run): the wait is told
  // in the run's account too, one line a retry.
  console_.Account(indicator);
}

void LockWaitScreen::WaitOver() { WriteIndicator(console_, std::string(kIndicatorWidth, ' ')); }

void LockWaitScreen::GaveUp() { console_.WriteLine(kGiveUpLine); }

}  // namespace bf::driver
