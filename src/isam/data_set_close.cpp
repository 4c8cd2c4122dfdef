#include "isam/data_set_close.h"

#include "isam/data_set.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/file_header.h"
#include "isam/lock_mode.h"
#include "isam/node_locking.h"
#include "isam/node_slot.h"
#include "isam/page_cache.h"

namespace bf::isam {

namespace {

// Whether the close may trust what the data set holds in memory.
bool Discards(const Engine& engine, const DataSet& ds, CloseMode mode) {
  switch (mode) {
    case CloseMode::kOrderly: return false;
    case CloseMode::kAtExit:
      return !ds.MayBeDeclaredSound() || (engine.insideOperation && engine.operationDataSet == &ds);
    case CloseMode::kDiscard: return true;
  }
  return true;
}

// First the node's record locks and data-set lock. A discarding close
// publishes nothing (what the node changed stays unannounced: its journal,
// or the update-in-progress byte, tells the other nodes) and lets its locks
// go whatever the unlocks answer. The data-set lock is a lock of the .DIA
// file, which the close ends anyway: under a lock mode that locks, what it
// changed is published here and the lock goes with the file.
bool ReleaseNodeLocks(Engine& engine, DataSet& ds, bool discarding) {
  if (discarding) {
    AbandonNodeLocks(engine, ds);
    return true;
  }
  if (!ReleaseRecordLocks(engine, ds)) {
    engine.error.Fail(code::kCloseRecordUnlockFailed);
    return false;
  }
  const bool leftToClose = engine.lockMode != kNoLocking && ds.diaFile.isOpen();
  if (!(leftToClose ? PrepareNodeLocksForClose(engine, ds) : UnlockDataSet(engine, ds))) {
    engine.error.Fail(code::kCloseUnlockFailed);
    return false;
  }
  return true;
}

// Then what a single-user data set changed goes to disk, and the DataFile
// header is written last, clearing the update-in-progress byte (unless the
// data set may not be declared sound: file_header.h). A header the file
// holds already is not written again: a close after a lookup writes nothing.
bool WriteBack(Engine& engine, DataSet& ds) {
  const bool singleUser = !ds.node || engine.lockMode == 0;
  if (!singleUser || ds.journal || ds.readOnly) return true;
  if (ds.keyCount > 0 && !FlushDataSet(engine, ds, true)) return false;
  return WriteDataHeaderUnlessOnDisk(engine, ds, 0);
}

// Then the node slot and the .DIA file. The slot's byte and the data-set
// lock are locks of the .DIA file's open file, and the file's close ends
// every lock of it: other nodes see them free at the same point as after
// an unlock, so they take no unlock of their own, unless the close failed
// and may have left the file open. False when the close failed.
bool ReleaseNodeAndDia(Engine& engine, DataSet& ds) {
  bool released = true;
  if (ds.diaFile.isOpen() && !DosClose(engine, ds.diaFile)) {
    if (ds.node) {
      const EngineError failure = engine.error;
      AbandonNodeLocks(engine, ds);
      ReleaseNodeSlot(engine, ds);
      engine.error = failure;
    }
    released = false;
  }
  ds.node.reset();
  return released;
}

}  // namespace

bool FreeDataSet(Engine& engine, DataSet& ds) {
  DropDataSetPages(engine, ds);
  bool closed = true;
  // A group never committed stays in the journal, for the next open to undo.
  if (ds.group.images.isOpen() && !DosClose(engine, ds.group.images)) closed = false;
  if (ds.indexFile.isOpen() && !DosClose(engine, ds.indexFile)) closed = false;
  // Open still when a close gave up before giving its node slot back: its locks go with it.
  if (ds.diaFile.isOpen() && !DosClose(engine, ds.diaFile)) closed = false;
  if (ds.dataFile.isOpen() && !DosClose(engine, ds.dataFile)) closed = false;
  // Taking it off the list resets the error state: keep the close's.
  const EngineError outcome = engine.error;
  UnregisterDataSet(engine, &ds);
  engine.error = outcome;
  ds.tag = 0;
  engine.dataSets.Free(&ds);
  return closed;
}

bool CloseDataSet(Engine& engine, DataSet*& handle, CloseMode mode) {
  DataSet* ds = handle;
  if (!IsDataSetOpen(engine, ds)) {
    engine.error.Fail(code::kNotOpen);
    return false;
  }
  const bool discarding = Discards(engine, *ds, mode);
  if (ds->node && !ReleaseNodeLocks(engine, *ds, discarding)) return false;
  if (!discarding && !WriteBack(engine, *ds)) return false;

  const bool released = ReleaseNodeAndDia(engine, *ds);
  const bool freed = FreeDataSet(engine, *ds);
  handle = nullptr;
  if (!released || !freed) {
    engine.error.Fail(code::kCloseFailed);
    return false;
  }
  return true;
}

bool CloseAllDataSets(Engine& engine, CloseMode mode) {
  EngineError first;
  for (DataSet* ds : engine.openList.Entries()) {
    ResetEngineError(engine.error);
    DataSet* handle = ds;
    if (!CloseDataSet(engine, handle, mode) && first.ok) first = engine.error;
  }
  engine.error = first;
  return first.ok;
}

}  // namespace bf::isam
