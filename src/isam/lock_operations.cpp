// The lock operations of the public face (engine_api.h). A data set without
// a node state (opened without the network flag) has no locks: they do
// nothing and answer false.
#include <algorithm>

#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/node_locking.h"
#include "isam/operation_bracket.h"

namespace bf::isam {

namespace {

// Whether the lock operations have anything to do on ds.
bool Locks(DataSet& ds) { return ds.node && !ds.node->unlockedRead; }

// The answer of an inquiry, false when the operation failed.
template <class Answer>
bool Inquire(Engine& engine, DataSet* ds, Answer answer) {
  bool result = false;
  if (BeginDataSetOperation(engine, ds, 0)) result = answer(*ds);
  return EndOperation(engine, ds) && result;
}

}  // namespace

bool IsNetworked(Engine& engine, DataSet* ds) {
  return Inquire(engine, ds, [](DataSet& d) { return d.node.has_value(); });
}

bool HoldsWriteLock(Engine& engine, DataSet* ds) {
  return Inquire(engine, ds, [](DataSet& d) { return d.node && d.node->writeLocked; });
}

bool HoldsReadLock(Engine& engine, DataSet* ds) {
  return Inquire(engine, ds, [](DataSet& d) { return d.node && d.node->readLocked; });
}

bool IsRecordLocked(Engine& engine, DataSet* ds, RecordRef recNo) {
  return Inquire(engine, ds, [recNo](DataSet& d) {
    return d.node && std::ranges::find(d.node->recordLocks, recNo) != d.node->recordLocks.end();
  });
}

bool LockRead(Engine& engine, DataSet* ds) {
  if (BeginDataSetOperation(engine, ds, 0) && Locks(*ds) && !ds->node->readLocked) {
    LockDataSetRead(engine, *ds);
  }
  return EndOperation(engine, ds);
}

bool LockWrite(Engine& engine, DataSet* ds) {
  if (BeginDataSetOperation(engine, ds, 0) && Locks(*ds) && !ds->node->writeLocked) {
    LockDataSetWrite(engine, *ds);
  }
  return EndOperation(engine, ds);
}

bool Unlock(Engine& engine, DataSet* ds) {
  if (BeginDataSetOperation(engine, ds, 0) && Locks(*ds)) UnlockDataSet(engine, *ds);
  return EndOperation(engine, ds);
}

}  // namespace bf::isam
