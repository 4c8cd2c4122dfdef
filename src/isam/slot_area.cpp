/*
 * Turns a data set's key count and a node's slot number into the byte ranges used for locking, and
 * stores a change mask for the other nodes. The region functions are plain arithmetic and take no
 * lock themselves. The mask writer walks the area through one stack buffer: it loads or zeroes a
 * chunk, merges the mask, and writes the chunk back before going on.
 */
#include "isam/slot_area.h"

#include <algorithm>

#include "isam/data_set.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "platform/bytes.h"

namespace bf::isam {

// Bits 0..K+1 are K + 2 bits, rounded up to whole bytes: 6 keys need 8 bits and give 1, 7 keys
// need 9 and give 2.
std::uint16_t SlotRecordLength(int keyCount) { return static_cast<std::uint16_t>((keyCount + 1) / 8 + 1); }

std::int32_t NormalDiaSize(int keyCount, int nodeSlots) {
  return kSlotAreaOffset + SlotRecordLength(keyCount) * (nodeSlots + 1);
}

Region OpenByteRegion() { return {kSlotAreaOffset, 1}; }

Region SlotRecordsRegion(std::uint16_t e, std::uint16_t nodeSlots) {
  return {static_cast<std::uint32_t>(kSlotAreaOffset + e), static_cast<std::uint32_t>(e * nodeSlots)};
}

Region OwnSlotRecordRegion(std::uint16_t e, std::uint16_t slot) {
  return {static_cast<std::uint32_t>(kSlotAreaOffset + e * slot), e};
}

Region WholeSlotAreaRegion(std::uint16_t e, std::uint16_t nodeSlots) {
  return {kSlotAreaOffset, static_cast<std::uint32_t>(e * (nodeSlots + 1))};
}

std::array<Region, 2> OtherSlotRecordRegions(std::uint16_t e, std::uint16_t slot, std::uint16_t nodeSlots) {
  // With e = 2, slot 3 and 5 slots: offset 3, length 6, and offset 11, length 4. Bytes 9 and 10,
  // the node's own record, stay out.
  return {Region{kSlotAreaOffset, static_cast<std::uint32_t>(e * slot)},
          Region{static_cast<std::uint32_t>(kSlotAreaOffset + e * (slot + 1)),
                 static_cast<std::uint32_t>(e * (nodeSlots - slot))}};
}

Region NodeSlotRegion(std::uint16_t slot) { return {kNodeSlotBase - slot, 1}; }

bool WriteMaskIntoSlotArea(Engine& engine, DataSet& ds, const ChangeMask& mask) {
  const NodeState& node = *ds.node;
  const std::size_t e = node.slotRecordLength;
  const std::size_t records = std::size_t{engine.nodeSlots} + 1;
  const std::size_t perChunk = kSlotAreaChunk / e;
  // The OR below must keep bits already left for other nodes, unless the mask names every file and
  // they could add nothing.
  const bool readFirst = !NamesEveryFile(mask, ds.keyCount);
  // The marker, then one chunk.
  std::array<std::uint8_t, 2 + kSlotAreaChunk> buffer{};
  StoreU16(buffer, 0, kSlotAreaMarker);
  for (std::size_t first = 0; first < records; first += perChunk) {
    const std::size_t count = std::min(perChunk, records - first);
    const std::span<std::uint8_t> chunk = std::span(buffer).subspan(2, count * e);
    const auto offset = static_cast<std::int32_t>(kSlotAreaOffset + first * e);
    if (readFirst) {
      if (!DosReadAt(engine, ds.diaFile, offset, chunk)) return false;
    } else {
      std::fill(chunk.begin(), chunk.end(), std::uint8_t{0});
    }
    for (std::size_t r = std::max<std::size_t>(first, 1); r < first + count; ++r) {
      const std::span<std::uint8_t> record = chunk.subspan((r - first) * e, e);
      if (r == node.slot) {
        std::fill(record.begin(), record.end(), std::uint8_t{0});
      } else {
        for (std::size_t i = 0; i < e; ++i) record[i] |= mask[i];
      }
    }
    // The marker at offset 1 ends where record 0 begins, so one write covers both.
    const bool written = first == 0 ? DosWriteAt(engine, ds.diaFile, 1, std::span(buffer).first(2 + chunk.size()))
                                    : DosWriteAt(engine, ds.diaFile, offset, chunk);
    if (!written) return false;
  }
  return true;
}

}  // namespace bf::isam
