#include "isam/page_cache.h"

#include <gtest/gtest.h>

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
  auto ds = h.Attach("T", true);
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
    h.WriteSingleKeyTree("T", kL, 1, 3, 0,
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
