// The board kit's words for what went wrong, for the board tool's lines: an
// engine's failure with the code's meaning, a DOS error in words, and any
// text from a board shown as its CP437 glyphs (a name's control bytes and
// escape sequences never reach the terminal raw).
#pragma once

#include <string>
#include <string_view>

#include "isam/engine.h"
#include "platform/dos_error.h"

namespace bf::boardkit {

// " (" + the engine's failure in words + ")", for example
// " (file not found (engine code 9903, DOS error 2))".
std::string CodeText(const isam::Engine& engine);

// " (" + the DOS error in words and its number + ")": " (access denied (DOS
// error 5))".
std::string DosErrorText(platform::DosError error);

// text (CP437 bytes: names and texts from a board, DOS paths) as UTF-8
// glyphs, safe to print on a terminal.
std::string Shown(std::string_view text);

}  // namespace bf::boardkit
