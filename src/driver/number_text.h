// Numbers as the screen and the log show them.
#pragma once

#include <string>

namespace bf::driver {

// v in decimal, right-aligned in width columns with blanks in front; a
// number wider than width takes the columns it needs (1000 in 3 gives
// "1000").
std::string RightAligned(long v, int width);

// v in decimal with zeros in front up to width digits (5 in 2 gives "05").
// A negative v is written without padding.
std::string ZeroPadded(long v, int width);

}  // namespace bf::driver
