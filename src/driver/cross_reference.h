// BRAMBIX.XRF, the program's own optional alias file in the home directory:
// alias words that callers may request ("//" and the word, in upper case)
// instead of a real file name.
//
// A text file, one entry per line: target name "," alias word, for example
// NEWFILES.ZIP,NEWFILES. There is no comment syntax: every line takes one
// slot and counts as one entry, whatever it holds; blanks are kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bf::driver {

struct RunState;

struct CrossReferenceEntry {
  static constexpr std::size_t kFieldCapacity = 30;
  static constexpr std::size_t kValidTargetLength = 12;  // a DOS 8.3 name
  static constexpr std::size_t kValidAliasLength = 25;   // "//" and the word

  std::string targetName;  // the real file name, upper case
  std::string alias;       // "//" and the upper-cased alias word
};

// Entries 1 to 100 (element n - 1 is entry n); CrossReferenceCount says how
// many are in use (RunState::crossReferenceCount).
inline constexpr std::size_t kCrossReferenceSize = 100;
using CrossReferenceTable = std::array<CrossReferenceEntry, kCrossReferenceSize>;

// The entry of one line: before the first comma the target, after it the
// alias word (later commas are dropped), both upper-cased; a line of fewer
// than 3 characters gives an empty target and the alias "//". Each field is
// cut to 30 characters.
CrossReferenceEntry ParseCrossReferenceLine(std::string_view line);

// The number of "Invalid Entry" lines an entry gets: one when the target is
// longer than 12 or the alias longer than 25 characters, one more when
// either is empty.
int InvalidEntryReports(const CrossReferenceEntry& entry);

// Reads HomePath + "BRAMBIX.XRF" into run.crossReferenceTable and returns
// the number of entries stored (the caller keeps it as CrossReferenceCount);
// 0, silently, when the file cannot be opened. Bad entries are reported at
// the cursor with "Invalid Entry in BRAMBIX.XRF - Line " + the line number,
// once or twice, and kept. At most 100 entries are stored: each line past
// the hundredth is reported with the same text and ignored. A read error
// ends the reading as the end of the file would.
std::uint16_t ReadCrossReference(RunState& run);

}  // namespace bf::driver
