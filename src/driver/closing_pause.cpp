#include "driver/closing_pause.h"

#include <string>

#include "driver/number_text.h"
#include "driver/run_state.h"
#include "platform/console.h"

namespace bf::driver {
namespace {

constexpr int kPauseSeconds = 10;
constexpr int kStatusColumn = 23;
constexpr std::uint32_t kSecond = 1000;

// Both units are 13 characters, so a longer earlier text is blanked.
std::string PauseText(int n) {
  return "     Pausing for " + RightAligned(n, 2) + (n == 1 ? " second      " : " seconds     ");
}

}  // namespace

bool ClosingPause(RunState& run) {
  platform::Console& console = run.platform.console;
  // Nobody can cut it short and nobody is waiting to read the screen.
  if (run.noPause || console.InputEnded()) return !run.platform.breakFlag.Raised();
  for (int n = kPauseSeconds;; --n) {
    console.GotoXY(kStatusColumn, platform::kScreenRows);
    console.Write(PauseText(n));
    if (!run.platform.clock.Wait(kSecond) || run.platform.breakFlag.Raised()) return false;
    if (console.KeyPressed() || n == 1) return true;
  }
}

}  // namespace bf::driver
