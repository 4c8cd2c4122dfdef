/*
 * Keeps several changing operations on one data set together until they are committed or undone as
 * one. Opening takes a copy of each file's header; the changing operations then call the hooks
 * here before they overwrite anything, so the old headers and record bytes are saved first. What
 * has been saved already is remembered in ds.group, which these functions share. Commit writes
 * everything out and empties the journal, or replays the journal when a step of that fails. A
 * rolled-back group stays open and refuses changes until Commit ends it.
 */
#include "isam/change_group.h"

#include <vector>

#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "isam/file_header.h"
#include "isam/journal.h"
#include "isam/operation_bracket.h"
#include "isam/page_cache.h"
#include "platform/bytes.h"

namespace bf::isam {

namespace {

constexpr std::uint16_t kGroupFlags = op_flag::kWrite | op_flag::kNeedsWriteLock;

// Key number in the high 32 bits, page number in the low 32: key 2, page 5 gives 2 * 4294967296 +
// 5 = 8589934597. The cast of n to unsigned keeps a negative value from spreading its sign over
// the key's half.
std::int64_t PageId(int k, std::int32_t n) {
  return (static_cast<std::int64_t>(k) << 32) | static_cast<std::uint32_t>(n);
}

// The next group number: one above the number the record image file on disk
// carries, so that a file left by an earlier group never matches this one.
std::uint32_t NextGroupNumber(Engine& engine, DataSet& ds) {
  if (!ds.groupNumberKnown) {
    ds.lastGroupNumber = StoredGroupNumber(engine, ds);
    ds.groupNumberKnown = true;
  }
  // Zero is skipped when the counter wraps: after 4294967295 comes 1.
  if (++ds.lastGroupNumber == 0) ++ds.lastGroupNumber;
  return ds.lastGroupNumber;
}

void SetUpGroup(Engine& engine, DataSet& ds) {
  ChangeGroup& g = ds.group;
  g = ChangeGroup{};
  g.open = true;
  g.number = NextGroupNumber(engine, ds);
  // Entry 0 is the DataFile, so two keys give three images. They must be taken before the group's
  // first change, since they are what a rollback restores.
  for (int k = 0; k <= ds.keyCount; ++k) g.startHeaders.push_back(HeaderImage(ds, k));
  g.headerJournaled.assign(static_cast<std::size_t>(ds.keyCount) + 1, false);
}

// The error state is put back after the close, so a failure already reported is not replaced by
// the close's outcome.
void CloseImages(Engine& engine, ChangeGroup& g) {
  if (!g.images.isOpen()) return;
  const EngineError before = engine.error;
  DosClose(engine, g.images);
  engine.error = before;
}

void EndGroup(Engine& engine, DataSet& ds) {
  CloseImages(engine, ds.group);
  ds.group = ChangeGroup{};
}

// What the group changed, written after the journal reached the disk, and
// on disk itself before the journal goes.
// A file the group did not write is not forced to disk.
bool WriteGroupChanges(Engine& engine, DataSet& ds) {
  // The order matters: journal first, then the pages, the data header, and the index file last.
  // With only records rewritten, pages is empty and the index file is left alone.
  const ChangeGroup& g = ds.group;
  const bool indexChanged = !g.pages.empty();
  const bool dataChanged = !g.records.empty() || ds.Key(0).headerChanged;
  if (!FlushJournalRecords(engine, ds)) return false;
  ClearJournaled(engine.pageCache);
  if (indexChanged && !FlushDataSet(engine, ds, false)) return false;
  if (dataChanged && !FlushDataHeader(engine, ds)) return false;
  return !indexChanged || FlushIndexFile(engine, ds);
}

// A commit that could not be completed undoes the group.
bool RollBackGroup(Engine& engine, DataSet& ds) {
  // The group's code is set only when the replay worked; otherwise the replay's own code stands.
  if (RollbackDataSet(engine, ds)) engine.error.Fail(code::kChangeGroupRolledBack);
  EndGroup(engine, ds);
  return false;
}

bool Commit(Engine& engine, DataSet& ds) {
  ChangeGroup& g = ds.group;
  if (g.rolledBack) {
    EndGroup(engine, ds);
    engine.error.Fail(code::kChangeGroupRolledBack);
    return false;
  }
  // Nothing reached the journal, so there is nothing to write or empty.
  if (!g.started) {
    EndGroup(engine, ds);
    return true;
  }
  // The journal is emptied only after every write succeeded, because until then it is the only way
  // back.
  if (!WriteGroupChanges(engine, ds) || !TruncateJournal(engine, ds)) return RollBackGroup(engine, ds);
  // Read before EndGroup, which resets the whole group and with it this file's state.
  const bool imaged = g.images.isOpen();
  EndGroup(engine, ds);
  // The journal is empty: the images belong to no journal any more.
  if (imaged) ClearRecordImages(engine, ds);
  return true;
}

// The record as it is on disk now.
bool ReadStoredRecord(Engine& engine, DataSet& ds, RecordRef recNo, std::vector<std::uint8_t>& bytes) {
  const std::optional<std::int32_t> position = RecordPosition(ds, recNo);
  if (!position) {
    engine.error.Fail(code::kRecordOutOfRange);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(RecordLength(ds)));
  return DosReadAt(engine, ds.dataFile, *position, bytes);
}

}  // namespace

bool OpenChangeGroup(Engine& engine, DataSet* ds) {
  // The tests run left to right: ds is looked at only once the operation has begun, and the
  // journal is prepared only in journal mode with no group open.
  if (BeginDataSetOperation(engine, ds, kGroupFlags) && ds->journal && !ds->group.open && PrepareJournal(engine, *ds)) {
    SetUpGroup(engine, *ds);
  }
  return EndOperation(engine, ds);
}

bool CommitChangeGroup(Engine& engine, DataSet* ds) {
  if (BeginDataSetOperation(engine, ds, kGroupFlags) && ds->group.open) Commit(engine, *ds);
  return EndOperation(engine, ds);
}

bool InChangeGroup(const DataSet& ds) { return ds.group.open && !ds.group.rolledBack; }

bool GroupRefusesChange(Engine& engine, const DataSet& ds) {
  if (!ds.group.open || !ds.group.rolledBack) return false;
  engine.error.Fail(code::kChangeGroupRolledBack);
  return true;
}

// Builds the stamp of 34 bytes: tag at 0, zero at 2, the 26 header bytes at 4 to 29, link at 30. A
// failed write takes started back, so the next call tries again.
bool StartGroupJournal(Engine& engine, DataSet& ds) {
  ChangeGroup& g = ds.group;
  if (!InChangeGroup(ds) || g.started) return true;
  g.started = true;
  std::array<std::uint8_t, 26> image = g.startHeaders[0];
  // The 5 bytes after the DataFile header are not interpreted by any reader.
  StoreU16(g.stamp, 0, kHeaderImageTag);
  StoreU16(g.stamp, 2, 0);
  std::copy(image.begin(), image.end(), g.stamp.begin() + 4);
  StoreI32(g.stamp, 30, kNoLink);
  SetStampGroupNumber(g.stamp, g.number);
  // The number was set in the stamp only; copying the bytes back makes the journal record carry
  // the same number as the stamp given to the image file.
  std::copy_n(g.stamp.begin() + 4, image.size(), image.begin());
  g.headerJournaled[0] = true;
  if (!JournalHeader(engine, ds, 0, image, kNoLink)) {
    g.started = false;
    return false;
  }
  return true;
}

// Needs an open group, as both per-file vectors are empty outside one. For k = 0 the stamp record
// already is the header's image, so nothing more is written.
bool JournalGroupHeader(Engine& engine, DataSet& ds, int k) {
  ChangeGroup& g = ds.group;
  if (!StartGroupJournal(engine, ds)) return false;
  const auto at = static_cast<std::size_t>(k);
  if (g.headerJournaled[at]) return true;
  if (!JournalHeader(engine, ds, k, g.startHeaders[at], kNoLink)) return false;
  g.headerJournaled[at] = true;
  return true;
}

bool JournalGroupLink(Engine& engine, DataSet& ds, int k, const std::array<std::uint8_t, 26>& image,
                      std::int32_t link) {
  // For a file not yet journaled this writes three records: start header, link, start header
  // again. Later calls write the last two.
  return JournalGroupHeader(engine, ds, k) && JournalHeader(engine, ds, k, image, link) &&
         JournalHeader(engine, ds, k, ds.group.startHeaders[static_cast<std::size_t>(k)], kNoLink);
}

bool GroupHasPage(const DataSet& ds, int k, std::int32_t n) { return ds.group.pages.contains(PageId(k, n)); }

void NoteGroupPage(DataSet& ds, int k, std::int32_t n) {
  if (InChangeGroup(ds)) ds.group.pages.insert(PageId(k, n));
}

bool ImageRecordBeforeWrite(Engine& engine, DataSet& ds, RecordRef recNo) {
  ChangeGroup& g = ds.group;
  if (!InChangeGroup(ds) || g.records.contains(recNo)) return true;
  // The journal holds the stamp on disk before the file's first image.
  if (!StartGroupJournal(engine, ds) || !FlushJournalRecords(engine, ds)) return false;
  std::vector<std::uint8_t> bytes;
  if (!ReadStoredRecord(engine, ds, recNo, bytes)) return false;
  if (!g.images.isOpen() && !StartRecordImages(engine, ds, g.images, g.stamp, g.imagesEnd)) {
    CloseImages(engine, g);
    return false;
  }
  if (!AppendRecordImage(engine, g.images, g.stamp, recNo, bytes, g.imagesEnd)) return false;
  bool flushed = false;
  if (!DosFlush(engine, g.images, false, flushed)) return false;
  // Noted only once the image is on disk, so that after a failure the record does not count as
  // covered.
  g.records.insert(recNo);
  return true;
}

void NoteGroupRecord(DataSet& ds, RecordRef recNo) {
  if (InChangeGroup(ds)) ds.group.records.insert(recNo);
}

bool FlushJournalRecords(Engine& engine, DataSet& ds) {
  ChangeGroup& g = ds.group;
  // Outside a group the flag is not consulted and every call flushes.
  if (InChangeGroup(ds) && !g.journalUnflushed) return true;
  if (!FlushDiaFile(engine, ds)) return false;
  g.journalUnflushed = false;
  return true;
}

void NoteGroupRolledBack(Engine& engine, DataSet& ds) {
  if (!ds.group.open) return;
  CloseImages(engine, ds.group);
  // open stays set on purpose: it lets GroupRefusesChange answer, and Commit report the rollback.
  ds.group.rolledBack = true;
}

}  // namespace bf::isam
