#include "isam/record_images.h"

#include <algorithm>
#include <string>

#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "isam/file_header.h"
#include "platform/bytes.h"

namespace bf::isam {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'R', 'I', 'M', 'G'};
constexpr std::uint16_t kVersion = 1;
constexpr std::int32_t kHeaderSize = 48;
constexpr std::size_t kStampAt = 12;
// The group number sits in the 5 bytes of a DataFile header image that no
// reader interprets: a LongInt and a byte 1, so that it is never all zeros
// (what other nodes leave there).
constexpr std::size_t kGroupNumberAt = 4 + kDataHeaderSize;
constexpr std::size_t kGroupMarkAt = kGroupNumberAt + 4;

std::uint32_t Fnv1a(std::uint32_t hash, ConstBytes bytes) {
  for (const std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 16777619u;
  }
  return hash;
}

std::uint32_t ImageCheck(const JournalStamp& stamp, RecordRef recNo, ConstBytes bytes) {
  std::array<std::uint8_t, 4> number{};
  StoreI32(number, 0, recNo);
  return Fnv1a(Fnv1a(Fnv1a(2166136261u, stamp), number), bytes);
}

std::array<std::uint8_t, kHeaderSize> EncodeHeader(const DataSet& ds, const JournalStamp& stamp) {
  std::array<std::uint8_t, kHeaderSize> header{};
  std::copy(kMagic.begin(), kMagic.end(), header.begin());
  StoreU16(header, 4, kVersion);
  StoreU16(header, 6, static_cast<std::uint16_t>(kHeaderSize));
  StoreI32(header, 8, RecordLength(ds));
  std::copy(stamp.begin(), stamp.end(), header.begin() + kStampAt);
  return header;
}

bool HasMagic(ConstBytes header) {
  return std::equal(kMagic.begin(), kMagic.end(), header.begin()) && LoadU16(header, 4) == kVersion &&
         LoadU16(header, 6) == kHeaderSize;
}

JournalStamp StampOf(ConstBytes header) {
  JournalStamp stamp{};
  std::copy_n(header.begin() + kStampAt, stamp.size(), stamp.begin());
  return stamp;
}

// Opens the file for reading; false (no error state kept) when it is not
// there or cannot be opened.
bool OpenForReading(Engine& engine, const DataSet& ds, EngineFile& f) {
  DosAssign(f, RecordImagePath(ds.diaFile.path));
  const EngineError before = engine.error;
  const bool opened = DosOpen(engine, f, {.shared = ds.shared, .readOnly = true});
  if (!opened) engine.error = before;
  return opened;
}

void CloseQuietly(Engine& engine, EngineFile& f) {
  const EngineError before = engine.error;
  if (f.isOpen()) DosClose(engine, f);
  engine.error = before;
}

bool Corrupt(Engine& engine) {
  engine.error.Fail(code::kJournalCorrupt);
  return false;
}

// The image records after the header, each whole one read into records
// (nullopt: a read failed), with whether it passes its check.
struct ReadImage {
  RecordImage image;
  bool checked = false;
};
std::optional<std::vector<ReadImage>> ReadAllImages(Engine& engine, const EngineFile& f, std::int32_t size,
                                                    std::int32_t recordLength, const JournalStamp& stamp) {
  const std::int64_t recordSize = static_cast<std::int64_t>(recordLength) + 8;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(recordSize));
  std::vector<ReadImage> read;
  for (std::int64_t at = kHeaderSize; at + recordSize <= size; at += recordSize) {
    if (!DosReadAt(engine, f, static_cast<std::int32_t>(at), buffer)) return std::nullopt;
    ReadImage r;
    r.image.recNo = LoadI32(buffer, 0);
    const ConstBytes bytes = std::span(buffer).subspan(4, static_cast<std::size_t>(recordLength));
    r.image.bytes.assign(bytes.begin(), bytes.end());
    r.checked = LoadU32(buffer, 4 + static_cast<std::size_t>(recordLength)) == ImageCheck(stamp, r.image.recNo, bytes);
    read.push_back(std::move(r));
  }
  return read;
}

// The images up to the first that fails its check. Only the image appended
// last can be unfinished (it was not yet relied on), so no image that passes
// may follow one that fails: that, or a record number out of range, is
// damage (10180).
bool TakeImages(Engine& engine, std::vector<ReadImage>& read, std::int32_t highWater,
                std::vector<RecordImage>& images) {
  const auto torn = std::find_if(read.begin(), read.end(), [](const ReadImage& r) { return !r.checked; });
  if (std::any_of(torn, read.end(), [](const ReadImage& r) { return r.checked; })) return Corrupt(engine);
  for (auto r = read.begin(); r != torn; ++r) {
    if (r->image.recNo < 1 || r->image.recNo > highWater) return Corrupt(engine);
    images.push_back(std::move(r->image));
  }
  return true;
}

}  // namespace

std::string RecordImagePath(const std::string& diaPath) { return diaPath + ".IMG"; }

std::uint32_t StampGroupNumber(const JournalStamp& stamp) {
  return LoadU8(stamp, kGroupMarkAt) == 1 ? LoadU32(stamp, kGroupNumberAt) : 0;
}

void SetStampGroupNumber(JournalStamp& stamp, std::uint32_t number) {
  StoreU32(stamp, kGroupNumberAt, number);
  StoreU8(stamp, kGroupMarkAt, 1);
}

std::uint32_t StoredGroupNumber(Engine& engine, const DataSet& ds) {
  EngineFile f;
  if (!OpenForReading(engine, ds, f)) return 0;
  const EngineError before = engine.error;
  std::array<std::uint8_t, kHeaderSize> header{};
  const bool read = DosReadAt(engine, f, 0, header);
  engine.error = before;
  CloseQuietly(engine, f);
  return read && HasMagic(header) ? StampGroupNumber(StampOf(header)) : 0;
}

bool StartRecordImages(Engine& engine, const DataSet& ds, EngineFile& f, const JournalStamp& stamp, std::int32_t& end) {
  DosAssign(f, RecordImagePath(ds.diaFile.path));
  if (!DosCreate(engine, f)) return false;
  const std::array<std::uint8_t, kHeaderSize> header = EncodeHeader(ds, stamp);
  if (!DosWriteAt(engine, f, 0, header)) return false;
  end = kHeaderSize;
  return true;
}

bool AppendRecordImage(Engine& engine, EngineFile& f, const JournalStamp& stamp, RecordRef recNo,
                       std::span<const std::uint8_t> bytes, std::int32_t& end) {
  std::vector<std::uint8_t> record(bytes.size() + 8);
  StoreI32(record, 0, recNo);
  std::copy(bytes.begin(), bytes.end(), record.begin() + 4);
  StoreU32(record, 4 + bytes.size(), ImageCheck(stamp, recNo, bytes));
  if (!DosWriteAt(engine, f, end, record)) return false;
  end += static_cast<std::int32_t>(record.size());
  return true;
}

std::optional<std::vector<RecordImage>> ReadRecordImages(Engine& engine, const DataSet& ds, const JournalStamp& stamp,
                                                         std::int32_t highWater) {
  std::vector<RecordImage> images;
  EngineFile f;
  if (!OpenForReading(engine, ds, f)) return images;
  const std::optional<std::int32_t> size = DosFileSize(engine, f);
  std::array<std::uint8_t, kHeaderSize> header{};
  bool read = size.has_value();
  // A header cut short was never followed by an image: no file.
  if (read && *size >= kHeaderSize) {
    read = DosReadAt(engine, f, 0, header);
    if (read && HasMagic(header) && StampOf(header) == stamp) {
      // The stamp matches: this is the group's file, and its record length
      // must be the data set's.
      if (LoadI32(header, 8) != RecordLength(ds)) {
        read = Corrupt(engine);
      } else {
        std::optional<std::vector<ReadImage>> all = ReadAllImages(engine, f, *size, RecordLength(ds), stamp);
        read = all && TakeImages(engine, *all, highWater, images);
      }
    }
  }
  CloseQuietly(engine, f);
  if (!read) return std::nullopt;
  return images;
}

void ClearRecordImages(Engine& engine, const DataSet& ds) {
  EngineFile f;
  DosAssign(f, RecordImagePath(ds.diaFile.path));
  const EngineError before = engine.error;
  if (DosOpen(engine, f, {.shared = ds.shared, .readOnly = false})) {
    DosWriteAt(engine, f, 0, {});
    DosClose(engine, f);
  }
  engine.error = before;
}

}  // namespace bf::isam
