// The heap budget: with a limit it refuses what does not fit and takes
// nothing then; without one it reports the machine's available memory.
#include <gtest/gtest.h>

#include <limits>

#include "platform/heap_budget.h"

namespace bf::platform {
namespace {

TEST(HeapBudgetTest, ALimitRefusesWhatDoesNotFitAndTakesNothing) {
  HeapBudget heap(1000);
  EXPECT_TRUE(heap.TryTake(600));
  EXPECT_EQ(heap.Free(), 400u);
  EXPECT_EQ(heap.LargestBlock(), 400u);
  EXPECT_FALSE(heap.TryTake(401));
  EXPECT_EQ(heap.Used(), 600u);
  EXPECT_TRUE(heap.TryTake(400));
  EXPECT_EQ(heap.Free(), 0u);
  EXPECT_FALSE(heap.TryTake(1));
  heap.Give(700);
  EXPECT_EQ(heap.Free(), 700u);
  heap.Give(5000);  // more than was taken
  EXPECT_EQ(heap.Used(), 0u);
  heap.SetLimit(100);
  EXPECT_FALSE(heap.TryTake(101));
}

TEST(HeapBudgetTest, AShrunkLimitBelowWhatIsUsedLeavesNothingFree) {
  HeapBudget heap(1000);
  ASSERT_TRUE(heap.TryTake(800));
  heap.SetLimit(500);
  EXPECT_EQ(heap.Free(), 0u);
  EXPECT_FALSE(heap.TryTake(1));
}

TEST(HeapBudgetTest, WithoutALimitEverythingFitsAndTheMachineTellsWhatIsFree) {
  HeapBudget heap;
  EXPECT_TRUE(heap.TryTake(std::numeric_limits<std::size_t>::max() / 2));
  EXPECT_GT(heap.Free(), 0u);  // MemAvailable: never zero on a running machine
}

}  // namespace
}  // namespace bf::platform
