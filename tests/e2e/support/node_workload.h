// What a node worker (tests/e2e/node_worker) does on a shared board, and the
// log it keeps of it, as both the worker and the test that checks its work
// see them.
//
// The board: conferences 1 and 2 with message bases (no maximum, so nothing
// is ever purged), a few callers, and the stress data set STRESS\ALLFILES
// below the home directory, which the worker opens as its file database
// (its FilesDirectory points there) so that the host's own bracket opens,
// locks and closes it.
//
// A stress record (kStressRecordLength bytes):
//   OFFSET  SIZE  DESCRIPTION
//   0       10    id "N<node>-<sequence>", blanks after it (key 1, unique)
//   10      1     the node that added it
//   11      2     the sequence number of the operation that added it
//   13      1     bucket 0..kBuckets-1 (key 2: "B" + bucket, duplicates)
//   14      1     1 when tagged: listed in key 3 (30 bytes, duplicates)
//   15      49    filler computed from the id (a record that changes
//                 otherwise than the worker meant shows at once)
//
// The log: one line per event, fields separated by tabs, each line on the
// disk before the worker goes on:
//   begin SEQ OP FIELDS...   before the operation changes anything
//   done SEQ OP FIELDS...    after its bracket closed cleanly: committed
//   failed SEQ OP CODE       it changed nothing (the engine's code)
// A begin without its done or failed can only be the last line of a worker
// that was killed: that operation may or may not have been committed.
// The operations and their fields:
//   post CONF TOKEN ADDRESSEE     done: post CONF NUMBER TOKEN ADDRESSEE
//   mark CONF                     done: mark CONF NUMBER (0: nothing to mark)
//   add ID BUCKET                 done: the same
//   delete ID / tag ID / untag ID done: the same
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/key_encoding.h"
#include "isam/create_data_set.h"

namespace bf::test {

inline constexpr int kStressConferences[] = {1, 2};
// The addressee of the messages the workers mark for each other.
inline constexpr std::string_view kMarkAddressee = "MARK ME";
// The callers the rest of the posts go to (their new-mail flags change).
inline constexpr std::string_view kStressCallers[] = {"ANNE ADDER", "BERT BOXER", "CORA COTTER"};
// Below the home directory: the stress data set's directory and name.
inline constexpr std::string_view kStressDirectory = "STRESS\\";
inline constexpr std::string_view kStressDataSet = "ALLFILES";

inline constexpr std::int32_t kStressRecordLength = 64;
inline constexpr int kStressIdLength = 10;
inline constexpr int kStressTagKeyLength = 30;
inline constexpr int kBuckets = 5;
inline const isam::KeySpec kStressKeys[] = {{kStressIdLength, false}, {2, true}, {kStressTagKeyLength, true}};

// The sender of a node's posts: "NODE 3".
std::string NodeName(int node);
// The token of one operation: "N3-000017" (also a stress record's id).
std::string OperationToken(int node, int sequence);

struct StressRecordFacts {
  std::string id;
  int node = 0;
  int sequence = 0;
  int bucket = 0;
  bool tagged = false;
};

// The record's bytes as the worker writes them.
std::vector<std::uint8_t> StressRecordBytes(const StressRecordFacts& facts);
// The facts of stored bytes; nullopt when they are not a stress record
// (wrong length, a filler that does not follow from the id, bad fields).
std::optional<StressRecordFacts> ReadStressRecord(std::span<const std::uint8_t> bytes);
// The key strings of a record (index k - 1: key k; "" none).
std::vector<host::KeyString> StressRecordKeys(std::span<const std::uint8_t> bytes);

// One line of a worker's log.
struct LogLine {
  std::string state;  // "begin", "done" or "failed"
  int sequence = 0;
  std::string operation;
  std::vector<std::string> fields;
};

std::string FormatLogLine(const LogLine& line);  // with its line end
// nullopt for a line that is not one (a torn last line cannot be: each is
// written whole and synced, but the reader does not count on it).
std::optional<LogLine> ParseLogLine(std::string_view text);
std::vector<LogLine> ParseLog(std::string_view text);

}  // namespace bf::test
