/*
 * Exercises key insertion, from an empty tree to full pages that must share items with a neighbour
 * or split. A page here is full at 62 items, so the layouts are chosen around the 63rd. Trees are
 * either grown through Insert or written directly to the index file and then attached. WriteBack
 * detaches the data set and reads the file again, so the assertions after it concern what reached
 * the disk, while checks on ds come before it.
 */
#include "isam/btree_insert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "isam/data_set.h"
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

constexpr int kL = 10;
// Size of one index page for keys of 10 bytes: a 6-byte head and 62 items of 19 bytes, 6 + 62 * 19
// = 1184.
constexpr std::int32_t kP = 1184;

using testing::View;

bool Insert(DataSetHarness& h, DataSet& ds, int n) { return testing::InsertNumbered(h, ds, n); }

testing::SingleKeyIndex WriteBack(DataSetHarness& h, DataSet& ds) { return testing::DetachAndReadIndex(h, ds, "T"); }

TEST(InsertKey, IntoAnEmptyTreeMakesARootOfOneItem) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 32, {{kL, false}});
  ASSERT_TRUE(Insert(h, *ds, 7));
  EXPECT_EQ(ds->Key(1).entryCount, 1);
  // An insertion can shift items between positions, so the cursor is not left pointing at one.
  EXPECT_FALSE(ds->Key(1).cursor.valid);
  const testing::SingleKeyIndex disk = WriteBack(h, *ds);
  EXPECT_EQ(disk.root(), 1);
  EXPECT_EQ(disk.entries(), 1);
  const DiskPageView root = disk.Page(1);
  EXPECT_EQ(root.count, 1);
  // A leaf has no children: its leftmost pointer and the child of every item are 0.
  EXPECT_EQ(root.leftmost, 0);
  EXPECT_EQ(root.items[0].ref, 7);
  EXPECT_EQ(root.items[0].child, 0);
  EXPECT_EQ(root.items[0].key, "00007");
}

TEST(InsertKey, TheSixtyThirdItemSplitsTheRootIntoTwoPagesOf31) {
  const std::uint32_t seed = test::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::vector<int> order(63);
  std::iota(order.begin(), order.end(), 1);
  // The arrival order must not matter: until the split all items sit sorted in one page, so the
  // median is 32 for every shuffle, even when 32 itself arrives last.
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 32, {{kL, false}});
  for (std::size_t i = 0; i < 62; ++i) ASSERT_TRUE(Insert(h, *ds, order[i]));
  // 62 items still fit in page 1; only the next one allocates.
  EXPECT_EQ(ds->Key(1).highWater, 1);
  ASSERT_TRUE(Insert(h, *ds, order[62]));

  const testing::SingleKeyIndex disk = WriteBack(h, *ds);
  EXPECT_EQ(disk.highWater(), 3);
  EXPECT_EQ(disk.entries(), 63);
  ASSERT_EQ(disk.root(), 3);  // page 2 from the split, page 3 the new root
  const DiskPageView root = disk.Page(3);
  ASSERT_EQ(root.count, 1);
  // Of 63 sorted items the middle one, 32, moves up and is kept in neither leaf. Page 1 keeps the
  // lower 31 and the new page 2 takes the upper 31.
  EXPECT_EQ(root.items[0].ref, 32);
  EXPECT_EQ(root.leftmost, 1);
  EXPECT_EQ(root.items[0].child, 2);
  EXPECT_EQ(Refs(disk.Page(1).items), Range(1, 31));
  EXPECT_EQ(Refs(disk.Page(2).items), Range(33, 63));
  EXPECT_EQ(disk.Page(2).leftmost, 0);
}

// Root 1 over leaf A (page 2, full: 10..620) and leaf B (page 3: 640..1030)
// with separator 630, or the mirror image with the full leaf last.
void WriteTwoLeaves(DataSetHarness& h, bool fullLeafFirst) {
  // Both variants hold 62 + 1 + 40 = 103 items. Steps of 10 leave gaps, so a test can aim a new
  // key at the inside of a chosen leaf.
  h.Create("T", 32, {{kL, false}});
  if (fullLeafFirst) {
    h.WriteSingleKeyTree("T", kL, 1, 3, 103,
                         {{1, DiskPage(kL, 2, {{630, 3, NumberedKey(630)}})},
                          {2, DiskPage(kL, 0, NumberedItems(10, 62, 10))},
                          {3, DiskPage(kL, 0, NumberedItems(640, 40, 10))}});
  } else {
    h.WriteSingleKeyTree("T", kL, 1, 3, 103,
                         {{1, DiskPage(kL, 2, {{410, 3, NumberedKey(410)}})},
                          {2, DiskPage(kL, 0, NumberedItems(10, 40, 10))},
                          {3, DiskPage(kL, 0, NumberedItems(420, 62, 10))}});
  }
}

TEST(InsertKey, AFullLeafPassesItemsToItsRightNeighbour) {
  DataSetHarness h;
  WriteTwoLeaves(h, true);
  auto ds = h.Attach("T");
  ASSERT_TRUE(Insert(h, *ds, 15));
  EXPECT_TRUE(testing::IntegritySound(h.engine(), *ds));
  const testing::SingleKeyIndex disk = WriteBack(h, *ds);
  // Sharing is preferred to splitting while the neighbour has room, so the highest page number
  // stays at 3.
  EXPECT_EQ(disk.highWater(), 3);  // no page allocated
  EXPECT_EQ(disk.entries(), 104);
  // With 15 the left leaf would hold 63 items; the separator 630 and the 40 on the right bring the
  // total to 104. One becomes the new separator, 520, and the other 103 divide into 52 on the left
  // and 51 on the right. The old separator 630 ends up inside the right leaf.
  EXPECT_EQ(Refs(disk.Page(2).items), Concat({{10, 15}, Range(20, 510, 10)}));
  EXPECT_EQ(disk.Page(2).items.size(), 52u);
  EXPECT_EQ(Refs(disk.Page(3).items), Concat({Range(530, 620, 10), {630}, Range(640, 1030, 10)}));
  EXPECT_EQ(disk.Page(3).items.size(), 51u);
  const DiskPageView root = disk.Page(1);
  ASSERT_EQ(root.count, 1);
  EXPECT_EQ(root.items[0].ref, 520);
  EXPECT_EQ(root.items[0].child, 3);
  EXPECT_EQ(root.leftmost, 2);
}

TEST(InsertKey, TheLastChildPassesItemsToItsLeftNeighbour) {
  DataSetHarness h;
  WriteTwoLeaves(h, false);
  auto ds = h.Attach("T");
  ASSERT_TRUE(Insert(h, *ds, 425));
  EXPECT_TRUE(testing::IntegritySound(h.engine(), *ds));
  const testing::SingleKeyIndex disk = WriteBack(h, *ds);
  EXPECT_EQ(disk.highWater(), 3);
  // The mirror case: 410 comes down to the left leaf, 510 goes up, and the overfull leaf again
  // keeps the larger part, 52 against 51. The new item 425 is itself among those that move.
  EXPECT_EQ(Refs(disk.Page(2).items), Concat({Range(10, 420, 10), {425}, Range(430, 500, 10)}));
  EXPECT_EQ(disk.Page(2).items.size(), 51u);
  EXPECT_EQ(Refs(disk.Page(3).items), Range(520, 1030, 10));
  EXPECT_EQ(disk.Page(3).items.size(), 52u);
  EXPECT_EQ(disk.Page(1).items[0].ref, 510);
}

TEST(InsertKey, AFullLeafWithAFullExaminedNeighbourSplits) {
  DataSetHarness h;
  h.Create("T", 32, {{kL, false}});
  // Root: L0 (room), 100, L1 (full), 300, L2 (full).
  h.WriteSingleKeyTree("T", kL, 1, 4, 136,
                       {{1, DiskPage(kL, 2, {{100, 3, NumberedKey(100)}, {300, 4, NumberedKey(300)}})},
                        {2, DiskPage(kL, 0, NumberedItems(1, 10))},
                        {3, DiskPage(kL, 0, NumberedItems(101, 62))},
                        {4, DiskPage(kL, 0, NumberedItems(301, 62))}});
  auto ds = h.Attach("T");
  // 170 lies between separators 100 and 300, so it belongs in the full page 3. Its right
  // neighbour, page 4, is full as well, which leaves only a split.
  ASSERT_TRUE(Insert(h, *ds, 170));
  const testing::SingleKeyIndex disk = WriteBack(h, *ds);
  EXPECT_EQ(disk.highWater(), 5);
  EXPECT_EQ(disk.Page(2).count, 10);  // the neighbour on the other side is not examined
  // The 63 items are 101 to 162 and 170. The middle one is 132, so 101 to 131 stay and the rest,
  // 31 items with 170 at the end, go to the new page 5.
  EXPECT_EQ(Refs(disk.Page(3).items), Range(101, 131));
  EXPECT_EQ(Refs(disk.Page(5).items), Concat({Range(133, 162), {170}}));
  const DiskPageView root = disk.Page(1);
  EXPECT_EQ(Refs(root.items), (std::vector<int>{100, 132, 300}));
  // The new separator points to the new right half, while 100 still leads to page 3 and 300 to
  // page 4.
  EXPECT_EQ(root.items[1].child, 5);
  EXPECT_EQ(root.items[2].child, 4);
}

TEST(InsertKey, InJournalModeLeavesEveryChangeOnDisk) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 32, {{kL, false}}, true);
  // These fill page 1 to its limit, so that the insertion under test changes the most at once: two
  // halves, a new root and the header values.
  for (int n = 1; n <= 62; ++n) ASSERT_TRUE(Insert(h, *ds, n));
  h.faults().Reset();
  ASSERT_TRUE(Insert(h, *ds, 63));
  EXPECT_GE(h.faults().Calls(platform::FileCall::kFlush), 2u);  // the journal, then the IndexFile
  // Read straight from the file, the data set still open.
  const testing::SingleKeyIndex disk{h.ReadHostFile("T.IX")};
  EXPECT_EQ(disk.root(), 3);
  EXPECT_EQ(disk.entries(), 63);
  EXPECT_EQ(Refs(disk.Page(1).items), Range(1, 31));
  EXPECT_EQ(Refs(disk.Page(2).items), Range(33, 63));
  EXPECT_EQ(Refs(disk.Page(3).items), std::vector<int>{32});
  EXPECT_EQ(h.ReadHostFile("T.DAT")[20], 0);  // journal mode never raises the update byte
  // No cached page may be left waiting for a later write, since in this mode each change is
  // complete on disk when the call returns.
  for (const CacheSlot& s : h.engine().pageCache.slots) EXPECT_FALSE(s.dirty);
}

TEST(InsertKey, RefusesAnItemAlreadyPresent) {
  DataSetHarness h;
  h.Create("T", 32, {{kL, false}, {kL, true}});
  auto ds = h.Attach("T");
  for (int k : {1, 2}) ASSERT_TRUE(InsertKey(h.engine(), *ds, k, 5, View("X")));
  // Without duplicates the key alone decides.
  EXPECT_FALSE(InsertKey(h.engine(), *ds, 1, 6, View("X")));
  // False with code 0 means refused as already present; a real failure carries a code.
  EXPECT_EQ(h.error().code, 0);
  EXPECT_EQ(ds->Key(1).entryCount, 1);
  // With duplicates another RecordRef is another item; the same pair is not.
  EXPECT_TRUE(InsertKey(h.engine(), *ds, 2, 6, View("X")));
  EXPECT_FALSE(InsertKey(h.engine(), *ds, 2, 5, View("X")));
  EXPECT_EQ(h.error().code, 0);
  // The second pair was added and the refused third was not counted.
  EXPECT_EQ(ds->Key(2).entryCount, 2);
  const auto items = testing::WalkForward(h.engine(), *ds, 2);
  EXPECT_EQ(Refs(items), (std::vector<int>{5, 6}));
}

TEST(InsertKey, StoresKeysWholeInTheirFieldAndNothingBeyond) {
  DataSetHarness h;
  h.Create("T", 32, {{30, false}, {kL, false}});
  auto ds = h.Attach("T");
  // A key as long as its field leaves no room for padding or a terminator; the length byte alone
  // tells where it ends.
  const std::string full(30, 'W');
  ASSERT_TRUE(InsertKey(h.engine(), *ds, 1, 1, View(full)));
  ASSERT_TRUE(InsertKey(h.engine(), *ds, 2, 1, View("ABC")));
  ASSERT_TRUE(InsertKey(h.engine(), *ds, 2, 2, View("ABCDEFGHIJ")));
  // One byte more than the field holds is an error with a code, not a silent cut to 10 bytes.
  EXPECT_FALSE(InsertKey(h.engine(), *ds, 2, 3, View("ABCDEFGHIJK")));
  EXPECT_EQ(h.error().code, code::kKeyTooLong);
  h.Detach(*ds);
  const auto index = h.ReadHostFile("T.IX");
  // Pages of both keys with the same number lie side by side, so the stride is the sum of their
  // sizes: 6 + 62 * 39 = 2424 for 30-byte keys, plus 1184.
  const std::int32_t s = 2424 + kP;
  EXPECT_EQ(ReadDiskPage(index, s, 0, 30, 1).items[0].key, full);
  // Page 1 starts one whole stride into the file, and key 2's part follows the 2424 bytes of key
  // 1.
  const std::size_t page = static_cast<std::size_t>(s) + 2424;  // page 1 of key 2
  // Item 1: RecordRef, child, length 3, "ABC", then zeros to the end of its 10-byte field.
  const std::vector<std::uint8_t> item1(index.begin() + static_cast<std::ptrdiff_t>(page + 6),
                                        index.begin() + static_cast<std::ptrdiff_t>(page + 6 + 19));
  EXPECT_EQ(item1, (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 3, 'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0}));
  // Item 2 follows at the disk stride of 19 bytes.
  EXPECT_EQ(LoadI32(index, page + 6 + 19), 2);
  // The length byte comes after two 4-byte numbers, at offset 8. Here it is 10, the whole field.
  EXPECT_EQ(LoadU8(index, page + 6 + 19 + 8), 10);
}

}  // namespace
}  // namespace bf::isam
