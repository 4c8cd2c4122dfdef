// The engine's codes in words, for the lines a sysop reads on standard
// error and in the board tool's reports. The screen and the log show codes
// as numbers; these words come beside them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "isam/engine_error.h"

namespace bf::isam {

// What code means, in a few lowercase words ("file not found"); "no error"
// for 0 and "unknown engine code" for a code the engine never gives.
std::string_view EngineCodeMeaning(std::int16_t code);

// The failure of error in words: the meaning of the DOS error when one was
// recorded (it says more than the engine's code for a failed DOS call),
// else the meaning of the code, then the numbers in brackets:
//   "access denied (engine code 10140, DOS error 5)"
//   "an index is damaged: rebuild the indexes (engine code 10010)"
std::string EngineFailureText(const EngineError& error);

}  // namespace bf::isam
