// Attachment copies that no message names. A reply's copy of a file goes
// into the board's AttachDirectory before its message is posted, so a run
// cut short between the two, or a message that went without its copy,
// leaves a copy behind that nothing will ever delete. verify reports each
// such copy (a warning); repair removes them.
//
// A copy counts as named when any message of any conference's base names
// it as its stored copy (compared in upper case). The search needs every
// message base: when one that exists cannot be read, no copy is taken for
// an orphan (it may be that base's), and the search says why instead.
// Only plain files with plain 8.3 names directly in AttachDirectory are
// looked at (a run's list of the copies it is making, BFnnnnnn.PND, is
// none), and none at all when AttachDirectory is also another
// directory of the board (the home, users, files or node directory, a
// message directory, a file area's): its files are then the board's own.
//
// Run repair while no node runs bramblefish: a copy made for a reply that
// is about to be posted is not named yet.
#pragma once

#include <string>
#include <vector>

#include "boardkit/board_reader.h"
#include "boardkit/verify_board.h"

namespace bf::isam {
struct Engine;
}

namespace bf::boardkit {

struct OrphanCopySearch {
  std::vector<std::string> copies;  // the orphans' DOS paths, in name order
  // "" when the search is complete; else where and why it could not be,
  // with copies empty.
  std::string incomplete;
};

// The engine must be stopped; nothing is written.
OrphanCopySearch FindOrphanCopies(isam::Engine& engine, const BoardFiles& board);

// verify's findings: a warning for each orphan, naming it, or one for a
// search that could not be made.
std::vector<BoardFinding> OrphanCopyFindings(isam::Engine& engine, const BoardFiles& board);

struct OrphanCopyRemoval {
  std::vector<std::string> lines;  // one for each copy (or for a search that could not be made)
  std::size_t failed = 0;          // copies that could not be deleted, or 1 for an incomplete search
};

// Deletes every orphan the search finds.
OrphanCopyRemoval RemoveOrphanCopies(isam::Engine& engine, const BoardFiles& board);

}  // namespace bf::boardkit
