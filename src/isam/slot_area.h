// The slot area of a data set opened with the network flag: where in its
// .DIA file the nodes lock, and how a writer leaves its change notices there.
//
// .DIA file of a data set shared by N node slots, e = (K + 1) div 8 + 1:
//   OFFSET       SIZE         DESCRIPTION
//   0            1            not interpreted
//   1            Word         marker 2000 (the journal's end tag: an empty journal)
//   3            e            slot record 0 (no node's)
//   3 + e * s    e            slot record of node slot s (1..N): the change mask
//                             addressed to that node
// A Normal file is 3 + e * (N + 1) bytes. While a writer holds the lock in
// journal mode, the file is its journal instead (no marker).
//
// Lock regions (all in the .DIA file; s = this node's slot):
//   open byte                 3, 1                           while opening
//   slot records 1..N         3 + e, e * N                   while an open (re)builds the area
//   own slot record           3 + e * s, e                   the read lock
//   whole slot area           3, e * (N + 1)                 the write lock
//   the other slot records    3, e * s and 3 + e * (s + 1),  while a reader rebuilds the area
//                             e * (N - s) (each when not empty)
//   node slot byte            7FFFFFFFh - s, 1               from open to close
// Every lock is exclusive: readers lock only their own records and never
// block each other; a writer excludes every reader and every opener.
#pragma once

#include <array>
#include <cstdint>

#include "isam/change_mask.h"

namespace bf::isam {

struct Engine;
struct DataSet;

inline constexpr std::uint16_t kSlotAreaMarker = 2000;
inline constexpr std::int32_t kSlotAreaOffset = 3;
inline constexpr std::uint32_t kNodeSlotBase = 0x7FFFFFFF;
// The area is read and written in chunks of whole records of at most this
// many bytes (behind the 2-byte marker for the first).
inline constexpr std::size_t kSlotAreaChunk = 513;

struct Region {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;

  bool empty() const { return length == 0; }
  friend bool operator==(const Region&, const Region&) = default;
};

// e, the bytes of one slot record of a data set with keyCount keys.
std::uint16_t SlotRecordLength(int keyCount);
// The size of a Normal .DIA file for nodeSlots slots.
std::int32_t NormalDiaSize(int keyCount, int nodeSlots);

Region OpenByteRegion();
Region SlotRecordsRegion(std::uint16_t e, std::uint16_t nodeSlots);
Region OwnSlotRecordRegion(std::uint16_t e, std::uint16_t slot);
Region WholeSlotAreaRegion(std::uint16_t e, std::uint16_t nodeSlots);
// Records 0..s-1, and s+1..N; either may be empty.
std::array<Region, 2> OtherSlotRecordRegions(std::uint16_t e, std::uint16_t slot, std::uint16_t nodeSlots);
Region NodeSlotRegion(std::uint16_t slot);

// Writes mask into the slot area of ds: OR'd into every other node's
// record, this node's own record cleared, record 0 kept (written as zeros
// where the chunk was not read), the marker written with the first chunk.
// A mask naming every file (bits 0..K+1) is written without reading the
// area first. Stops at the first failed read or write (its code).
// REQUIRES: ds has a node state.
bool WriteMaskIntoSlotArea(Engine& engine, DataSet& ds, const ChangeMask& mask);

}  // namespace bf::isam
