#include "isam/btree_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isam/btree_delete.h"
#include "isam/btree_insert.h"
#include "isam/data_set.h"
#include "isam/page_cache.h"
#include "support/data_set_harness.h"

namespace bf::isam {
namespace {

using testing::DataSetHarness;
using testing::NumberedKey;
using testing::TestItem;

using testing::View;

std::vector<std::string> Keys(const std::vector<TestItem>& items) {
  std::vector<std::string> keys;
  for (const TestItem& item : items) keys.push_back(item.key);
  return keys;
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h_.Create("T", 32, {{10, false}, {10, true}});
    ds_ = h_.Attach("T");
  }
  // Every call below starts from a reset error state, as the public
  // operations do.
  void Add(int k, RecordRef ref, const std::string& key) {
    ResetEngineError(h_.error());
    ASSERT_TRUE(InsertKey(h_.engine(), *ds_, k, ref, View(key))) << key << " code " << h_.error().code;
  }
  // The next item forwards (true) or backwards, as "KEY/ref", or the code.
  std::string Step(int k, bool forward, RecordRef& ref, KeyString& key) {
    ResetEngineError(h_.error());
    const bool ok =
        forward ? StepForward(h_.engine(), *ds_, k, ref, key) : StepBackward(h_.engine(), *ds_, k, ref, key);
    if (!ok) return "code " + std::to_string(h_.error().code);
    return std::string(key.Text()) + "/" + std::to_string(ref);
  }

  bool Locate(int k, RecordRef& ref, const std::string& key) {
    ResetEngineError(h_.error());
    return LocateKey(h_.engine(), *ds_, k, ref, View(key));
  }
  bool Search(int k, RecordRef& ref, KeyString& key) {
    ResetEngineError(h_.error());
    return SearchAtOrAfter(h_.engine(), *ds_, k, ref, key);
  }
  bool Remove(int k, RecordRef ref, const std::string& key) {
    ResetEngineError(h_.error());
    return RemoveKey(h_.engine(), *ds_, k, ref, View(key));
  }

  DataSetHarness h_;
  std::unique_ptr<DataSet> ds_;
};

TEST_F(SearchTest, AnEmptyIndexHasNoPosition) {
  RecordRef ref = 0;
  EXPECT_FALSE(Locate(1, ref, "A"));
  EXPECT_EQ(h_.error().code, 0);
  EXPECT_EQ(ds_->Key(1).cursor.depth, 0);
  EXPECT_TRUE(ds_->Key(1).cursor.valid);
  KeyString key;
  ResetCursor(*ds_, 1);
  EXPECT_EQ(Step(1, true, ref, key), "code 10250");
  EXPECT_EQ(Step(1, true, ref, key), "code 10250");
  ResetCursor(*ds_, 1);
  EXPECT_EQ(Step(1, false, ref, key), "code 10260");
  KeyString probe = KeyString::From(std::string_view("A"));
  EXPECT_FALSE(Search(1, ref, probe));
  EXPECT_EQ(h_.error().code, code::kNoKeyAtOrAfter);
}

TEST_F(SearchTest, KeysSortByUnsignedBytesAndPrefixes) {
  for (const char* key : {"B", "ABC", "AB", "\x80", "Z", "a"}) Add(1, 1 + static_cast<RecordRef>(key[0] & 0x7F), key);
  EXPECT_EQ(Keys(testing::WalkForward(h_.engine(), *ds_, 1)),
            (std::vector<std::string>{"AB", "ABC", "B", "Z", "a", "\x80"}));

  RecordRef ref = 0;
  EXPECT_FALSE(Locate(1, ref, "ABA"));
  KeyString key;
  EXPECT_EQ(Step(1, false, ref, key), "code 10260");  // the cursor stood on AB, the first
  EXPECT_FALSE(Locate(1, ref, "ABA"));
  EXPECT_EQ(Step(1, true, ref, key), "ABC/66");

  KeyString probe = KeyString::From(std::string_view("ABA"));
  ASSERT_TRUE(Search(1, ref, probe));
  EXPECT_EQ(probe.Text(), "ABC");
  probe = KeyString::From(std::string_view("B"));
  ASSERT_TRUE(Search(1, ref, probe));  // an equal key is found directly
  EXPECT_EQ(probe.Text(), "B");
  probe = KeyString::From(std::string_view("\x81"));
  EXPECT_FALSE(Search(1, ref, probe));
  EXPECT_EQ(h_.error().code, code::kNoKeyAtOrAfter);
}

TEST_F(SearchTest, DuplicatesComeOutInRecordOrder) {
  for (RecordRef ref : {9, 4, 7}) Add(2, ref, "X");
  Add(2, 1, "W");
  RecordRef ref = 0;
  KeyString key;
  ResetCursor(*ds_, 2);
  EXPECT_EQ(Step(2, true, ref, key), "W/1");
  EXPECT_EQ(Step(2, true, ref, key), "X/4");
  EXPECT_EQ(Step(2, true, ref, key), "X/7");
  EXPECT_EQ(Step(2, true, ref, key), "X/9");
  EXPECT_EQ(Step(2, true, ref, key), "code 10250");
  EXPECT_EQ(Step(2, true, ref, key), "W/1");  // from depth 0 the first item again
  KeyString probe = KeyString::From(std::string_view("X"));
  ASSERT_TRUE(Search(2, ref, probe));
  EXPECT_EQ(ref, 4);
  ref = 7;
  EXPECT_TRUE(Locate(2, ref, "X"));
  ref = 8;
  EXPECT_FALSE(Locate(2, ref, "X"));
}

TEST_F(SearchTest, AStepAfterAChangeReseeksFromTheLastItem) {
  for (const char* key : {"A", "C", "E", "G"}) Add(1, 1, key);
  RecordRef ref = 0;
  KeyString key;
  ResetCursor(*ds_, 1);
  EXPECT_EQ(Step(1, true, ref, key), "A/1");
  EXPECT_EQ(Step(1, true, ref, key), "C/1");
  Add(1, 2, "D");
  Add(1, 2, "B");
  EXPECT_FALSE(ds_->Key(1).cursor.valid);
  EXPECT_EQ(Step(1, true, ref, key), "D/2");
  ASSERT_TRUE(Remove(1, 1, "E"));
  EXPECT_EQ(Step(1, true, ref, key), "G/1");
  // Backwards from an item that is gone: the one before where it was.
  ASSERT_TRUE(Remove(1, 1, "G"));
  EXPECT_EQ(Step(1, false, ref, key), "D/2");
  EXPECT_EQ(Step(1, false, ref, key), "C/1");
  ds_->Key(1).cursor.valid = false;
  ds_->Key(1).cursor.reseek = false;
  EXPECT_EQ(Step(1, true, ref, key), "code 10255");
  EXPECT_EQ(Step(1, false, ref, key), "code 10265");
}

TEST_F(SearchTest, ATreeOfThreeLevelsIsWalkedWholeBothWays) {
  constexpr int kItems = 5000;
  for (int n = 0; n < kItems; ++n) Add(1, n + 1, NumberedKey((n * 7919) % kItems));
  RecordRef ref = 1;
  EXPECT_TRUE(Locate(1, ref, NumberedKey(4999)));
  EXPECT_EQ(ds_->Key(1).cursor.depth, 3);

  RecordRef r = 0;
  KeyString key;
  ResetCursor(*ds_, 1);
  for (int n = 0; n < kItems; ++n) {
    ASSERT_TRUE(StepForward(h_.engine(), *ds_, 1, r, key)) << n;
    ASSERT_EQ(key.Text(), NumberedKey(n));
  }
  EXPECT_FALSE(StepForward(h_.engine(), *ds_, 1, r, key));
  ResetCursor(*ds_, 1);
  for (int n = kItems - 1; n >= 0; --n) {
    ASSERT_TRUE(StepBackward(h_.engine(), *ds_, 1, r, key)) << n;
    ASSERT_EQ(key.Text(), NumberedKey(n));
  }
  EXPECT_FALSE(StepBackward(h_.engine(), *ds_, 1, r, key));
  EXPECT_EQ(h_.error().code, code::kBeginningOfIndex);
  EXPECT_EQ(ds_->Key(1).cursor.depth, 0);
}

// A step within a leaf takes the page from the slot the last step left it
// in. When that slot has been given meanwhile to a page of the same number
// of another key or another data set, the step must see that and find its
// own leaf again, not return the other tree's items.
TEST_F(SearchTest, AStepFindsItsLeafAgainWhenItsSlotNowHoldsAnotherTreesPage) {
  constexpr int kItems = 600;  // about 14 pages a tree: more than the 8 slots
  auto other = h_.CreateAndAttach("U", 32, {{10, false}});
  for (int n = 0; n < kItems; ++n) {
    Add(1, n + 1, NumberedKey(n));
    Add(2, n + 1, "B" + NumberedKey(n));
    ResetEngineError(h_.error());
    ASSERT_TRUE(InsertKey(h_.engine(), *other, 1, n + 1, View("C" + NumberedKey(n))));
  }
  struct Intruder {
    const char* what;
    DataSet* ds;
    int k;
  };
  for (const Intruder& intruder : {Intruder{"the same page of key 2", ds_.get(), 2},
                                   Intruder{"the same page of another data set", other.get(), 1}}) {
    SCOPED_TRACE(intruder.what);
    PageCache& cache = h_.engine().pageCache;
    ResetEngineError(h_.error());
    ASSERT_TRUE(FlushPages(h_.engine(), *ds_, true));
    ASSERT_TRUE(FlushPages(h_.engine(), *other, true));
    RecordRef ref = 0;
    KeyString key;
    ResetCursor(*ds_, 1);
    for (int n = 0; n < 3; ++n) ASSERT_EQ(Step(1, true, ref, key), NumberedKey(n) + "/" + std::to_string(n + 1));
    const KeyCursor& cursor = ds_->Key(1).cursor;
    const std::uint32_t slot = cursor.slotHint;
    const std::int32_t leaf = cursor.At(cursor.depth).page;
    // Seven other pages of the intruder's tree make the leaf's slot the
    // least recently used; the intruder's page of the leaf's number then
    // takes it.
    int fetched = 0;
    for (std::int32_t n = 1; fetched < 7; ++n) {
      if (n == leaf) continue;
      ASSERT_TRUE(FetchPage(h_.engine(), *intruder.ds, n, intruder.k).has_value()) << n;
      ++fetched;
    }
    ASSERT_TRUE(FetchPage(h_.engine(), *intruder.ds, leaf, intruder.k).has_value());
    ASSERT_EQ(cache.slots[slot].owner, intruder.ds);
    ASSERT_EQ(cache.slots[slot].page, leaf);
    ASSERT_EQ(cache.slots[slot].key, intruder.k);

    for (int n = 3; n < kItems; ++n) ASSERT_EQ(Step(1, true, ref, key), NumberedKey(n) + "/" + std::to_string(n + 1));
    EXPECT_EQ(Step(1, true, ref, key), "code 10250");
  }
}

}  // namespace
}  // namespace bf::isam
