// The rollback of every journal of a board, as the next run of bramblefish
// (or the BBS) would make it when it opens each data set: for the user and
// file databases and each conference's message base whose .DIA file holds a
// journal, the data set is opened for writing (in journal mode when the
// board asks for crash protection), which replays the journal and empties
// it; nothing else of the board is touched.
#pragma once

#include <string>
#include <vector>

#include "boardkit/board_reader.h"

namespace bf::isam {
struct Engine;
}

namespace bf::boardkit {

struct DataSetRecovery {
  std::string name;         // the data set
  bool rolledBack = false;  // false: its journal could not be replayed (code tells why)
  std::int16_t code = 0;    // the open's engine code when it failed
  int pages = 0;            // page before-images written back
  int headers = 0;          // header before-images written back
  int records = 0;          // record images written back (from the .IMG file)
  std::int32_t journalBytes = 0;
};

struct BoardRecovery {
  std::vector<DataSetRecovery> dataSets;  // only those that held a journal

  bool ok() const;
};

// Whether the .DIA file of the data set `name` holds a journal to roll back
// (more than its first byte, and not the end tag of a slot area).
bool HoldsJournal(isam::Engine& engine, const std::string& name, std::int32_t& bytes);

// Rolls back every journal of the board. The engine must be stopped.
BoardRecovery RecoverBoard(isam::Engine& engine, const BoardFiles& board);

}  // namespace bf::boardkit
