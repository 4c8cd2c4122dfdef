// Boards of a chosen size, for tests and benchmarks: one conference full of
// messages (some of them long, some to FILE REQUEST, some received,
// protected or inactive), many users (names of two and three words) and
// many files spread over four areas. Deterministic: the same size gives the
// same board.
#pragma once

#include <cstddef>

#include "boardkit/board_description.h"

namespace bf::boardkit {

struct GeneratedBoardSize {
  std::size_t messages = 1000;  // in conference 0, numbered from 1
  std::size_t users = 200;
  std::size_t files = 500;
};

BoardDescription GeneratedBoard(const GeneratedBoardSize& size);

}  // namespace bf::boardkit
