// The closing pause: a countdown from 10 on the status line, one second a
// step, that a key press cuts short (the key is not read; it stays waiting).
#pragma once

namespace bf::driver {

struct RunState;

// Writes "     Pausing for " + n in 2 columns + " seconds     " (" second      "
// for 1) at column 23 of row 25, waits a second, and stops when a key is
// waiting or n was 1; otherwise counts down. At most 10 seconds. False when
// Ctrl-Break (the break flag) cut it short, true otherwise. There is no
// pause with --no-pause (run.noPause) or when the input is at its end (no
// key can come, as under cron): nothing is written, nothing waited.
bool ClosingPause(RunState& run);

}  // namespace bf::driver
