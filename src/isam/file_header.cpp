/*
 * Converts data-set headers between their bytes on disk and the descriptor table, and turns record
 * and page numbers into file offsets. An open runs ReadDataFileHeader first, which learns the key
 * count and sizes the table, then ReadKeyHeaders, which derives key lengths and page offsets from
 * the page sizes it reads. Later re-reads through ReloadHeader check the image against that table
 * before any descriptor field changes. ds.dataHeaderOnDisk remembers the DataFile header bytes
 * last read or written; it is emptied before a write, so a failed write leaves it unknown rather
 * than wrong.
 */
#include "isam/file_header.h"

#include <algorithm>
#include <limits>

#include "isam/btree_page.h"
#include "isam/dos_file.h"

namespace bf::isam {

namespace {

constexpr std::int64_t kMaxFileOffset = std::numeric_limits<std::int32_t>::max();

std::optional<std::int32_t> FitOffset(std::int64_t position) {
  if (position < 0 || position > kMaxFileOffset) return std::nullopt;
  return static_cast<std::int32_t>(position);
}

// Slot 0 is the header, so a chain can only start at 1..highWater. With highWater 0 the only head
// accepted is kNoFreeSlot and the only count 0.
bool ChainFieldsInRange(const KeyDescriptor& d) {
  if (d.highWater < 0) return false;
  if (d.freeHead != kNoFreeSlot && (d.freeHead < 1 || d.freeHead > d.highWater)) return false;
  return d.freeCount >= 0 && d.freeCount <= d.highWater;
}

bool KeyFieldsInRange(const KeyDescriptor& d) {
  return ChainFieldsInRange(d) && d.root >= 0 && d.root <= d.highWater && d.entryCount >= 0;
}

// Both kinds of header share these four fields at the same offsets; they differ from offset 16 on.
void DecodeChainFields(ConstBytes b, KeyDescriptor& d) {
  d.freeHead = LoadI32(b, 0);
  d.freeCount = LoadI32(b, 4);
  d.highWater = LoadI32(b, 8);
  d.unitSize = LoadI32(b, 12);
}

DataHeaderBytes DataHeaderOf(ConstBytes image) {
  DataHeaderBytes b{};
  std::copy_n(image.begin(), b.size(), b.begin());
  return b;
}

// The DataFile header WriteHeader writes with flag.
HeaderBytes DataHeaderToWrite(const DataSet& ds, std::uint8_t flag) {
  // WriteHeader and WriteDataHeaderUnlessOnDisk both build their bytes here, so the comparison
  // with the disk copy sees the same forced flag as the write would.
  const std::uint8_t updateFlag = ds.MayBeDeclaredSound() ? flag : kUpdateInProgress;
  return EncodeDataHeader(ds.Key(0), ds.keyCount, updateFlag);
}

// Run only while the headers are read for an open. ReloadHeader does not call it, so a cursor is
// not reset by a reload.
void InitialiseKeyState(KeyDescriptor& d) {
  d.headerChanged = false;
  d.lastFromFreeChain = false;
  d.cursor = KeyCursor{};
  d.cursor.reseek = true;
  d.cursor.valid = false;
}

}  // namespace

HeaderBytes EncodeDataHeader(const KeyDescriptor& d, std::int32_t keyCount, std::uint8_t updateFlag) {
  HeaderBytes b{};
  StoreI32(b, 0, d.freeHead);
  StoreI32(b, 4, d.freeCount);
  StoreI32(b, 8, d.highWater);
  StoreI32(b, 12, d.unitSize);
  StoreI32(b, 16, keyCount);
  StoreU8(b, 20, updateFlag);
  return b;
}

HeaderBytes EncodeKeyHeader(const KeyDescriptor& d) {
  HeaderBytes b{};
  StoreI32(b, 0, d.freeHead);
  StoreI32(b, 4, d.freeCount);
  StoreI32(b, 8, d.highWater);
  StoreI32(b, 12, d.unitSize);
  StoreI32(b, 16, d.root);
  StoreU8(b, 20, d.duplicates ? 1 : 0);
  StoreU8(b, 21, 0);
  StoreI32(b, 22, d.entryCount);
  return b;
}

HeaderBytes HeaderImage(const DataSet& ds, int k) {
  if (k == 0) return EncodeDataHeader(ds.Key(0), ds.keyCount, 0);
  return EncodeKeyHeader(ds.Key(k));
}

std::optional<KeyDescriptor> DecodeHeaderImage(const DataSet& ds, int k, ConstBytes image) {
  KeyDescriptor d;
  DecodeChainFields(image, d);
  // The record length or page size fixes every file position, so an image with another one is
  // refused before its remaining fields are looked at.
  if (d.unitSize != ds.Key(k).unitSize) return std::nullopt;
  if (k == 0) {
    if (static_cast<std::int8_t>(LoadU8(image, 16)) != ds.keyCount) return std::nullopt;
    return ChainFieldsInRange(d) ? std::optional(d) : std::nullopt;
  }
  d.root = LoadI32(image, 16);
  d.duplicates = LoadU8(image, 20) != 0;
  d.entryCount = LoadI32(image, 22);
  if (d.duplicates != ds.Key(k).duplicates) return std::nullopt;
  return KeyFieldsInRange(d) ? std::optional(d) : std::nullopt;
}

KeyLengthResult KeyLengthOfPageSize(std::int32_t pageSize) {
  // g = L * 10000 exactly when P = 6 + 62 * (L + 9); 64-bit, so that no
  // page size read from disk can overflow it.
  const std::int64_t g = (static_cast<std::int64_t>(pageSize) * 10000 - 60000) / 62 - 90000;
  // Page size 2424 gives 24180000 / 62 - 90000 = 300000, so L = 30; 2425 gives 300161, whose
  // remainder 161 refuses it. Size 564 gives 0, which passes this test and fails the range test
  // below.
  if (g % 10000 != 0) return {code::kBadPageSize, 0};
  if (g < 10000 || g > 300000) return {code::kBadKeyLength, 0};
  return {0, static_cast<std::uint8_t>(g / 10000)};
}

std::optional<std::int32_t> RecordPosition(const DataSet& ds, std::int32_t n) {
  // Widened before multiplying: record 30000000 of 100 bytes lies at 3000000000, which would
  // overflow 32 bits and is refused by FitOffset.
  return FitOffset(static_cast<std::int64_t>(n) * ds.Key(0).unitSize);
}

std::optional<std::int32_t> PagePosition(const DataSet& ds, int k, std::int32_t n) {
  // With page sizes 812 and 2424 the group size is 3236 and key 2 starts at 812, so its page 3
  // lies at 3 * 3236 + 812 = 10520.
  return FitOffset(static_cast<std::int64_t>(n) * ds.groupSize + ds.Key(k).pageOffset);
}

bool ReadHeader(Engine& engine, DataSet& ds, int k, std::uint8_t& updateInProgress) {
  if (k == 0) {
    std::array<std::uint8_t, kDataHeaderSize> b{};
    if (!DosReadAt(engine, ds.dataFile, 0, b)) return false;
    ds.dataHeaderOnDisk = b;
    // Read as signed, so a byte of 255 becomes -1 and ReadDataFileHeader refuses it as negative.
    const auto keyCount = static_cast<std::int8_t>(LoadU8(b, 16));
    // During an open the table is empty and keyCount is 0, so the sizes 0 and 1 differ and
    // whatever count the file holds is taken for the caller to judge.
    const bool tableSetUp = ds.descriptors.size() == static_cast<std::size_t>(ds.keyCount) + 1;
    if (tableSetUp && keyCount != ds.keyCount) {
      // The loops over the keys are bound to the table built at open.
      engine.error.Fail(code::kTooManyKeys);
      return false;
    }
    // Descriptor 0 must exist before the key count is known; ReadDataFileHeader grows the table
    // afterwards.
    if (ds.descriptors.empty()) ds.descriptors.resize(1);
    DecodeChainFields(b, ds.Key(0));
    ds.keyCount = keyCount;
    updateInProgress = LoadU8(b, 20);
    return true;
  }
  HeaderBytes b{};
  KeyDescriptor& d = ds.Key(k);
  if (!DosReadAt(engine, ds.indexFile, d.pageOffset, b)) return false;
  DecodeChainFields(b, d);
  d.root = LoadI32(b, 16);
  d.duplicates = LoadU8(b, 20) != 0;
  d.entryCount = LoadI32(b, 22);
  d.shape.Forget();
  return true;
}

bool ReloadHeader(Engine& engine, DataSet& ds, int k) {
  HeaderBytes b{};
  // Only 21 bytes are read for the DataFile; the rest of b stays zero, which the decoding does not
  // look at.
  const bool read = k == 0 ? DosReadAt(engine, ds.dataFile, 0, std::span(b).first(kDataHeaderSize))
                           : DosReadAt(engine, ds.indexFile, ds.Key(k).pageOffset, b);
  if (!read) return false;
  // Recorded even when the header is refused below: this copy tells what the file holds, not what
  // the descriptors took over.
  if (k == 0) ds.dataHeaderOnDisk = DataHeaderOf(b);
  const std::optional<KeyDescriptor> header = DecodeHeaderImage(ds, k, b);
  if (!header) {
    // DecodeHeaderImage returns only nullopt, so the key count is compared again here to choose
    // the code.
    const bool otherKeyCount = k == 0 && static_cast<std::int8_t>(LoadU8(b, 16)) != ds.keyCount;
    engine.error.Fail(otherKeyCount ? code::kTooManyKeys : code::kRebuildIndex);
    return false;
  }
  // Copied field by field, because the decoded descriptor has defaults for the key length, page
  // offset and cursor, and assigning it whole would wipe them. Record or page size and the
  // duplicates flag are already known to match.
  KeyDescriptor& d = ds.Key(k);
  d.freeHead = header->freeHead;
  d.freeCount = header->freeCount;
  d.highWater = header->highWater;
  if (k > 0) {
    d.root = header->root;
    d.entryCount = header->entryCount;
    d.shape.Forget();
  }
  return true;
}

bool WriteHeader(Engine& engine, DataSet& ds, int k, std::uint8_t flag) {
  if (k == 0) {
    const HeaderBytes b = DataHeaderToWrite(ds, flag);
    ds.dataHeaderOnDisk.reset();
    if (!DosWriteAt(engine, ds.dataFile, 0, std::span(b).first(kDataHeaderSize))) return false;
    ds.dataHeaderOnDisk = DataHeaderOf(b);
    return true;
  }
  const HeaderBytes b = HeaderImage(ds, k);
  return DosWriteAt(engine, ds.indexFile, ds.Key(k).pageOffset, b);
}

bool WriteDataHeaderUnlessOnDisk(Engine& engine, DataSet& ds, std::uint8_t flag) {
  // An empty dataHeaderOnDisk equals no image, so after a failed write the header is written
  // again.
  if (ds.dataHeaderOnDisk == DataHeaderOf(DataHeaderToWrite(ds, flag))) return true;
  return WriteHeader(engine, ds, 0, flag);
}

bool MarkModified(Engine& engine, DataSet& ds) {
  if (ds.modified) return true;
  if (!ds.journal) {
    const std::array<std::uint8_t, 1> flag{kUpdateInProgress};
    // The known bytes are put back only once the write succeeds, with just the flag byte changed.
    // If they were unknown before, they stay unknown.
    std::optional<DataHeaderBytes> onDisk = ds.dataHeaderOnDisk;
    ds.dataHeaderOnDisk.reset();
    if (!DosWriteAt(engine, ds.dataFile, kUpdateFlagOffset, flag)) return false;
    if (onDisk) (*onDisk)[kUpdateFlagOffset] = kUpdateInProgress;
    ds.dataHeaderOnDisk = onDisk;
  }
  // Reached only after the flag is on disk, so a failed attempt is repeated by the next call
  // instead of being skipped.
  ds.modified = true;
  return true;
}

bool ReadDataFileHeader(Engine& engine, DataSet& ds, std::uint8_t& updateInProgress) {
  // Clearing the table and count is what makes ReadHeader accept a new key count; with the old
  // table in place it would insist on the old one.
  ds.descriptors.clear();
  ds.keyCount = 0;
  if (!ReadHeader(engine, ds, 0, updateInProgress)) return false;
  // Tested before the table is resized to keyCount + 1 entries.
  if (ds.keyCount < 0 || ds.keyCount > kMaxKeys) {
    engine.error.Fail(code::kTooManyKeys);
    return false;
  }
  KeyDescriptor& data = ds.Key(0);
  if (data.unitSize < kMinRecordLength || !ChainFieldsInRange(data)) {
    engine.error.Fail(code::kRebuildIndex);
    return false;
  }
  InitialiseKeyState(data);
  // Resizing may move the descriptors, so the reference data must not be used after this.
  ds.descriptors.resize(static_cast<std::size_t>(ds.keyCount) + 1);
  return true;
}

bool ReadKeyHeaders(Engine& engine, DataSet& ds) {
  ds.groupSize = 0;
  ds.highestPage = 0;
  std::uint8_t unused = 0;  // only the DataFile header has the byte
  for (int k = 1; k <= ds.keyCount; ++k) {
    KeyDescriptor& d = ds.Key(k);
    // Must be set before ReadHeader, which reads at this offset. groupSize is at this point the
    // sum of the page sizes of the keys before k.
    d.pageOffset = ds.groupSize;
    if (!ReadHeader(engine, ds, k, unused)) return false;
    const KeyLengthResult length = KeyLengthOfPageSize(d.unitSize);
    if (length.code != 0) {
      engine.error.Fail(length.code);
      return false;
    }
    if (!KeyFieldsInRange(d)) {
      engine.error.Fail(code::kRebuildIndex);
      return false;
    }
    d.keyLength = length.keyLength;
    // Added only after the page size proved to be in 626..2424, so a damaged size cannot shift the
    // next key's offset.
    ds.groupSize += d.unitSize;
    // A page group holds one page of each key, so the key with the highest page decides how many
    // groups the file needs.
    ds.highestPage = std::max(ds.highestPage, d.highWater);
    InitialiseKeyState(d);
  }
  return true;
}

bool ReadDataSetHeaders(Engine& engine, DataSet& ds, std::uint8_t& updateInProgress) {
  return ReadDataFileHeader(engine, ds, updateInProgress) && ReadKeyHeaders(engine, ds);
}

}  // namespace bf::isam
