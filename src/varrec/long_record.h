// Long records: a record of variable length (a message: its header and its
// text) spread over a chain of the fixed-length records of a data set.
//
// With R the data set's record length, all fields little-endian:
//
// Head record (the one the indexes point to):
//   OFFSET  SIZE   DESCRIPTION
//   0       R-6    the first R-6 bytes of the long record
//   R-6     2      length: data bytes held here (0..R-6)
//   R-4     4      next: the first continuation record, 0 when none
//
// Continuation record:
//   0       1      the byte 1
//   1       R-7    further data bytes
//   R-6     2      length: data bytes held here (1..R-7)
//   R-4     4      next: the following continuation record, 0 for the last
//
// The long record is the head's data followed by that of each continuation
// record in chain order; every continuation record but the last is full.
// Other programs on the board read and write these chains too.
//
// Chains come from disk, so they are checked before they are trusted: a
// length field above what its record can hold is cut to it; a next pointer
// outside 1..highWater or back to a record of the chain, a continuation
// record without its byte 1 or with length 0, or more continuation records
// than a 65535-byte record needs, ends the walk with 10170. No walk is ever
// endless and no record outside the chain is ever touched.
//
// Every operation reports through engine.error (and returns ok), with the
// codes of the engine operations it calls (engine_api.h; 10455 and 10445 for
// a stopped engine or a handle that is no open data set) plus:
//   10040  the heap cannot hold the transfer buffer (nothing written)
//   10135  the head recNo lies outside 1..highWater
//   10170  a damaged chain (above), or a record too long for any chain
//   10010  a record length outside 8..65535, which no chain can use
// The add, update and delete operations need the write lock of a networked
// data set (the caller takes it; the engine gives 10398 otherwise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "isam/heap_check.h"
#include "isam/key_compare.h"
#include "platform/bytes.h"

namespace bf::isam {
struct DataSet;
struct Engine;
}  // namespace bf::isam

namespace bf::varrec {

using isam::RecordRef;

// The longest long record: its length field is 16-bit.
inline constexpr std::size_t kMaxLongRecordLength = 65535;
// The capacity ReadLongRecordDefaultCapacity reads up to.
inline constexpr std::uint16_t kDefaultReadCapacity = 65520;

// The module state of the long-record store: the transfer buffer every
// operation builds and reads its records in, on the engine's heap. It grows
// to the largest record length met and never shrinks; its contents mean
// nothing between operations. One per engine, held beside it.
class LongRecordStore {
 public:
  explicit LongRecordStore(isam::Engine& engine) : engine_(engine) {}
  LongRecordStore(const LongRecordStore&) = delete;
  LongRecordStore& operator=(const LongRecordStore&) = delete;

  isam::Engine& engine() { return engine_; }

  // The first size bytes of the transfer buffer, which is first enlarged
  // when it is smaller (the old one given back, then size bytes taken from
  // the heap). Empty when the heap cannot hold size bytes; the store then
  // holds no buffer.
  Bytes TransferBuffer(std::uint16_t size);

  // The bytes of the buffer now held (0 before the first operation).
  std::size_t BufferSize() const { return buffer_.bytes().size(); }

 private:
  isam::Engine& engine_;
  isam::HeapBlock buffer_;
};

// Adds the long record data (at most 65535 bytes) as a new chain: the
// continuation records first, from the last to the first, then the head,
// whose number goes into recNo. On failure recNo is unchanged; records
// already added stay allocated, unreferenced.
bool AddLongRecord(LongRecordStore& store, isam::DataSet* ds, RecordRef& recNo, ConstBytes data);

// Reads the long record whose head is recNo into data: capacity data.size()
// (at most 65535 is used), the walk stopping as soon as it is filled. A
// std::vector argument is read as a span of its present size.
// Returns the bytes stored (also on failure: what was read before it). On a
// networked data set the read lock is taken for the walk and released
// again, unless this node holds a lock (or a record lock on recNo) already;
// when that release fails, its code stands.
std::uint16_t ReadLongRecord(LongRecordStore& store, isam::DataSet* ds, RecordRef recNo, Bytes data);

// The second form, with the capacity 65520 whatever data holds: data holds
// exactly the bytes read, so a long record above 65520 bytes comes back cut.
// A name of its own, so that it is never taken for the form above.
std::uint16_t ReadLongRecordDefaultCapacity(LongRecordStore& store, isam::DataSet* ds, RecordRef recNo,
                                            std::vector<std::uint8_t>& data);

// Replaces the long record whose head is recNo, keeping recNo. The old chain
// is checked first (a damaged one gives 10170 before anything is written);
// then the new continuation chain is written, the new head is put in place,
// and only then is the old chain deleted. A failure before the head is in
// place leaves the old long record whole and readable; a failure after it
// leaves some old continuation records allocated, unreferenced.
bool UpdateLongRecord(LongRecordStore& store, isam::DataSet* ds, RecordRef recNo, ConstBytes data);

// Deletes the chain that starts at recNo. The whole chain is checked before
// any record of it is deleted; then the head goes first, so that a failure
// part-way leaves unreferenced records, never a head pointing at freed ones.
bool DeleteLongRecord(LongRecordStore& store, isam::DataSet* ds, RecordRef recNo);

}  // namespace bf::varrec
