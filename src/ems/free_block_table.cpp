/*
 * Stores the free-block entries as four bytes each, start low byte first, directly in whatever the
 * page frame shows, so callers must have the heap's mapping in force; entries 1 to freeBlockCount
 * stay without gaps.
 */
#include "ems/free_block_table.h"

namespace bf::ems {

namespace {

std::uint8_t* EntryAddress(const EmsHeap& heap, std::uint32_t j) { return heap.pageFrame + 4 * std::size_t{j - 1}; }

}  // namespace

FreeBlock ReadFreeBlock(const EmsHeap& heap, std::uint32_t j) {
  const std::uint8_t* e = EntryAddress(heap, j);
  return {static_cast<std::uint16_t>(e[0] | e[1] << 8), e[2], e[3]};
}

void WriteFreeBlock(EmsHeap& heap, std::uint32_t j, const FreeBlock& block) {
  std::uint8_t* e = EntryAddress(heap, j);
  e[0] = static_cast<std::uint8_t>(block.start & 0xFF);
  e[1] = static_cast<std::uint8_t>(block.start >> 8);
  e[2] = block.length;
  e[3] = block.handle;
}

void RemoveFreeBlock(EmsHeap& heap, std::uint32_t j) {
  const std::uint32_t last = heap.freeBlockCount;
  // With 5 entries, removing entry 2 copies entry 5 there and zeroes slot 5, so the order changes
  // and an index held for the last entry goes stale.
  if (j != last) WriteFreeBlock(heap, j, ReadFreeBlock(heap, last));
  WriteFreeBlock(heap, last, FreeBlock{});
  --heap.freeBlockCount;
}

bool AppendFreeBlock(EmsHeap& heap, const FreeBlock& block) {
  if (heap.freeBlockCount >= kMaxFreeBlocks) return false;
  ++heap.freeBlockCount;
  WriteFreeBlock(heap, heap.freeBlockCount, block);
  return true;
}

}  // namespace bf::ems
