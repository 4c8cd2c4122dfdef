// Trees as another program or a damaged disk may leave them. Every B-tree
// operation meeting the damage stops with 10010 (the index must be
// rebuilt), or 10170 for a corrupt free chain, without looping, without
// reading or writing outside its buffers, and without changing the files.

#include <gtest/gtest.h>

#include <functional>
#include <string>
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
      {"LocateKey", [](Engine& e, DataSet& ds) {
         RecordRef ref = 0;
         return LocateKey(e, ds, 1, ref, View(NumberedKey(0)));
       }},
      {"SearchAtOrAfter", [](Engine& e, DataSet& ds) {
         RecordRef ref = 0;
         KeyString key = KeyString::From(NumberedKey(0));
         return SearchAtOrAfter(e, ds, 1, ref, key);
       }},
      {"StepForward", [](Engine& e, DataSet& ds) {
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
      {"a key longer than the index's", 3, {{1, Inner(100, 2, 3)}, {2, [&] {
                                               auto p = leaf;
                                               StoreU8(p, 6 + 8, 11);
                                               return p;
                                             }()}, {3, right}}},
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

}  // namespace
}  // namespace bf::isam
