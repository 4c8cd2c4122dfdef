// The attachment copies a run is making, listed where a later run finds
// them if this one is cut off. A reply's copy must exist before its message
// may name it, and a file's creation is in no journal: a run killed between
// the two would leave a copy that nothing names and nothing deletes.
//
// From its first copy to its end, a run keeps a list in the attachment
// directory, BFnnnnnn.PND (nnnnnn decimal, the first free number, created
// exclusively). Its owner holds the list's writer lock (the byte at
// 7FFFFFFFh) the whole time. Whenever nothing is left in progress the list
// is cut to nothing, so that it names only the copies of the reply or purge
// under way (and stays small however long the run); the run deletes it when
// it ends. A run that ends with a copy still unsettled (a post whose outcome
// is unknown) leaves its list. A list whose lock can be taken belongs to a
// run that ended without deleting it: a run killed between two requests
// leaves an empty one, which names nothing to delete.
//
// A purged message's copy, deleted only once the purge is committed, is
// listed the same way from the purge to its deletion.
//
// Layout: lines of text, each ended by CR LF, appended as the run goes:
//   "C <conference> <NAME.EXT>"  the copy NAME.EXT is about to be created
//                                for a reply in that conference, or its
//                                message is being purged
//   "S <NAME.EXT>"               that copy is settled: its message is
//                                stored, or the copy was removed
// A later run (ClearAbandonedCopies) deletes each copy of an ended run's
// list that is not settled and that no message of its conference names,
// then the list. A list it cannot read whole, or whose conference it
// cannot read, is left for the next run.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace bf::host {

struct HostContext;

// Whether name (no directory) is a list of copies in progress.
bool IsCopiesListName(std::string_view name);

// This run's list: made at the first copy, emptied whenever nothing it
// names is in progress any more, deleted when the run ends. A list still
// naming an unsettled copy when the run ends is left for a later run.
class CopiesInProgress {
 public:
  explicit CopiesInProgress(platform::FileSystem& files) : files_(files) {}
  ~CopiesInProgress();
  CopiesInProgress(const CopiesInProgress&) = delete;
  CopiesInProgress& operator=(const CopiesInProgress&) = delete;

  // Makes the list in directory when the run has none, or when the one it
  // keeps is gone from the directory (removed by hand, say) while it names
  // nothing. False when the list cannot be made.
  bool Ready(std::string_view directory);
  // Notes the copy `name` about to be created for a reply in conference
  // (the copy is not made unless this is true). False when there is no
  // list or it cannot be written.
  bool Started(int conference, std::string_view name);
  // Notes that copy `name` is settled; the list is emptied with the last
  // one.
  void Settled(std::string_view name);
  // Notes that `name`, noted as started, turned out to be someone else's
  // file: settled at once, the list kept for the next candidate. False
  // when that cannot be written (the list then goes if it names nothing
  // else).
  bool Taken(std::string_view name);
  // Deletes the list when nothing it names is in progress (a copy that
  // could not be created).
  void EndIfIdle();
  // Deletes the list, whatever it still names.
  void End();
  // The run's end: the list goes, unless it still names an unsettled copy
  // (then it stays for a later run, its lock going with the handle).
  void Finish();

 private:
  bool Create(std::string_view directory);
  bool Append(const std::string& line);
  // Cuts the list to nothing once nothing it names is in progress (deletes
  // it when it cannot be cut).
  void EmptyWhenIdle();
  // Closes the list, leaving the file as it is.
  void Forget();

  platform::FileSystem& files_;
  platform::DosHandle handle_ = platform::kNoHandle;
  std::string path_;
  std::set<std::string> unsettled_;
};

// At the start of a run: every list of a run that ended without deleting
// it is taken, its unsettled copies that no message names are deleted, and
// then the list. Lists of runs still going (their lock is held) are left.
void ClearAbandonedCopies(HostContext& host);

}  // namespace bf::host
