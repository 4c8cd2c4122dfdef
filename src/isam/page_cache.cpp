#include "isam/page_cache.h"

#include <algorithm>

#include "ems/ems_mapping.h"
#include "isam/change_group.h"
#include "isam/data_set.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/file_header.h"
#include "isam/slot_allocation.h"

namespace bf::isam {

namespace {

PageIdentity IdentityOf(const CacheSlot& s) { return {s.owner, s.key, s.page}; }

void Unlink(PageCache& cache, std::uint32_t slot) {
  CacheSlot& s = cache.slots[slot];
  cache.slots[s.prev].next = s.next;
  cache.slots[s.next].prev = s.prev;
}

// Inserts slot into the ring just before `before`.
void LinkBefore(PageCache& cache, std::uint32_t before, std::uint32_t slot) {
  const std::uint32_t after = cache.slots[before].prev;
  CacheSlot& s = cache.slots[slot];
  s.prev = after;
  s.next = before;
  cache.slots[after].next = slot;
  cache.slots[before].prev = slot;
}

// The slot that follows the free-slot run (the head when the run is empty).
std::uint32_t SlotAfterFreeRun(const PageCache& cache) {
  return cache.freeRunLength == 0 ? cache.head : cache.slots[cache.freeRunLast].next;
}

// Takes the slot out of the index and leaves it free where it stands in the
// ring. The free-slot run takes it in when the slot stands right after it;
// a slot freed anywhere else leaves the run inexact.
void FreeSlot(PageCache& cache, std::uint32_t slot) {
  CacheSlot& s = cache.slots[slot];
  if (s.owner != nullptr) {
    cache.index.Erase(IdentityOf(s));
    if (cache.freeRunExact && slot == SlotAfterFreeRun(cache)) {
      ++cache.freeRunLength;
      cache.freeRunLast = slot;
    } else {
      cache.freeRunExact = false;
    }
  }
  s.owner = nullptr;
  s.dirty = false;
  s.journaled = false;
}

// Moves an owned slot to the place right after the exact free-slot run, where
// the full compaction walk would put it once it is freed.
void MoveAfterFreeRun(PageCache& cache, std::uint32_t slot) {
  const std::uint32_t after = SlotAfterFreeRun(cache);
  if (slot == after) return;
  Unlink(cache, slot);
  LinkBefore(cache, after, slot);
  if (cache.freeRunLength == 0) cache.head = slot;
}

// The victim (the free head slot) takes page n of key k of ds and becomes
// the most recently used; the free-slot run loses its first slot.
void ClaimVictim(PageCache& cache, std::uint32_t slot, DataSet& ds, std::int32_t n, int k) {
  CacheSlot& s = cache.slots[slot];
  s.owner = &ds;
  s.page = n;
  s.key = static_cast<std::uint16_t>(k);
  s.dirty = false;
  s.journaled = false;
  cache.index.Insert(IdentityOf(s), slot);
  if (cache.freeRunExact) {
    if (slot == cache.head && cache.freeRunLength > 0) {
      if (--cache.freeRunLength == 0) cache.freeRunLast = kNoSlot;
    } else {
      cache.freeRunExact = false;
    }
  }
  TouchSlot(cache, slot);
}

// The least recently used slot, written back first when dirty, ready to
// take another page. On failure the slot is left free.
std::optional<std::uint32_t> TakeVictim(Engine& engine) {
  PageCache& cache = engine.pageCache;
  const std::uint32_t victim = cache.head;
  if (cache.slots[victim].dirty && !WriteBackPage(engine, PageOfSlot(engine, victim), true)) return std::nullopt;
  FreeSlot(cache, victim);
  return victim;
}

// Writes the header of file k, which then no longer differs from the file.
// A header whose write failed still does: it stays marked changed, so that
// a repeated flush or close writes it again.
bool WriteChangedHeader(Engine& engine, DataSet& ds, int k) {
  KeyDescriptor& d = ds.Key(k);
  d.headerChanged = false;
  d.changedSincePublish = true;
  if (WriteHeader(engine, ds, k, 0)) return true;
  d.headerChanged = true;
  return false;
}

// Every journaled before-image reaches the disk before the slot's page
// overwrites its old content (a write-back, or a release that writes the
// free chain into it).
bool FlushJournalBeforeWrite(Engine& engine, const CacheSlot& s) {
  const DataSet& ds = *s.owner;
  if (!ds.journal || !s.journaled) return true;
  if (!FlushJournalRecords(engine, *s.owner)) return false;
  ClearJournaled(engine.pageCache);
  return true;
}

bool FlushFile(Engine& engine, EngineFile& f, bool shared) {
  bool flushed = false;
  return DosFlush(engine, f, shared, flushed);
}

// FetchPage's miss: page n of key k read into the victim slot. Kept out of
// line, so that a hit costs a lookup and a touch and little more.
[[gnu::noinline]] std::optional<BTreePage> LoadPage(Engine& engine, DataSet& ds, std::int32_t n, int k) {
  const KeyDescriptor& d = ds.Key(k);
  const std::optional<std::int32_t> position = PagePosition(ds, k, n);
  if (n < 1 || n > d.highWater || !position) {
    engine.error.Fail(code::kRebuildIndex);
    return std::nullopt;
  }
  const std::optional<std::uint32_t> victim = TakeVictim(engine);
  if (!victim) return std::nullopt;
  BTreePage page = PageOfSlot(engine, *victim);
  if (!DosReadAt(engine, ds.indexFile, *position,
                 page.Image().first(static_cast<std::size_t>(PageSize(d.keyLength))))) {
    return std::nullopt;
  }
  UnpackPage(page.Image(), d.keyLength);
  if (ValidatePage(page, d.keyLength, d.highWater) != PageDamage::kNone) {
    engine.error.Fail(code::kRebuildIndex);
    return std::nullopt;
  }
  ClaimVictim(engine.pageCache, *victim, ds, n, k);
  ++engine.pageCache.loads;
  return page;
}

// An expanded-memory buffer mapped into the page frame. Without an address
// (a failed map that the heap's error procedure let go on) the page is a
// scratch image: what the operation then makes of it is lost with the run.
[[gnu::noinline]] std::span<std::uint8_t, kPageImageSize> MapEmsBuffer(Engine& engine, std::uint32_t slot) {
  PageCache& cache = engine.pageCache;
  SaveCallerEmsMapping(engine);
  std::uint8_t* mapped = ems::EmsMap(*engine.emsHeap, cache.emsBuffers[slot]);
  if (mapped == nullptr) return cache.unmappedImage;
  return std::span<std::uint8_t, kPageImageSize>(mapped, kPageImageSize);
}

}  // namespace

void SetUpPageCache(PageCache& cache, std::size_t slotCount) {
  cache.slots.assign(slotCount, CacheSlot{});
  cache.emsBuffers.clear();
  // Buffers kept from a cache of as many slots are taken as they are: a
  // page is read or built whole into its buffer before anything reads it,
  // as in a slot reused for another page.
  if (cache.buffers.size() != slotCount) cache.buffers.assign(slotCount, PageImage{});
  cache.index.Reset(slotCount);
  cache.head = slotCount == 0 ? kNoSlot : 0;
  for (std::size_t i = 0; i < slotCount; ++i) {
    cache.slots[i].next = static_cast<std::uint32_t>((i + 1) % slotCount);
    cache.slots[i].prev = static_cast<std::uint32_t>((i + slotCount - 1) % slotCount);
  }
  cache.someInEms = false;
  cache.emsSaveSlot = 0;
  // Every slot is free: the run is the whole ring.
  cache.freeRunExact = true;
  cache.freeRunLength = static_cast<std::uint32_t>(slotCount);
  cache.freeRunLast = slotCount == 0 ? kNoSlot : static_cast<std::uint32_t>(slotCount - 1);
}

void SetUpPageCache(Engine& engine, std::size_t slotCount, std::vector<ems::EmsLocator> emsBlocks) {
  PageCache& cache = engine.pageCache;
  const std::size_t emsCount = std::min(emsBlocks.size(), slotCount);
  SetUpPageCache(cache, slotCount);
  cache.buffers.resize(slotCount - emsCount);
  cache.emsBuffers = std::move(emsBlocks);
  cache.emsBuffers.resize(emsCount);
  for (std::size_t s = 0; s < emsCount; ++s) {
    cache.slots[s].inEms = true;
    if (std::uint8_t* mapped = ems::EmsMap(*engine.emsHeap, cache.emsBuffers[s]))
      std::fill_n(mapped, kPageImageSize, 0);
  }
  cache.someInEms = emsCount > 0;
}

void ReleasePageCache(PageCache& cache) {
  cache.slots.clear();
  cache.emsBuffers.clear();
  if (cache.buffers.size() > kKeptPageBuffers) cache.buffers = {};
  cache.index.Reset(0);
  cache.head = kNoSlot;
  cache.someInEms = false;
  cache.emsSaveSlot = 0;
  cache.changes = 0;
  cache.loads = 0;
  cache.freeRunExact = true;
  cache.freeRunLength = 0;
  cache.freeRunLast = kNoSlot;
}

std::span<std::uint8_t, kPageImageSize> PageAddress(Engine& engine, std::uint32_t slot) {
  PageCache& cache = engine.pageCache;
  if (!cache.slots[slot].inEms) return cache.buffers[slot - cache.emsBuffers.size()];
  return MapEmsBuffer(engine, slot);
}

void SaveCallerEmsMapping(Engine& engine) {
  PageCache& cache = engine.pageCache;
  if (!cache.someInEms || cache.emsSaveSlot != 0) return;
  const std::uint8_t slot = ems::EmsSaveMapping(*engine.emsHeap);
  if (slot != ems::kNoSaveSlot) cache.emsSaveSlot = slot;
}

void RestoreCallerEmsMapping(Engine& engine) {
  PageCache& cache = engine.pageCache;
  if (cache.emsSaveSlot == 0) return;
  // Once the heap has given its pages back, there is no mapping to restore.
  if (engine.emsHeap->available) ems::EmsRestoreMapping(*engine.emsHeap, static_cast<std::uint8_t>(cache.emsSaveSlot));
  cache.emsSaveSlot = 0;
}

BTreePage PageOfSlot(Engine& engine, std::uint32_t slot) { return BTreePage(PageAddress(engine, slot), slot); }

CacheSlot& SlotOfPage(Engine& engine, const BTreePage& page) { return engine.pageCache.slots[page.Slot()]; }

void TouchSlot(PageCache& cache, std::uint32_t slot) {
  const std::uint32_t head = cache.head;
  if (slot == cache.slots[head].prev) return;
  // Only owned slots move in the engine; a free one moved away from the run
  // would split it.
  if (cache.slots[slot].owner == nullptr) cache.freeRunExact = false;
  if (slot == head) {
    cache.head = cache.slots[head].next;  // the old head thereby becomes head.prev
    return;
  }
  Unlink(cache, slot);
  LinkBefore(cache, head, slot);
}

void CompactCache(PageCache& cache) {
  const std::size_t count = cache.slots.size();
  std::uint32_t s = cache.head;
  std::uint32_t freeCount = 0;
  std::uint32_t lastFree = kNoSlot;
  for (std::size_t visited = 0; visited < count; ++visited) {
    const std::uint32_t next = cache.slots[s].next;
    if (cache.slots[s].owner != nullptr) {
      TouchSlot(cache, s);
    } else {
      ++freeCount;
      lastFree = s;
    }
    s = next;
  }
  cache.freeRunExact = true;
  cache.freeRunLength = freeCount;
  cache.freeRunLast = lastFree;
}

void ClearJournaled(PageCache& cache) {
  for (CacheSlot& s : cache.slots) s.journaled = false;
}

bool WriteBackPage(Engine& engine, const BTreePage& page, bool evicting) {
  PageCache& cache = engine.pageCache;
  CacheSlot& s = SlotOfPage(engine, page);
  DataSet& ds = *s.owner;
  if (!FlushJournalBeforeWrite(engine, s)) return false;
  s.dirty = false;
  const int keyLength = ds.Key(s.key).keyLength;
  const std::optional<std::int32_t> position = PagePosition(ds, s.key, s.page);
  bool written = false;
  PackPage(page.Image(), keyLength);
  if (position) {
    const std::size_t size = PackedPageBytes(std::min(page.Count(), kMaxItems), keyLength);
    written = DosWriteAt(engine, ds.indexFile, *position, page.Image().first(size));
  } else {
    engine.error.Fail(code::kRebuildIndex);
  }
  if (!written) {
    // The page is not on disk: never keep it as clean, never call ds sound.
    ds.writeFailed = true;
    FreeSlot(cache, page.Slot());
    return false;
  }
  if (!evicting) UnpackPage(page.Image(), keyLength);
  return true;
}

std::optional<BTreePage> FetchPage(Engine& engine, DataSet& ds, std::int32_t n, int k) {
  PageCache& cache = engine.pageCache;
  const std::uint32_t hit = cache.index.Find({&ds, static_cast<std::uint16_t>(k), n});
  if (hit == kNoSlot) return LoadPage(engine, ds, n, k);
  TouchSlot(cache, hit);
  return PageOfSlot(engine, hit);
}

std::optional<BTreePage> FetchPage(Engine& engine, DataSet& ds, std::int32_t n, int k, std::uint32_t hint) {
  PageCache& cache = engine.pageCache;
  if (std::optional<BTreePage> held = FetchHintedPage(cache, ds, n, k, hint)) return held;
  if (hint < cache.Size()) {
    const CacheSlot& s = cache.slots[hint];
    if (s.owner == &ds && s.page == n && s.key == k) {
      TouchSlot(cache, hint);
      return PageOfSlot(engine, hint);
    }
  }
  return FetchPage(engine, ds, n, k);
}

std::optional<BTreePage> NewPage(Engine& engine, DataSet& ds, std::int32_t& n, int k) {
  ResetEngineError(engine.error);
  const std::optional<std::uint32_t> victim = TakeVictim(engine);
  if (!victim) return std::nullopt;
  std::int32_t page = 0;
  if (!AllocateSlot(engine, ds, k, page)) return std::nullopt;
  PageCache& cache = engine.pageCache;
  ClaimVictim(cache, *victim, ds, page, k);
  ++cache.changes;
  n = page;
  return PageOfSlot(engine, *victim);
}

void MarkDirty(Engine& engine, const BTreePage& page) {
  SlotOfPage(engine, page).dirty = true;
  ++engine.pageCache.changes;
}

bool FreePage(Engine& engine, const BTreePage& page) {
  PageCache& cache = engine.pageCache;
  CacheSlot& s = SlotOfPage(engine, page);
  const bool released = FlushJournalBeforeWrite(engine, s) && ReleaseSlot(engine, *s.owner, s.page, s.key);
  // The slot goes where CompactCache would gather it: straight after the
  // free run when that is exact, else by the walk.
  if (cache.freeRunExact) MoveAfterFreeRun(cache, page.Slot());
  FreeSlot(cache, page.Slot());
  if (!cache.freeRunExact) CompactCache(cache);
  ++cache.changes;
  return released;
}

bool FlushPages(Engine& engine, DataSet& ds, bool release) {
  ResetEngineError(engine.error);
  PageCache& cache = engine.pageCache;
  // An exact free run at the head holds no page: the walk starts after it
  // and meets the owned slots in the same order. (With a cache holding a
  // whole index most slots are free, and their order in the ring is no
  // longer that of memory once pages were freed: walking them would cost
  // more than writing the pages.)
  const std::size_t skipped = cache.freeRunExact ? cache.freeRunLength : 0;
  std::uint32_t s = skipped == 0 ? cache.head : SlotAfterFreeRun(cache);
  for (std::size_t visited = skipped; visited < cache.slots.size(); ++visited) {
    const std::uint32_t next = cache.slots[s].next;
    CacheSlot& slot = cache.slots[s];
    if (slot.owner == &ds) {
      if (slot.dirty && !WriteBackPage(engine, PageOfSlot(engine, s), release)) return false;
      if (release) FreeSlot(cache, s);
    }
    s = next;
  }
  // An exact run is what the compaction would leave: nothing to move.
  if (release && !cache.freeRunExact) CompactCache(cache);
  return true;
}

bool FlushDataSet(Engine& engine, DataSet& ds, bool release) {
  if (!FlushPages(engine, ds, release)) return false;
  for (int k = 1; k <= ds.keyCount; ++k) {
    KeyDescriptor& d = ds.Key(k);
    if (d.headerChanged && !WriteChangedHeader(engine, ds, k)) return false;
  }
  return true;
}

void DropDataSetPages(Engine& engine, DataSet& ds) {
  PageCache& cache = engine.pageCache;
  for (std::uint32_t s = 0; s < cache.slots.size(); ++s) {
    if (cache.slots[s].owner == &ds) FreeSlot(cache, s);
  }
  for (KeyDescriptor& d : ds.descriptors) d.shape.Forget();
}

void DropKeyPages(Engine& engine, DataSet& ds, int k) {
  PageCache& cache = engine.pageCache;
  for (std::uint32_t s = 0; s < cache.slots.size(); ++s) {
    if (cache.slots[s].owner == &ds && cache.slots[s].key == k) FreeSlot(cache, s);
  }
  ds.Key(k).shape.Forget();
}

bool FlushDataHeader(Engine& engine, DataSet& ds) {
  if ((ds.Key(0).headerChanged || !ds.journal) && !WriteChangedHeader(engine, ds, 0)) return false;
  return FlushDataFile(engine, ds);
}

bool FlushDataFile(Engine& engine, DataSet& ds) { return FlushFile(engine, ds.dataFile, ds.shared); }

bool FlushIndexFile(Engine& engine, DataSet& ds) { return FlushFile(engine, ds.indexFile, ds.shared); }

bool FlushDiaFile(Engine& engine, DataSet& ds) {
  bool flushed = false;
  if (!DosFlush(engine, ds.diaFile, ds.shared, flushed)) return false;
  if (flushed) return true;
  // Reopened: the journal goes on at the end of the file.
  const std::optional<std::int32_t> size = DosFileSize(engine, ds.diaFile);
  return size.has_value();
}

bool PeekPage(Engine& engine, DataSet& ds, std::int32_t n, int k, PageImage& copy) {
  const std::uint32_t hit = engine.pageCache.index.Find({&ds, static_cast<std::uint16_t>(k), n});
  if (hit != kNoSlot) {
    const std::span<const std::uint8_t, kPageImageSize> image = PageAddress(engine, hit);
    std::copy(image.begin(), image.end(), copy.begin());
    return true;
  }
  const KeyDescriptor& d = ds.Key(k);
  const std::optional<std::int32_t> position = PagePosition(ds, k, n);
  if (!position) {
    engine.error.Fail(code::kRebuildIndex);
    return false;
  }
  copy.fill(0);
  if (!DosReadAt(engine, ds.indexFile, *position,
                 std::span(copy).first(static_cast<std::size_t>(PageSize(d.keyLength))))) {
    return false;
  }
  UnpackPage(copy, d.keyLength);
  return true;
}

}  // namespace bf::isam
