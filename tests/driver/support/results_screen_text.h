// The results screen as text (glyphs in UTF-8, trailing blanks dropped), the
// way the console's rows and the transcript of a run show it.
#pragma once

#include <string>
#include <vector>

namespace bf::driver::testing {

inline const std::string kTopLine = "    ╔═════╤═══════════════════════════╤══════════════╤═════╤══════════════╗";
inline const std::string kHeadLine = "    ║Conf.│ User                      │ File         │ PW? │ Result       ║";
inline const std::string kRuleLine = "    ╠═════╪═══════════════════════════╪══════════════╪═════╪══════════════╣";
inline const std::string kEmptyLine = "    ║     │                           │              │     │              ║";
inline const std::string kBottomLine = "    ╚═════╧═══════════════════════════╧══════════════╧═════╧══════════════╝";

// The status line with the first second of the closing pause.
inline const std::string kPauseAt10 = std::string(22, ' ') + "     Pausing for 10 seconds";

// Rows 1 to 23: the banner and the box, each given window row as
// "    ║" + its 69 columns + "║", the others empty; afterBox is text that
// went on after the box's last row.
inline std::string ResultsScreenRows(const std::vector<std::string>& windowRows = {},
                                     const std::string& afterBox = "") {
  std::string text = "\n" + std::string(32, ' ') + "Bramblefish v1.0\n" + std::string(7, '\n');
  text += kTopLine + "\n" + kHeadLine + "\n" + kRuleLine + "\n";
  for (std::size_t r = 0; r < 10; ++r)
    text += (r < windowRows.size() ? "    ║" + windowRows[r] + "║" : kEmptyLine) + "\n";
  return text + kBottomLine + afterBox + "\n";
}

// The transcript's lines, each with its line end.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The account of a run that went through: the banner, the lines between,
// and the summary of a run that answered nothing.
inline const std::string kBanner = "Bramblefish v1.0";
inline const std::vector<std::string> kNothingDone = {"Requests: 0 (0 sent, 0 help, 0 refused)",
                                                      "Conferences scanned: 0 (0 unreadable)"};
inline std::string Account(std::vector<std::string> between, const std::vector<std::string>& summary = kNothingDone) {
  between.insert(between.begin(), kBanner);
  between.insert(between.end(), summary.begin(), summary.end());
  return Lines(between);
}

// The whole screen with an empty row 24 and the status line.
inline std::string ResultsScreen(const std::vector<std::string>& windowRows, const std::string& status) {
  return ResultsScreenRows(windowRows) + "\n" + status + "\n";
}

}  // namespace bf::driver::testing
