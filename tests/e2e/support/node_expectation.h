// What the logs of the node workers (node_workload.h) say the board must
// hold once they have ended: every committed post, mark and stress record
// change, and, for a worker that was killed, the one operation it had begun
// and not logged as ended (which may or may not have been committed).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/node_workload.h"

namespace bf::test {

struct LoggedPost {
  int number = 0;
  std::string addressee;
};

// A stress record the killed worker was changing: either state may be
// stored (nullopt: no record of that id).
struct RecordInDoubt {
  std::string id;
  std::optional<StressRecordFacts> before;
  std::optional<StressRecordFacts> after;
};

struct NodeExpectation {
  // (conference, token) -> the post as logged.
  std::map<std::pair<int, std::string>, LoggedPost> posts;
  // (conference, number) -> the nodes that logged marking it (one, unless
  // a message was marked twice).
  std::map<std::pair<int, int>, std::vector<int>> marks;
  // id -> the record as the logs leave it.
  std::map<std::string, StressRecordFacts> records;

  // The killed worker's last operation, begun and not logged as ended.
  std::optional<std::pair<int, std::string>> postInDoubt;  // (conference, token)
  std::optional<int> markInDoubt;                          // its conference
  std::optional<RecordInDoubt> recordInDoubt;
  // That operation as "node 4 add 137"; "" when every operation ended.
  std::string cutOperation;

  // Operations logged as failed, and whatever breaks the log's own rules
  // (a begin left open by a worker that was not killed, an end without its
  // begin, a line that cannot be read as its operation's): one line each.
  int failed = 0;
  std::vector<std::string> problems;
};

// Adds one worker's log (its node number; killed: it was killed, so its
// last begin may stay open).
void AddWorkerLog(NodeExpectation& expectation, int node, const std::vector<LogLine>& log, bool killed);

}  // namespace bf::test
