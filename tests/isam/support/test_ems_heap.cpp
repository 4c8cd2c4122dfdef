/*
 * Builds a started expanded-memory heap and hands out page-image blocks spread over its pages. The
 * constructor sizes the manager through PagesFor, which assumes the same two layouts that Blocks
 * produces, so a change to one needs the other changed too.
 */
#include "support/test_ems_heap.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ems/ems_setup.h"
#include "isam/btree_page.h"

namespace bf::isam::testing {

TestEmsHeap::TestEmsHeap(platform::ExpandedMemory& manager, platform::Console& console, std::size_t buffers,
                         std::uint16_t callerPages)
    : heap_(manager, console, chain_) {
  manager.Install(platform::ExpandedMemory::Setup{.pages = PagesFor(buffers) + callerPages});
  if (callerPages > 0) callerHandle_ = static_cast<std::uint16_t>(manager.AllocatePages(callerPages));
  // Set before the start-up, so that an error raised there fails the test as well.
  heap_.errorProcedure = [](int code) {
    ADD_FAILURE() << "EMSHeap: error " << code;
    return false;
  };
  ems::EmsStartUp(heap_, chain_);
  EXPECT_TRUE(heap_.available);
}

namespace {

constexpr std::size_t kBuffersPerPage = 6;  // 39 units each of a page's 256

}  // namespace

std::uint32_t TestEmsHeap::PagesFor(std::size_t buffers) {
  // With 64 buffers each has a page of its own, 68 pages in all; 65 are packed six to a page,
  // giving 11 + 4 = 15.
  const std::size_t pages = buffers <= kSpreadBuffers ? buffers : (buffers + kBuffersPerPage - 1) / kBuffersPerPage;
  return static_cast<std::uint32_t>(std::max<std::size_t>(pages, 8) + 4);
}

std::vector<ems::EmsLocator> TestEmsHeap::Blocks(std::size_t count) {
  std::vector<ems::EmsLocator> blocks;
  const auto allocate = [this] { return ems::EmsAllocate(heap_, kPageImageSize); };
  if (count <= kSpreadBuffers) {
    while (blocks.size() < count) {
      const ems::EmsLocator block = allocate();
      if (block == 0) break;
      blocks.push_back(block);
      // First fit would put the next block on the same page: fill it.
      for (std::size_t i = 1; i < kBuffersPerPage; ++i) fillers_.push_back(allocate());
    }
    return blocks;
  }
  while (blocks.size() < count) {
    const ems::EmsLocator block = allocate();
    if (block == 0) break;
    blocks.push_back(block);
  }
  // Six to a page in allocation order; dealt out one from each page in turn.
  const std::size_t pages = (blocks.size() + kBuffersPerPage - 1) / kBuffersPerPage;
  std::vector<ems::EmsLocator> dealt;
  for (std::size_t i = 0; i < kBuffersPerPage; ++i) {
    for (std::size_t p = 0; p < pages; ++p) {
      // With 100 blocks on 17 pages the order is 0, 6, ..., 96, then 1, 7, ..., 97; the last page
      // holds only four, so the last two rounds skip it.
      if (p * kBuffersPerPage + i < blocks.size()) dealt.push_back(blocks[p * kBuffersPerPage + i]);
    }
  }
  return dealt;
}

}  // namespace bf::isam::testing
