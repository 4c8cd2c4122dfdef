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

// One line per difference; empty when the board is as logged. The engine
// must be stopped; the board's home is C:\WC\ on its platform.
std::vector<std::string> BoardAgainstLogs(isam::Engine& engine, const NodeExpectation& expectation);

}  // namespace bf::test
