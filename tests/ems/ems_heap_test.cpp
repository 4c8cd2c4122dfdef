// The heap's arithmetic: first fit from the end of a free block, merges on
// release, two-part blocks, running out, and the errors of allocation and
// release.
#include <functional>

#include "support/ems_fixture.h"

namespace bf::ems::test {
namespace {

constexpr std::uint32_t kBuffer = 2436;  // a page-cache buffer: 39 units

class EmsHeapTest : public EmsFixture {
 protected:
  void SetUp() override { Start(12); }  // 8 heap pages, one per data handle
};

std::uint32_t OffsetOf(EmsLocator l) { return (l >> 16) & 0xFF; }
std::uint32_t PageOf(EmsLocator l) { return l >> 24; }
std::uint32_t HandleOf(EmsLocator l) { return l & 0xFFFF; }

TEST_F(EmsHeapTest, BlocksComeFromTheEndOfTheFirstFreeBlockLongEnough) {
  const EmsLocator first = EmsAllocate(heap, kBuffer);
  const EmsLocator second = EmsAllocate(heap, kBuffer);
  EXPECT_EQ(HandleOf(first), 1u);
  EXPECT_EQ(PageOf(first), 0u);
  EXPECT_EQ(OffsetOf(first), 217u);
  EXPECT_EQ(OffsetOf(second), 178u);
  EXPECT_EQ(Table()[0], (FreeBlock{0, 177, 1}));

  // Six buffers fill a page but for 22 units, which a seventh does not fit:
  // it comes from the next entry in table order, the second page's.
  for (int i = 0; i < 4; ++i) EmsAllocate(heap, kBuffer);
  EXPECT_EQ(Table()[0], (FreeBlock{0, 21, 1}));
  const EmsLocator seventh = EmsAllocate(heap, kBuffer);
  EXPECT_EQ(HandleOf(seventh), 2u);
  EXPECT_EQ(OffsetOf(seventh), 217u);
  // A small block still fits the first page's rest, from its end.
  const EmsLocator small = EmsAllocate(heap, 100);  // 2 units
  EXPECT_EQ(HandleOf(small), 1u);
  EXPECT_EQ(OffsetOf(small), 20u);
  EXPECT_TRUE(codes.empty());
}

TEST_F(EmsHeapTest, ReleasedBlocksMergeWithTheirFreeNeighboursInThePage) {
  const EmsLocator first = EmsAllocate(heap, kBuffer);   // 217..255
  const EmsLocator second = EmsAllocate(heap, kBuffer);  // 178..216
  EmsFree(heap, first, kBuffer);
  std::vector<FreeBlock> table = Table();
  ASSERT_EQ(table.size(), 9u);
  EXPECT_EQ(table[8], (FreeBlock{217, 38, 1})) << "no free neighbour: a new entry";
  EmsFree(heap, second, kBuffer);
  table = Table();
  ASSERT_EQ(table.size(), 8u);
  EXPECT_EQ(table[0], (FreeBlock{0, 255, 1})) << "merged with the block after and the one before";

  // The block after only, and the block before only.
  const EmsLocator a = EmsAllocate(heap, kBuffer);  // 217
  const EmsLocator b = EmsAllocate(heap, kBuffer);  // 178
  const EmsLocator c = EmsAllocate(heap, kBuffer);  // 139
  EmsFree(heap, a, kBuffer);
  EmsFree(heap, b, kBuffer);  // merges with a's block after it
  table = Table();
  ASSERT_EQ(table.size(), 9u);
  EXPECT_EQ(table[8], (FreeBlock{178, 77, 1}));
  EmsFree(heap, c, kBuffer);  // merges with both
  EXPECT_EQ(Table()[0], (FreeBlock{0, 255, 1}));
  const EmsLocator d = EmsAllocate(heap, kBuffer);  // 217
  const EmsLocator e = EmsAllocate(heap, kBuffer);  // 178
  EmsFree(heap, e, kBuffer);                        // merges with the block before
  table = Table();
  ASSERT_EQ(table.size(), 8u);
  EXPECT_EQ(table[0], (FreeBlock{0, 216, 1}));
  EmsFree(heap, d, kBuffer);
  EXPECT_EQ(Table()[0], (FreeBlock{0, 255, 1}));
  EXPECT_TRUE(codes.empty());
}

TEST_F(EmsHeapTest, RunningOutGivesNoBlockWithoutAnError) {
  std::vector<EmsLocator> blocks;
  for (int i = 0; i < 48; ++i) {
    blocks.push_back(EmsAllocate(heap, kBuffer));
    ASSERT_NE(blocks.back(), 0u) << i;
  }
  EXPECT_EQ(EmsAllocate(heap, kBuffer), 0u);
  EXPECT_TRUE(codes.empty());
  for (EmsLocator l : blocks) EmsFree(heap, l, kBuffer);
  const std::vector<FreeBlock> table = Table();
  ASSERT_EQ(table.size(), 8u);
  for (const FreeBlock& b : table) EXPECT_EQ(b.length, 255);
}

TEST_F(EmsHeapTest, TheOutOfMemoryProcedureGivesUpQuietlyWithAnErrorOrMakesRoom) {
  std::vector<EmsLocator> blocks;
  for (int i = 0; i < 48; ++i) blocks.push_back(EmsAllocate(heap, kBuffer));
  std::vector<std::uint32_t> asked;
  heap.outOfMemory = [&](std::uint32_t size) {
    asked.push_back(size);
    return 1;
  };
  EXPECT_EQ(EmsAllocate(heap, kBuffer), 0u);
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{2496}));
  EXPECT_TRUE(codes.empty());

  heap.outOfMemory = [](std::uint32_t) { return 0; };
  EXPECT_EQ(EmsAllocate(heap, kBuffer), 0u);
  EXPECT_EQ(codes, (std::vector<int>{ems_error::kOutOfExpandedMemory}));
  codes.clear();

  // Room made inside the procedure (the heap's mapping is in force: the
  // release neither enters nor leaves it), then the search is repeated.
  const unsigned saves = manager.Calls(Service::kSavePageMap);
  heap.outOfMemory = [&](std::uint32_t) {
    EXPECT_EQ(EmsMap(heap, blocks[0]), nullptr) << "no mapping while it runs";
    EmsFree(heap, blocks[0], kBuffer);
    return 2;
  };
  EXPECT_EQ(EmsAllocate(heap, kBuffer), blocks[0]);
  EXPECT_EQ(codes, (std::vector<int>{ems_error::kMapInOutOfMemory}));
  EXPECT_EQ(manager.Calls(Service::kSavePageMap), saves + 2) << "entered and left once";
}

TEST_F(EmsHeapTest, ATwoPartBlockIsAWholePageAndTheStartOfAnother) {
  const EmsLocator block = EmsAllocate(heap, 20000);  // 16384 + 57 units
  EXPECT_EQ(block & 0xFFFF, (1u << 8) | 2u) << "first part in data handle 1, second in 2";
  EXPECT_EQ(block >> 16, 0u) << "both at page 0";
  std::vector<FreeBlock> table = Table();
  ASSERT_EQ(table.size(), 7u);
  EXPECT_EQ(table[0], (FreeBlock{0, 255, 8})) << "the last entry took the whole page's place";
  EXPECT_EQ(table[1], (FreeBlock{57, 198, 2})) << "the second part's entry starts after it";

  // The whole 20000 bytes are one stretch of the frame, and stay so.
  std::uint8_t* p = EmsMap(heap, block);
  ASSERT_NE(p, nullptr);
  for (std::uint32_t i = 0; i < 20000; ++i) p[i] = static_cast<std::uint8_t>(i * 7);
  for (int k = 3; k <= 8; ++k) ASSERT_NE(EmsMap(heap, OnePart(k, 0, 0)), nullptr);
  p = EmsMap(heap, block);
  bool same = true;
  for (std::uint32_t i = 0; i < 20000; ++i) same = same && p[i] == static_cast<std::uint8_t>(i * 7);
  EXPECT_TRUE(same);

  EmsFree(heap, block, 20000);
  table = Table();
  ASSERT_EQ(table.size(), 8u);
  for (const FreeBlock& b : table) EXPECT_EQ(b, (FreeBlock{0, 255, b.handle}));
  EXPECT_TRUE(codes.empty());

  // 32768 bytes: two whole pages; the second part's entry is used up.
  const EmsLocator largest = EmsAllocate(heap, 32768);
  EXPECT_GE(largest & 0xFFFF, 256u);
  EXPECT_EQ(Table().size(), 6u);
  EmsFree(heap, largest, 32768);
  EXPECT_EQ(Table().size(), 8u);
}

TEST_F(EmsHeapTest, ZeroBytesNeedNoBlockAndTouchNothing) {
  const unsigned saves = manager.Calls(Service::kSavePageMap);
  EXPECT_EQ(EmsAllocate(heap, 0), 0u);
  EmsFree(heap, OnePart(1, 0, 0), 0);
  EXPECT_EQ(manager.Calls(Service::kSavePageMap), saves);
  EXPECT_EQ(Table().size(), 8u);
  EXPECT_TRUE(codes.empty());
}

TEST_F(EmsHeapTest, AllocationAndReleaseReportTheirErrors) {
  EmsLocator block = 0;
  EmsLocator two = 0;
  struct Case {
    const char* what;
    std::function<void()> call;
    int code;
  };
  const Case cases[] = {
      {"allocate 32769", [&] { EXPECT_EQ(EmsAllocate(heap, 32769), 0u); }, ems_error::kBlockTooLarge},
      {"free 32769", [&] { EmsFree(heap, two, 32769); }, ems_error::kBlockTooLarge},
      {"free locator 0", [&] { EmsFree(heap, 0, kBuffer); }, ems_error::kFreeNoLocator},
      {"free 20000 one-part", [&] { EmsFree(heap, block, 20000); }, ems_error::kFreeTwoPartSizeOnePartLocator},
      {"free 2436 two-part", [&] { EmsFree(heap, two, kBuffer); }, ems_error::kFreeOnePartSizeTwoPartLocator},
      {"enter: save",
       [&] {
         manager.FailCall(Service::kSavePageMap);
         EXPECT_EQ(EmsAllocate(heap, 64), 0u);
       },
       ems_error::kEnterSaveCaller},
      {"enter: restore",
       [&] {
         manager.FailCall(Service::kRestorePageMap);
         EXPECT_EQ(EmsAllocate(heap, 64), 0u);
       },
       ems_error::kEnterRestoreHeap},
      {"leave: save",
       [&] {
         manager.FailCall(Service::kSavePageMap, 1);
         EmsAllocate(heap, 64);
       },
       ems_error::kLeaveSaveHeap},
      {"leave: restore",
       [&] {
         manager.FailCall(Service::kRestorePageMap, 1);
         EmsAllocate(heap, 64);
       },
       ems_error::kLeaveRestoreCaller},
  };
  for (const Case& c : cases) {
    Start(12);  // a fresh heap: after a failed save or restore the mappings are lost
    block = EmsAllocate(heap, kBuffer);
    two = EmsAllocate(heap, 20000);
    codes.clear();
    c.call();
    EXPECT_EQ(codes, (std::vector<int>{c.code})) << c.what;
  }
}

TEST_F(EmsHeapTest, NothingWorksWithoutTheHeap) {
  heap.available = false;
  EXPECT_EQ(EmsAllocate(heap, kBuffer), 0u);
  EmsFree(heap, OnePart(1, 0, 0), kBuffer);
  EXPECT_EQ(EmsMap(heap, OnePart(1, 0, 0)), nullptr);
  EXPECT_EQ(EmsSaveMapping(heap), kNoSaveSlot);
  EmsRestoreMapping(heap, 1);
  EXPECT_EQ(codes, std::vector<int>(5, ems_error::kNotAvailable));
}

}  // namespace
}  // namespace bf::ems::test
