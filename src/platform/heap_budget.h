// The heap as the program's memory checks see it. Without a limit every
// request succeeds; with one, allocations beyond it fail, so the engine's
// out-of-memory codes and the fatal screen's figures can be tested.
#pragma once

#include <cstddef>
#include <optional>

namespace bf::platform {

class HeapBudget {
 public:
  HeapBudget() = default;
  explicit HeapBudget(std::size_t limit) : limit_(limit) {}

  void SetLimit(std::optional<std::size_t> limit) { limit_ = limit; }

  // Takes size bytes from the budget; false (and nothing taken) when the
  // largest free block is smaller.
  bool TryTake(std::size_t size) {
    if (limit_ && size > Free()) return false;
    used_ += size;
    return true;
  }
  void Give(std::size_t size) { used_ = size > used_ ? 0 : used_ - size; }

  // Free bytes and the largest free block (the same here: no fragmentation).
  // Without a limit: what the machine reports as available.
  std::size_t Free() const;
  std::size_t LargestBlock() const { return Free(); }
  std::size_t Used() const { return used_; }

 private:
  std::optional<std::size_t> limit_;
  std::size_t used_ = 0;
};

}  // namespace bf::platform
