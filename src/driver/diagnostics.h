// The lines for the sysop on standard error, beside the screen and the log
// (which keep the system's own texts): one line for each thing that stopped
// or failed, "bramblefish: " first, naming the path, the variable or the
// conference, and why in words.
//
// Every byte of a line is shown as its CP437 glyph (platform/cp437.h), so
// a control byte or escape sequence in a name from a board never reaches
// the terminal raw. Nothing secret is ever handed in (no password).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace bf::driver {

inline constexpr std::string_view kDiagnosticPrefix = "bramblefish: ";

class Diagnostics {
 public:
  // Without an output the lines are only kept (tests read them).
  Diagnostics() = default;
  explicit Diagnostics(platform::ConsoleOutput output) : output_(output) {}

  // Writes "bramblefish: " + text as one line, and keeps text.
  void Report(std::string_view text);

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::optional<platform::ConsoleOutput> output_;
  std::vector<std::string> lines_;
};

}  // namespace bf::driver
