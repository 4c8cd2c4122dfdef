// The way back from damaged indexes: every data set of a board that was left
// with an update in progress, or whose indexes fail the check, gets its
// indexes rebuilt from its records, with the keys each kind of record has
// (UserRecordKeys, FileRecordKeys, host::MessageKey); a message base also
// gets its status record rewritten from the new indexes.
//
// For each such data set, in this order:
//   1. no other node may hold it: the byte ranges a node holds while the
//      data set is open (its node slot byte) or locked (the .DIA file's
//      slot area, the open byte among them) are taken here, one attempt
//      each, and held to the end; a range another node holds refuses the
//      repair of that data set;
//   2. the indexes are built in a scratch data set (NAME's directory,
//      REPAIR~0) from a copy of the DataFile, so that nothing of the data
//      set itself changes until they are complete;
//   3. its DataFile and IndexFile are copied beside them as NAME.DBK and
//      NAME.IBK (an earlier repair's backups refuse it: they are never
//      overwritten);
//   4. the data set is marked update-in-progress, its IndexFile and then its
//      DataFile are replaced by the scratch ones (which clears the mark),
//      and the scratch files are removed.
// A repair cut short anywhere leaves the data set marked update-in-progress
// or as it was, with its backups beside it.
//
// Records are told apart as the formats allow: the live records are the
// DataFile's record slots that are not on its free chain (a free chain
// that loops or runs short refuses the repair); in a message base, record 1
// is the status record, a record that another record's chain names, or
// whose first byte is 1, is a continuation record, and every other live
// record heads a message. A record that cannot be listed (a message that
// cannot be read, a key an index without duplicates already holds) is kept
// and reported, and stays out of the indexes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "boardkit/board_reader.h"
#include "boardkit/orphan_copies.h"

namespace bf::isam {
struct Engine;
}

namespace bf::boardkit {

enum class RepairOutcome { kSound, kRebuilt, kRefused };

struct DataSetRepair {
  std::string name;  // the data set, as the board names it
  RepairOutcome outcome = RepairOutcome::kSound;
  std::string text;                // one line: why it was rebuilt or refused, and what was done
  std::vector<std::string> notes;  // records kept out of the indexes, one line each
};

struct BoardRepair {
  std::vector<DataSetRepair> dataSets;
  // Names asked for that are no data set of the board.
  std::vector<std::string> unknown;
  // The attachment copies no message names, removed once the data sets are
  // done (only when the whole board is repaired).
  OrphanCopyRemoval orphanCopies;

  std::size_t Count(RepairOutcome outcome) const;
};

// Repairs the data sets of the board named in only (each matched, ignoring
// case, with a data set's whole name or its last part, such as MSG001), or
// every data set when only is empty. The engine must be stopped.
BoardRepair RepairBoard(isam::Engine& engine, const BoardFiles& board, std::span<const std::string> only);

}  // namespace bf::boardkit
