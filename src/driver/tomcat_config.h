// TOMCAT.CFG, the QWK door's configuration in the home directory. The run
// needs it to carry a non-empty ID; nothing else of it is used.
//
// A text file, one setting per line. A line whose first character is ";" is
// a comment; any other line is key "=" value, blanks (20h) anywhere ignored,
// so "ID = 5" and "ID=5" are the same setting. Every key but ID is skipped
// without a message.
#pragma once

#include <string>
#include <string_view>

namespace bf::driver {

struct RunState;

struct TomCatSetting {
  std::string key;    // upper case
  std::string value;  // upper case
};

// The setting of one line, blanks dropped: the characters before the first
// "=" form the key, those after it the value (later "=" are dropped), both
// upper-cased. A comment line gives an empty key and value.
TomCatSetting ParseTomCatLine(std::string_view line);

// Reads HomePath + "TOMCAT.CFG": run.tomCatId := the value of its last ID
// line. True when the file could be opened and the ID is not empty. When
// it cannot be opened, writes "ERROR: Cannot open file " + its full path
// at the cursor and returns false; an ID missing or empty gives false
// without a message. A read error ends the reading as the end of the file
// would.
bool ReadTomCatConfig(RunState& run);

}  // namespace bf::driver
