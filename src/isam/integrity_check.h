// The integrity check of an open data set: everything the engine relies on
// in its files, checked as far as it can be, and reported as findings (it
// does not stop at the first).
//
// Pages are seen as the cache sees them (a changed page not yet written
// counts as written), without disturbing the cache's order. Checked for
// every key: each page is read once and passes the page checks (count 1..62,
// key lengths, children, RecordRefs); key order across the whole tree; all
// leaves at one depth; no deeper than 8 levels; no page reached twice; pages
// within the high-water mark; the item count against the header; the
// free-page chain (range, no cycle, its length against the free count, no
// page both free and in the tree); the IndexFile holding every page group.
// For the DataFile: the free-record chain and the file holding every record
// slot.
//
// Two kinds of finding are warnings, legal in files written by another
// program: a non-root page with fewer than 31 items, and a page neither in
// its tree nor on the free chain (space lost, nothing damaged). An
// IndexFile longer than its groups is a warning too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bf::isam {

struct Engine;
struct DataSet;

enum class Severity : std::uint8_t { kError, kWarning };

enum class FindingKind : std::uint8_t {
  kUnreadable,   // a page, header or chain link could not be read
  kDamagedPage,  // a page fails the page checks
  kPageRange,    // a page or chain slot outside 1..high-water, or a header field out of range
  kPageTwice,    // a page reached more than once (a shared subtree or a cycle)
  kTooDeep,      // a path longer than 8 levels
  kKeyOrder,     // items out of order (or an equal key without duplicates)
  kLeafDepth,    // leaves at different depths
  kItemCount,    // the tree's items differ from the header's count
  kFreeChain,    // a free chain that loops, ends early or runs past its count
  kFreeOverlap,  // a page both on the free chain and in the tree
  kFileSize,     // a file shorter (error) or an IndexFile longer (warning) than its slots
  kUnderfilled,  // warning: a non-root page with fewer than 31 items
  kLostPage,     // warning: a page neither in the tree nor on the free chain
};

struct Finding {
  Severity severity = Severity::kError;
  FindingKind kind = FindingKind::kUnreadable;
  int key = 0;            // 0: the DataFile
  std::int32_t page = 0;  // the page or record concerned, 0 when none
  std::string text;       // readable, one line
};

struct IntegrityReport {
  std::vector<Finding> findings;

  bool Sound() const;  // no errors (warnings allowed)
  bool Clean() const { return findings.empty(); }
  std::size_t Count(FindingKind kind) const;
  // One line per finding: "key 2 page 17: ..." (warnings marked).
  std::string Text() const;
};

// Checks ds as described above. Leaves the engine's error state reset.
IntegrityReport CheckIntegrity(Engine& engine, DataSet& ds);

}  // namespace bf::isam
