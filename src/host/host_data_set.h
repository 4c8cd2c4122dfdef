// The bracket around every host database access. Nothing of the host's
// databases stays open between two host operations: each one starts the
// engine, opens the data set of one of three kinds, locks it, works,
// unlocks it and stops the engine again, on every path out:
//
//   isam::DataSet* ds = nullptr;
//   if (!OpenHostDataSet(host, kind, conference, ds)) return false;
//   const bool lockedHere = LockHostDataSet(host, kind, ds);
//   ... the work, its engine calls under RunUnderLockRetry (lock_retry.h) ...
//   if (lockedHere) CommitHostChanges(host, kind, ds);
//   HostEngineDone(host);
//
// or, the same with the closing steps run by a destructor, HostBracket.
// The stop's close publishes what the bracket changed and ends its lock
// with the data set's files: a bracket that ends there takes no unlock of
// its own (UnlockHostDataSet is for a lock given back before the end).
#pragma once

#include <string>
#include <string_view>

#include "host/host_bracket_state.h"
#include "host/host_context.h"

namespace bf::isam {
struct DataSet;
}

namespace bf::host {

// The line written (once per run) when the engine cannot be started; the
// engine's code in decimal and ")" follow.
inline constexpr std::string_view kEngineStartFailedText = "Cannot start database engine (";
// The line written when the bracket had to stop the engine by force.
inline constexpr std::string_view kEngineStopForcedText = "Cannot close database files (";

// The data set name of a conference's message base: its message directory
// (as CONFDESC.DAT holds it) + "MSG" + the number in three digits with
// leading zeros (MSG007; MSG1000 for conference 1000).
std::string MessageBaseName(std::string_view messageDirectory, int conference);

// Starts the engine (the host's network type as lock mode, the minimal page
// cache, no expanded memory) and opens the data set of kind:
//   message base: the message directory of `conference` in CONFDESC.DAT +
//     "MSG" + the number in three digits with leading zeros (MSG007);
//   user database: UsersDirectory + "ALLUSERS";
//   file database: FilesDirectory + "ALLFILES";
// read/write, with a journal when the crash-protection setting says so and
// for sharing on a networked board. The open runs under the lock-retry
// policy; conference matters only for the message base. A directory holding
// ";" (which would name another index file) is refused with 9900 at once,
// before any of the data set's files is opened. A directory that does not
// exist fails with 9900 at once too (it is not a lock: no retry pauses).
// bracket.dataSetName names the data set tried (or CONFDESC.DAT).
// True: ds is the open data set, and the bracket is open. False: the engine
// is stopped again, nothing is open, ds is unchanged, and the engine's error
// state holds the code of what failed. When EngineInit fails, the line
// "Cannot start database engine (" + code + ")" is written, the first time
// in the run only, and bracket.engineStartFailed is set. An engine left
// started outside any bracket (EngineInit gives 10450) is stopped and started
// once more; inside an open bracket 10450 is a failure.
bool OpenHostDataSet(HostContext& host, HostDataSetKind kind, int conference, isam::DataSet*& ds);

// Takes the exclusive lock of ds under the policy, unless this run holds the
// lock of a data set of this kind already. Returns lockedHere: true when
// this call took it (also when the lock could not be had: the caller's later
// Unlock then does nothing and succeeds), false when it was held.
bool LockHostDataSet(HostContext& host, HostDataSetKind kind, isam::DataSet* ds);

// On a board with crash protection the lock taken here also opens a change
// group on ds (isam/change_group.h): every change of the bracket is undone
// whole if one of its steps fails or the program is cut off, until
// CommitHostChanges.

// Releases the lock taken by LockHostDataSet, under the policy; does
// nothing when this run holds no lock of this kind. A change group still
// open is committed first (what the bracket did is kept, as without one).
void UnlockHostDataSet(HostContext& host, HostDataSetKind kind, isam::DataSet* ds);

// Commits the change group of the bracket's data set of kind, once its work
// is done (true without a group). False when the group was undone (a step
// failed, or the commit did): the data set is as the bracket found it, and
// the engine's error state holds the code (class 3). The files named by
// DeleteAfterCommit go once the group is committed.
bool CommitHostChanges(HostContext& host, HostDataSetKind kind, isam::DataSet* ds);

// Deletes the file at path once the open change group of kind is committed,
// at once when there is none: a file that a change stops naming must stay
// while that change may be undone.
void DeleteAfterCommit(HostContext& host, HostDataSetKind kind, const std::string& path);

// The last step of a bracket: EngineDone under the policy, which closes
// every open data set. When it keeps failing, the engine is stopped by force
// (EngineForceDone: what can be written is written) and the line "Cannot
// close database files (" + code + ")" is written, so that the next bracket
// can start the engine again. Either way the engine is stopped, no lock is
// held and the bracket is closed. Returns whether EngineDone succeeded. An
// engine that is not started is left alone (true).
bool HostEngineDone(HostContext& host);

// A bracket as an object: the constructor opens and locks, the destructor
// unlocks (when it locked) and stops the engine, on every path out.
class HostBracket {
 public:
  HostBracket(HostContext& host, HostDataSetKind kind, int conference = 0);
  ~HostBracket();
  HostBracket(const HostBracket&) = delete;
  HostBracket& operator=(const HostBracket&) = delete;

  // Whether the data set is open (OpenHostDataSet succeeded).
  bool IsOpen() const { return ds_ != nullptr; }
  // Closes the bracket before its end, as the destructor would; false when
  // the engine had to be stopped by force (what was written may not all be
  // on the disk).
  bool Close();
  isam::DataSet* DataSet() const { return ds_; }

 private:
  HostContext& host_;
  HostDataSetKind kind_;
  isam::DataSet* ds_ = nullptr;
  bool lockedHere_ = false;
};

}  // namespace bf::host
