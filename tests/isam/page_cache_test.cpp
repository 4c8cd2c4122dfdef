#include "isam/page_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "isam/dos_file.h"
#include "isam/file_header.h"
#include "support/data_set_harness.h"

namespace bf::isam {
namespace {

using platform::FileCall;
using testing::DataSetHarness;
using testing::DiskPage;
using testing::NumberedItems;

constexpr int kL = 10;
constexpr std::int32_t kP = 6 + 62 * 19;  // 1184

// A data set "T" of one key (L = 10) whose IndexFile holds pages 1..count,
// page n a leaf with the one item numbered n.
std::unique_ptr<DataSet> WithPages(DataSetHarness& h, int count, const std::string& name = "T") {
  h.Create(name, 32, {{kL, false}});
  std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> pages;
  for (int n = 1; n <= count; ++n) pages.emplace_back(n, DiskPage(kL, 0, NumberedItems(n, 1)));
  h.WriteSingleKeyTree(name, kL, 0, count, 0, pages);
  return h.Attach(name);
}

BTreePage Fetch(DataSetHarness& h, DataSet& ds, std::int32_t n) {
  auto page = FetchPage(h.engine(), ds, n, 1);
  EXPECT_TRUE(page.has_value()) << "page " << n << " code " << h.error().code;
  return *page;
}

bool Cached(DataSetHarness& h, DataSet& ds, std::int32_t n, int k = 1) {
  return h.engine().pageCache.index.Find({&ds, static_cast<std::uint16_t>(k), n}) != kNoSlot;
}

// The slots from the least recently used on.
std::vector<std::uint32_t> RingOrder(const PageCache& cache) {
  std::vector<std::uint32_t> order;
  std::uint32_t s = cache.head;
  for (std::size_t i = 0; i < cache.Size(); ++i, s = cache.slots[s].next) order.push_back(s);
  return order;
}

TEST(PageCache, EvictsTheLeastRecentlyUsedPage) {
  DataSetHarness h(8);
  auto ds = WithPages(h, 9);
  h.faults().Reset();
  for (std::int32_t n = 1; n <= 9; ++n) EXPECT_EQ(Fetch(h, *ds, n).Ref(1), n);
  EXPECT_EQ(h.faults().Calls(FileCall::kRead), 9u);
  EXPECT_FALSE(Cached(h, *ds, 1));
  EXPECT_TRUE(Cached(h, *ds, 2));
  EXPECT_EQ(Fetch(h, *ds, 1).Ref(1), 1);  // read again
  EXPECT_EQ(h.faults().Calls(FileCall::kRead), 10u);
  EXPECT_FALSE(Cached(h, *ds, 2));  // now the least recently used one
}

TEST(PageCache, AHitTouchesThePageWithoutFileAccess) {
  DataSetHarness h(8);
  auto ds = WithPages(h, 9);
  for (std::int32_t n = 1; n <= 8; ++n) Fetch(h, *ds, n);
  h.faults().Reset();
  Fetch(h, *ds, 1);  // page 1 becomes the most recently used ...
  for (FileCall kind : {FileCall::kRead, FileCall::kWrite, FileCall::kSeek}) EXPECT_EQ(h.faults().Calls(kind), 0u);
  Fetch(h, *ds, 9);  // ... so page 2 goes
  EXPECT_TRUE(Cached(h, *ds, 1));
  EXPECT_FALSE(Cached(h, *ds, 2));
}

TEST(PageCache, TouchSlotFollowsTheRingRules) {
  PageCache cache;
  SetUpPageCache(cache, 8);
  EXPECT_EQ(RingOrder(cache), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  TouchSlot(cache, 7);  // already the most recently used
  EXPECT_EQ(RingOrder(cache), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  TouchSlot(cache, 0);  // the head: the head moves on
  EXPECT_EQ(RingOrder(cache), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 0}));
  TouchSlot(cache, 4);
  EXPECT_EQ(RingOrder(cache), (std::vector<std::uint32_t>{1, 2, 3, 5, 6, 7, 0, 4}));
}

// A hint is only tried: a slot that holds another page, a free slot or no
// slot at all gives the same page, touched the same way, as no hint.
TEST(PageCache, AFetchWithAHintGivesThePageWhateverTheHint) {
  DataSetHarness h(8);
  auto ds = WithPages(h, 9);
  for (std::int32_t n = 1; n <= 7; ++n) Fetch(h, *ds, n);  // one slot stays free
  const PageCache& cache = h.engine().pageCache;
  const std::uint32_t slotOf3 = cache.index.Find({ds.get(), 1, 3});
  const std::uint32_t slotOf5 = cache.index.Find({ds.get(), 1, 5});
  const std::uint32_t freeSlot = cache.head;
  ASSERT_EQ(cache.slots[freeSlot].owner, nullptr);
  const struct {
    const char* what;
    std::int32_t page;
    std::uint32_t hint;
    std::uint32_t reads;
  } cases[] = {
      {"the right slot", 3, slotOf3, 0}, {"another page's slot", 3, slotOf5, 0}, {"a free slot", 3, freeSlot, 0},
      {"no slot", 3, kNoSlot, 0},        {"beyond the slots", 3, 8, 0},          {"a page not cached", 8, slotOf5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.faults().Reset();
    auto page = FetchPage(h.engine(), *ds, c.page, 1, c.hint);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->Ref(1), c.page);
    EXPECT_EQ(cache.slots[cache.slots[cache.head].prev].page, c.page);  // now the most recently used
    EXPECT_EQ(h.faults().Calls(FileCall::kRead), c.reads);
  }
  EXPECT_EQ(cache.index.Find({ds.get(), 1, 3}), slotOf3);
}

TEST(PageCache, EvictingADirtyPageWritesOnlyItsItems) {
  DataSetHarness h(8);
  auto ds = WithPages(h, 9);
  // The rest of page 1's place on disk: bytes no reader interprets.
  const std::vector<std::uint8_t> filler(kP - 25, 0xEE);
  h.PatchHostFile("T.IX", kP + 25, filler);
  BTreePage page = Fetch(h, *ds, 1);
  page.InsertItem(2, MakeItem(77, 0, KeyString::From(std::string_view("00077")).View()));
  MarkDirty(h.engine(), page);
  h.faults().Reset();
  for (std::int32_t n = 2; n <= 9; ++n) Fetch(h, *ds, n);
  EXPECT_EQ(h.faults().Calls(FileCall::kWrite), 1u);
  const auto index = h.ReadHostFile("T.IX");
  const auto written = testing::ReadDiskPage(index, kP, 0, kL, 1);
  ASSERT_EQ(written.count, 2);
  EXPECT_EQ(written.items[1].ref, 77);
  EXPECT_EQ(written.items[1].key, "00077");
  const std::size_t end = kP + PackedPageBytes(2, kL);
  EXPECT_TRUE(std::all_of(index.begin() + static_cast<std::ptrdiff_t>(end), index.begin() + 2 * kP,
                          [](std::uint8_t b) { return b == 0xEE; }));
}

TEST(PageCache, FlushWithReleaseGathersTheFreedSlotsForReuseFirst) {
  DataSetHarness h(8);
  auto a = WithPages(h, 4, "A");
  auto b = WithPages(h, 8, "B");
  for (std::int32_t n = 1; n <= 4; ++n) Fetch(h, *b, n);
  for (std::int32_t n = 1; n <= 4; ++n) MarkDirty(h.engine(), Fetch(h, *a, n));
  ASSERT_TRUE(FlushPages(h.engine(), *a, true));
  const PageCache& cache = h.engine().pageCache;
  const auto order = RingOrder(cache);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(cache.slots[order[i]].owner, nullptr) << "slot " << i;
  for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(cache.slots[order[i]].owner, b.get()) << "slot " << i;
  for (std::int32_t n = 5; n <= 8; ++n) Fetch(h, *b, n);
  for (std::int32_t n = 1; n <= 4; ++n) EXPECT_TRUE(Cached(h, *b, n));
  EXPECT_EQ(a->writeFailed, false);
}

TEST(PageCache, DroppingOneKeyKeepsTheOthers) {
  DataSetHarness h(8);
  h.Create("T", 32, {{kL, false}, {kL, false}});
  auto ds = h.Attach("T");
  for (int k = 1; k <= 2; ++k) {
    for (int i = 0; i < 2; ++i) {
      std::int32_t n = 0;
      auto page = NewPage(h.engine(), *ds, n, k);
      ASSERT_TRUE(page.has_value());
      page->SetCount(0);
      page->SetLeftmostChild(0);
      page->InsertItem(1, MakeItem(n, 0, {}));
      MarkDirty(h.engine(), *page);
    }
  }
  DropKeyPages(h.engine(), *ds, 1);
  EXPECT_FALSE(Cached(h, *ds, 1, 1));
  EXPECT_FALSE(Cached(h, *ds, 2, 1));
  EXPECT_TRUE(Cached(h, *ds, 1, 2));
  EXPECT_TRUE(Cached(h, *ds, 2, 2));
  DropDataSetPages(h.engine(), *ds);
  EXPECT_EQ(h.engine().pageCache.index.Size(), 0u);
  for (const CacheSlot& s : h.engine().pageCache.slots) EXPECT_FALSE(s.dirty);
}

TEST(PageCache, AJournaledPageIsWrittenOnlyAfterTheJournalIsFlushed) {
  DataSetHarness h(8);
  h.Create("T", 32, {{kL, false}});
  std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> pages;
  for (int n = 1; n <= 9; ++n) pages.emplace_back(n, DiskPage(kL, 0, NumberedItems(n, 1)));
  h.WriteSingleKeyTree("T", kL, 0, 9, 0, pages);
  auto ds = h.Attach("T", {.journal = true});
  BTreePage page = Fetch(h, *ds, 1);
  StoreI32(page.Item(1), 0, 1234);
  MarkDirty(h.engine(), page);
  SlotOfPage(h.engine(), page).journaled = true;
  SlotOfPage(h.engine(), Fetch(h, *ds, 2)).journaled = true;
  for (std::int32_t n = 3; n <= 8; ++n) Fetch(h, *ds, n);

  // The journal cannot be flushed (no commit, no duplicate, no reopen): the
  // page is not written and stays cached, changed.
  h.faults().Reset();
  h.faults().Fail(FileCall::kFlush, 1, platform::kDosAccessDenied, platform::Repeat::kFromThenOn);
  h.faults().Fail(FileCall::kClose, 1, platform::kDosAccessDenied, platform::Repeat::kFromThenOn);
  const auto before = h.ReadHostFile("T.IX");
  EXPECT_FALSE(FetchPage(h.engine(), *ds, 9, 1).has_value());
  EXPECT_EQ(h.faults().Calls(FileCall::kWrite), 0u);
  EXPECT_EQ(h.ReadHostFile("T.IX"), before);
  EXPECT_TRUE(Cached(h, *ds, 1));
  EXPECT_TRUE(h.engine().pageCache.slots[h.engine().pageCache.head].dirty);

  // It can: flushed first, then written, and every journaled mark cleared.
  h.faults().Reset();
  ResetEngineError(h.error());
  ASSERT_TRUE(FlushPages(h.engine(), *ds, false));
  EXPECT_EQ(h.faults().Calls(FileCall::kFlush), 1u);
  EXPECT_EQ(h.faults().Calls(FileCall::kWrite), 1u);
  for (const CacheSlot& s : h.engine().pageCache.slots) EXPECT_FALSE(s.journaled);
  EXPECT_EQ(testing::ReadDiskPage(h.ReadHostFile("T.IX"), kP, 0, kL, 1).items[0].ref, 1234);
}

TEST(PageCache, AFailedReadLeavesTheReusedSlotFree) {
  DataSetHarness h(8);
  auto ds = WithPages(h, 9);
  for (std::int32_t n = 1; n <= 8; ++n) Fetch(h, *ds, n);
  BTreePage first = Fetch(h, *ds, 1);
  StoreI32(first.Item(1), 0, 4321);
  MarkDirty(h.engine(), first);
  Fetch(h, *ds, 1);
  for (std::int32_t n = 3; n <= 8; ++n) Fetch(h, *ds, n);
  // Page 2 is the victim now; then page 1 (dirty).
  h.faults().Fail(FileCall::kRead, 1, platform::kDosAccessDenied);
  EXPECT_FALSE(FetchPage(h.engine(), *ds, 9, 1).has_value());
  EXPECT_FALSE(Cached(h, *ds, 2));
  EXPECT_FALSE(Cached(h, *ds, 9));
  ResetEngineError(h.error());
  h.faults().Fail(FileCall::kRead, 1, platform::kDosAccessDenied);
  EXPECT_FALSE(FetchPage(h.engine(), *ds, 9, 1).has_value());  // the free slot is used first
  ResetEngineError(h.error());
  Fetch(h, *ds, 9);
  Fetch(h, *ds, 2);  // evicts page 1, written back
  EXPECT_FALSE(Cached(h, *ds, 1));
  EXPECT_EQ(Fetch(h, *ds, 1).Ref(1), 4321);
  EXPECT_FALSE(ds->writeFailed);
}

TEST(PageCache, AFailedWriteBackFreesTheSlotAndMarksTheDataSet) {
  DataSetHarness h(8);
  auto ds = WithPages(h, 9);
  BTreePage page = Fetch(h, *ds, 1);
  StoreI32(page.Item(1), 0, 4321);
  MarkDirty(h.engine(), page);
  for (std::int32_t n = 2; n <= 8; ++n) Fetch(h, *ds, n);
  h.faults().Fail(FileCall::kWrite, 1, platform::kDosAccessDenied);
  EXPECT_FALSE(FetchPage(h.engine(), *ds, 9, 1).has_value());
  EXPECT_TRUE(ds->writeFailed);
  EXPECT_FALSE(Cached(h, *ds, 1));
  ResetEngineError(h.error());
  EXPECT_EQ(Fetch(h, *ds, 1).Ref(1), 1);  // what the disk holds
  for (const CacheSlot& s : h.engine().pageCache.slots) EXPECT_TRUE(s.owner == nullptr || s.page != 9);
}

TEST(PageCache, AFailedAllocationLeavesNoSlotClaimingThePage) {
  DataSetHarness h(8);
  auto ds = WithPages(h, 3);
  ds->Key(1).freeHead = 2;  // page 2 is a live page whose first bytes are no link
  ds->Key(1).freeCount = 1;
  std::int32_t n = 55;
  EXPECT_FALSE(NewPage(h.engine(), *ds, n, 1).has_value());
  EXPECT_EQ(h.error().code, code::kFreeChainCorrupt);
  EXPECT_EQ(n, 55);
  EXPECT_EQ(h.engine().pageCache.index.Size(), 0u);
}

TEST(PageCache, NewPagesComeFromTheFreeChainFirst) {
  DataSetHarness h(8);
  auto ds = WithPages(h, 3);
  ASSERT_TRUE(FreePage(h.engine(), Fetch(h, *ds, 2)));
  EXPECT_FALSE(Cached(h, *ds, 2));
  EXPECT_EQ(ds->Key(1).freeHead, 2);
  EXPECT_EQ(h.engine().pageCache.slots[h.engine().pageCache.head].owner, nullptr);
  std::int32_t n = 0;
  ASSERT_TRUE(NewPage(h.engine(), *ds, n, 1).has_value());
  EXPECT_EQ(n, 2);
  EXPECT_EQ(ds->Key(1).highWater, 3);
  EXPECT_TRUE(Cached(h, *ds, 2));
}

// Pages as another program or a damaged disk may leave them: each read is
// refused with 10010 and leaves the slot free.
TEST(PageCache, RefusesDamagedPages) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> page;
  };
  auto withCount = [](int count) {
    auto page = DiskPage(kL, 0, NumberedItems(1, 3));
    StoreU16(page, 0, static_cast<std::uint16_t>(count));
    return page;
  };
  auto damaged = [](auto change) {
    auto page = DiskPage(kL, 2, {{1, 3, "00001"}, {2, 2, "00002"}});
    change(Bytes(page));
    return page;
  };
  const std::vector<Case> cases = {
      {"item count 0", withCount(0)},
      {"item count 63", withCount(63)},
      {"key length 11", damaged([](Bytes p) { StoreU8(p, 6 + 19 + 8, 11); })},
      {"a child beyond high-water", damaged([](Bytes p) { StoreI32(p, 6 + 4, 4); })},
      {"a negative child", damaged([](Bytes p) { StoreI32(p, 2, -2); })},
      {"a child of 0 in an inner page", damaged([](Bytes p) { StoreI32(p, 6 + 19 + 4, 0); })},
      {"RecordRef 0", damaged([](Bytes p) { StoreI32(p, 6, 0); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSetHarness h(8);
    h.Create("T", 32, {{kL, false}});
    h.WriteSingleKeyTree(
        "T", kL, 1, 3, 0,
        {{1, c.page}, {2, DiskPage(kL, 0, NumberedItems(5, 1))}, {3, DiskPage(kL, 0, NumberedItems(6, 1))}});
    auto ds = h.Attach("T");
    EXPECT_FALSE(FetchPage(h.engine(), *ds, 1, 1).has_value());
    EXPECT_EQ(h.error().code, code::kRebuildIndex);
    EXPECT_EQ(h.engine().pageCache.index.Size(), 0u);
  }
  DataSetHarness h(8);
  auto ds = WithPages(h, 3);
  for (std::int32_t n : {0, 4, -1}) {
    SCOPED_TRACE(n);
    ResetEngineError(h.error());
    h.faults().Reset();
    EXPECT_FALSE(FetchPage(h.engine(), *ds, n, 1).has_value());
    EXPECT_EQ(h.error().code, code::kRebuildIndex);
    EXPECT_EQ(h.faults().Calls(FileCall::kRead), 0u);
  }
}

// The order the full compaction walk gives the ring once the slots in
// `freed` are free as well: run on a copy of the cache as it was before.
std::vector<std::uint32_t> CompactedOrder(PageCache copy, const std::vector<std::uint32_t>& freed) {
  for (std::uint32_t s : freed) copy.slots[s].owner = nullptr;
  CompactCache(copy);
  return RingOrder(copy);
}

// While the cache says its free-slot run is exact, the free slots are the
// first ones of the ring, and the run's last slot is where it says.
void ExpectFreeRunAsRecorded(const PageCache& cache) {
  const auto order = RingOrder(cache);
  const auto firstOwned =
      std::find_if(order.begin(), order.end(), [&](std::uint32_t s) { return cache.slots[s].owner != nullptr; });
  const auto length = static_cast<std::uint32_t>(firstOwned - order.begin());
  if (!cache.freeRunExact) return;
  EXPECT_TRUE(std::none_of(firstOwned, order.end(), [&](std::uint32_t s) { return cache.slots[s].owner == nullptr; }))
      << "a free slot outside the run";
  EXPECT_EQ(cache.freeRunLength, length);
  EXPECT_EQ(cache.freeRunLast, length == 0 ? kNoSlot : order[length - 1]);
}

// Random fetches, new pages, freed pages, flushes and drops over two data
// sets, with write and read failures now and then. Every freed page's slot
// must land where the full compaction walk puts it, and every other
// operation must leave the ring as the cache's own rules do.
TEST(PageCache, FreedSlotsLandWhereTheCompactionWalkPutsThem) {
  for (std::size_t slots : {8u, 16u, 64u}) {
    const std::uint32_t seed = 7919u * static_cast<std::uint32_t>(slots);
    SCOPED_TRACE("cache of " + std::to_string(slots) + ", seed " + std::to_string(seed));
    std::mt19937 random(seed);
    DataSetHarness h(slots);
    std::vector<std::unique_ptr<DataSet>> sets;
    sets.push_back(WithPages(h, 40, "A"));
    sets.push_back(WithPages(h, 40, "B"));
    std::vector<std::set<std::int32_t>> live(2);
    for (auto& pages : live) {
      for (std::int32_t n = 1; n <= 40; ++n) pages.insert(n);
    }
    auto pick = [&](const std::set<std::int32_t>& pages) {
      auto it = pages.begin();
      std::advance(it, std::uniform_int_distribution<std::size_t>(0, pages.size() - 1)(random));
      return *it;
    };
    PageCache& cache = h.engine().pageCache;
    int freedInRun = 0;
    int freedByWalk = 0;

    for (int step = 0; step < 4000; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const std::size_t which = random() % 2;
      DataSet& ds = *sets[which];
      const PageCache before = cache;
      std::vector<std::uint32_t> expected = RingOrder(before);
      h.faults().Reset();
      ResetEngineError(h.error());
      if (random() % 20 == 0) h.faults().Fail(FileCall::kWrite, 1, platform::kDosAccessDenied);
      if (random() % 20 == 0) h.faults().Fail(FileCall::kRead, 1, platform::kDosAccessDenied);

      const unsigned action = random() % 100;
      if (action < 55 && !live[which].empty()) {
        const std::int32_t n = pick(live[which]);
        const std::uint32_t hit = before.index.Find({&ds, 1, n});
        auto page = FetchPage(h.engine(), ds, n, 1);
        // A hit or a loaded page becomes the most recently used; a failure
        // leaves the victim free where it was.
        const std::uint32_t moved = hit != kNoSlot ? hit : expected.front();
        if (page) {
          std::rotate(std::find(expected.begin(), expected.end(), moved),
                      std::find(expected.begin(), expected.end(), moved) + 1, expected.end());
          if (random() % 3 == 0) MarkDirty(h.engine(), *page);
        }
      } else if (action < 70) {
        std::int32_t n = 0;
        auto page = NewPage(h.engine(), ds, n, 1);
        if (page) {
          std::rotate(expected.begin(), expected.begin() + 1, expected.end());
          page->SetCount(0);
          page->SetLeftmostChild(0);
          page->InsertItem(1, MakeItem(n, 0, {}));
          MarkDirty(h.engine(), *page);
          live[which].insert(n);
        }
      } else if (action < 88) {
        // Freeing a page that is in hand: fetched first, without faults.
        if (live[which].empty()) continue;
        h.faults().Reset();
        const std::int32_t n = pick(live[which]);
        auto page = FetchPage(h.engine(), ds, n, 1);
        if (!page) continue;
        const PageCache held = cache;
        (held.freeRunExact ? freedInRun : freedByWalk) += 1;
        if (random() % 10 == 0) h.faults().Fail(FileCall::kWrite, 1, platform::kDosAccessDenied);
        FreePage(h.engine(), *page);
        live[which].erase(n);
        expected = CompactedOrder(held, {page->Slot()});
      } else if (action < 94) {
        const bool release = random() % 2 == 0;
        std::vector<std::uint32_t> owned;
        for (std::uint32_t s : expected) {
          if (before.slots[s].owner == &ds) owned.push_back(s);
        }
        // A flush that fails stops where it failed, compacting nothing.
        if (FlushPages(h.engine(), ds, release) && release) expected = CompactedOrder(before, owned);
      } else if (action < 97) {
        DropKeyPages(h.engine(), ds, 1);  // freed where they stand
      } else {
        DropDataSetPages(h.engine(), ds);
      }
      ASSERT_EQ(RingOrder(cache), expected);
      ExpectFreeRunAsRecorded(cache);
      ASSERT_EQ(cache.index.Size(),
                static_cast<std::size_t>(std::count_if(cache.slots.begin(), cache.slots.end(),
                                                       [](const CacheSlot& s) { return s.owner != nullptr; })));
    }
    // Both ways were taken, many times.
    EXPECT_GT(freedInRun, 50);
    EXPECT_GT(freedByWalk, 20);
  }
}

TEST(PageCache, ALargeCacheKeepsEveryPage) {
  DataSetHarness h(4096);
  auto ds = WithPages(h, 300);
  for (int round = 0; round < 3; ++round) {
    for (std::int32_t n = 1; n <= 300; ++n) EXPECT_EQ(Fetch(h, *ds, n).Ref(1), n);
    if (round == 0) h.faults().Reset();
  }
  EXPECT_EQ(h.faults().Calls(FileCall::kRead), 0u);
}

}  // namespace
}  // namespace bf::isam
