// Reading a board description (board_description.h) from JSON, the format
// the README's section "The board tool" documents. Every field is checked:
// an unknown field, a value of the wrong type or out of range, a string
// longer than its host field or with a character code page 437 lacks, and a
// date that is no date give a message naming the field.
#pragma once

#include <string>
#include <string_view>

#include "boardkit/board_description.h"

namespace bf::boardkit {

// Parses text into description. True on success. False with error set to
// one line naming the field ("users[2].uploads: ...") or the place of a
// JSON syntax error; description is then unspecified.
bool ReadBoardDescription(std::string_view text, BoardDescription& description, std::string& error);

}  // namespace bf::boardkit
