// What the page frame shows: the heap's own mapping (the free-block table)
// while the heap works, else the caller-side mapping, in which EmsMap places
// blocks. The caller-side mapping keeps which heap page each physical page
// shows and the order in which the four were used; a block is mapped into
// the least recently used physical page, so a pointer EmsMap gave stays
// valid while at most three other pages are mapped after it.
#pragma once

#include <cstdint>

#include "ems/ems_heap.h"

namespace bf::ems {

// Between these two the frame shows the free-block table. Each saves the
// mapping in force and restores the other (errors 100, 101 / 102, 103).
// Nothing to do while the out-of-memory procedure runs (already inside).
bool EnterHeapMapping(EmsHeap& heap);
void LeaveHeapMapping(EmsHeap& heap);

// The block's address in the page frame, mapped in when needed; nullptr
// after an error (50, 60, 140 to 148). A two-part block comes to an even
// physical page P and the next one, contiguous.
std::uint8_t* EmsMap(EmsHeap& heap, EmsLocator locator);

// Saves the caller-side mapping in the first free save slot (data handle 1
// to 8) and gives its number; kNoSaveSlot after an error (50, 110, 111).
std::uint8_t EmsSaveMapping(EmsHeap& heap);
// Brings back the mapping saved in slot and frees the slot (50, 112).
void EmsRestoreMapping(EmsHeap& heap, std::uint8_t slot);

// The LRU order with physical page p made the most recently used; the pages
// used more recently than p move one place towards the least recently used
// end, the others keep their places.
std::uint8_t MarkMostRecentlyUsed(std::uint8_t order, std::uint8_t p);
// The least recently used physical page.
inline std::uint8_t LeastRecentlyUsed(std::uint8_t order) { return static_cast<std::uint8_t>(order >> 6); }

}  // namespace bf::ems
