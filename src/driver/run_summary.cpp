/*
 * Turns the counts of a RunTally into the text lines of the closing summary. SummaryLines builds
 * the list: two lines are in it for every run, two more appear only when their count is above
 * zero. The first line comes from RequestsLine, which adds up the outcomes and puts the result
 * screen's word, freed of its padding by Trimmed, behind each refusal count.
 */
#include "driver/run_summary.h"

#include "driver/result_screen.h"

namespace bf::driver {
namespace {

std::string Trimmed(std::string_view word) {
  std::string text(word);
  // For an empty or all-blank word find_last_not_of gives npos, and npos + 1 wraps to 0, so the
  // whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string RequestsLine(const RunTally& tally) {
  const std::size_t refused = tally.Refused();
  std::string line = "Requests: " + std::to_string(tally.granted + tally.helpSent + refused) + " (" +
                     std::to_string(tally.granted) + " sent, " + std::to_string(tally.helpSent) + " help, " +
                     std::to_string(refused) + " refused";
  std::string separator = ": ";
  // With ten counters r runs from 1 to 10 and r % 10 visits 1, 2, up to 9, then 0.
  for (std::size_t r = 1; r <= tally.refused.size(); ++r) {
    const std::size_t result = r % tally.refused.size();  // the causes first, <UNKNOWN!> last
    if (tally.refused[result] == 0) continue;
    line += separator + std::to_string(tally.refused[result]) + " " +
            Trimmed(ScreenWord(static_cast<RequestResult>(result)));
    separator = ", ";
  }
  return line + ")";
}

}  // namespace

std::vector<std::string> SummaryLines(const RunTally& tally) {
  std::vector<std::string> lines = {RequestsLine(tally),
                                    "Conferences scanned: " + std::to_string(tally.conferencesScanned) + " (" +
                                        std::to_string(tally.conferencesUnreadable) + " unreadable)"};
  if (tally.repliesNotStored > 0) lines.push_back("Replies not stored: " + std::to_string(tally.repliesNotStored));
  if (tally.conferencesStopped > 0)
    lines.push_back("Conferences stopped at an unreadable database: " + std::to_string(tally.conferencesStopped));
  return lines;
}

}  // namespace bf::driver
