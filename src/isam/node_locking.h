// The locks of a data set opened with the network flag, and the change
// notices that go with them (the regions are in slot_area.h).
//
//   read lock    this node's own slot record, short timeout; taking it
//                applies the changes announced to this node;
//   write lock   the whole slot area, long timeout; taking it applies them
//                too and, in journal mode, starts the journal (the .DIA
//                file is cut to its first byte before the first record);
//                releasing it publishes what this node changed into every
//                other node's record.
//
// States: unlocked -> (LockRead) read-locked -> (LockWrite, through
// unlocked: not atomic) write-locked -> (LockRead, publishing) read-locked
// -> (Unlock) unlocked. The automatic read lock of one operation
// (autoLocked) exists only while no other lock is held.
//
// Orders other nodes rely on:
//   1. a writer writes its pages, its headers and the update-in-progress
//      byte before the masks, and unlocks only after the masks;
//   2. a reader that finds no marker (a writer died with its journal in the
//      .DIA file) holds every other slot record while it replays the journal
//      and rebuilds the area, so no other reader works on half-written data;
//   3. every wait is bounded by the timeouts of lock_mode.h.
// A failed synchronisation gives back what it locked; a failed apply sets
// reloadAll; a failed publication keeps the write lock (Unlock can be
// repeated).
#pragma once

namespace bf::isam {

struct Engine;
struct DataSet;

// Applies the changes announced to this node. exclusive: the caller holds
// the whole slot area. Otherwise the own slot record is locked first (and
// stays locked on success); a lock or DOS conflict gives 10140, other nodes'
// records held by readers during a rebuild 10330, and the codes of the
// reads, the replay and the writes; on failure nothing stays locked.
bool Synchronise(Engine& engine, DataSet& ds, bool exclusive);

// Writes back what this node changed under its write lock and announces it
// to every other node. Journal mode: the area is rebuilt with every bit set,
// once a journal left by a change that could not be undone is replayed.
// Otherwise nothing happens when ds was not modified; else its pages and
// changed headers are written, then the update-in-progress byte is cleared
// (the DataFile header written when it changed; the byte is left set when ds
// may not be declared sound), then the masks. Nothing for a read-only ds.
bool Publish(Engine& engine, DataSet& ds);

// The automatic read lock of one operation (Synchronise, not exclusive),
// and its release (the own slot record unlocked).
bool SynchroniseShared(Engine& engine, DataSet& ds);
bool ReleaseOwnSlotRecord(Engine& engine, DataSet& ds);

// The bodies of LockRead (10332 when the own record cannot be had, 10340
// when a held write lock cannot be released), LockWrite (10330 when the
// slot area cannot be had in time, 10340 when a held read lock cannot be
// released) and Unlock (10340). REQUIRES: ds has a node state and is not
// opened with unlockedRead.
bool LockDataSetRead(Engine& engine, DataSet& ds);
bool LockDataSetWrite(Engine& engine, DataSet& ds);
// Releases whichever data-set lock the node holds (publishing its changes
// first when it held the write lock); nothing to do when it holds none.
bool UnlockDataSet(Engine& engine, DataSet& ds);

// The write lock taken by an open that holds the open byte and the node
// slot: the byte grows into the whole slot area in one step (lock mode 2),
// so no other node comes between the open and the lock, and the .DIA
// file's size, its marker and this node's record are read in one piece.
//   kWriteLocked   ds is write-locked, the changes announced applied;
//   kOpenByteOnly  the area could not be had at once, holds no marker, or
//                  the changes could not be applied (reloadAll is then set):
//                  the open byte is held alone again, the error state is
//                  clear, and the open goes on as without this (LockWrite
//                  takes the lock as always);
//   kFailed        the area could not be given back (10342).
enum class OpenByteLock { kWriteLocked, kOpenByteOnly, kFailed };
OpenByteLock LockDataSetWriteFromOpenByte(Engine& engine, DataSet& ds);

// Before a close that ends ds's .DIA file: what Unlock does, except that
// the lock's regions are left to the file's close, which ends every lock of
// it at once (a write lock publishes its changes first; 10340 is not
// possible). The lock flags stay set: a close that fails must unlock
// (AbandonNodeLocks). REQUIRES: a lock mode that locks.
bool PrepareNodeLocksForClose(Engine& engine, DataSet& ds);

// For a close that writes nothing: every lock the node holds on ds is let
// go without publishing, whatever the unlocks answer; the error state stays
// as it was.
void AbandonNodeLocks(Engine& engine, DataSet& ds);

// Unlocks every record in the node's record-lock list (4 bytes at the
// record's offset in the DataFile) and empties it; 10345 when one cannot be
// unlocked (it stays in the list).
bool ReleaseRecordLocks(Engine& engine, DataSet& ds);

}  // namespace bf::isam
