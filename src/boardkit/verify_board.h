// The whole check of a board: the engine's integrity check on every data
// set (the user and file databases, each conference's message base) and the
// host-level rules beside it: each message's six keys exactly as MessageKey
// gives them and no others, the status record against indexes 1 and 6,
// each user's keys (UserKey) and each file's key (FileNameKey); and what
// keeps bramblefish from reading the board at all (a flat file it cannot
// read, no FILEREQ profile, a scanned conference without its base).
//
// A valid board passes whatever program wrote it: page fill, page order,
// free pages and records, and the bytes the formats leave uninterpreted do
// not matter. Nothing is written: every data set is opened read-only.
#pragma once

#include <string>
#include <vector>

#include "boardkit/board_reader.h"

namespace bf::isam {
struct Engine;
}

namespace bf::boardkit {

struct BoardFinding {
  std::string where;     // the data set or file concerned
  bool warning = false;  // space lost or a legal oddity, nothing damaged
  std::string text;      // one line

  // "where: text", with "warning: " before the text of a warning.
  std::string Line() const;
};

struct BoardVerification {
  // One line per data set checked: its name and what it holds.
  std::vector<std::string> checked;
  std::vector<BoardFinding> findings;

  bool Clean() const { return findings.empty(); }
  std::size_t Errors() const;
};

// Checks every data set of the board and reports every finding. The engine
// must be stopped.
BoardVerification VerifyBoard(isam::Engine& engine, const BoardFiles& board);

}  // namespace bf::boardkit
