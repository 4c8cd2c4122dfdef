#include "isam/journal.h"

#include <algorithm>
#include <array>
#include <variant>
#include <vector>

#include "isam/change_group.h"
#include "isam/page_cache.h"
#include "isam/record_images.h"

namespace bf::isam {

namespace {

constexpr std::size_t kPageRecordTrailer = 8;  // page number and leftmost child after the items
constexpr std::int32_t kTornSector = 512;      // the unit a disk writes whole

// One record of a journal, read and checked.
struct PageRecord {
  int k = 0;
  std::int32_t page = 0;
  std::vector<std::uint8_t> disk;  // the page in its disk form
};
struct HeaderRecord {
  int k = 0;
  HeaderBytes image{};
  KeyDescriptor fields;
  std::int32_t link = kNoLink;
};
using JournalRecord = std::variant<PageRecord, HeaderRecord>;

bool FailCorrupt(Engine& engine) {
  engine.error.Fail(code::kJournalCorrupt);
  return false;
}

// The records of the journal from the file position on, each checked against
// the data set as the records before it leave it. Stops at the end tag
// (code 0 after the call), at the end of the file or of the last whole
// record (10070), or at bad input (10180).
class JournalReader {
 public:
  JournalReader(Engine& engine, DataSet& ds) : engine_(engine), ds_(ds), descriptors_(ds.descriptors) {}

  bool ReadAll(std::vector<JournalRecord>& records) {
    for (std::int32_t start = kJournalStart;; start = offset_) {
      std::array<std::uint8_t, 2> word{};
      if (!Read(word)) return false;
      const std::uint16_t tag = LoadU16(word, 0);
      if (tag == kJournalEndTag) return true;
      bool read = false;
      if (tag >= 1 && tag <= kMaxItems) {
        read = ReadPage(tag, records);
      } else if (tag == kHeaderImageTag) {
        read = ReadHeader(records);
      } else {
        FailCorrupt(engine_);
      }
      if (!read) {
        if (engine_.error.code == code::kJournalCorrupt && TornAt(start)) engine_.error.Fail(code::kShortRead);
        return false;
      }
    }
  }

 private:
  bool Read(std::span<std::uint8_t> bytes) {
    if (!DosReadExact(engine_, ds_.diaFile, bytes)) return false;
    offset_ += static_cast<std::int32_t>(bytes.size());
    return true;
  }

  // Whether the bad record at start lies where a write cut short by a
  // crash left the disk unwritten (zeros, which no record holds over a
  // sector): the rest of the record's first sector, or a whole sector the
  // record reaches into. Such a record was never flushed, so nothing was
  // overwritten after it: the journal ends before it. Any other bad record
  // is bad input.
  bool TornAt(std::int32_t start) {
    const std::optional<std::int32_t> size = DosFileSize(engine_, ds_.diaFile);
    if (!size) return false;
    const std::int64_t end = std::max<std::int64_t>(offset_, static_cast<std::int64_t>(start) + 2);
    std::array<std::uint8_t, kTornSector> sector{};
    // The first sector from the record's start, the next ones whole.
    for (std::int64_t from = start; from < end && from < *size;) {
      const std::int64_t sectorEnd = (from / kTornSector + 1) * kTornSector;
      const std::int64_t to = std::min<std::int64_t>(sectorEnd, *size);
      const auto bytes = std::span(sector).first(static_cast<std::size_t>(to - from));
      if (!DosReadAt(engine_, ds_.diaFile, static_cast<std::int32_t>(from), bytes)) return false;
      if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) return true;
      from = sectorEnd;
    }
    return false;
  }

  bool ReadPage(int count, std::vector<JournalRecord>& records) {
    PageImage image{};
    if (!Read(std::span(image).subspan(2, 2))) return false;
    const int k = LoadU16(image, 2);
    if (k < 1 || k > ds_.keyCount) return FailCorrupt(engine_);
    const KeyDescriptor& d = descriptors_[static_cast<std::size_t>(k)];
    const std::size_t items = PackedPageBytes(count, d.keyLength);
    if (!Read(std::span(image).subspan(4, items - 4 + kPageRecordTrailer))) return false;
    const std::int32_t n = LoadI32(image, items);
    if (n < 1 || n > d.highWater || !PagePosition(ds_, k, n)) return FailCorrupt(engine_);
    StoreU16(image, 0, static_cast<std::uint16_t>(count));
    StoreI32(image, 2, LoadI32(image, items + 4));
    std::vector<std::uint8_t> disk(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(items));
    // The page checks of a page read from the IndexFile, on an expanded copy.
    UnpackPage(image, d.keyLength);
    if (ValidatePage(BTreePage(image, kNoSlot), d.keyLength, d.highWater) != PageDamage::kNone) {
      return FailCorrupt(engine_);
    }
    records.emplace_back(PageRecord{k, n, std::move(disk)});
    return true;
  }

  bool ReadHeader(std::vector<JournalRecord>& records) {
    std::array<std::uint8_t, kHeaderImageRecordSize - 2> body{};
    if (!Read(body)) return false;
    HeaderRecord r;
    r.k = LoadU16(body, 0);
    if (r.k > ds_.keyCount) return FailCorrupt(engine_);
    std::copy_n(body.begin() + 2, r.image.size(), r.image.begin());
    r.link = LoadI32(body, 2 + r.image.size());
    const std::optional<KeyDescriptor> fields = DecodeHeaderImage(ds_, r.k, r.image);
    if (!fields) return FailCorrupt(engine_);
    // A link is written back into the slot the image names as the chain's
    // head, which must be a slot of the file.
    if (r.link != kNoLink && (fields->freeHead < 1 || fields->freeHead > fields->highWater)) {
      return FailCorrupt(engine_);
    }
    r.fields = *fields;
    KeyDescriptor& d = descriptors_[static_cast<std::size_t>(r.k)];
    d.freeHead = fields->freeHead;
    d.freeCount = fields->freeCount;
    d.highWater = fields->highWater;
    d.root = fields->root;
    d.entryCount = fields->entryCount;
    records.emplace_back(r);
    return true;
  }

  Engine& engine_;
  DataSet& ds_;
  std::vector<KeyDescriptor> descriptors_;  // as the records read so far leave them
  std::int32_t offset_ = kJournalStart;     // of the next byte to read
};

bool ApplyPage(Engine& engine, DataSet& ds, const PageRecord& r) {
  return DosWriteAt(engine, ds.indexFile, *PagePosition(ds, r.k, r.page), r.disk);
}

// Writes the link back into the slot taken by the allocation the record
// undoes, then the header as the image holds it.
bool ApplyHeader(Engine& engine, DataSet& ds, const HeaderRecord& r) {
  if (r.link != kNoLink) {
    const std::int32_t slot = r.fields.freeHead;
    const std::optional<std::int32_t> position = r.k == 0 ? RecordPosition(ds, slot) : PagePosition(ds, r.k, slot);
    if (!position) return FailCorrupt(engine);
    std::array<std::uint8_t, 4> link{};
    StoreI32(link, 0, r.link);
    if (!DosWriteAt(engine, r.k == 0 ? ds.dataFile : ds.indexFile, *position, link)) return false;
  }
  KeyDescriptor& d = ds.Key(r.k);
  d.freeHead = r.fields.freeHead;
  d.freeCount = r.fields.freeCount;
  d.highWater = r.fields.highWater;
  d.root = r.fields.root;
  d.entryCount = r.fields.entryCount;
  d.lastFromFreeChain = false;
  if (!WriteHeader(engine, ds, r.k, 0)) {
    d.headerChanged = true;
    return false;
  }
  d.headerChanged = false;
  return true;
}

// The record image file's images of the journal in records (none for an
// empty journal: the file is replayed only with one; none either for a
// journal that does not begin with a DataFile header record, the stamp
// every change group begins its journal with: a change's lone page record
// may be shorter than a stamp). Bad input: 10180.
std::optional<std::vector<RecordImage>> ReadImagesOfJournal(Engine& engine, DataSet& ds,
                                                            const std::vector<JournalRecord>& records) {
  const auto* first = records.empty() ? nullptr : std::get_if<HeaderRecord>(&records.front());
  if (first == nullptr || first->k != 0) return std::vector<RecordImage>{};
  JournalStamp stamp{};
  if (!DosReadAt(engine, ds.diaFile, kJournalStart, stamp)) return std::nullopt;
  // An image names a record in use when its group began: within the largest
  // high-water mark the journal or the header knows.
  std::int32_t highWater = ds.Key(0).highWater;
  for (const JournalRecord& r : records) {
    const auto* header = std::get_if<HeaderRecord>(&r);
    if (header && header->k == 0) highWater = std::max(highWater, header->fields.highWater);
  }
  return ReadRecordImages(engine, ds, stamp, highWater);
}

bool ApplyImage(Engine& engine, DataSet& ds, const RecordImage& image) {
  const std::optional<std::int32_t> position = RecordPosition(ds, image.recNo);
  if (!position) return FailCorrupt(engine);
  return DosWriteAt(engine, ds.dataFile, *position, image.bytes);
}

bool Apply(Engine& engine, DataSet& ds, const JournalRecord& record) {
  if (const auto* page = std::get_if<PageRecord>(&record)) return ApplyPage(engine, ds, *page);
  return ApplyHeader(engine, ds, std::get<HeaderRecord>(record));
}

// After a replay the headers on disk are those from before the change (a
// change in journal mode writes none it has not journaled): the descriptors
// are read again, dropping whatever the failed change had counted in
// memory only (an allocation made before its record reached the journal).
bool ReloadHeaders(Engine& engine, DataSet& ds) {
  std::uint8_t updateInProgress = 0;
  for (int k = 0; k <= ds.keyCount; ++k) {
    if (!ReadHeader(engine, ds, k, updateInProgress)) return false;
    KeyDescriptor& d = ds.Key(k);
    d.headerChanged = false;
    d.lastFromFreeChain = false;
    d.cursor.valid = false;
  }
  return true;
}

// Page groups beyond every key's high-water mark belong to no page: a
// change that was undone had added them, and they go again, so that the
// IndexFile is as long as before the change.
bool CutUnusedGroups(Engine& engine, DataSet& ds) {
  if (ds.keyCount == 0) return true;
  std::int32_t highest = 0;
  for (int k = 1; k <= ds.keyCount; ++k) highest = std::max(highest, ds.Key(k).highWater);
  ds.highestPage = highest;
  const std::int64_t groups = (static_cast<std::int64_t>(highest) + 1) * ds.groupSize;
  const std::optional<std::int32_t> size = DosFileSize(engine, ds.indexFile);
  if (!size) return false;
  if (*size <= groups) return true;
  return DosWriteAt(engine, ds.indexFile, static_cast<std::int32_t>(groups), {});
}

// The flushes after a replay, each of a file the replay may have written.
bool FlushReplayedFiles(Engine& engine, DataSet& ds) {
  if (!FlushDataHeader(engine, ds)) return false;
  return ds.keyCount == 0 || FlushIndexFile(engine, ds);
}

// The write lock's cut, made when its first record is about to be written:
// a record goes over what the .DIA file held before (its slot area) only
// once the cut is on disk, since after a power cut the area's tail would
// follow the records and make the journal unreadable.
bool MakeJournalCut(Engine& engine, DataSet& ds) {
  if (!ds.journalCutPending) return true;
  if (!DosWriteAt(engine, ds.diaFile, kJournalStart, {}) || !FlushDiaFile(engine, ds)) return false;
  ds.journalCutPending = false;
  return true;
}

}  // namespace

bool JournalPage(Engine& engine, const BTreePage& page) {
  CacheSlot& s = SlotOfPage(engine, page);
  s.journaled = true;
  const int count = page.Count();
  if (count < 1 || count > kMaxItems) {
    engine.error.Fail(code::kRebuildIndex);
    return false;
  }
  DataSet& ds = *s.owner;
  if (!MakeJournalCut(engine, ds) || !StartGroupJournal(engine, ds)) return false;
  ds.group.journalUnflushed = true;
  const int keyLength = ds.Key(s.key).keyLength;
  PageImage record;
  std::copy(page.Image().begin(), page.Image().end(), record.begin());
  PackPage(record, keyLength);
  const std::size_t items = PackedPageBytes(count, keyLength);
  StoreI32(record, items + 4, page.LeftmostChild());
  StoreI32(record, items, s.page);
  StoreU16(record, 2, s.key);
  return DosWrite(engine, ds.diaFile, std::span(record).first(items + kPageRecordTrailer));
}

bool JournalHeader(Engine& engine, DataSet& ds, int k, const HeaderBytes& image, std::int32_t link) {
  if (!MakeJournalCut(engine, ds) || !StartGroupJournal(engine, ds)) return false;
  ds.group.journalUnflushed = true;
  std::array<std::uint8_t, kHeaderImageRecordSize> record{};
  StoreU16(record, 0, kHeaderImageTag);
  StoreU16(record, 2, static_cast<std::uint16_t>(k));
  std::copy(image.begin(), image.end(), record.begin() + 4);
  StoreI32(record, 4 + image.size(), link);
  return DosWrite(engine, ds.diaFile, record);
}

bool TruncateJournal(Engine& engine, DataSet& ds) {
  if (!DosWriteAt(engine, ds.diaFile, kJournalStart, {}) || !FlushDiaFile(engine, ds)) return false;
  ds.journalCutPending = false;
  return true;
}

void CutJournal(DataSet& ds) { ds.journalCutPending = true; }

bool CreateDiaFile(Engine& engine, EngineFile& dia) {
  if (!DosCreate(engine, dia)) return false;
  const std::array<std::uint8_t, 1> first{0};
  return DosWrite(engine, dia, first);
}

bool ReplayJournal(Engine& engine, DataSet& ds) {
  ResetEngineError(engine.error);
  DropDataSetPages(engine, ds);
  const std::array<std::uint8_t, 1> first{0};
  if (!DosWriteAt(engine, ds.diaFile, 0, first)) return FailCorrupt(engine);

  std::vector<JournalRecord> records;
  JournalReader reader(engine, ds);
  const bool endTag = reader.ReadAll(records);
  const EngineError end = engine.error;
  if (!endTag && end.code != code::kShortRead) {
    // Bad input, or the journal could not be read: nothing is written.
    if (end.code != code::kJournalCorrupt) FailCorrupt(engine);
    return false;
  }
  ResetEngineError(engine.error);
  std::optional<std::vector<RecordImage>> images = ReadImagesOfJournal(engine, ds, records);
  if (!images) return FailCorrupt(engine);
  // A page of the change that could not be written is put back with the
  // rest (or lies outside every tree once the headers are back): the data
  // set may be declared sound again.
  ds.writeFailed = false;
  // Last record first: the oldest before-image of a header or page is the
  // one left, so that any whole records of a journal cut short undo
  // exactly what had been done (a change journals each page once, but a
  // header once per allocation from its free chain).
  ds.lastReplay = {};
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    if (!Apply(engine, ds, *record)) return false;
    ++(std::holds_alternative<PageRecord>(*record) ? ds.lastReplay.pages : ds.lastReplay.headers);
  }
  // The records' own bytes last: the header and chain records before them
  // may have written a link into a record that was in use.
  for (const RecordImage& image : *images) {
    if (!ApplyImage(engine, ds, image)) return false;
    ++ds.lastReplay.records;
  }
  for (KeyDescriptor& d : ds.descriptors) d.cursor.valid = false;
  engine.error = end;
  return engine.error.ok;
}

bool RollbackDataSet(Engine& engine, DataSet& ds) {
  if (ds.readOnly) {
    engine.error.Fail(code::kRollbackReadOnly);
    return false;
  }
  NoteGroupRolledBack(engine, ds);
  ds.rollbackPending = true;
  const bool complete = ReplayJournal(engine, ds) || engine.error.code == code::kShortRead;
  if (!complete) {
    if (engine.error.code != code::kJournalCorrupt) engine.error.Fail(code::kJournalCorrupt);
    return false;
  }
  ResetEngineError(engine.error);
  // Every replayed write is on disk before the journal goes.
  if (!ReloadHeaders(engine, ds) || !CutUnusedGroups(engine, ds) || !FlushReplayedFiles(engine, ds) ||
      !TruncateJournal(engine, ds))
    return false;
  ds.rollbackPending = false;
  // The journal is empty: its record images belong to nothing any more.
  if (ds.lastReplay.records > 0) ClearRecordImages(engine, ds);
  return true;
}

bool PrepareJournal(Engine& engine, DataSet& ds) {
  return !ds.journal || !ds.rollbackPending || RollbackDataSet(engine, ds);
}

}  // namespace bf::isam
