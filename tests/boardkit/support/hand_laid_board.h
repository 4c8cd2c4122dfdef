// The data sets of a board description laid out by hand (hand_laid_data_set.h)
// over a board CreateBoard wrote below a temporary drive C:, so that only
// the layout of their files differs from what the engine wrote.
#pragma once

#include <random>

#include "boardkit/board_description.h"
#include "support/temp_dir.h"

namespace bf::boardkit::testing {

// Replaces the user database, the file database and every message base of
// the board (its directories relative to the root of drive C:, which is
// dir) with hand-laid files holding the same records and entries. Returns
// the height of the tallest tree laid.
int HandLayDataSets(const BoardDescription& board, const test::TempDir& dir, std::mt19937& random);

}  // namespace bf::boardkit::testing
