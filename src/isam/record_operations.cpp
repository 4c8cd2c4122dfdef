// The record operations of the public face (engine_api.h): reading and
// writing records in place, adding and deleting them.
#include <array>
#include <span>

#include "isam/change_group.h"
#include "isam/data_set.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/file_header.h"
#include "isam/journal.h"
#include "isam/journal_completion.h"
#include "isam/operation_bracket.h"
#include "isam/page_cache.h"
#include "isam/slot_allocation.h"

namespace bf::isam {

namespace {

// The bytes of the record length R at the front of buffer; nullopt when the
// buffer is shorter.
template <class Byte>
std::optional<std::span<Byte>> RecordBytes(const DataSet& ds, std::span<Byte> buffer) {
  const auto length = static_cast<std::size_t>(RecordLength(ds));
  if (buffer.size() < length) return std::nullopt;
  return buffer.first(length);
}

bool Fail(Engine& engine, std::int16_t c) {
  engine.error.Fail(c);
  return false;
}

bool ReadRecord(Engine& engine, DataSet& ds, RecordRef recNo, std::span<std::uint8_t> buffer) {
  const std::optional<std::int32_t> position = recNo < 0 ? std::nullopt : RecordPosition(ds, recNo);
  if (!position) return Fail(engine, code::kRecordOutOfRange);
  const auto bytes = RecordBytes(ds, buffer);
  if (!bytes) return Fail(engine, code::kShortRead);
  return DosReadAt(engine, ds.dataFile, *position, *bytes);
}

// A record whose first 4 bytes another node has locked: the rest of it.
bool ReadRecordPartially(Engine& engine, DataSet& ds, RecordRef recNo, std::span<std::uint8_t> buffer) {
  if (ReadRecord(engine, ds, recNo, buffer)) return true;
  if (engine.error.code != code::kDosFailure) return false;
  ResetEngineError(engine.error);
  constexpr std::size_t kLockedBytes = 4;
  const std::int32_t position = *RecordPosition(ds, recNo) + static_cast<std::int32_t>(kLockedBytes);
  const std::span<std::uint8_t> rest = RecordBytes(ds, buffer)->subspan(kLockedBytes);
  if (!DosReadAt(engine, ds.dataFile, position, rest)) return false;
  return Fail(engine, code::kRecordLocked);
}

// Writes the record at recNo; false with the write codes.
bool WriteRecord(Engine& engine, DataSet& ds, RecordRef recNo, std::span<const std::uint8_t> bytes) {
  const std::optional<std::int32_t> position = RecordPosition(ds, recNo);
  if (!position) return Fail(engine, code::kRecordZero);
  return DosWriteAt(engine, ds.dataFile, *position, bytes);
}

// Inside a change group the record's old bytes go into the record image
// file first, and the DataFile is forced to disk at the commit; a write
// that fails rolls the whole group back.
bool WriteRecordInPlace(Engine& engine, DataSet& ds, RecordRef recNo, std::span<const std::uint8_t> buffer) {
  if (recNo < 1) return Fail(engine, code::kRecordZero);
  const auto bytes = RecordBytes(ds, buffer);
  if (!bytes) return Fail(engine, code::kShortWrite);
  if (GroupRefusesChange(engine, ds)) return false;
  if (InChangeGroup(ds)) {
    if (ImageRecordBeforeWrite(engine, ds, recNo) && WriteRecord(engine, ds, recNo, *bytes)) return true;
    if (RollbackDataSet(engine, ds)) engine.error.Fail(code::kPutRecordRolledBack);
    return false;
  }
  if (!WriteRecord(engine, ds, recNo, *bytes)) return false;
  return !ds.journal || FlushDataFile(engine, ds);
}

// In journal mode, the DataFile header's before-image goes into the journal
// (and the journal to disk) before the header changes on disk. Inside a
// change group: the header as the group began, once, and a record with a
// link as the allocation needs it.
bool JournalDataHeader(Engine& engine, DataSet& ds, const HeaderBytes& image, std::int32_t link) {
  if (InChangeGroup(ds)) {
    // Only a record taken from the chain overwrites what the journal holds
    // (its link) now; the header is written at the commit.
    if (link == kNoLink) return JournalGroupHeader(engine, ds, 0);
    return JournalGroupLink(engine, ds, 0, image, link) && FlushJournalRecords(engine, ds);
  }
  if (!JournalHeader(engine, ds, 0, image, link)) return false;
  return FlushDiaFile(engine, ds);
}

// The release of record recNo writes the free chain over its first 4
// bytes. Between two records of the header as it is, a record naming recNo
// as the chain's head with those bytes as its link puts them back: the
// replay, last record first, writes them and ends with the header as it
// was, whatever whole records of the three reached the journal; a node
// replaying first to last ends with the same.
//
// Inside a change group the record's whole old bytes go into the record
// image file first, and the header records are the group's: its header as
// the group began, then the record with the link, then that header again.
bool JournalRecordRelease(Engine& engine, DataSet& ds, RecordRef recNo) {
  const std::optional<std::int32_t> position = RecordPosition(ds, recNo);
  if (!position) return Fail(engine, code::kRecordOutOfRange);
  if (!ImageRecordBeforeWrite(engine, ds, recNo)) return false;
  std::array<std::uint8_t, 4> start{};
  if (!DosReadAt(engine, ds.dataFile, *position, start)) return false;
  const HeaderBytes before = HeaderImage(ds, 0);
  KeyDescriptor released = ds.Key(0);
  released.freeHead = recNo;
  released.freeCount += 1;
  const HeaderBytes after = EncodeDataHeader(released, ds.keyCount, 0);
  if (InChangeGroup(ds)) return JournalDataHeader(engine, ds, after, LoadI32(start, 0));
  return JournalHeader(engine, ds, 0, before, kNoLink) && JournalHeader(engine, ds, 0, after, LoadI32(start, 0)) &&
         JournalDataHeader(engine, ds, before, kNoLink);
}

// In journal mode the DataFile header is on disk before the journal is
// emptied, on a shared data set too. Inside a change group the header stays
// marked changed until the commit writes it.
bool WriteJournaledDataHeader(Engine& engine, DataSet& ds) {
  if (InChangeGroup(ds)) return true;
  return FlushDataHeader(engine, ds);
}

// Gives back the record number n that AllocateSlot handed out. Taken from
// the free chain, it goes back to the head with its link rewritten (the
// failed write may have reached its first bytes); a new slot is simply not
// counted any more. The error state stays the failure's.
void UndoAllocation(Engine& engine, DataSet& ds, RecordRef n) {
  KeyDescriptor& d = ds.Key(0);
  if (!d.lastFromFreeChain) {
    --d.highWater;
    return;
  }
  const EngineError failure = engine.error;
  ReleaseSlot(engine, ds, n, 0);
  engine.error = failure;
}

// REQUIRES: record holds exactly R bytes.
bool AddNewRecord(Engine& engine, DataSet& ds, RecordRef& recNo, std::span<const std::uint8_t> record) {
  if (GroupRefusesChange(engine, ds) || !PrepareJournal(engine, ds) || !MarkModified(engine, ds)) return false;
  const HeaderBytes image = HeaderImage(ds, 0);
  RecordRef n = 0;
  if (!AllocateSlot(engine, ds, 0, n)) return false;
  const KeyDescriptor& d = ds.Key(0);
  const bool journaled =
      !ds.journal || JournalDataHeader(engine, ds, image, d.lastFromFreeChain ? d.freeHead : kNoLink);
  // Free when the group began (else released in it, and imaged then).
  if (journaled) NoteGroupRecord(ds, n);
  if (!journaled || !WriteRecord(engine, ds, n, record)) {
    UndoAllocation(engine, ds, n);
    return false;
  }
  if (ds.journal && !WriteJournaledDataHeader(engine, ds)) return false;
  recNo = n;
  return true;
}

// REQUIRES: recNo in 1..high-water.
bool DeleteExistingRecord(Engine& engine, DataSet& ds, RecordRef recNo) {
  if (GroupRefusesChange(engine, ds) || !PrepareJournal(engine, ds) || !MarkModified(engine, ds)) return false;
  if (ds.journal && !JournalRecordRelease(engine, ds, recNo)) return false;
  if (!ReleaseSlot(engine, ds, recNo, 0)) return false;
  return !ds.journal || WriteJournaledDataHeader(engine, ds);
}

}  // namespace

bool GetRecord(Engine& engine, DataSet* ds, RecordRef recNo, std::span<std::uint8_t> buffer, bool noAutoLock) {
  if (BeginDataSetOperation(engine, ds, noAutoLock ? 0 : op_flag::kAutoReadLock)) {
    ReadRecord(engine, *ds, recNo, buffer);
  }
  return EndOperation(engine, ds);
}

bool GetRecordPartial(Engine& engine, DataSet* ds, RecordRef recNo, std::span<std::uint8_t> buffer) {
  if (BeginDataSetOperation(engine, ds, 0)) ReadRecordPartially(engine, *ds, recNo, buffer);
  return EndOperation(engine, ds);
}

bool PutRecord(Engine& engine, DataSet* ds, RecordRef recNo, std::span<const std::uint8_t> buffer, bool noLockCheck) {
  const std::uint16_t flags = noLockCheck ? op_flag::kWrite : op_flag::kWrite | op_flag::kNeedsWriteLock;
  if (BeginDataSetOperation(engine, ds, flags)) WriteRecordInPlace(engine, *ds, recNo, buffer);
  return EndOperation(engine, ds);
}

bool AddRecord(Engine& engine, DataSet* ds, RecordRef& recNo, std::span<const std::uint8_t> buffer) {
  if (BeginDataSetOperation(engine, ds, op_flag::kWrite | op_flag::kNeedsWriteLock)) {
    const auto record = RecordBytes(*ds, buffer);
    if (!record) {
      Fail(engine, code::kShortWrite);
    } else {
      const bool added = AddNewRecord(engine, *ds, recNo, *record);
      CompleteJournal(engine, *ds, added, code::kAddRecordRolledBack);
    }
  }
  return EndOperation(engine, ds);
}

bool DeleteRecord(Engine& engine, DataSet* ds, RecordRef recNo) {
  if (BeginDataSetOperation(engine, ds, op_flag::kWrite | op_flag::kNeedsWriteLock)) {
    if (recNo < 1 || recNo > ds->Key(0).highWater) {
      Fail(engine, code::kRecordOutOfRange);
    } else {
      const bool deleted = DeleteExistingRecord(engine, *ds, recNo);
      CompleteJournal(engine, *ds, deleted, code::kDeleteRecordRolledBack);
    }
  }
  return EndOperation(engine, ds);
}

}  // namespace bf::isam
