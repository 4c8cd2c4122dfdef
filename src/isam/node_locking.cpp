#include "isam/node_locking.h"

#include "isam/data_set.h"
#include "isam/engine.h"

namespace bf::isam {

namespace {

// A lock operation of the multi-node layer, asked for before it exists.
bool LockingNotBuilt(Engine& engine) {
  engine.error.Fail(code::kLockModeSetUp);
  return false;
}

}  // namespace

bool SynchroniseShared(Engine& engine, DataSet&) { return LockingNotBuilt(engine); }

bool ReleaseOwnSlotRecord(Engine& engine, DataSet&) { return LockingNotBuilt(engine); }

bool LockDataSetRead(Engine& engine, DataSet&) { return LockingNotBuilt(engine); }

bool LockDataSetWrite(Engine& engine, DataSet&) { return LockingNotBuilt(engine); }

bool UnlockDataSet(Engine& engine, DataSet& ds) {
  if (!ds.node || (!ds.node->writeLocked && !ds.node->readLocked)) return true;
  return LockingNotBuilt(engine);
}

bool ReleaseRecordLocks(Engine& engine, DataSet& ds) {
  if (!ds.node || ds.node->recordLocks.empty()) return true;
  return LockingNotBuilt(engine);
}

bool ReleaseNodeSlot(Engine& engine, DataSet& ds) {
  if (!ds.node || ds.node->slot == 0) return true;
  return LockingNotBuilt(engine);
}

}  // namespace bf::isam
