// The lines of a board's BRAMBIX.LOG without their date and time (the
// first 16 bytes) and line end, in the log's order.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace bf::test {

// The log in WC\ of the drive whose root is driveC.
std::vector<std::string> LogTexts(const TempDir& driveC);

}  // namespace bf::test
