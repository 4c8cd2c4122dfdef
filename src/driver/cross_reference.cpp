/*
 * Loads the alias file into the run's fixed table, one slot per line. ReadCrossReference numbers
 * the lines from 1, has ParseCrossReferenceLine split each one, and prints as many complaints as
 * InvalidEntryReports counts. A bad entry still keeps its slot, so slot and line number stay in
 * step.
 */
#include "driver/cross_reference.h"

#include <optional>

#include "driver/operator_lines.h"
#include "driver/run_state.h"
#include "host/upper_case.h"
#include "platform/text_file.h"

namespace bf::driver {
namespace {

constexpr std::string_view kFileName = "BRAMBIX.XRF";
constexpr std::string_view kAliasPrefix = "//";
constexpr std::size_t kShortestSplitLine = 3;

std::string CutTo(std::string s, std::size_t capacity) {
  if (s.size() > capacity) s.resize(capacity);
  return s;
}

void ReportInvalidEntry(RunState& run, unsigned line) {
  PrintOperatorLine(run.platform.console, "Invalid Entry in BRAMBIX.XRF - Line " + std::to_string(line));
}

}  // namespace

CrossReferenceEntry ParseCrossReferenceLine(std::string_view line) {
  std::string before;
  std::string after;
  if (line.size() >= kShortestSplitLine) {
    bool seenComma = false;
    for (const char c : line) {
      if (c == ',') {
        seenComma = true;
        continue;
      }
      (seenComma ? after : before).push_back(c);
    }
  }
  CrossReferenceEntry entry;
  entry.targetName = CutTo(host::UpperCase(before), CrossReferenceEntry::kFieldCapacity);
  // The prefix counts towards the 30 characters, which leaves 28 for the word.
  entry.alias = CutTo(std::string(kAliasPrefix) + host::UpperCase(after), CrossReferenceEntry::kFieldCapacity);
  return entry;
}

int InvalidEntryReports(const CrossReferenceEntry& entry) {
  int reports = 0;
  if (entry.targetName.size() > CrossReferenceEntry::kValidTargetLength ||
      entry.alias.size() > CrossReferenceEntry::kValidAliasLength)
    ++reports;
  // A parsed alias holds at least "//", so here it is an empty target that adds the report. A
  // blank line thus gets one; an empty target with an alias over 25 characters gets two.
  if (entry.targetName.empty() || entry.alias.empty()) ++reports;
  return reports;
}

std::uint16_t ReadCrossReference(RunState& run) {
  platform::TextFileReader file(run.platform.files);
  if (!file.Open(run.host.homePath + std::string(kFileName)).ok()) return 0;
  unsigned n = 1;
  for (;; ++n) {
    const platform::DosResult<std::optional<std::string>> line = file.ReadLine();
    if (!line.ok() || !line.value) break;
    if (n > kCrossReferenceSize) {
      // The table is full: the line is not stored, and the operator is told.
      ReportInvalidEntry(run, n);
      // Reading goes on so that each surplus line is reported under its own number.
      continue;
    }
    CrossReferenceEntry& entry = run.crossReferenceTable[n - 1];
    entry = ParseCrossReferenceLine(*line.value);
    for (int i = InvalidEntryReports(entry); i > 0; --i) ReportInvalidEntry(run, n);
  }
  file.Close();
  // n is the number of the line that could not be read: after 3 lines it is 4, giving 3. After 120
  // lines it gives 120, cut to 100 below.
  const unsigned lines = n - 1;
  return static_cast<std::uint16_t>(lines < kCrossReferenceSize ? lines : kCrossReferenceSize);
}

}  // namespace bf::driver
