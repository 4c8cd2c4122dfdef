// Messages to the operator: single console lines written at the cursor,
// each with a line end. At the bottom of the screen a line end scrolls the
// whole screen up one line, as DOS teletype output does.
//
// Control bytes in the text (outside text such as a caller's name or a path
// from a host record) are written as "?".
#pragma once

#include <string_view>

namespace bf::platform {
class Console;
}

namespace bf::driver {

// "ERROR: Cannot open file " + name, and a line end.
void PrintOpenError(platform::Console& console, std::string_view name);

// text and a line end.
void PrintOperatorLine(platform::Console& console, std::string_view text);

}  // namespace bf::driver
