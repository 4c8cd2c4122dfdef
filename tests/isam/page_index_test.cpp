#include "isam/page_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "support/test_seed.h"

namespace bf::isam {
namespace {

// Random churn at full occupancy (the cache keeps every slot owned) against
// a map: removals shift later entries back, so every entry must stay
// findable and nothing removed may come back.
TEST(PageIndex, MatchesAMapUnderChurn) {
  const std::uint32_t seed = test::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Owners are only compared, never followed: any distinct addresses do.
  const char owners[3] = {};
  for (std::size_t slots : {8u, 1000u}) {
    PageIndex index;
    index.Reset(slots);
    using Key = std::tuple<int, int, int>;
    std::map<Key, std::uint32_t> model;
    auto id = [&](const Key& k) {
      return PageIdentity{reinterpret_cast<const DataSet*>(owners + std::get<0>(k)),
                          static_cast<std::uint16_t>(std::get<1>(k)), std::get<2>(k)};
    };
    for (int step = 0; step < 20000; ++step) {
      const Key k{static_cast<int>(random() % 3), static_cast<int>(random() % 3 + 1),
                  static_cast<int>(random() % (slots * 3) + 1)};
      auto it = model.find(k);
      if (it != model.end()) {
        index.Erase(id(k));
        model.erase(it);
      } else if (model.size() < slots) {
        const auto slot = static_cast<std::uint32_t>(random() % slots);
        index.Insert(id(k), slot);
        model[k] = slot;
      }
      ASSERT_EQ(index.Size(), model.size());
      if (step % 97 == 0) {
        for (const auto& [key, slot] : model) ASSERT_EQ(index.Find(id(key)), slot);
      }
      ASSERT_EQ(index.Find(id(k)), model.count(k) ? model[k] : kNoSlot);
    }
  }
}

TEST(PageIndex, ErasingAnAbsentPageChangesNothing) {
  PageIndex index;
  index.Reset(8);
  const char owner = 0;
  const auto* ds = reinterpret_cast<const DataSet*>(&owner);
  index.Insert({ds, 1, 5}, 3);
  index.Erase({ds, 1, 6});
  index.Erase({ds, 2, 5});
  EXPECT_EQ(index.Size(), 1u);
  EXPECT_EQ(index.Find({ds, 1, 5}), 3u);
  EXPECT_EQ(PageIndex{}.Find({ds, 1, 5}), kNoSlot);
}

// A reset table holds nothing, whether it still held pages or they had all
// been erased (their entries shifted back) before.
TEST(PageIndex, AResetTableHoldsNothing) {
  const char owners[2] = {};
  const auto* a = reinterpret_cast<const DataSet*>(&owners[0]);
  const auto* b = reinterpret_cast<const DataSet*>(&owners[1]);
  for (const bool eraseFirst : {false, true}) {
    SCOPED_TRACE(eraseFirst ? "all erased before" : "pages still held");
    PageIndex index;
    index.Reset(8);
    for (int page = 1; page <= 8; ++page)
      index.Insert({page % 2 ? a : b, 1, page}, static_cast<std::uint32_t>(page - 1));
    if (eraseFirst) {
      for (int page = 8; page >= 1; --page) index.Erase({page % 2 ? a : b, 1, page});
    }
    index.Reset(8);
    EXPECT_EQ(index.Size(), 0u);
    for (int page = 1; page <= 8; ++page) EXPECT_EQ(index.Find({page % 2 ? a : b, 1, page}), kNoSlot) << page;
    // And works as new.
    index.Insert({a, 2, 3}, 4);
    EXPECT_EQ(index.Find({a, 2, 3}), 4u);
    EXPECT_EQ(index.Find({a, 1, 3}), kNoSlot);
  }
}

}  // namespace
}  // namespace bf::isam
