/*
 * Checks that memory is taken from a HeapBudget before use and given back exactly once. HeapHas
 * only asks, TryGetMem fills a HeapBlock or changes nothing, and HeapCharge holds a share of the
 * budget without a buffer to read. Owners give their share back when they go out of scope.
 */
#include "isam/heap_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "platform/heap_budget.h"

namespace bf::isam {
namespace {

TEST(HeapCheckTest, HeapHasComparesWithTheLargestBlock) {
  platform::HeapBudget heap(1000);
  EXPECT_TRUE(HeapHas(heap, 1000));
  EXPECT_FALSE(HeapHas(heap, 1001));
  ASSERT_TRUE(heap.TryTake(400));
  EXPECT_TRUE(HeapHas(heap, 600));
  EXPECT_FALSE(HeapHas(heap, 601));
  EXPECT_TRUE(HeapHas(heap, 0));
}

TEST(HeapCheckTest, TryGetMemTakesTheBudgetOrNothing) {
  platform::HeapBudget heap(3000);
  HeapBlock page;
  ASSERT_TRUE(TryGetMem(heap, 2436, page));
  EXPECT_TRUE(page.held());
  EXPECT_EQ(page.bytes().size(), 2436u);
  EXPECT_TRUE(std::all_of(page.bytes().begin(), page.bytes().end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(heap.Used(), 2436u);

  // Too large for what is left: false, nothing taken, the block untouched.
  HeapBlock second;
  EXPECT_FALSE(TryGetMem(heap, 2436, second));
  EXPECT_FALSE(second.held());
  EXPECT_EQ(heap.Used(), 2436u);
  // The marked byte shows that a refused request leaves a block already held as it was: 3000 -
  // 2436 = 564 bytes are left, too few for 600.
  page.bytes()[0] = 0x5A;
  EXPECT_FALSE(TryGetMem(heap, 600, page));
  EXPECT_EQ(page.bytes()[0], 0x5A);

  FreeMem(page);
  EXPECT_FALSE(page.held());
  EXPECT_EQ(heap.Used(), 0u);
  FreeMem(page);  // freeing an empty block does nothing
  EXPECT_EQ(heap.Used(), 0u);
}

TEST(HeapCheckTest, ChargesAreGivenBackOnceWhateverHappensToThem) {
  platform::HeapBudget heap(100);
  {
    HeapCharge a = HeapCharge::Take(heap, 60);
    ASSERT_TRUE(a.held());
    EXPECT_FALSE(HeapCharge::Take(heap, 41).held());
    // The move hands over the 60 bytes without a second charge, and the emptied source has nothing
    // to give back.
    HeapCharge b = std::move(a);
    EXPECT_FALSE(a.held());  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
    EXPECT_EQ(heap.Used(), 60u);
    HeapCharge c = HeapCharge::Take(heap, 40);
    b = std::move(c);  // b's 60 bytes go back, it now holds c's 40
    EXPECT_EQ(heap.Used(), 40u);
    EXPECT_EQ(b.size(), 40u);
  }
  EXPECT_EQ(heap.Used(), 0u);

  HeapBlock block;
  {
    HeapBlock scoped;
    ASSERT_TRUE(TryGetMem(heap, 100, scoped));
    // One byte is refused while scoped holds all 100.
    EXPECT_FALSE(TryGetMem(heap, 1, block));
  }
  EXPECT_EQ(heap.Used(), 0u);
}

}  // namespace
}  // namespace bf::isam
