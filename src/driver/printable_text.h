// Outside text (caller names, subjects, paths from host records) on its way
// into the log and the operator lines: a control byte in it must not forge a
// log line (CR LF) or reach whoever reads the log on a terminal (ESC).
#pragma once

#include <string>
#include <string_view>

namespace bf::driver {

// A copy of text in which every byte below 20h and the byte 7Fh is "?";
// every other byte (CP437 letters above 7Fh included) is kept.
std::string ReplaceControlBytes(std::string_view text);

}  // namespace bf::driver
