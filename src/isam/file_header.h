// The headers of a data set's files, and where records and pages lie.
//
// DataFile: an array of slots of R bytes; slot 0 holds the header, record n
// is slot n at n * R. A deleted record holds, in its first 4 bytes, the next
// record of the free chain (-1 at the end); its other bytes are kept.
//
// DataFile header (21 bytes at offset 0):
//   OFFSET  SIZE     DESCRIPTION
//   0       LongInt  head of the free-record chain (the last deleted record), -1 = empty
//   4       LongInt  number of records on the free chain
//   8       LongInt  record slots in use, deleted ones included (the highest RecordRef handed out)
//   12      LongInt  record length R
//   16      LongInt  number of keys K (0..10; readers use the low byte, signed)
//   20      Byte     update in progress: 1 from the first change made outside journal
//                    mode until the header is next written
//
// IndexFile: page groups of S = P_1 + ... + P_K bytes; within each group key
// k owns P_k bytes from O_k = P_1 + ... + P_(k-1). Page n of key k lies at
// n * S + O_k; group 0 holds the key headers, key k's at O_k. A released
// page holds the next page of the free chain in its first 4 bytes.
//
// Index header of key k (26 bytes at O_k):
//   0       LongInt  head of the free-page chain, -1 = empty
//   4       LongInt  number of pages on the free chain
//   8       LongInt  page high-water mark (the highest page number handed out)
//   12      LongInt  page size P_k = 6 + 62 * (L_k + 9)
//   16      LongInt  root page, 0 = empty tree
//   20      Byte     duplicates allowed (non-zero)
//   21      Byte     reserved, written as 0
//   22      LongInt  number of items in the tree
//
// .DIA file: byte 0 is not interpreted (a new file is this one byte); from
// offset 1 the journal, or in a data set opened for sharing the end tag and
// the nodes' slot area.
//
// Bytes this engine writes that no reader interprets (the rest of slot 0,
// bytes 21..25 of a DataFile header image) are zeros.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "isam/data_set.h"
#include "isam/engine.h"

namespace bf::isam {

inline constexpr std::size_t kDataHeaderSize = 21;
inline constexpr std::size_t kKeyHeaderSize = 26;
static_assert(std::tuple_size_v<DataHeaderBytes> == kDataHeaderSize);
inline constexpr std::int32_t kNoFreeSlot = -1;
inline constexpr std::uint8_t kUpdateInProgress = 1;
inline constexpr std::int32_t kUpdateFlagOffset = 20;
// The least record length whose record 1 does not overlap the header.
inline constexpr std::int32_t kMinRecordLength = static_cast<std::int32_t>(kDataHeaderSize);

// A header image: the 26 bytes a header occupies in the journal (for the
// DataFile the 21-byte header followed by 5 zero bytes).
using HeaderBytes = std::array<std::uint8_t, kKeyHeaderSize>;

// The header fields of descriptor d, encoded. For the DataFile, byte 20 is
// the update-in-progress flag given.
HeaderBytes EncodeDataHeader(const KeyDescriptor& d, std::int32_t keyCount, std::uint8_t updateFlag);
HeaderBytes EncodeKeyHeader(const KeyDescriptor& d);

// The header image of file k of ds built from its descriptor (k = 0: the
// DataFile, with the key count and byte 20 = 0).
HeaderBytes HeaderImage(const DataSet& ds, int k);

// The header fields that a header image of file k of ds holds, as a
// descriptor (the node's own state left at its defaults); nullopt when the
// image cannot be a header of ds: another record length, key count or page
// size, or a free-chain head, free count, high-water mark, root or item
// count outside its range.
std::optional<KeyDescriptor> DecodeHeaderImage(const DataSet& ds, int k, ConstBytes image);

// The key length L that page size P belongs to (P = 6 + 62 * (L + 9)):
// 10120 when P is of no such form, 10121 when L lies outside 1..30.
struct KeyLengthResult {
  std::int16_t code = 0;
  std::uint8_t keyLength = 0;
};
KeyLengthResult KeyLengthOfPageSize(std::int32_t pageSize);

// File positions, or nullopt when the position does not fit a signed 32-bit
// file offset.
std::optional<std::int32_t> RecordPosition(const DataSet& ds, std::int32_t n);
std::optional<std::int32_t> PagePosition(const DataSet& ds, int k, std::int32_t n);

// Reads the header of file k into descriptor k (k = 0: the 21-byte DataFile
// header, with the key count into ds.keyCount and byte 20 into
// updateInProgress; k >= 1: the 26-byte index header at O_k). A short file
// gives 10070. Once the descriptor table is set up, a DataFile header whose
// key count differs from the open's fails with 10060 and changes nothing.
bool ReadHeader(Engine& engine, DataSet& ds, int k, std::uint8_t& updateInProgress);

// Reads the header of file k of an open data set again (another node has
// changed it) into descriptor k; only the fields a header holds change, and
// a key's tree shape is forgotten. A header that cannot be one of ds
// (DecodeHeaderImage) is not taken: 10060 for a DataFile header with another
// key count, 10010 otherwise; a short file gives 10070.
bool ReloadHeader(Engine& engine, DataSet& ds, int k);

// Writes HeaderImage of file k (21 bytes for the DataFile, 26 for a key).
// For the DataFile byte 20 is flag, but stays 1 once ds may not be declared
// sound (DataSet::MayBeDeclaredSound: a page write-back failed, or a keyed
// change was left half-done): an index that may not be on disk is never
// declared sound.
bool WriteHeader(Engine& engine, DataSet& ds, int k, std::uint8_t flag);

// WriteHeader of the DataFile header, unless the file holds exactly those
// bytes already: the ones this open last read or wrote there. Only for a
// data set no other node writes: another node's header is not known.
bool WriteDataHeaderUnlessOnDisk(Engine& engine, DataSet& ds, std::uint8_t flag);

// Records that ds is being changed: the first time, outside journal mode,
// byte 20 of the DataFile becomes 1. ds.modified is set once that is done.
bool MarkModified(Engine& engine, DataSet& ds);

// Reads every header of a data set whose DataFile (and, with keys, IndexFile)
// is open, and sets up its descriptors: key lengths, page offsets, group
// size, highest page; cursors without position and not valid. Fails with
// 10060 (key count outside 0..10), 10120/10121 (page size), 10010 (a record
// length below 21, or a root, free-chain head, free count or high-water
// mark outside its range: the indexes must be rebuilt), or the read codes.
// The update-in-progress byte is returned; judging it is the caller's.
// The two halves, for an open that needs the key count before it opens the
// IndexFile:
//   ReadDataFileHeader: the DataFile header, into descriptor 0, the key count
//     and updateInProgress, and a descriptor table of K + 1 entries (10060,
//     10010 for the record length or the free chain, the read codes);
//   ReadKeyHeaders: the K key headers, once the IndexFile is open (10120,
//     10121, 10010 for the fields of a key, the read codes).
bool ReadDataSetHeaders(Engine& engine, DataSet& ds, std::uint8_t& updateInProgress);
bool ReadDataFileHeader(Engine& engine, DataSet& ds, std::uint8_t& updateInProgress);
bool ReadKeyHeaders(Engine& engine, DataSet& ds);

}  // namespace bf::isam
