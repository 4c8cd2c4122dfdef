// The points at which an insertion or deletion in journal mode records
// before-images, each one call, so that the journal joins here without
// reshaping the B-tree algorithms.
//
// Each operation journals every page it changes, and the key header, at
// most once (JournalContext keeps the list). The appends themselves
// (AppendPageBeforeImage, AppendHeaderBeforeImage) record nothing yet: until
// the journal is built they succeed without writing.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "isam/btree_page.h"
#include "isam/data_set.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/file_header.h"
#include "isam/page_cache.h"

namespace bf::isam {

// What one insertion or deletion has journaled: page numbers, and
// kKeyHeader for the key header, plus the header image taken before the
// operation changed anything.
class JournalContext {
 public:
  static constexpr std::int32_t kKeyHeader = -2;
  static constexpr std::int32_t kNoLink = -2;
  // An 8-level tree changes at most three pages per level, plus the header.
  static constexpr std::size_t kCapacity = 3 * KeyCursor::kLevels + 8;

  void Clear() { count_ = 0; }
  bool Contains(std::int32_t page) const {
    return std::find(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count_), page) !=
           entries_.begin() + static_cast<std::ptrdiff_t>(count_);
  }
  // False when the list is full (a page would be journaled twice, and a
  // second before-image would replay over the first).
  bool Add(std::int32_t page) {
    if (count_ == kCapacity) return false;
    entries_[count_++] = page;
    return true;
  }

  HeaderBytes headerImage{};

 private:
  std::array<std::int32_t, kCapacity> entries_{};
  std::size_t count_ = 0;
};

// Appends the page's before-image to the .DIA file and marks its slot
// journaled. Not yet recorded: succeeds without writing.
inline bool AppendPageBeforeImage(Engine&, const BTreePage&) { return true; }

// Appends a header before-image of file k (0 = the DataFile) with the link
// value (kNoLink when the operation took no slot from a free chain). Not yet
// recorded: succeeds without writing.
inline bool AppendHeaderBeforeImage(Engine&, DataSet&, int, const HeaderBytes&, std::int32_t) { return true; }

// Creates a data set's .DIA file as a single byte (an empty journal, no slot
// area) and leaves it open. The byte's value is not interpreted.
inline bool CreateDiaFile(Engine& engine, EngineFile& dia) {
  if (!DosCreate(engine, dia)) return false;
  const std::array<std::uint8_t, 1> first{0};
  return DosWrite(engine, dia, first);
}

// Empties the journal (the commit of a change): the .DIA file is cut to its
// first byte and, when that flush is this node's to make, forced to disk.
// The file position is then at the end, where the next record goes.
inline bool TruncateJournal(Engine& engine, DataSet& ds) {
  if (!DosWriteAt(engine, ds.diaFile, 1, {})) return false;
  return ds.shared || FlushDiaFile(engine, ds);
}

// Replays the journal of ds into its files and empties it. 10430 on a data
// set opened read-only. Not yet built: any journal to replay fails with
// 10180 (the journal cannot be replayed) and nothing is written.
inline bool RollbackDataSet(Engine& engine, DataSet& ds) {
  engine.error.Fail(ds.readOnly ? code::kRollbackReadOnly : code::kJournalCorrupt);
  return false;
}

// The page's before-image, unless this operation journaled it already.
inline bool JournalPageOnce(Engine& engine, JournalContext& journal, const BTreePage& page) {
  const std::int32_t n = SlotOfPage(engine, page).page;
  if (journal.Contains(n)) return true;
  if (!journal.Add(n)) {
    engine.error.Fail(code::kJournalCorrupt);
    return false;
  }
  return AppendPageBeforeImage(engine, page);
}

// The key header's before-image (the image taken at the start), unless this
// operation journaled it already.
inline bool JournalKeyHeaderOnce(Engine& engine, JournalContext& journal, DataSet& ds, int k, std::int32_t link) {
  if (journal.Contains(JournalContext::kKeyHeader)) return true;
  if (!journal.Add(JournalContext::kKeyHeader)) {
    engine.error.Fail(code::kJournalCorrupt);
    return false;
  }
  return AppendHeaderBeforeImage(engine, ds, k, journal.headerImage, link);
}

// After NewPage gave key k a page: the key header is journaled with, as its
// link, the new free-chain head when the page came from the free chain.
inline bool JournalPageAllocation(Engine& engine, JournalContext& journal, DataSet& ds, int k) {
  const KeyDescriptor& d = ds.Key(k);
  return JournalKeyHeaderOnce(engine, journal, ds, k, d.lastFromFreeChain ? d.freeHead : JournalContext::kNoLink);
}

// The end of an insertion or deletion: the key's item count moves by delta
// when the tree changed. In journal mode the journal reaches the disk first
// (when that flush is this node's to make), then every changed page and
// header, then the IndexFile is forced to disk.
inline bool FinishKeyChange(Engine& engine, DataSet& ds, int k, bool changed, std::int32_t delta) {
  KeyDescriptor& d = ds.Key(k);
  if (ds.journal && !ds.shared) {
    if (!FlushDiaFile(engine, ds)) return false;
    ClearJournaled(engine.pageCache);
  }
  if (changed) {
    d.entryCount += delta;
    d.headerChanged = true;
  }
  if (!ds.journal) return true;
  if (!FlushDataSet(engine, ds, false)) return false;
  return ds.shared || FlushIndexFile(engine, ds);
}

}  // namespace bf::isam
