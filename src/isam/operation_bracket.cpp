#include "isam/operation_bracket.h"

#include <cstdint>

#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/node_locking.h"
#include "isam/page_cache.h"

namespace bf::isam {

namespace {

bool Refuse(Engine& engine, std::int16_t c) {
  engine.error.Fail(c);
  return false;
}

// Whether the handle designates a data set of this engine that is open: the
// open list is asked before the tag is read, so a freed or foreign pointer
// is never dereferenced.
bool IsOpenDataSet(const Engine& engine, const DataSet* ds) {
  return IsDataSetOpen(engine, ds) && ds->tag == kDataSetTag;
}

// The last check of BeginOperation: the automatic read lock of a networked
// data set.
bool TakeAutoReadLock(Engine& engine, DataSet& ds, std::uint16_t flags) {
  NodeState& node = *ds.node;
  // The last operation could not give its read lock back: the record is
  // still this node's, and its release is tried again before anything else.
  if (node.autoLocked && !ReleaseOwnSlotRecord(engine, ds)) return Refuse(engine, code::kSlotUnlockFailed);
  node.autoLocked = false;
  const bool wanted = (flags & op_flag::kAutoReadLock) != 0;
  if (!wanted || node.writeLocked || node.readLocked || node.unlockedRead) return true;
  if (!SynchroniseShared(engine, ds)) {
    if (engine.error.code == code::kDosFailure) engine.error.Fail(code::kAutoLockFailed);
    return false;
  }
  node.autoLocked = true;
  return true;
}

// Marks the operation as running once every check has passed.
void EnterOperation(Engine& engine, DataSet* ds) {
  engine.insideOperation = true;
  engine.operationDataSet = ds == NoDataSet() ? nullptr : ds;
  if (engine.emsInUse) engine.busy = true;
}

}  // namespace

bool BeginOperation(Engine& engine, DataSet* ds, std::uint16_t flags) {
  ResetEngineError(engine.error);
  if (!engine.initialised) return Refuse(engine, code::kNotStarted);
  if (engine.busy) return Refuse(engine, code::kBusy);
  if (ds == nullptr) return Refuse(engine, code::kBadHandle);
  if (ds != NoDataSet()) {
    if (!IsOpenDataSet(engine, ds)) return Refuse(engine, code::kBadHandle);
    if ((flags & op_flag::kWrite) != 0 && ds->readOnly) return Refuse(engine, code::kReadOnly);
    if ((flags & op_flag::kNeedsWriteLock) != 0 && ds->node && !ds->node->writeLocked) {
      return Refuse(engine, code::kWriteLockNeeded);
    }
    const int key = flags & op_flag::kKeyMask;
    if ((flags & op_flag::kCheckKey) != 0 && (key == 0 || key > ds->keyCount)) {
      return Refuse(engine, code::kBadKeyNumber);
    }
    if (ds->node && !TakeAutoReadLock(engine, *ds, flags)) return false;
  }
  EnterOperation(engine, ds);
  return true;
}

bool BeginDataSetOperation(Engine& engine, DataSet* ds, std::uint16_t flags) {
  return BeginOperation(engine, ds == NoDataSet() ? nullptr : ds, flags);
}

bool EndOperation(Engine& engine, DataSet* ds) {
  EngineError& e = engine.error;
  // A refused handle, or an operation refused because another one is
  // running: nothing of theirs to end.
  if (!engine.initialised || e.code == code::kBadHandle || e.code == code::kBusy) return e.ok;
  RestoreCallerEmsMapping(engine);
  engine.busy = false;
  engine.insideOperation = false;
  engine.operationDataSet = nullptr;
  if (ds == NoDataSet()) return e.ok;
  if (e.code == code::kDosFailure && ds->readOnly) e.Fail(code::kSharedDosFailure);
  if (!ds->node) return e.ok;
  if (e.code == code::kDosFailure) e.Fail(code::kSharedDosFailure);
  if (ds->node->autoLocked) {
    const EngineError before = e;
    if (ReleaseOwnSlotRecord(engine, *ds)) {
      ds->node->autoLocked = false;
      e.ok = before.ok;
      e.code = before.code;
    } else {
      e.Fail(code::kSlotUnlockFailed);
    }
  }
  return e.ok;
}

}  // namespace bf::isam
