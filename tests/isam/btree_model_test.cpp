// The B-tree against a standard ordered container: random insertions,
// deletions, exact and range searches and walks in both directions, with
// and without duplicates, for short and long keys, with the host's 8-buffer
// cache and with a large one, each with its buffers in ordinary memory, half
// of them or all in expanded memory. After every batch the integrity check must
// find nothing, and the trees must grow to at least three levels.
//
// The seed is printed; BF_TEST_SEED=<n> repeats a run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "isam/btree_delete.h"
#include "isam/btree_insert.h"
#include "isam/btree_search.h"
#include "isam/data_set.h"
#include "isam/integrity_check.h"
#include "support/data_set_harness.h"
#include "support/test_seed.h"

namespace bf::isam {
namespace {

using testing::DataSetHarness;

struct ModelParams {
  int keyLength;
  bool duplicates;
  std::size_t cacheSlots;
  std::size_t emsSlots;  // of them in expanded memory
};

void PrintTo(const ModelParams& p, std::ostream* os) {
  *os << "L=" << p.keyLength << (p.duplicates ? " duplicates" : " unique") << " cache " << p.cacheSlots << " ("
      << p.emsSlots << " in expanded memory)";
}

std::string ParamName(const ::testing::TestParamInfo<ModelParams>& info) {
  std::string name = "L";
  name += std::to_string(info.param.keyLength);
  name += info.param.duplicates ? "Dup" : "Unique";
  name += "Cache";
  name += std::to_string(info.param.cacheSlots);
  if (info.param.emsSlots > 0) name += "Ems" + std::to_string(info.param.emsSlots);
  return name;
}

struct Item {
  std::string key;
  RecordRef ref;
};

// The engine's item order: std::string compares bytes as unsigned values,
// a prefix first; RecordRefs count only with duplicates.
struct ItemOrder {
  bool duplicates;
  bool operator()(const Item& a, const Item& b) const {
    if (a.key != b.key) return a.key < b.key;
    return duplicates && a.ref < b.ref;
  }
};

using testing::View;

class BTreeModelTest : public ::testing::TestWithParam<ModelParams> {
 protected:
  BTreeModelTest() : h_(GetParam().cacheSlots, GetParam().emsSlots), model_(ItemOrder{GetParam().duplicates}) {}

  void SetUp() override {
    h_.Create("T", 32, {{GetParam().keyLength, GetParam().duplicates}});
    ds_ = h_.Attach("T");
    ASSERT_NE(ds_, nullptr);
  }

  Engine& engine() { return h_.engine(); }
  void Reset() { ResetEngineError(h_.error()); }

  // Keys from a small alphabet with bytes on both sides of 127, so that
  // prefixes, equal keys and unsigned order all occur; with L = 1 any byte.
  std::string RandomKey() {
    const int length = static_cast<int>(random_() % static_cast<unsigned>(GetParam().keyLength + 1));
    static constexpr unsigned char kAlphabet[] = {0x00, 'A', 'B', 'C', 'm', 0x7F, 0x80, 0xFF};
    std::string key;
    for (int i = 0; i < length; ++i) {
      key.push_back(static_cast<char>(GetParam().keyLength == 1 ? random_() % 256 : kAlphabet[random_() % 8]));
    }
    return key;
  }
  RecordRef RandomRef() { return static_cast<RecordRef>(random_() % 100000) + 1; }
  // An item of the model, near a random key (the model must not be empty).
  Item SomeItem() {
    auto it = model_.lower_bound({RandomKey(), 0});
    if (it == model_.end()) it = model_.begin();
    return *it;
  }

  void Insert() {
    const Item item{RandomKey(), RandomRef()};
    Reset();
    const bool inserted = InsertKey(engine(), *ds_, 1, item.ref, View(item.key));
    ASSERT_TRUE(inserted || h_.error().code == 0) << "code " << h_.error().code;
    ASSERT_EQ(inserted, model_.insert(item).second);
  }

  void Delete() {
    const bool present = !model_.empty() && random_() % 4 != 0;
    const Item item = present ? SomeItem() : Item{RandomKey(), RandomRef()};
    // Without duplicates the key alone decides: any RecordRef deletes it.
    const RecordRef ref = GetParam().duplicates ? item.ref : RandomRef();
    Reset();
    const bool deleted = RemoveKey(engine(), *ds_, 1, ref, View(item.key));
    ASSERT_TRUE(deleted || h_.error().code == 0) << "code " << h_.error().code;
    ASSERT_EQ(deleted, model_.erase(item) == 1);
  }

  void Find() {
    const bool present = !model_.empty() && random_() % 2 == 0;
    const Item item = present ? SomeItem() : Item{RandomKey(), RandomRef()};
    RecordRef ref = item.ref;
    Reset();
    const bool found = LocateKey(engine(), *ds_, 1, ref, View(item.key));
    ASSERT_EQ(h_.error().code, 0);
    const auto it = model_.find(item);
    ASSERT_EQ(found, it != model_.end()) << "key of " << item.key.size() << " bytes";
    if (found) {
      ASSERT_EQ(ref, it->ref);
    }
    walkerOwnsCursor_ = false;
  }

  // SearchAtOrAfter, then a walk of some steps forwards or backwards.
  void SearchAndWalk() {
    KeyString key = KeyString::From(RandomKey());
    RecordRef ref = 0;
    auto it = model_.lower_bound({std::string(key.Text()), 0});
    Reset();
    const bool found = SearchAtOrAfter(engine(), *ds_, 1, ref, key);
    walkerOwnsCursor_ = false;
    ASSERT_EQ(found, it != model_.end());
    if (!found) {
      ASSERT_EQ(h_.error().code, code::kNoKeyAtOrAfter);
      return;
    }
    ExpectItem(*it, key, ref);
    const bool forward = random_() % 2 == 0;
    const int steps = static_cast<int>(random_() % 80) + 1;
    for (int i = 0; i < steps; ++i) {
      const bool atEnd = forward ? std::next(it) == model_.end() : it == model_.begin();
      Reset();
      const bool stepped =
          forward ? StepForward(engine(), *ds_, 1, ref, key) : StepBackward(engine(), *ds_, 1, ref, key);
      ASSERT_EQ(stepped, !atEnd);
      if (atEnd) {
        ASSERT_EQ(h_.error().code, forward ? code::kEndOfIndex : code::kBeginningOfIndex);
        return;
      }
      it = forward ? std::next(it) : std::prev(it);
      ExpectItem(*it, key, ref);
    }
  }

  // One step of a walk that goes on across changes to the tree: the cursor
  // re-finds its place from the last item handed back.
  void WalkerStep() {
    if (!walkerOwnsCursor_) {
      Reset();
      ResetCursor(*ds_, 1);
      walkerRef_ = 0;
      walkerKey_ = KeyString{};
      walkerAt_.reset();
      walkerOwnsCursor_ = true;
    }
    // As the public next-key step: from no position, the first item.
    if (ds_->Key(1).cursor.depth == 0) ResetCursor(*ds_, 1);
    auto it = walkerAt_ ? model_.upper_bound(*walkerAt_) : model_.begin();
    Reset();
    const bool stepped = StepForward(engine(), *ds_, 1, walkerRef_, walkerKey_);
    ASSERT_EQ(stepped, it != model_.end());
    if (!stepped) {
      ASSERT_EQ(h_.error().code, code::kEndOfIndex);
      walkerAt_.reset();
      return;
    }
    ExpectItem(*it, walkerKey_, walkerRef_);
    walkerAt_ = *it;
  }

  void ExpectItem(const Item& want, const KeyString& key, RecordRef ref) {
    ASSERT_EQ(std::string(key.Text()), want.key);
    ASSERT_EQ(ref, want.ref);
  }

  void CheckBatch() {
    const IntegrityReport report = CheckIntegrity(engine(), *ds_);
    ASSERT_TRUE(report.Clean()) << report.Text();
    ASSERT_EQ(ds_->Key(1).entryCount, static_cast<std::int32_t>(model_.size()));
    if (!model_.empty()) {
      // The smallest item lies in the leftmost leaf: the depth of its path is the height.
      RecordRef ref = model_.begin()->ref;
      Reset();
      ASSERT_TRUE(LocateKey(engine(), *ds_, 1, ref, View(model_.begin()->key)));
      height_ = std::max<int>(height_, ds_->Key(1).cursor.depth);
      walkerOwnsCursor_ = false;
    }
  }

  void RunBatch(int operations, int insertPercent) {
    for (int i = 0; i < operations; ++i) {
      const unsigned roll = random_() % 100;
      if (roll < static_cast<unsigned>(insertPercent)) {
        ASSERT_NO_FATAL_FAILURE(Insert());
      } else if (roll < 90) {
        ASSERT_NO_FATAL_FAILURE(Delete());
      } else if (roll < 94) {
        ASSERT_NO_FATAL_FAILURE(Find());
      } else if (roll < 97) {
        ASSERT_NO_FATAL_FAILURE(SearchAndWalk());
      } else {
        ASSERT_NO_FATAL_FAILURE(WalkerStep());
      }
      if (walkerOwnsCursor_ && roll < 90 && random_() % 3 == 0) {
        ASSERT_NO_FATAL_FAILURE(WalkerStep());
      }
    }
    ASSERT_NO_FATAL_FAILURE(CheckBatch());
  }

  DataSetHarness h_;
  std::unique_ptr<DataSet> ds_;
  std::set<Item, ItemOrder> model_;
  std::mt19937 random_;
  int height_ = 0;
  bool walkerOwnsCursor_ = false;
  RecordRef walkerRef_ = 0;
  KeyString walkerKey_;
  std::optional<Item> walkerAt_;
};

TEST_P(BTreeModelTest, AgreesWithAnOrderedSet) {
  const std::uint32_t seed = test::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  random_.seed(seed);

  // Grow well past two full levels, then shrink to nothing.
  constexpr std::size_t kTarget = 4500;
  int batches = 0;
  while (model_.size() < kTarget && batches < 40) {
    ASSERT_NO_FATAL_FAILURE(RunBatch(500, 75));
    ++batches;
  }
  // Keys of length 1 without duplicates: 257 distinct keys, two levels at most.
  std::cout << "[ grown    ] " << model_.size() << " items, height " << height_ << ", " << batches << " batches\n";
  if (GetParam().keyLength > 1 || GetParam().duplicates) {
    EXPECT_GE(height_, 3);
  }
  ASSERT_NO_FATAL_FAILURE(RunBatch(1500, 30));

  // What reaches the disk reads back the same.
  h_.Detach(*ds_);
  ds_ = h_.Attach("T");
  ASSERT_NE(ds_, nullptr);
  const auto items = testing::WalkForward(engine(), *ds_, 1);
  ASSERT_EQ(items.size(), model_.size());
  auto it = model_.begin();
  for (const auto& item : items) {
    ASSERT_EQ(item.key, it->key);
    ASSERT_EQ(item.ref, it->ref);
    ++it;
  }

  while (!model_.empty()) {
    ASSERT_NO_FATAL_FAILURE(Delete());
    if (model_.size() % 1000 == 0) {
      ASSERT_NO_FATAL_FAILURE(CheckBatch());
    }
  }
  ASSERT_NO_FATAL_FAILURE(CheckBatch());
  EXPECT_EQ(ds_->Key(1).root, 0);
  EXPECT_EQ(ds_->Key(1).freeCount, ds_->Key(1).highWater);  // every page back on the free chain
}

std::vector<ModelParams> AllParams() {
  std::vector<ModelParams> params;
  for (int length : {1, 10, 21, 30}) {
    for (bool duplicates : {false, true}) {
      for (std::size_t cache : {std::size_t{8}, std::size_t{4096}}) {
        for (std::size_t ems : {std::size_t{0}, cache / 2, cache}) params.push_back({length, duplicates, cache, ems});
      }
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(KeyLengthsDuplicatesCaches, BTreeModelTest, ::testing::ValuesIn(AllParams()), ParamName);

}  // namespace
}  // namespace bf::isam
