// The board after the node workers have ended, against what their logs say
// (node_expectation.h): every logged post in its conference under its
// number and addressee and no post nobody logged; a message to "MARK ME"
// received exactly when a node logged marking it, and no message marked by
// two nodes; the new-mail flag of every caller a logged post went to; the
// board's message total in NODEINFO.DAT; the stress data set sound, every
// record listed under exactly its keys, and holding exactly the records the
// logs leave. The one operation a killed node had begun may be found done
// or not done.
#pragma once

#include <string>
#include <vector>

#include "support/node_expectation.h"

namespace bf::isam {
struct Engine;
}

namespace bf::test {

// A host operation is several engine operations, each its own change to
// the journal: a node killed between two of them leaves the operation half
// made (a record without all its keys, a message without all its entries),
// which no open undoes. Such a half-made change is allowed only where the
// operation the kill cut was working (its stress record; the message base
// of its conference and, for a post, the user database), and only above the
// engine's own level: every data set must pass the engine's integrity check.

// One line per difference; empty when the board is as logged. The engine
// must be stopped; the board's home is C:\WC\ on its platform. Without
// boardTotals, NODEINFO.DAT's message total is not looked at.
std::vector<std::string> BoardAgainstLogs(isam::Engine& engine, const NodeExpectation& expectation,
                                          bool boardTotals = true);

// The board's own check (boardkit/verify_board.h) with the findings the cut
// operation explains left out: one line per other finding, and one per data
// set that fails the engine's integrity check. allowed receives the lines
// left out.
std::vector<std::string> VerifyBeyondTheCut(isam::Engine& engine, const NodeExpectation& expectation,
                                            std::vector<std::string>& allowed);

}  // namespace bf::test
