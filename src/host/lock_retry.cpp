#include "host/lock_retry.h"

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "isam/data_set.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "platform/console.h"

namespace bf::host {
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
std::string RetryIndicator(std::uint8_t count) {
  std::string digits = std::to_string(count);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), ' ');
  return std::string(kRetryText) + digits;
}

// A data set open in the engine holds a change that is not yet complete on
// disk (see the Ctrl-Break rule in lock_retry.h).
bool BracketHasChanged(const isam::Engine& engine) {
  const std::vector<isam::DataSet*> open = engine.openList.Entries();
  return std::ranges::any_of(open, [](const isam::DataSet* ds) { return ds->modified; });
}

// Waits the pause before a retry; false when a Ctrl-Break ends the retries.
// After a change a break raised before the pause does not shorten it, and
// no break is ever dropped: the flag is kept for the end of the bracket.
bool PauseBeforeRetry(HostContext& host) {
  std::uniform_int_distribution<std::uint32_t> spread(0, kRetryPauseSpread - 1);
  const std::uint32_t pause = kRetryPauseMinimum + spread(host.bracket.random);
  platform::BreakFlag& breakFlag = host.platform.breakFlag;
  if (!BracketHasChanged(host.engine)) return host.platform.clock.Wait(pause);
  // The clock cuts a wait short while the flag is raised: lower it for the
  // wait and raise it again after. Only a flag seen raised is lowered, so a
  // break that comes meanwhile is never lost.
  const bool raised = breakFlag.Raised();
  if (raised) breakFlag.Clear();
  host.platform.clock.Wait(pause);
  if (raised) breakFlag.Raise();
  return true;
}

}  // namespace

bool LockRetry(HostContext& host, bool lockFailure) {
  HostBracketState& state = host.bracket;
  platform::Console& console = host.platform.console;
  if (!lockFailure) {
    state.retryCount = 0;
    if (state.indicatorShown) {
      state.indicatorShown = false;
      WriteIndicator(console, std::string(kIndicatorWidth, ' '));
    }
    return true;
  }
  if (state.retryCount < kRetryLimit) {
    state.indicatorShown = true;
    const std::string indicator = RetryIndicator(state.retryCount);
    WriteIndicator(console, indicator);
    // Nobody may be watching the screen (a scheduled run): the wait is told
    // in the run's account too, one line a retry.
    console.Account(indicator);
    ++state.retryCount;
    return !PauseBeforeRetry(host);
  }
  console.WriteLine(kGiveUpLine);
  return true;
}

bool EngineCallDone(HostContext& host) {
  const bool lockFailure = !host.engine.error.ok && isam::ErrorClass(host.engine.error.code) == isam::kClassRetry;
  return LockRetry(host, lockFailure);
}

}  // namespace bf::host
