// What the public operations, the open and the close ask of the locking
// layer for a data set with a node state (opened with the network flag):
// the shared and exclusive locks, the automatic read lock of one operation,
// and the node's record locks and node slot.
//
// The multi-node layer builds these on the lock mode. Until it exists no
// data set has a node state (OpenDataSet refuses the network flag), and the
// lock operations fail with 10310 (the locking mode cannot be set up); what
// needs no lock primitive (an empty record-lock list, no node slot, no lock
// held) is done here already.
#pragma once

namespace bf::isam {

struct Engine;
struct DataSet;

// The automatic read lock of one operation: lock this node's slot record
// and apply the changes announced to it. A lock conflict reports 10140.
bool SynchroniseShared(Engine& engine, DataSet& ds);
// Gives the automatic read lock back (unlocks this node's slot record).
bool ReleaseOwnSlotRecord(Engine& engine, DataSet& ds);

// The bodies of LockRead, LockWrite and Unlock on a networked data set.
bool LockDataSetRead(Engine& engine, DataSet& ds);
bool LockDataSetWrite(Engine& engine, DataSet& ds);
// Releases whichever data-set lock the node holds (publishing its changes
// first when it held the write lock); nothing to do when it holds none.
bool UnlockDataSet(Engine& engine, DataSet& ds);

// Unlocks every record in the node's record-lock list and empties it.
bool ReleaseRecordLocks(Engine& engine, DataSet& ds);
// Gives the node slot back (slot 0: none was taken).
bool ReleaseNodeSlot(Engine& engine, DataSet& ds);

}  // namespace bf::isam
