// The records of a board decoded to JSON, for `bramblefish-board dump`:
// names and texts (code page 437 shown as Unicode, json_text.h), flags as
// their number and their names, counters, dates as text in the board's own
// date format, as "YYYY-MM-DD" and as the host's numbers, and message text.
// A file's password is never shown, only whether it has one.
#pragma once

#include <string>

#include "boardkit/board_reader.h"

namespace bf::isam {
struct Engine;
}

namespace bf::boardkit {

struct BoardDump {
  bool ok = false;
  std::string json;   // the document, indented, ending in a line end
  std::string error;  // one line when not ok
};

// Every user of ALLUSERS in the order of key 1, with its key strings.
BoardDump DumpUsers(isam::Engine& engine, const BoardFiles& board);

// Every file of ALLFILES in the order of key 1, and where it lies in its
// area's directories (null when in none).
BoardDump DumpFiles(isam::Engine& engine, const BoardFiles& board);

// Every conference of CONFDESC.DAT: its message directory and base, its
// limits, whether FILEREQ scans it, its status record and how many of its
// messages are requests not yet taken.
BoardDump DumpConferences(isam::Engine& engine, const BoardFiles& board);

// The status record and every message of a conference's base, in number
// order, text included.
BoardDump DumpMessages(isam::Engine& engine, const BoardFiles& board, int conference);

}  // namespace bf::boardkit
