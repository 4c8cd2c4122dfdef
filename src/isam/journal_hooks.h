// The points at which an insertion or deletion in journal mode records
// before-images (journal.h), each one call, so that the journal joins the
// B-tree algorithms without reshaping them.
//
// Each operation journals every page it changes, and the key header, at
// most once (JournalContext keeps the list). A page taken from the key's
// free chain gets a header record of its own, whose link puts the chain
// back on replay; the key header's record with the image taken at the
// start follows all of them, so that the header ends as before.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "isam/btree_page.h"
#include "isam/change_group.h"
#include "isam/data_set.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/file_header.h"
#include "isam/journal.h"
#include "isam/page_cache.h"

namespace bf::isam {

// What one insertion or deletion has journaled: page numbers, and
// kKeyHeader for the key header, plus the header image taken before the
// operation changed anything.
class JournalContext {
 public:
  static constexpr std::int32_t kKeyHeader = -2;
  static constexpr std::int32_t kNoLink = isam::kNoLink;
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
  // Only the first count_ are ever read, each written first: not zeroed at
  // every insertion and deletion.
  std::array<std::int32_t, kCapacity> entries_;
  std::size_t count_ = 0;
};

// The page's before-image, unless this operation journaled it already (or,
// inside a change group, the group did, or took the page).
inline bool JournalPageOnce(Engine& engine, JournalContext& journal, const BTreePage& page) {
  const CacheSlot& slot = SlotOfPage(engine, page);
  const std::int32_t n = slot.page;
  if (journal.Contains(n)) return true;
  DataSet& ds = *slot.owner;
  if (InChangeGroup(ds)) {
    if (GroupHasPage(ds, slot.key, n)) return true;
    NoteGroupPage(ds, slot.key, n);
  }
  if (!journal.Add(n)) {
    engine.error.Fail(code::kJournalCorrupt);
    return false;
  }
  return JournalPage(engine, page);
}

// The key header's before-image (the image taken at the start), unless this
// operation journaled it already.
inline bool JournalKeyHeaderOnce(Engine& engine, JournalContext& journal, DataSet& ds, int k, std::int32_t link) {
  if (InChangeGroup(ds)) return JournalGroupHeader(engine, ds, k);
  if (journal.Contains(JournalContext::kKeyHeader)) return true;
  if (!journal.Add(JournalContext::kKeyHeader)) {
    engine.error.Fail(code::kJournalCorrupt);
    return false;
  }
  return JournalHeader(engine, ds, k, journal.headerImage, link);
}

// After NewPage gave key k the page newPage: a page taken from the free
// chain is recorded with the header as it was just before this allocation
// and the new head as link (the replay writes the link back into the page),
// and is marked journaled, so that its write-back, which overwrites the
// link, flushes the journal first. The key header's own record follows at
// the end of the change (JournalKeyHeaderOnce).
//
// Inside a change group the page was free when the group began (or freed in
// it, after its image was journaled): it is never journaled again in the
// group, and its header record is followed by the header as the group began.
inline bool JournalPageAllocation(Engine& engine, JournalContext& journal, DataSet& ds, int k,
                                  const BTreePage& newPage) {
  const KeyDescriptor& d = ds.Key(k);
  CacheSlot& slot = SlotOfPage(engine, newPage);
  NoteGroupPage(ds, k, slot.page);
  if (!d.lastFromFreeChain) return true;
  slot.journaled = true;
  HeaderBytes before = journal.headerImage;
  StoreI32(before, 0, slot.page);
  StoreI32(before, 4, d.freeCount + 1);
  StoreI32(before, 8, d.highWater);
  if (InChangeGroup(ds)) return JournalGroupLink(engine, ds, k, before, d.freeHead);
  return JournalHeader(engine, ds, k, before, d.freeHead);
}

// The end of an insertion or deletion: the key's item count moves by delta
// when the tree changed. In journal mode the journal reaches the disk first
// then every changed page and
// header, then the IndexFile is forced to disk.
//
// Inside a change group the pages and the header stay in the cache, marked
// changed, until the commit writes them (after the journal's flush); a page
// written back before, to free its slot, flushes the journal first.
inline bool FinishKeyChange(Engine& engine, DataSet& ds, int k, bool changed, std::int32_t delta) {
  KeyDescriptor& d = ds.Key(k);
  if (InChangeGroup(ds)) {
    if (changed) {
      d.entryCount += delta;
      d.headerChanged = true;
    }
    return true;
  }
  if (ds.journal) {
    if (!FlushJournalRecords(engine, ds)) return false;
    ClearJournaled(engine.pageCache);
  }
  if (changed) {
    d.entryCount += delta;
    d.headerChanged = true;
  }
  if (!ds.journal) return true;
  if (!FlushDataSet(engine, ds, false)) return false;
  return FlushIndexFile(engine, ds);
}

}  // namespace bf::isam
