// The page cache: one pool of page buffers shared by every open data set.
//
// Every index page the B-tree touches is reached through FetchPage or
// NewPage. The slots form a circular doubly linked ring ordered by use: the
// head is the least recently used slot and head.prev the most recently used.
// A miss always reuses the head slot, writing it back first when dirty; the
// page index beside the ring only speeds up finding a page and never
// changes which slot is reused.
//
// Invariants:
//   1. At most one slot holds a given (data set, key, page), and the page
//      index holds exactly the slots that have an owner.
//   2. A free slot has no owner and is neither dirty nor journaled.
//   3. A page whose before-image is journaled is never written over its old
//      content before the journal is on disk (WriteBackPage, and FreePage
//      before it writes the free chain into the page, flush the .DIA file
//      first).
//   4. A slot whose write-back failed is freed at once and its data set is
//      marked writeFailed, so a page that is not on disk is never taken for
//      clean and the data set is never marked sound.
//   5. A header whose write failed stays marked changed, so that the next
//      flush or close writes it whole before the DataFile header, which a
//      close writes last.
//   6. While freeRunExact is set, the free slots are exactly the
//      freeRunLength slots from the head on, freeRunLast the last of them.
//      A freed page's slot then joins that run directly, in the place the
//      full CompactCache walk would give it; a slot freed where it stands
//      anywhere else (DropDataSetPages, DropKeyPages, a failed write-back)
//      clears the flag, and the next compaction walks the ring and sets it
//      again.
//
// A buffer lives in ordinary memory or, when its slot's inEms is set, in a
// block of the expanded-memory heap; PageAddress maps such a block into the
// page frame, where it stays reachable while at most three other heap pages
// are mapped after it (the B-tree operations hold at most three pages). The
// first such mapping inside an operation saves the caller's mapping, and
// the operation's end restores it (RestoreCallerEmsMapping).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ems/ems_heap.h"
#include "isam/btree_page.h"
#include "isam/page_index.h"

namespace bf::isam {

struct Engine;
struct DataSet;

struct CacheSlot {
  std::uint32_t prev = kNoSlot;  // towards the most recently used end
  std::uint32_t next = kNoSlot;
  DataSet* owner = nullptr;  // nullptr: the slot is free
  std::int32_t page = 0;
  std::uint16_t key = 0;
  bool dirty = false;
  bool inEms = false;
  bool journaled = false;  // before-image in the journal, journal not yet flushed
};

struct PageCache {
  std::vector<CacheSlot> slots;
  // Slots 0 .. emsBuffers.size() - 1 keep their buffers in expanded memory
  // (emsBuffers[s] is slot s's block); buffers[s - emsBuffers.size()] is
  // the page image of each other slot s.
  std::vector<ems::EmsLocator> emsBuffers;
  std::vector<PageImage> buffers;
  std::uint32_t head = kNoSlot;  // least recently used slot
  PageIndex index;
  bool someInEms = false;
  PageImage unmappedImage{};      // stands in for a buffer that could not be mapped
  std::uint16_t emsSaveSlot = 0;  // the caller's saved expanded-memory mapping, 0 = none
  // Pages marked dirty, allocated (NewPage) or freed (FreePage) so far: a
  // tree change that fails after this moved has changed its tree.
  std::uint64_t changes = 0;
  // Pages read from the IndexFile into a slot so far: a fetch that moved it
  // read its page from disk.
  std::uint64_t loads = 0;
  // The run of free slots at the least recently used end (invariant 6).
  bool freeRunExact = true;
  std::uint32_t freeRunLength = 0;
  std::uint32_t freeRunLast = kNoSlot;  // kNoSlot while the run is empty

  std::size_t Size() const { return slots.size(); }
};

// The least a cache holds: an operation keeps up to three pages in hand, and
// a page fetched last is never the next victim while there are more slots.
inline constexpr std::size_t kMinCacheSlots = 8;

// Builds a ring of slotCount free slots (at least kMinCacheSlots, the caller
// checks), in slot order from the head. Any pages held before are dropped
// without writing. The buffers are zero-filled, unless the cache kept
// slotCount buffers (ReleasePageCache): those are used as they are.
void SetUpPageCache(PageCache& cache, std::size_t slotCount);

// A cache of at most this many ordinary buffers keeps their memory when it
// is released: the host starts and stops its minimal cache at every
// operation.
inline constexpr std::size_t kKeptPageBuffers = 64;

// Empties the cache: no slots, no pages, no ring. The memory of up to
// kKeptPageBuffers ordinary buffers is kept for the next SetUpPageCache of
// as many slots; a larger cache's is freed.
void ReleasePageCache(PageCache& cache);

// The same ring with the first emsBlocks.size() slots' buffers in those
// blocks of the engine's expanded-memory heap (each zero-filled here); the
// caller's mapping is the caller's to keep.
void SetUpPageCache(Engine& engine, std::size_t slotCount, std::vector<ems::EmsLocator> emsBlocks);

// The page image of a slot, and the page view of it.
std::span<std::uint8_t, kPageImageSize> PageAddress(Engine& engine, std::uint32_t slot);
BTreePage PageOfSlot(Engine& engine, std::uint32_t slot);
CacheSlot& SlotOfPage(Engine& engine, const BTreePage& page);

// The caller's expanded-memory mapping saved (when the cache has buffers in
// expanded memory and none is saved yet), and restored again: around each
// public operation and the journal's rollback at open.
void SaveCallerEmsMapping(Engine& engine);
void RestoreCallerEmsMapping(Engine& engine);

// Makes the slot the most recently used.
void TouchSlot(PageCache& cache, std::uint32_t slot);
// Moves every owned slot, in ring order, to the most recently used end, so
// that free slots gather at the least recently used end (the walk over every
// slot; it leaves the free-slot run exact).
void CompactCache(PageCache& cache);
// Clears the journaled flag of every slot (the journal is on disk).
void ClearJournaled(PageCache& cache);

// Writes the page to its place in the IndexFile: 6 + c * (L + 9) bytes at
// n * S + O_k. Flushes the .DIA file first when the page's before-image is
// journaled. Unless evicting,
// the page stays usable in the cache. Fails with the DOS codes; the slot is
// then freed and the owner marked writeFailed.
bool WriteBackPage(Engine& engine, const BTreePage& page, bool evicting);

// The page n of key k of ds, read from the IndexFile on a miss into the
// least recently used slot (written back first when dirty). A page read from
// disk is checked (ValidatePage) and a page number outside 1..high-water is
// refused: both fail with 10010 (the index must be rebuilt). On any failure
// the reused slot is left free. Returns nullopt on failure (EngineError set).
std::optional<BTreePage> FetchPage(Engine& engine, DataSet& ds, std::int32_t n, int k);

// FetchPage, trying first the slot `hint` (any value; a slot that held the
// page before): a slot that holds the page is the only one, so found there
// the page costs no lookup, and the ring changes as on any hit.
std::optional<BTreePage> FetchPage(Engine& engine, DataSet& ds, std::int32_t n, int k, std::uint32_t hint);

// The page n of key k of ds when the slot `hint` holds it in ordinary
// memory, touched as on any hit; nullopt, with nothing changed, otherwise
// (FetchPage then finds it, or maps or loads it). Inline: a step through a
// leaf costs this and little more.
inline std::optional<BTreePage> FetchHintedPage(PageCache& cache, const DataSet& ds, std::int32_t n, int k,
                                                std::uint32_t hint) {
  if (hint >= cache.slots.size()) return std::nullopt;
  const CacheSlot& s = cache.slots[hint];
  if (s.owner != &ds || s.page != n || s.key != k || s.inEms) return std::nullopt;
  if (hint != cache.slots[cache.head].prev) TouchSlot(cache, hint);
  return BTreePage(cache.buffers[hint - cache.emsBuffers.size()], hint);
}

// Allocates a page number for key k (AllocateSlot) into n and gives it the
// least recently used slot; the caller fills the page and marks it dirty.
// Fails with the write-back codes, 10170 (corrupt free chain) or the codes of
// growing the IndexFile; the reused slot is then left free and n unchanged.
std::optional<BTreePage> NewPage(Engine& engine, DataSet& ds, std::int32_t& n, int k);

void MarkDirty(Engine& engine, const BTreePage& page);

// Puts the page on its key's free chain (ReleaseSlot) and frees its slot.
// The slot is freed even when the release fails (the error stands).
bool FreePage(Engine& engine, const BTreePage& page);

// Writes back every dirty page of ds; with release, also frees its slots and
// gathers them at the least recently used end.
bool FlushPages(Engine& engine, DataSet& ds, bool release);
// FlushPages, then writes every changed index header of ds. A header whose
// write fails stays marked changed.
bool FlushDataSet(Engine& engine, DataSet& ds, bool release);
// Frees every slot of ds (or of one key of ds) without writing.
void DropDataSetPages(Engine& engine, DataSet& ds);
void DropKeyPages(Engine& engine, DataSet& ds, int k);

// Writes the DataFile header when it changed or when ds is not in journal
// mode (it stays marked changed when that write fails), then forces the
// DataFile to disk.
bool FlushDataHeader(Engine& engine, DataSet& ds);
// DosFlush of one file of ds, shared when ds is shared. After a flush that
// had to close and reopen the .DIA file, its position is put at the end so
// that later journal records are appended.
bool FlushDataFile(Engine& engine, DataSet& ds);
bool FlushIndexFile(Engine& engine, DataSet& ds);
bool FlushDiaFile(Engine& engine, DataSet& ds);

// A copy of page n of key k as the cache sees it (the cached image when the
// page is cached, else read and unpacked from disk), without touching the
// ring or any file position other than the read; for the integrity check.
// The copy is not validated. Fails with the read codes.
bool PeekPage(Engine& engine, DataSet& ds, std::int32_t n, int k, PageImage& copy);

}  // namespace bf::isam
