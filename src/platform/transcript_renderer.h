// The console for a run nobody watches (cron, a pipe, TERM=dumb): nothing is
// drawn live; the screen is written out as plain UTF-8 lines at the moments
// its contents would be lost.
//
// The rule: the transcript shows what a person would have seen on the
// screen at each moment it was about to be lost, and nothing twice.
// - When a window (the full screen included) is cleared, by ClrScr or by a
//   mode change (entering the 80x25 mode, RestoreMode, the fatal screen), its
//   text is written: each row of the window, trailing blanks dropped, empty
//   rows at its end dropped. A blank window writes nothing.
// - When a window scrolls, the row leaving it is written as one line (the
//   window's columns of that row, trailing blanks dropped; a blank row gives
//   an empty line, so line-mode output keeps its empty lines).
// - At Finish, the end of the run, the whole screen is written the same way
//   as a cleared one. So text written after RestoreMode, in the terminal's own
//   mode (the home-path help, the fatal report, an operator line), comes out
//   as plain lines.
// Each cell's content is written at most once: what leaves the screen is
// gone from it, and nothing is written after Finish.
#pragma once

#include "platform/console.h"

namespace bf::platform {

class TranscriptRenderer final : public ConsoleRenderer {
 public:
  explicit TranscriptRenderer(ConsoleOutput output) : output_(output) {}

  void Losing(const Console& console, ScreenArea area, ScreenLoss loss) override;
  void Update(const Console&) override {}
  void Finish(const Console& console) override;

 private:
  ConsoleOutput output_;
  bool finished_ = false;
};

}  // namespace bf::platform
