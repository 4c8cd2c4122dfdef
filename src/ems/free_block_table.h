// The free-block table of the heap, read and written in the page frame
// while the heap's own mapping is in force (layout in ems_heap.h).
#pragma once

#include <cstdint>

#include "ems/ems_heap.h"

namespace bf::ems {

struct FreeBlock {
  std::uint16_t start = 0;  // (logical page shl 8) or offset in units
  std::uint8_t length = 0;  // units minus 1
  std::uint8_t handle = 0;  // data-handle number 1 to 8

  std::uint8_t Page() const { return static_cast<std::uint8_t>(start >> 8); }
  std::uint8_t Offset() const { return static_cast<std::uint8_t>(start & 0xFF); }
  std::uint32_t Units() const { return std::uint32_t{length} + 1; }
  bool operator==(const FreeBlock&) const = default;
};

inline std::uint16_t PageStart(std::uint32_t page, std::uint32_t offset) {
  return static_cast<std::uint16_t>((page << 8) | offset);
}

// Entry j, from 1.
FreeBlock ReadFreeBlock(const EmsHeap& heap, std::uint32_t j);
void WriteFreeBlock(EmsHeap& heap, std::uint32_t j, const FreeBlock& block);
// Entry j leaves the table: the last entry moves into its place.
void RemoveFreeBlock(EmsHeap& heap, std::uint32_t j);
// A new last entry; false (nothing written) when the table is full.
bool AppendFreeBlock(EmsHeap& heap, const FreeBlock& block);

}  // namespace bf::ems
