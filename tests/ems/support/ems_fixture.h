// An expanded-memory heap on an emulated manager with a chosen number of
// free pages, an in-memory console and its own shutdown chain. The heap's
// error procedure records each code and lets the operation fail, so that
// every error can be seen without the program ending.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "ems/ems_heap.h"
#include "ems/ems_mapping.h"
#include "ems/ems_setup.h"
#include "ems/free_block_table.h"
#include "platform/console.h"
#include "platform/expanded_memory.h"
#include "platform/shutdown_chain.h"

namespace bf::ems::test {

using Service = platform::ExpandedMemory::Service;

class EmsFixture : public ::testing::Test {
 protected:
  EmsFixture() {
    heap.errorProcedure = [this](int code) {
      codes.push_back(code);
      return false;
    };
  }

  // A manager with `pages` free pages and the heap set up on it.
  void Start(std::uint32_t pages) {
    manager.Install(platform::ExpandedMemory::Setup{.pages = pages});
    heap.available = EmsInit(heap, 0);
    ASSERT_TRUE(heap.available);
  }

  // The free-block table as it stands (read under the heap's mapping).
  std::vector<FreeBlock> Table() {
    std::vector<FreeBlock> table;
    EXPECT_TRUE(EnterHeapMapping(heap));
    for (std::uint32_t j = 1; j <= heap.freeBlockCount; ++j) table.push_back(ReadFreeBlock(heap, j));
    LeaveHeapMapping(heap);
    return table;
  }

  // A one-part locator made by hand (EmsMap does not ask whether it is allocated).
  static EmsLocator OnePart(std::uint32_t handle, std::uint32_t page, std::uint32_t offset) {
    return handle | (page << 8 | offset) << 16;
  }

  // The manager's handle of data handle k.
  std::uint16_t ManagerHandle(int k) { return heap.DataHandle(k).handle; }

  platform::ExpandedMemory manager;
  platform::Console console;
  platform::ShutdownChain chain;
  EmsHeap heap{manager, console, chain};
  std::vector<int> codes;
};

}  // namespace bf::ems::test
