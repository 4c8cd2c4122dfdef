/*
 * Pairs each block with a claim on the heap budget, taken before the memory and given back when
 * the block is freed or replaced.
 */
#include "isam/heap_check.h"

#include <new>
#include <utility>

namespace bf::isam {

bool HeapHas(const platform::HeapBudget& heap, std::uint32_t size) { return heap.LargestBlock() >= size; }

HeapCharge::HeapCharge(HeapCharge&& other) noexcept
    : heap_(std::exchange(other.heap_, nullptr)), size_(std::exchange(other.size_, 0)) {}

HeapCharge& HeapCharge::operator=(HeapCharge&& other) noexcept {
  if (this != &other) {
    // The claim held so far is given back first; overwriting the fields would lose its bytes from
    // the budget.
    Release();
    heap_ = std::exchange(other.heap_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

HeapCharge HeapCharge::Take(platform::HeapBudget& heap, std::size_t size) {
  if (!heap.TryTake(size)) return {};
  return HeapCharge(heap, size);
}

void HeapCharge::Release() {
  if (heap_ != nullptr) heap_->Give(size_);
  heap_ = nullptr;
  size_ = 0;
}

bool TryGetMem(platform::HeapBudget& heap, std::uint16_t size, HeapBlock& block) {
  // When block already holds memory, its old charge still stands here, so replacing it needs
  // budget for both.
  HeapCharge charge = HeapCharge::Take(heap, size);
  if (!charge.held()) return false;
  // The budget said yes; the machine may still say no.
  std::unique_ptr<std::uint8_t[]> data;
  try {
    data = std::make_unique<std::uint8_t[]>(size);
  } catch (const std::bad_alloc&) {
    // Leaving the function destroys charge, which returns the bytes to the budget.
    return false;
  }
  block.data_ = std::move(data);
  block.charge_ = std::move(charge);
  return true;
}

void FreeMem(HeapBlock& block) {
  block.data_.reset();
  block.charge_.Release();
}

}  // namespace bf::isam
