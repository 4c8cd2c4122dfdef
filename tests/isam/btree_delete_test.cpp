/*
 * Exercises key removal by building small trees, deleting one item and comparing every affected
 * page with the expected layout. Most trees are written straight to the index file by TwoLevels,
 * so page numbers and fill are known exactly before the data set is attached. Remove then works
 * through the page cache, and WriteBack checks integrity, detaches and rereads the file. State
 * held in ds must therefore be examined before WriteBack. The last test replaces fixed layouts
 * with a random sparse tree and a std::set as reference.
 */
#include "isam/btree_delete.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "isam/btree_insert.h"
#include "isam/data_set.h"
#include "isam/integrity_check.h"
#include "isam/page_cache.h"
#include "support/data_set_harness.h"
#include "support/test_seed.h"

namespace bf::isam {
namespace {

using testing::Concat;
using testing::DataSetHarness;
using testing::DiskPage;
using testing::DiskPageView;
using testing::NumberedItems;
using testing::NumberedKey;
using testing::Range;
using testing::ReadDiskPage;
using testing::Refs;
using testing::TestItem;
using testing::Without;

constexpr int kL = 10;

using testing::View;

bool Remove(DataSetHarness& h, DataSet& ds, int n) { return testing::RemoveNumbered(h, ds, n); }
bool Insert(DataSetHarness& h, DataSet& ds, int n) { return testing::InsertNumbered(h, ds, n); }

// Every tree a test here leaves is clean when it is written back.
testing::SingleKeyIndex WriteBack(DataSetHarness& h, DataSet& ds) {
  // The check needs the data set still attached, so it comes before the detach. As an EXPECT it
  // lets the page comparisons run even when it fails.
  EXPECT_TRUE(testing::IntegrityClean(h.engine(), ds));
  return testing::DetachAndReadIndex(h, ds, "T");
}

// Root page 1: leftmost child page 2, then (separator, page) pairs.
std::unique_ptr<DataSet> TwoLevels(DataSetHarness& h, const std::vector<TestItem>& rootItems,
                                   const std::vector<std::vector<TestItem>>& leaves) {
  // Leaf i goes to page i + 2, since page 1 is the root. Callers must give separator i the child i
  // + 3, or the root will point at the wrong leaf.
  h.Create("T", 32, {{kL, false}});
  testing::DiskPages pages;
  pages.emplace_back(1, DiskPage(kL, 2, rootItems));
  std::int32_t entries = static_cast<std::int32_t>(rootItems.size());
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    pages.emplace_back(static_cast<std::int32_t>(i + 2), DiskPage(kL, 0, leaves[i]));
    entries += static_cast<std::int32_t>(leaves[i].size());
  }
  // The highest page in use is the leaf count plus the root. The entry count includes separators,
  // because they are items in their own right: leaves of 31 and 31 under one separator give 63.
  h.WriteSingleKeyTree("T", kL, 1, static_cast<std::int32_t>(leaves.size() + 1), entries, pages);
  return h.Attach("T");
}

// The record reference equals the number in the key, so comparing Refs also compares key order.
TestItem Separator(int n, std::int32_t child) { return {n, child, NumberedKey(n)}; }

TEST(RemoveKey, TheOnlyItemLeavesAnEmptyTreeAndItsPageFree) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 32, {{kL, false}});
  ASSERT_TRUE(Insert(h, *ds, 7));
  ASSERT_TRUE(Remove(h, *ds, 7));
  EXPECT_EQ(ds->Key(1).root, 0);
  EXPECT_EQ(ds->Key(1).entryCount, 0);
  // The emptied root page heads the free chain, and -1 marks the end of that chain.
  EXPECT_EQ(ds->Key(1).freeHead, 1);
  ASSERT_TRUE(Insert(h, *ds, 8));  // the freed page comes back
  EXPECT_EQ(ds->Key(1).root, 1);
  EXPECT_EQ(ds->Key(1).highWater, 1);
  EXPECT_EQ(ds->Key(1).freeHead, -1);
}

TEST(RemoveKey, AnAbsentItemChangesNothing) {
  DataSetHarness h;
  auto ds = TwoLevels(h, {Separator(100, 3)}, {NumberedItems(1, 31), NumberedItems(101, 31)});
  EXPECT_FALSE(Remove(h, *ds, 50));
  // Remove returns false both for a missing item and for a failure; code 0 tells that this was
  // merely a missing item.
  EXPECT_EQ(h.error().code, 0);
  // 50 falls past the end of the first leaf, 0 before its start, so both edges of a leaf are
  // searched.
  EXPECT_FALSE(Remove(h, *ds, 0));
  EXPECT_EQ(ds->Key(1).entryCount, 63);
  const testing::SingleKeyIndex disk = WriteBack(h, *ds);
  EXPECT_EQ(Refs(disk.Page(2).items), Range(1, 31));
  EXPECT_EQ(Refs(disk.Page(3).items), Range(101, 131));
}

TEST(RemoveKey, APageOf30BorrowsFromItsRightNeighbour) {
  DataSetHarness h;
  auto ds = TwoLevels(h, {Separator(100, 3)}, {NumberedItems(1, 31), NumberedItems(101, 40)});
  ASSERT_TRUE(Remove(h, *ds, 5));
  const testing::SingleKeyIndex disk = WriteBack(h, *ds);
  // The separator takes part in the move. Page 2 has 30 items left, page 3 has 40, and with 100
  // that makes 71: 100 comes down, 101 to 104 follow, 105 goes up as the new separator, and each
  // leaf ends with 35.
  EXPECT_EQ(Refs(disk.Page(2).items), Concat({Without(Range(1, 31), 5), {100}, Range(101, 104)}));
  EXPECT_EQ(Refs(disk.Page(3).items), Range(106, 140));
  EXPECT_EQ(disk.Page(2).count, 35);
  EXPECT_EQ(disk.Page(3).count, 35);
  EXPECT_EQ(Refs(disk.Page(1).items), (std::vector<int>{105}));
  EXPECT_EQ(disk.freeHead(), -1);
  EXPECT_EQ(disk.entries(), 71);
}

TEST(RemoveKey, APageOf30MergesWithANeighbourOf31) {
  DataSetHarness h;
  auto ds = TwoLevels(h, {Separator(100, 3), Separator(200, 4)},
                      {NumberedItems(1, 31), NumberedItems(101, 31), NumberedItems(201, 40)});
  ASSERT_TRUE(Remove(h, *ds, 5));
  const testing::SingleKeyIndex disk = WriteBack(h, *ds);
  // Here 30 items, the separator 100 and 31 items make 62, exactly one full page, so merging is
  // possible. The left page survives and page 3 goes to the free chain.
  EXPECT_EQ(Refs(disk.Page(2).items), Concat({Without(Range(1, 31), 5), {100}, Range(101, 131)}));
  EXPECT_EQ(disk.Page(2).count, 62);
  const DiskPageView root = disk.Page(1);
  EXPECT_EQ(Refs(root.items), (std::vector<int>{200}));
  EXPECT_EQ(root.leftmost, 2);
  // Separator 200 must keep its own child when 100 and the pointer to page 3 leave the root.
  EXPECT_EQ(root.items[0].child, 4);
  EXPECT_EQ(disk.freeHead(), 3);
  EXPECT_EQ(disk.freeCount(), 1);
  EXPECT_EQ(disk.Link(3), -1);
}

TEST(RemoveKey, TheLastChildIsFixedWithItsLeftNeighbour) {
  DataSetHarness h;
  auto ds = TwoLevels(h, {Separator(100, 3)}, {NumberedItems(1, 33), NumberedItems(101, 31)});
  ASSERT_TRUE(Remove(h, *ds, 105));
  const testing::SingleKeyIndex disk = WriteBack(h, *ds);
  // Page 3 has no right neighbour, so items move the other way: 33 rises to the root and 100 comes
  // down in front. The 33 + 1 + 30 items become 32, a separator and 31.
  EXPECT_EQ(Refs(disk.Page(2).items), Range(1, 32));
  EXPECT_EQ(Refs(disk.Page(3).items), Concat({{100}, Without(Range(101, 131), 105)}));
  EXPECT_EQ(Refs(disk.Page(1).items), (std::vector<int>{33}));
}

TEST(RemoveKey, MergingTheRootsLastTwoChildrenCollapsesTheRoot) {
  DataSetHarness h;
  auto ds = TwoLevels(h, {Separator(100, 3)}, {NumberedItems(1, 31), NumberedItems(101, 31)});
  ASSERT_TRUE(Remove(h, *ds, 5));
  // The merge takes the root's only separator. A root without items is not kept: its one remaining
  // child, page 2, becomes the root and the tree loses a level.
  EXPECT_EQ(ds->Key(1).root, 2);
  EXPECT_TRUE(testing::IntegrityClean(h.engine(), *ds));
  // Both freed pages come back, the old root first, before the file grows.
  ASSERT_TRUE(Insert(h, *ds, 500));  // page 2 is full: the root splits
  EXPECT_EQ(ds->Key(1).highWater, 3);
  EXPECT_EQ(ds->Key(1).freeHead, -1);
  const testing::SingleKeyIndex disk = WriteBack(h, *ds);
  // The split takes page 1 for the right half first and page 3 for the new root second, which is
  // the order of the free chain.
  EXPECT_EQ(disk.root(), 3);
  EXPECT_EQ(disk.Page(3).leftmost, 2);
  EXPECT_EQ(disk.Page(3).items[0].child, 1);
  EXPECT_EQ(disk.entries(), 63);
}

TEST(RemoveKey, InJournalModeLeavesEveryChangeOnDisk) {
  DataSetHarness h;
  h.Create("T", 32, {{kL, false}});
  h.WriteSingleKeyTree("T", kL, 1, 3, 63,
                       {{1, DiskPage(kL, 2, {Separator(100, 3)})},
                        {2, DiskPage(kL, 0, NumberedItems(1, 31))},
                        {3, DiskPage(kL, 0, NumberedItems(101, 31))}});
  auto ds = h.Attach("T", {.journal = true});
  ASSERT_TRUE(Remove(h, *ds, 5));
  // The file is read while the data set is still open, so nothing here can be owed to a write made
  // on detaching.
  const testing::SingleKeyIndex disk{h.ReadHostFile("T.IX")};
  EXPECT_EQ(disk.root(), 2);
  EXPECT_EQ(disk.entries(), 62);
  EXPECT_EQ(disk.freeHead(), 1);
  // Page 3 was freed by the merge before the old root, so page 1 heads the chain and links to 3.
  EXPECT_EQ(disk.Link(1), 3);
  EXPECT_EQ(disk.Page(2).count, 62);
  for (const CacheSlot& s : h.engine().pageCache.slots) EXPECT_FALSE(s.dirty);
}

TEST(RemoveKey, AnInnerItemIsReplacedByItsPredecessor) {
  DataSetHarness h;
  auto ds = TwoLevels(h, {Separator(100, 3)}, {NumberedItems(1, 40), NumberedItems(101, 40)});
  ASSERT_TRUE(Remove(h, *ds, 100));
  const testing::SingleKeyIndex disk = WriteBack(h, *ds);
  const DiskPageView root = disk.Page(1);
  ASSERT_EQ(root.count, 1);
  // The largest item of the left subtree, 40, moves up with its key and reference, but the child
  // pointer belongs to the position and stays 3. Page 2 drops to 39 items, still above 31, so
  // nothing is rebalanced.
  EXPECT_EQ(root.items[0].ref, 40);
  EXPECT_EQ(root.items[0].key, NumberedKey(40));
  EXPECT_EQ(root.items[0].child, 3);
  EXPECT_EQ(Refs(disk.Page(2).items), Range(1, 39));
}

TEST(RemoveKey, MatchesTheRecordRefOnlyWithDuplicates) {
  DataSetHarness h;
  h.Create("T", 32, {{kL, true}, {kL, false}});
  auto ds = h.Attach("T");
  // Equal keys are ordered by reference, so these are stored as 4, 7, 9 whatever the order of
  // insertion.
  for (RecordRef ref : {9, 4, 7}) ASSERT_TRUE(InsertKey(h.engine(), *ds, 1, ref, View("X")));
  ASSERT_TRUE(InsertKey(h.engine(), *ds, 2, 5, View("X")));
  EXPECT_FALSE(RemoveKey(h.engine(), *ds, 1, 8, View("X")));
  ASSERT_TRUE(RemoveKey(h.engine(), *ds, 1, 7, View("X")));
  EXPECT_EQ(Refs(testing::WalkForward(h.engine(), *ds, 1)), (std::vector<int>{4, 9}));
  // The item was stored with reference 5, yet 99 deletes it: without duplicates the key alone
  // identifies an item.
  ASSERT_TRUE(RemoveKey(h.engine(), *ds, 2, 99, View("X")));
  EXPECT_TRUE(testing::WalkForward(h.engine(), *ds, 2).empty());
  EXPECT_EQ(ds->Key(2).entryCount, 0);
}

// A tree another program may legally leave: pages far below half full.
// Every deletion must keep it a sound tree holding exactly the rest.
TEST(RemoveKey, KeepsASparseForeignTreeSound) {
  const std::uint32_t seed = test::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::vector<TestItem> rootItems;
  std::vector<std::vector<TestItem>> leaves;
  std::set<int> model;
  int next = 1;
  for (int leaf = 0; leaf < 20; ++leaf) {
    // One to 20 items per leaf, always below the 31 of a half-full page, so a neighbour may be as
    // short as the page being fixed.
    const int count = static_cast<int>(random() % 20) + 1;
    leaves.push_back(NumberedItems(next, count));
    for (int i = 0; i < count; ++i) model.insert(next + i);
    next += count;
    if (leaf < 19) {
      // The separator uses up a number of its own between two leaves; the last leaf has none after
      // it.
      rootItems.push_back(Separator(next, leaf + 3));
      model.insert(next++);
    }
  }
  DataSetHarness h;
  auto ds = TwoLevels(h, rootItems, leaves);
  // The order is a copy taken now, so items inserted later are never chosen for deletion and the
  // tree does not end empty.
  std::vector<int> order(model.begin(), model.end());
  std::shuffle(order.begin(), order.end(), random);
  for (std::size_t i = 0; i < order.size(); ++i) {
    ASSERT_TRUE(Remove(h, *ds, order[i])) << "deleting " << order[i] << " code " << h.error().code;
    model.erase(order[i]);
    // Insertions every third round mix reuse of freed pages with the merging. Numbers from 10000
    // lie above all the original ones, at most 419, so they cannot collide.
    if (i % 3 == 0 && i + 1 < order.size()) {
      ASSERT_TRUE(Insert(h, *ds, 10000 + static_cast<int>(i)));
      model.insert(10000 + static_cast<int>(i));
    }
    const IntegrityReport report = CheckIntegrity(h.engine(), *ds);
    ASSERT_TRUE(report.Sound()) << report.Text();
    ASSERT_EQ(report.Count(FindingKind::kLostPage), 0u) << report.Text();
    ASSERT_EQ(Refs(testing::WalkForward(h.engine(), *ds, 1)), std::vector<int>(model.begin(), model.end()));
  }
}

}  // namespace
}  // namespace bf::isam
