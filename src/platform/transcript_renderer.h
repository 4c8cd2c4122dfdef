// The console for a run nobody watches (cron, a pipe, TERM=dumb, a terminal
// too small for the screen): nothing is drawn live; standard output gets a
// line-by-line account of the run, in order, as plain UTF-8 lines.
//
// - While the 80x25 mode is on, the screen itself is never written (no
//   snapshots, no countdown states, no screen mechanics): only the lines of
//   the run's account (Console::Account, and the operator lines written with
//   WriteLine), each as it happens.
// - In the terminal's own mode (before the results screen, after
//   RestoreMode: the home-path help, the fatal report, an operator line on
//   the cleared screen) the screen's text is written at the moments it
//   would be lost: a window cleared writes each of its rows (trailing blanks
//   dropped, empty rows at its end dropped); a row scrolling out of its
//   window is written as one line (a blank row as an empty line); at Finish
//   the whole screen is written the same way as a cleared one.
// Each line is written once, and nothing after Finish.
#pragma once

#include "platform/console.h"

namespace bf::platform {

class TranscriptRenderer final : public ConsoleRenderer {
 public:
  explicit TranscriptRenderer(ConsoleOutput output) : output_(output) {}

  void Losing(const Console& console, ScreenArea area, ScreenLoss loss) override;
  void Update(const Console&) override {}
  void AccountLine(const Console& console, std::string_view line) override;
  void Finish(const Console& console) override;

 private:
  ConsoleOutput output_;
  bool finished_ = false;
};

}  // namespace bf::platform
