// The engine's heap checks, on the platform's heap budget.
//
// The engine asks before every block it keeps (data sets, descriptors, page
// buffers, list nodes) whether the heap can hold it, and fails with its own
// code when not. Here a block's size is taken from the HeapBudget for as long
// as the block lives, so those codes can be reached in tests and the fatal
// screen's figures follow what the engine holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/heap_budget.h"

namespace bf::isam {

// True when the largest free block of the heap is at least size bytes.
bool HeapHas(const platform::HeapBudget& heap, std::uint32_t size);

// A claim of size bytes on the heap budget, given back when the claim ends
// (destroyed, moved-from into another, or Release). Move-only. An empty
// claim (default-constructed) holds nothing.
class HeapCharge {
 public:
  HeapCharge() = default;
  HeapCharge(HeapCharge&& other) noexcept;
  HeapCharge& operator=(HeapCharge&& other) noexcept;
  HeapCharge(const HeapCharge&) = delete;
  HeapCharge& operator=(const HeapCharge&) = delete;
  ~HeapCharge() { Release(); }

  // Takes size bytes from heap; an empty claim when the largest free block is
  // smaller (then nothing is taken).
  static HeapCharge Take(platform::HeapBudget& heap, std::size_t size);

  bool held() const { return heap_ != nullptr; }
  std::size_t size() const { return size_; }
  // Gives the bytes back now; the claim is empty afterwards.
  void Release();

 private:
  HeapCharge(platform::HeapBudget& heap, std::size_t size) : heap_(&heap), size_(size) {}
  platform::HeapBudget* heap_ = nullptr;
  std::size_t size_ = 0;
};

// A block of bytes from the heap, charged to the budget while it lives.
// Its contents start as zeros.
class HeapBlock {
 public:
  HeapBlock() = default;
  std::span<std::uint8_t> bytes() { return {data_.get(), charge_.size()}; }
  std::span<const std::uint8_t> bytes() const { return {data_.get(), charge_.size()}; }
  bool held() const { return data_ != nullptr; }

 private:
  friend bool TryGetMem(platform::HeapBudget& heap, std::uint16_t size, HeapBlock& block);
  friend void FreeMem(HeapBlock& block);
  std::unique_ptr<std::uint8_t[]> data_;
  HeapCharge charge_;
};

// Allocates size bytes into block (freeing what block held before) and
// returns true; returns false and allocates nothing when the largest free
// block of the heap is smaller than size or the allocation itself fails.
// On false, block is left as it was.
bool TryGetMem(platform::HeapBudget& heap, std::uint16_t size, HeapBlock& block);

// The companion of TryGetMem: gives the block back; block is empty
// afterwards (a no-op on an empty block).
void FreeMem(HeapBlock& block);

}  // namespace bf::isam
