#include "isam/node_locking.h"

#include <array>

#include "isam/change_mask.h"
#include "isam/data_set.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/file_header.h"
#include "isam/journal.h"
#include "isam/lock_mode.h"
#include "isam/page_cache.h"
#include "isam/slot_area.h"
#include "platform/bytes.h"

namespace bf::isam {

namespace {

// The head and the records up to this node's one are read in one piece
// when they fit one sector.
constexpr std::size_t kOneRead = 512;
constexpr std::size_t kRecordLockLength = 4;

bool Fail(Engine& engine, std::int16_t c) {
  engine.error.Fail(c);
  return false;
}

Region OwnRecord(const DataSet& ds) { return OwnSlotRecordRegion(ds.node->slotRecordLength, ds.node->slot); }
Region WholeArea(const Engine& engine, const DataSet& ds) {
  return WholeSlotAreaRegion(ds.node->slotRecordLength, engine.nodeSlots);
}
std::array<Region, 2> OtherRecords(const Engine& engine, const DataSet& ds) {
  return OtherSlotRecordRegions(ds.node->slotRecordLength, ds.node->slot, engine.nodeSlots);
}

bool LockWaiting(Engine& engine, const DataSet& ds, Region r, std::uint16_t timeout) {
  return LockRegion(engine, r.offset, r.length, ds.diaFile.handle, timeout, kLockStep);
}
bool LockOnce(Engine& engine, const DataSet& ds, Region r) {
  return LockRegion(engine, r.offset, r.length, ds.diaFile.handle, 0, 0);
}
bool Unlock(Engine& engine, const DataSet& ds, Region r) {
  return UnlockRegion(engine, r.offset, r.length, ds.diaFile.handle);
}

// What a synchronisation holds besides what its caller held: given back on
// failure, whatever the unlocks answer.
struct HeldRegions {
  bool own = false;
  std::array<bool, 2> others{};

  void GiveBack(Engine& engine, const DataSet& ds) {
    const EngineError failure = engine.error;
    if (own) Unlock(engine, ds, OwnRecord(ds));
    const std::array<Region, 2> regions = OtherRecords(engine, ds);
    for (std::size_t i = 0; i < regions.size(); ++i) {
      if (others[i]) Unlock(engine, ds, regions[i]);
    }
    engine.error = failure;
  }
};

// This node's slot record as the area holds it; nullopt when the area is
// not there (no marker: the file holds a journal or nothing) or a read
// failed (the error state tells).
std::optional<ChangeMask> ReadOwnSlotRecord(Engine& engine, DataSet& ds, bool exclusive) {
  const Region own = OwnRecord(ds);
  const std::size_t end = own.offset + own.length;
  std::array<std::uint8_t, kOneRead> head{};
  if (exclusive && end <= kOneRead) {
    if (!DosReadAt(engine, ds.diaFile, 0, std::span(head).first(end))) return std::nullopt;
    if (LoadU16(head, 1) != kSlotAreaMarker) return std::nullopt;
    return MaskOfSlotRecord(std::span(head).subspan(own.offset, own.length));
  }
  if (!DosReadAt(engine, ds.diaFile, 0, std::span(head).first(kSlotAreaOffset))) return std::nullopt;
  if (LoadU16(head, 1) != kSlotAreaMarker) return std::nullopt;
  const std::span<std::uint8_t> record = std::span(head).first(own.length);
  if (!DosReadAt(engine, ds.diaFile, static_cast<std::int32_t>(own.offset), record)) return std::nullopt;
  return MaskOfSlotRecord(record);
}

// The headers as the files hold them. The journal of a writer that died
// names pages it may have added since this node last looked: the replay
// checks every record against the headers, and would refuse those pages
// against stale ones.
bool ReloadEveryHeader(Engine& engine, DataSet& ds) {
  for (int k = 0; k <= ds.keyCount; ++k) {
    if (!ReloadHeader(engine, ds, k)) return false;
  }
  return true;
}

// The area is not there: a writer died with its journal in the .DIA file.
// With every other record held (unless the caller holds the whole area),
// the journal is replayed, everything this node holds is reloaded and every
// other node is told to reload everything. A writer in journal mode leaves
// the telling to its publication, which rebuilds the area anyway.
bool RebuildSlotArea(Engine& engine, DataSet& ds, bool exclusive, HeldRegions& held) {
  ResetEngineError(engine.error);
  const std::array<Region, 2> others = OtherRecords(engine, ds);
  if (!exclusive) {
    for (std::size_t i = 0; i < others.size(); ++i) {
      if (others[i].empty()) continue;
      if (!LockOnce(engine, ds, others[i])) return Fail(engine, code::kLockBusy);
      held.others[i] = true;
    }
  }
  if (!ReloadEveryHeader(engine, ds) || !RollbackDataSet(engine, ds) ||
      !ApplyChangeMask(engine, ds, AllFilesChanged())) {
    return false;
  }
  if (exclusive && ds.journal) {
    ds.node->publishAll = true;
  } else if (!WriteMaskIntoSlotArea(engine, ds, AllFilesChanged())) {
    return false;
  }
  for (std::size_t i = 0; i < others.size(); ++i) {
    if (!held.others[i]) continue;
    if (!Unlock(engine, ds, others[i])) return Fail(engine, code::kUnlockFailed);
    held.others[i] = false;
  }
  return true;
}

// Publishing outside journal mode, once the pages and key headers are
// written: the DataFile says the change is over. Only the byte when its
// header is as on disk; never while ds may not be declared sound (the byte
// then stays set).
bool EndUpdateInProgress(Engine& engine, DataSet& ds) {
  const KeyDescriptor& d = ds.Key(0);
  if (d.headerChanged || d.changedSincePublish) return WriteHeader(engine, ds, 0, 0);
  if (!ds.MayBeDeclaredSound()) return true;
  const std::array<std::uint8_t, 1> done{0};
  return DosWriteAt(engine, ds.dataFile, kUpdateFlagOffset, done);
}

// Publishes and gives the whole area back; the lock stays when either
// fails.
bool ReleaseWriteLock(Engine& engine, DataSet& ds) {
  NodeState& node = *ds.node;
  if (!Publish(engine, ds)) return false;
  if (!Unlock(engine, ds, WholeArea(engine, ds))) return Fail(engine, code::kUnlockFailed);
  node.writeLocked = false;
  if (engine.lockMode != kNoLocking) ds.modified = false;
  return true;
}

// The area is held and synchronised: the lock starts (in journal mode with
// the cut its first record will make).
void StartWriteLock(DataSet& ds) {
  if (ds.journal) CutJournal(ds);
  ds.node->writeLocked = true;
  for (KeyDescriptor& d : ds.descriptors) d.changedSincePublish = false;
}

}  // namespace

bool Synchronise(Engine& engine, DataSet& ds, bool exclusive) {
  NodeState& node = *ds.node;
  HeldRegions held;
  if (!exclusive) {
    if (!LockWaiting(engine, ds, OwnRecord(ds), kShortLockTimeout)) return Fail(engine, code::kDosFailure);
    held.own = true;
  }
  const std::optional<ChangeMask> record = ReadOwnSlotRecord(engine, ds, exclusive);
  bool done = false;
  if (engine.error.code == code::kDosFailure) {
    done = false;
  } else if (record) {
    const ChangeMask mask = node.reloadAll ? AllFilesChanged() : *record;
    node.reloadAll = false;
    done = ApplyChangeMask(engine, ds, mask);
  } else {
    done = RebuildSlotArea(engine, ds, exclusive, held);
  }
  if (!done) held.GiveBack(engine, ds);
  return done;
}

bool Publish(Engine& engine, DataSet& ds) {
  if (ds.readOnly) return true;
  ChangeMask mask{};
  if (ds.journal) {
    // A lock that changed nothing never cut the .DIA file: its area is whole
    // and there is nothing to tell.
    if (ds.journalCutPending && !ds.modified && !ds.node->publishAll && !ds.rollbackPending) return true;
    // The journal took the .DIA file when the lock was taken. One that could
    // be neither emptied nor replayed is replayed now: the area must not be
    // written over a change that only it can undo.
    if (ds.rollbackPending && !RollbackDataSet(engine, ds)) return false;
    ds.node->publishAll = false;
    mask = AllFilesChanged();
  } else {
    if (!ds.modified) return true;
    mask = PublicationMask(ds);
    if (ds.keyCount > 0 && !FlushDataSet(engine, ds, false)) return false;
    if (!EndUpdateInProgress(engine, ds)) return false;
  }
  ds.Key(0).headerChanged = false;
  if (!WriteMaskIntoSlotArea(engine, ds, mask)) return false;
  // The area is whole again: a cut the lock did not need is not made.
  ds.journalCutPending = false;
  return true;
}

bool SynchroniseShared(Engine& engine, DataSet& ds) { return Synchronise(engine, ds, false); }

bool ReleaseOwnSlotRecord(Engine& engine, DataSet& ds) { return Unlock(engine, ds, OwnRecord(ds)); }

bool LockDataSetRead(Engine& engine, DataSet& ds) {
  NodeState& node = *ds.node;
  if (node.writeLocked && !ReleaseWriteLock(engine, ds)) return false;
  if (!Synchronise(engine, ds, false)) {
    if (engine.error.code == code::kDosFailure) engine.error.Fail(code::kReadLockBusy);
    return false;
  }
  node.readLocked = true;
  return true;
}

bool LockDataSetWrite(Engine& engine, DataSet& ds) {
  NodeState& node = *ds.node;
  if (node.readLocked) {
    if (!ReleaseOwnSlotRecord(engine, ds)) return Fail(engine, code::kUnlockFailed);
    node.readLocked = false;
  }
  const Region whole = WholeArea(engine, ds);
  if (!LockWaiting(engine, ds, whole, kLongLockTimeout)) return Fail(engine, code::kLockBusy);
  if (!Synchronise(engine, ds, true)) {
    const EngineError failure = engine.error;
    Unlock(engine, ds, whole);
    engine.error = failure;
    return false;
  }
  StartWriteLock(ds);
  return true;
}

namespace {

// Under the whole area: the .DIA file's first bytes up to one past a Normal
// file's end, read in one piece; this node's slot record when the file is
// Normal (its size is what the short count shows: nothing locks the byte
// past the area), nullopt otherwise or when the read failed.
std::optional<ChangeMask> ReadNormalAreaRecord(Engine& engine, DataSet& ds) {
  const auto normalSize = static_cast<std::size_t>(NormalDiaSize(ds.keyCount, engine.nodeSlots));
  std::array<std::uint8_t, kOneRead> head{};
  // At most 10 keys: e is 1 or 2, and a Normal file at most 505 bytes.
  if (normalSize + 1 > head.size()) return std::nullopt;
  if (!DosSeek(engine, ds.diaFile, 0)) return std::nullopt;
  const std::optional<std::uint16_t> count = DosRead(engine, ds.diaFile, std::span(head).first(normalSize + 1));
  if (!count || *count != normalSize || LoadU16(head, 1) != kSlotAreaMarker) return std::nullopt;
  const Region own = OwnRecord(ds);
  return MaskOfSlotRecord(std::span(head).subspan(own.offset, own.length));
}

}  // namespace

OpenByteLock LockDataSetWriteFromOpenByte(Engine& engine, DataSet& ds) {
  NodeState& node = *ds.node;
  const Region byte = OpenByteRegion();
  const Region whole = WholeArea(engine, ds);
  const platform::DosHandle dia = ds.diaFile.handle;
  // The area starts at the open byte.
  if (!ResizeRegionLock(engine, whole.offset, byte.length, whole.length, dia)) {
    ResetEngineError(engine.error);
    return OpenByteLock::kOpenByteOnly;
  }
  const std::optional<ChangeMask> record = ReadNormalAreaRecord(engine, ds);
  if (!record || !ApplyChangeMask(engine, ds, node.reloadAll ? AllFilesChanged() : *record)) {
    // A .DIA file to mend, or a failed apply, is the open's and LockWrite's.
    if (!ResizeRegionLock(engine, whole.offset, whole.length, byte.length, dia)) {
      engine.error.Fail(code::kOpenByteUnlockFailed);
      return OpenByteLock::kFailed;
    }
    ResetEngineError(engine.error);
    return OpenByteLock::kOpenByteOnly;
  }
  node.reloadAll = false;
  StartWriteLock(ds);
  return OpenByteLock::kWriteLocked;
}

bool PrepareNodeLocksForClose(Engine& engine, DataSet& ds) {
  if (!ds.node || !ds.node->writeLocked) return true;
  if (!Publish(engine, ds)) return false;
  if (engine.lockMode != kNoLocking) ds.modified = false;
  return true;
}

bool UnlockDataSet(Engine& engine, DataSet& ds) {
  if (!ds.node) return true;
  NodeState& node = *ds.node;
  if (node.writeLocked) return ReleaseWriteLock(engine, ds);
  if (node.readLocked) {
    if (!ReleaseOwnSlotRecord(engine, ds)) return Fail(engine, code::kUnlockFailed);
    node.readLocked = false;
  }
  return true;
}

void AbandonNodeLocks(Engine& engine, DataSet& ds) {
  if (!ds.node) return;
  NodeState& node = *ds.node;
  const EngineError before = engine.error;
  for (const RecordRef recNo : node.recordLocks) {
    const std::optional<std::int32_t> position = RecordPosition(ds, recNo);
    if (position) UnlockRegion(engine, static_cast<std::uint32_t>(*position), kRecordLockLength, ds.dataFile.handle);
  }
  node.recordLocks.clear();
  if (node.writeLocked) Unlock(engine, ds, WholeArea(engine, ds));
  if (node.readLocked || node.autoLocked) Unlock(engine, ds, OwnRecord(ds));
  node.writeLocked = node.readLocked = node.autoLocked = false;
  engine.error = before;
}

bool ReleaseRecordLocks(Engine& engine, DataSet& ds) {
  if (!ds.node) return true;
  std::vector<RecordRef>& locks = ds.node->recordLocks;
  while (!locks.empty()) {
    const std::optional<std::int32_t> position = RecordPosition(ds, locks.back());
    if (!position ||
        !UnlockRegion(engine, static_cast<std::uint32_t>(*position), kRecordLockLength, ds.dataFile.handle)) {
      return Fail(engine, code::kRecordUnlockFailed);
    }
    locks.pop_back();
  }
  return true;
}

}  // namespace bf::isam
