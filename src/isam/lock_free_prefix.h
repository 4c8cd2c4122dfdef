// Where the files of a data set opened for sharing can meet another node's
// lock. DOS locks are mandatory: a read or write that touches a byte another
// node has locked fails (10140, and a retryable code for the host). The
// platform emulates this with a test of every transfer (a system call
// each); a byte that no node ever locks needs no test, and the open tells
// the platform where those bytes end.
//
// What any node locks, this one or a peer keeping the same protocol
// (slot_area.h for the .DIA file; e = slot record length, N node slots):
//   .DIA file   the open byte (3), the slot records (3 + e .. 3 + e * (N + 1)),
//               the own slot record, the whole slot area (3, e * (N + 1)),
//               the other slot records (from 3), the node slot bytes
//               (7FFFFFFFh - s): no lock starts below offset 3, so the marker
//               word and the byte before it are never locked, and none lies
//               between the area's end and the node slot bytes (the journal
//               of a write lock grows there);
//   DataFile    record n (n >= 1) at n * R, 4 bytes, and R is at least the 21
//               bytes of the header (a shorter record length is refused at
//               open): the header is never locked, a record always may be
//               (GetRecordPartial's 10205 depends on it);
//   IndexFile   nothing, ever.
// Everything else of the .DIA file this node reads or writes lies inside a
// lock it holds itself: its own record under the read lock, the whole area
// under the write lock (the journal included), the other records or the
// open byte and the slot records while the area is rebuilt. Locks are
// exclusive, so no other node can hold a byte of such a range; where one
// lock covers a transfer whole the platform leaves its test out by itself
// (the rare rebuilds, under several locks at once, keep theirs).
#pragma once

#include <cstdint>

#include "isam/file_header.h"
#include "isam/slot_area.h"
#include "platform/file_system.h"

namespace bf::isam {

inline constexpr std::uint32_t kDiaLockFreePrefix = kSlotAreaOffset;
inline constexpr std::uint32_t kDataFileLockFreePrefix = kDataHeaderSize;
inline constexpr std::uint32_t kIndexFileLockFreePrefix = platform::kNeverLocked;

// The .DIA file's stretch that no node locks: from the end of a Normal
// file to the lowest node slot byte.
inline Region DiaLockFreeStretch(int keyCount, std::uint16_t nodeSlots) {
  const auto from = static_cast<std::uint32_t>(NormalDiaSize(keyCount, nodeSlots));
  return {from, NodeSlotRegion(nodeSlots).offset - from};
}

}  // namespace bf::isam
