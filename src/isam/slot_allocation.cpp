/*
 * Hands out and takes back numbered slots: data file records when k is 0, index file pages
 * otherwise. Free slots form a last-in, first-out chain, with its head and count in the key
 * descriptor and each link in the first 4 bytes of a free slot. Allocation takes the head and
 * raises the high-water mark only when the chain is empty. The descriptor changes in memory alone
 * and is marked changed; writing the header is left to the callers.
 */
#include "isam/slot_allocation.h"

#include <array>
#include <limits>

#include "isam/dos_file.h"
#include "isam/file_header.h"

namespace bf::isam {

namespace {

// The file and position of the first 4 bytes of slot n of file k.
struct SlotPlace {
  const EngineFile* file = nullptr;
  std::optional<std::int32_t> position;
};

SlotPlace PlaceOf(const DataSet& ds, int k, std::int32_t n) {
  if (k == 0) return {&ds.dataFile, RecordPosition(ds, n)};
  return {&ds.indexFile, PagePosition(ds, k, n)};
}

// The whole slot n must lie within a 32-bit file.
bool SlotFits(const DataSet& ds, int k, std::int32_t n) {
  const std::int64_t unit = k == 0 ? ds.Key(0).unitSize : ds.groupSize;
  // Slots count from 0, so with a unit of 1024 slot 2097151 ends at byte 2147483647 and fits,
  // while 2097152 does not.
  const std::int64_t end = (static_cast<std::int64_t>(n) + 1) * unit;
  return end - 1 <= std::numeric_limits<std::int32_t>::max();
}

bool FailChain(Engine& engine) {
  engine.error.Fail(code::kFreeChainCorrupt);
  return false;
}

bool AllocateBeyondHighWater(Engine& engine, DataSet& ds, int k, std::int32_t& n) {
  KeyDescriptor& d = ds.Key(k);
  // The limit is tested first so that highWater + 1 cannot overflow.
  if (d.highWater == std::numeric_limits<std::int32_t>::max() || !SlotFits(ds, k, d.highWater + 1)) {
    engine.error.Fail(code::kShortWrite);
    return false;
  }
  const std::int32_t next = d.highWater + 1;
  // The keys share highestPage: with it at 5, a key going from 3 to 4 writes nothing, and one
  // going to 6 adds a group.
  if (k >= 1 && next > ds.highestPage) {
    // Every key's page `next` lies in group G + 1: it comes into being whole.
    const auto group = static_cast<std::int32_t>(static_cast<std::int64_t>(ds.highestPage + 1) * ds.groupSize);
    if (!DosZeroFill(engine, ds.indexFile, group, ds.groupSize)) return false;
    ++ds.highestPage;
  }
  d.highWater = next;
  d.lastFromFreeChain = false;
  d.headerChanged = true;
  n = next;
  return true;
}

bool AllocateFromChain(Engine& engine, DataSet& ds, int k, std::int32_t& n) {
  KeyDescriptor& d = ds.Key(k);
  const std::int32_t head = d.freeHead;
  if (head < 1 || head > d.highWater || d.freeCount < 1) return FailChain(engine);
  const SlotPlace place = PlaceOf(ds, k, head);
  if (!place.position) return FailChain(engine);
  std::array<std::uint8_t, 4> bytes{};
  if (!DosReadAt(engine, *place.file, *place.position, bytes)) return false;
  const std::int32_t link = LoadI32(bytes, 0);
  const bool linkInRange = link == kNoFreeSlot || (link >= 1 && link <= d.highWater);
  // The last counted slot must end the chain: a chain that loops never ends.
  const bool lastCounted = d.freeCount == 1;
  // A longer loop is caught when the count comes down to 1 and a link still follows.
  if (!linkInRange || link == head || (lastCounted && link != kNoFreeSlot)) return FailChain(engine);
  d.freeHead = link;
  --d.freeCount;
  d.lastFromFreeChain = true;
  d.headerChanged = true;
  n = head;
  return true;
}

}  // namespace

bool AllocateSlot(Engine& engine, DataSet& ds, int k, std::int32_t& n) {
  if (ds.Key(k).freeHead == kNoFreeSlot) return AllocateBeyondHighWater(engine, ds, k, n);
  return AllocateFromChain(engine, ds, k, n);
}

bool ReleaseSlot(Engine& engine, DataSet& ds, std::int32_t n, int k) {
  KeyDescriptor& d = ds.Key(k);
  // Releasing the head again would link the slot to itself.
  if (n < 1 || n > d.highWater || n == d.freeHead) return FailChain(engine);
  const SlotPlace place = PlaceOf(ds, k, n);
  if (!place.position) return FailChain(engine);
  std::array<std::uint8_t, 4> bytes{};
  StoreI32(bytes, 0, d.freeHead);
  d.headerChanged = true;
  // The link goes to the file before the head moves, so a failed write leaves head and count as
  // they were. With head 7 and count 2, releasing 4 stores 7 in slot 4, then gives head 4 and
  // count 3.
  if (!DosWriteAt(engine, *place.file, *place.position, bytes)) return false;
  d.freeHead = n;
  ++d.freeCount;
  return true;
}

}  // namespace bf::isam
