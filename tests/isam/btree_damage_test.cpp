// Trees as another program or a damaged disk may leave them. Every B-tree
// operation meeting the damage stops with 10010 (the index must be
// rebuilt), or 10170 for a corrupt free chain, without looping, without
// reading or writing outside its buffers, and without changing the files.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "isam/btree_delete.h"
#include "isam/btree_insert.h"
#include "isam/btree_search.h"
#include "isam/data_set.h"
#include "support/data_set_harness.h"

namespace bf::isam {
namespace {

using testing::DataSetHarness;
using testing::DiskPage;
using testing::NumberedItems;
using testing::NumberedKey;
using testing::TestItem;

constexpr int kL = 10;

using Pages = testing::DiskPages;

using testing::View;

std::vector<std::uint8_t> WithCount(std::vector<std::uint8_t> page, int count) {
  StoreU16(page, 0, static_cast<std::uint16_t>(count));
  return page;
}

// An inner page of one item: leftmost child `left`, the item's child `right`.
std::vector<std::uint8_t> Inner(int key, std::int32_t left, std::int32_t right) {
  return DiskPage(kL, left, {{key, right, NumberedKey(key)}});
}

struct Operation {
  const char* name;
  std::function<bool(Engine&, DataSet&)> run;
};

// Each operation with a key below every key of the trees below (so that it
// follows the leftmost path, where the damage is).
std::vector<Operation> Operations() {
  return {
      {"LocateKey",
       [](Engine& e, DataSet& ds) {
         RecordRef ref = 0;
         return LocateKey(e, ds, 1, ref, View(NumberedKey(0)));
       }},
      {"SearchAtOrAfter",
       [](Engine& e, DataSet& ds) {
         RecordRef ref = 0;
         KeyString key = KeyString::From(NumberedKey(0));
         return SearchAtOrAfter(e, ds, 1, ref, key);
       }},
      {"StepForward",
       [](Engine& e, DataSet& ds) {
         RecordRef ref = 0;
         KeyString key;
         ResetCursor(ds, 1);
         return StepForward(e, ds, 1, ref, key);
       }},
      {"InsertKey", [](Engine& e, DataSet& ds) { return InsertKey(e, ds, 1, 9999, View(NumberedKey(0))); }},
      {"RemoveKey", [](Engine& e, DataSet& ds) { return RemoveKey(e, ds, 1, 1, View(NumberedKey(1))); }},
  };
}

struct DamageCase {
  const char* what;
  std::int32_t highWater;
  Pages pages;  // page 1 is the root
};

std::vector<DamageCase> DamagedTrees() {
  const auto leaf = DiskPage(kL, 0, NumberedItems(1, 40));
  const auto right = DiskPage(kL, 0, NumberedItems(200, 40));
  // Nine levels: pages 1..8 inner, each leftmost child the next, page 9 a leaf.
  Pages deep;
  for (std::int32_t n = 1; n <= 8; ++n) deep.emplace_back(n, Inner(100 + n, n + 1, 20));
  deep.emplace_back(9, leaf);
  deep.emplace_back(20, right);
  return {
      {"a root of 0 items", 3, {{1, WithCount(leaf, 0)}}},
      {"a root of 63 items", 3, {{1, WithCount(DiskPage(kL, 0, NumberedItems(1, 62)), 63)}}},
      {"a leaf of 0 items", 3, {{1, Inner(100, 2, 3)}, {2, WithCount(leaf, 0)}, {3, right}}},
      {"a child of 0 in an inner page", 3, {{1, Inner(100, 0, 3)}, {3, right}}},
      {"a child beyond the high-water mark", 3, {{1, Inner(100, 7, 3)}, {3, right}}},
      {"a key longer than the index's",
       3,
       {{1, Inner(100, 2, 3)},
        {2,
         [&] {
           auto p = leaf;
           StoreU8(p, 6 + 8, 11);
           return p;
         }()},
        {3, right}}},
      {"a tree of nine levels", 20, deep},
      {"a cycle of child pointers", 3, {{1, Inner(100, 2, 3)}, {2, Inner(50, 1, 3)}, {3, right}}},
      {"a page that is its own child", 3, {{1, Inner(100, 1, 3)}, {3, right}}},
  };
}

TEST(DamagedTree, EveryOperationStopsWithRebuildIndex) {
  for (const DamageCase& c : DamagedTrees()) {
    for (const Operation& op : Operations()) {
      SCOPED_TRACE(std::string(c.what) + ", " + op.name);
      for (std::size_t cache : {std::size_t{8}, std::size_t{64}}) {
        DataSetHarness h(cache);
        h.Create("T", 32, {{kL, false}});
        h.WriteSingleKeyTree("T", kL, 1, c.highWater, 100, c.pages);
        const auto before = h.ReadHostFile("T.IX");
        auto ds = h.Attach("T");
        ASSERT_NE(ds, nullptr);
        ResetEngineError(h.error());
        EXPECT_FALSE(op.run(h.engine(), *ds));
        EXPECT_EQ(h.error().code, code::kRebuildIndex);
        h.Detach(*ds);
        EXPECT_EQ(h.ReadHostFile("T.IX"), before);
      }
    }
  }
}

TEST(DamagedTree, AFreeChainThatLoopsStopsTheSplit) {
  for (std::int32_t link : {2, 0, 99}) {
    SCOPED_TRACE("link " + std::to_string(link));
    DataSetHarness h;
    h.Create("T", 32, {{kL, false}});
    auto freePage = DiskPage(kL, 0, {});
    StoreI32(freePage, 0, link);  // the released page's link
    h.WriteSingleKeyTree("T", kL, 1, 2, 62, {{1, DiskPage(kL, 0, NumberedItems(1, 62))}, {2, freePage}});
    std::vector<std::uint8_t> head(8);
    StoreI32(head, 0, 2);  // free head 2, free count 1
    StoreI32(head, 4, 1);
    h.PatchHostFile("T.IX", 0, head);
    const auto before = h.ReadHostFile("T.IX");
    auto ds = h.Attach("T");
    ResetEngineError(h.error());
    EXPECT_FALSE(InsertKey(h.engine(), *ds, 1, 500, View(NumberedKey(500))));
    EXPECT_EQ(h.error().code, code::kFreeChainCorrupt);
    EXPECT_EQ(ds->Key(1).entryCount, 62);
    h.Detach(*ds);
    EXPECT_EQ(h.ReadHostFile("T.IX"), before);
  }
}

// ---------------------------------------------------------------------------
// Pages that are each sound but stand where they do not belong, and item
// counts no tree of the shape found can hold
// ---------------------------------------------------------------------------

std::vector<std::uint8_t> Leaf(int first, int count) { return DiskPage(kL, 0, NumberedItems(first, count)); }

std::vector<std::uint8_t> InnerOf(std::int32_t leftmost, const std::vector<std::pair<int, std::int32_t>>& items) {
  std::vector<TestItem> list;
  for (const auto& [key, child] : items) list.push_back({key, child, NumberedKey(key)});
  return DiskPage(kL, leftmost, list);
}

// Root 1 over leaves 2 (1..40), 3 (42..81) and 4 (83..122): 122 items.
Pages TwoLevels(std::vector<std::uint8_t> page2, std::vector<std::uint8_t> page3, std::vector<std::uint8_t> page4) {
  return {{1, InnerOf(2, {{41, 3}, {82, 4}})}, {2, std::move(page2)}, {3, std::move(page3)}, {4, std::move(page4)}};
}

// Root 1 (500) over inner pages 2 (100) and 3 (600), over leaves 4 (1..40),
// 5 (101..140), 6 (501..540) and 7 (601..640): 163 items.
Pages ThreeLevels(std::vector<std::uint8_t> page2, std::vector<std::uint8_t> page5) {
  return {{1, InnerOf(2, {{500, 3}})}, {2, std::move(page2)}, {3, InnerOf(6, {{600, 7}})}, {4, Leaf(1, 40)},
          {5, std::move(page5)},       {6, Leaf(501, 40)},    {7, Leaf(601, 40)}};
}

struct MisplacedCase {
  const char* what;
  std::int32_t root;
  std::int32_t highWater;
  std::int32_t entryCount;
  Pages pages;
  bool onLeftmostPath;  // the damage lies on the way to the smallest key
};

std::vector<MisplacedCase> MisplacedTrees() {
  return {
      {"two neighbouring leaves swapped", 1, 4, 122, TwoLevels(Leaf(42, 40), Leaf(1, 40), Leaf(83, 40)), true},
      {"the first and the last leaf swapped", 1, 4, 122, TwoLevels(Leaf(83, 40), Leaf(42, 40), Leaf(1, 40)), true},
      {"a middle leaf with keys beyond its separators", 1, 4, 122, TwoLevels(Leaf(1, 40), Leaf(300, 40), Leaf(83, 40)),
       false},
      {"a leaf in the place of an inner page", 1, 7, 163, ThreeLevels(Leaf(1, 40), Leaf(101, 40)), true},
      {"an inner page in the place of a leaf", 1, 7, 163, ThreeLevels(InnerOf(4, {{100, 5}}), InnerOf(6, {{120, 7}})),
       false},
      {"a root leaf of 13 items whose header says 65,077", 1, 1, 65077, {{1, Leaf(1, 13)}}, true},
      {"an empty tree whose header says 5", 0, 0, 5, {}, true},
      {"two levels whose header says more than they can hold", 1, 4, 200,
       TwoLevels(Leaf(1, 40), Leaf(42, 40), Leaf(83, 40)), true},
      {"two levels whose header says fewer than they hold", 1, 4, 4, TwoLevels(Leaf(1, 40), Leaf(42, 40), Leaf(83, 40)),
       true},
  };
}

// Every item in order, one way or the other, to the end.
bool Scan(Engine& e, DataSet& ds, bool forward) {
  RecordRef ref = 0;
  KeyString key;
  ResetCursor(ds, 1);
  while (forward ? StepForward(e, ds, 1, ref, key) : StepBackward(e, ds, 1, ref, key)) {
  }
  return e.error.code == (forward ? code::kEndOfIndex : code::kBeginningOfIndex);
}

std::vector<Operation> LeftmostOperations() {
  std::vector<Operation> ops = Operations();
  ops.push_back({"CheckEntryCount", [](Engine& e, DataSet& ds) { return CheckEntryCount(e, ds, 1); }});
  return ops;
}

std::vector<Operation> Scans() {
  return {{"a forward scan", [](Engine& e, DataSet& ds) { return Scan(e, ds, true); }},
          {"a backward scan", [](Engine& e, DataSet& ds) { return Scan(e, ds, false); }}};
}

TEST(MisplacedPages, EveryOperationThatMeetsThemStopsWithRebuildIndexAndChangesNothing) {
  for (const MisplacedCase& c : MisplacedTrees()) {
    std::vector<Operation> ops = Scans();
    if (c.onLeftmostPath) {
      for (Operation& op : LeftmostOperations()) ops.push_back(std::move(op));
    }
    for (const Operation& op : ops) {
      SCOPED_TRACE(std::string(c.what) + ", " + op.name);
      for (std::size_t cache : {std::size_t{8}, std::size_t{64}}) {
        DataSetHarness h(cache);
        h.Create("T", 32, {{kL, false}});
        h.WriteSingleKeyTree("T", kL, c.root, c.highWater, c.entryCount, c.pages);
        const auto index = h.ReadHostFile("T.IX");
        const auto data = h.ReadHostFile("T.DAT");
        auto ds = h.Attach("T");
        ASSERT_NE(ds, nullptr);
        ResetEngineError(h.error());
        EXPECT_FALSE(op.run(h.engine(), *ds));
        EXPECT_EQ(h.error().code, code::kRebuildIndex);
        h.Detach(*ds);
        EXPECT_EQ(h.ReadHostFile("T.IX"), index);
        EXPECT_EQ(h.ReadHostFile("T.DAT"), data);
      }
    }
  }
}

TEST(MisplacedPages, SoundTreesOfTheSameShapesPassEveryOperation) {
  const std::vector<std::pair<const char*, Pages>> trees = {
      {"two levels", TwoLevels(Leaf(1, 40), Leaf(42, 40), Leaf(83, 40))},
      {"three levels", ThreeLevels(InnerOf(4, {{100, 5}}), Leaf(101, 40))},
  };
  std::vector<Operation> ops = Scans();
  for (Operation& o : LeftmostOperations()) ops.push_back(std::move(o));
  for (const auto& [what, pages] : trees) {
    const std::int32_t items = pages.size() == 4 ? 122 : 163;
    for (const Operation& op : ops) {
      SCOPED_TRACE(std::string(what) + ", " + op.name);
      DataSetHarness h;
      h.Create("T", 32, {{kL, false}});
      h.WriteSingleKeyTree("T", kL, 1, static_cast<std::int32_t>(pages.size()), items, pages);
      auto ds = h.Attach("T");
      ResetEngineError(h.error());
      const bool done = op.run(h.engine(), *ds);
      // A search for a key below every key finds nothing; the rest succeed
      // (the removal of key 1 finds it).
      EXPECT_EQ(done, std::string(op.name) != "LocateKey") << "code " << h.error().code;
      EXPECT_NE(h.error().code, code::kRebuildIndex);
      h.Detach(*ds);
    }
  }
}

// The height measured by one descent holds for the next: a leaf met higher
// up on another path, with an item count that fits either shape, is damage.
TEST(MisplacedPages, ALeafAboveTheMeasuredHeightIsFoundByTheNextDescent) {
  DataSetHarness h;
  h.Create("T", 32, {{kL, false}});
  // Page 2 holds the leaf 1..40: 40 + 1 + 1 + 80 = 122 items, which a tree
  // of two levels or of three could hold.
  h.WriteSingleKeyTree("T", kL, 1, 7, 122, ThreeLevels(Leaf(1, 40), Leaf(101, 40)));
  auto ds = h.Attach("T");
  RecordRef ref = 0;
  ResetEngineError(h.error());
  EXPECT_TRUE(LocateKey(h.engine(), *ds, 1, ref, View(NumberedKey(620))));  // height 3 measured
  ResetEngineError(h.error());
  EXPECT_FALSE(LocateKey(h.engine(), *ds, 1, ref, View(NumberedKey(20))));
  EXPECT_EQ(h.error().code, code::kRebuildIndex);
  h.Detach(*ds);
}

// The siblings an overflow would move items into are checked against the
// parent's separators before anything changes.
TEST(MisplacedPages, AnInsertionDoesNotShiftIntoASwappedSibling) {
  DataSetHarness h;
  h.Create("T", 32, {{kL, false}});
  // Root over a full leaf 1..62, then 64..103 and 201..240, the last two swapped.
  h.WriteSingleKeyTree("T", kL, 1, 4, 144,
                       {{1, InnerOf(2, {{63, 3}, {200, 4}})}, {2, Leaf(1, 62)}, {3, Leaf(201, 40)}, {4, Leaf(64, 40)}});
  const auto before = h.ReadHostFile("T.IX");
  auto ds = h.Attach("T");
  ResetEngineError(h.error());
  EXPECT_FALSE(InsertKey(h.engine(), *ds, 1, 9999, View(NumberedKey(0))));
  EXPECT_EQ(h.error().code, code::kRebuildIndex);
  EXPECT_EQ(ds->Key(1).entryCount, 144);
  EXPECT_FALSE(ds->changeUnfinished);
  h.Detach(*ds);
  EXPECT_EQ(h.ReadHostFile("T.IX"), before);
}

// The neighbours the repairs of a deletion's underflows will turn to are
// checked before the leaf changes: damage there stops the deletion with
// nothing changed, at the leaf's level and further up.
TEST(MisplacedPages, ADeletionChecksTheNeighboursItsRepairsNeedBeforeItChangesAnything) {
  // Root 1 over inner pages 2 and 3, each over 32 leaves of 31 items (leaf
  // j, page 4 + j, holds j * 40 + 1 .. j * 40 + 31; separators j * 40 + 35):
  // removing key 1 merges the first two leaves, and page 2, left with 30
  // items, then turns to page 3.
  const auto leaf = [](int j) { return Leaf(j * 40 + 1, 31); };
  const auto inner = [](int firstLeaf) {
    std::vector<std::pair<int, std::int32_t>> items;
    for (int j = firstLeaf; j < firstLeaf + 31; ++j) items.emplace_back(j * 40 + 35, 4 + j + 1);
    return InnerOf(4 + firstLeaf, items);
  };
  Pages threeLevels = {{1, InnerOf(2, {{31 * 40 + 35, 3}})}, {2, inner(0)}, {3, inner(32)}};
  for (int j = 0; j < 64; ++j) threeLevels.emplace_back(4 + j, leaf(j));
  const std::int32_t items = 64 * 31 + 31 + 31 + 1;

  const struct {
    const char* what;
    std::int32_t page;  // given the content of page `with`
    std::int32_t with;
  } cases[] = {{"the leaf's neighbour swapped", 5, 40}, {"the inner page's neighbour swapped", 3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pages damaged = threeLevels;
    for (auto& [n, bytes] : damaged) {
      if (n == c.page) bytes = threeLevels[static_cast<std::size_t>(c.with - 1)].second;
    }
    for (std::size_t cache : {std::size_t{8}, std::size_t{64}}) {
      DataSetHarness h(cache);
      h.Create("T", 32, {{kL, false}});
      h.WriteSingleKeyTree("T", kL, 1, 67, items, damaged);
      const auto index = h.ReadHostFile("T.IX");
      const auto data = h.ReadHostFile("T.DAT");
      auto ds = h.Attach("T");
      ResetEngineError(h.error());
      EXPECT_FALSE(RemoveKey(h.engine(), *ds, 1, 1, View(NumberedKey(1))));
      EXPECT_EQ(h.error().code, code::kRebuildIndex);
      EXPECT_FALSE(ds->changeUnfinished);
      EXPECT_EQ(ds->Key(1).entryCount, items);
      h.Detach(*ds);
      EXPECT_EQ(h.ReadHostFile("T.IX"), index);
      EXPECT_EQ(h.ReadHostFile("T.DAT"), data);
    }
  }
  // The same tree undamaged: the merges go up to the root, which loses its
  // only separator (the tree drops a level).
  DataSetHarness h;
  h.Create("T", 32, {{kL, false}});
  h.WriteSingleKeyTree("T", kL, 1, 67, items, threeLevels);
  auto ds = h.Attach("T");
  ResetEngineError(h.error());
  EXPECT_TRUE(RemoveKey(h.engine(), *ds, 1, 1, View(NumberedKey(1)))) << h.error().code;
  EXPECT_EQ(ds->Key(1).entryCount, items - 1);
  EXPECT_NE(ds->Key(1).root, 1);
  h.Detach(*ds);
}

}  // namespace
}  // namespace bf::isam
