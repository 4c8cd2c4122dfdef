// The generated board of the whole-run benchmarks, and the copies each run
// works on.
#pragma once

#include <cstddef>
#include <filesystem>

#include "bench_support.h"
#include "boardkit/board_description.h"

namespace bf::bench {

struct RequestBoardShape {
  std::size_t messages;
  std::size_t requests;
};

// One conference of `messages` messages, exactly `requests` of them pending
// requests from the board's callers, spread evenly over the conference (the
// generator's own requests become mail to others).
boardkit::BoardDescription RequestBoard(const RequestBoardShape& shape);

// A board written once below `pristine`; each run works on a fresh copy of
// it in `work` (home C:\WC\ with drive C: mapped to Work()).
class BoardCopies {
 public:
  explicit BoardCopies(const boardkit::BoardDescription& board);

  bool ok() const { return ok_; }

  // A fresh copy of the board in Work(), and an empty directory Start() to
  // start the program in.
  void Refresh() const;

  std::filesystem::path Work() const { return root_.path() / "work"; }
  std::filesystem::path Start() const { return Work() / "RUN"; }

 private:
  std::filesystem::path Pristine() const { return root_.path() / "pristine"; }

  TempDirectory root_{"bf-run-bench"};
  bool ok_ = false;
};

}  // namespace bf::bench
