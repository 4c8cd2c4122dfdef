// An expanded-memory heap for engine tests: the test platform's emulated
// manager given enough pages for a number of page buffers, and the heap set
// up on it with its own shutdown chain. A heap error fails the test and
// lets the operation go on (the program would end with status 240).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ems/ems_heap.h"
#include "platform/console.h"
#include "platform/expanded_memory.h"
#include "platform/shutdown_chain.h"

namespace bf::isam::testing {

class TestEmsHeap {
 public:
  // callerPages: a handle of the caller's own with that many pages, taken
  // before the heap takes the rest (callerHandle).
  TestEmsHeap(platform::ExpandedMemory& manager, platform::Console& console, std::size_t buffers,
              std::uint16_t callerPages = 0);
  TestEmsHeap(const TestEmsHeap&) = delete;
  TestEmsHeap& operator=(const TestEmsHeap&) = delete;

  ems::EmsHeap& heap() { return heap_; }
  std::uint16_t callerHandle() const { return callerHandle_; }
  // count page-buffer blocks from the heap (fewer when it runs out), laid
  // out so that the cache's pages compete for the frame's four physical
  // pages as much as they can: up to kSpreadBuffers each on a heap page of
  // its own (the rest of the page taken by blocks kept aside), more in an
  // order in which neighbouring slots (the cache takes its free slots in
  // ring order) lie on different heap pages.
  std::vector<ems::EmsLocator> Blocks(std::size_t count);
  // The manager's pages for that many buffers, with the free-block table's four.
  static std::uint32_t PagesFor(std::size_t buffers);

  static constexpr std::size_t kSpreadBuffers = 64;

 private:
  platform::ShutdownChain chain_;
  ems::EmsHeap heap_;
  std::vector<ems::EmsLocator> fillers_;
  std::uint16_t callerHandle_ = 0;
};

}  // namespace bf::isam::testing
