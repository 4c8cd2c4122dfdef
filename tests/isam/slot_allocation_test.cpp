/*
 * Exercises AllocateSlot and ReleaseSlot on records of the data file (key number 0) and on index
 * pages (key numbers from 1). Released slots form a chain: the descriptor holds its head and
 * count, and the first 4 bytes of a free slot hold the number of the next one, -1 at the end.
 * Allocation takes the head of that chain or, when it is empty, raises highWater by one. Each test
 * has its own harness, and some damage the descriptor or the stored links by hand to see the
 * engine refuse them.
 */
#include "isam/slot_allocation.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "isam/dos_file.h"
#include "isam/file_header.h"
#include "isam/page_cache.h"
#include "support/data_set_harness.h"

namespace bf::isam {
namespace {

using testing::DataSetHarness;

std::int32_t Allocate(Engine& engine, DataSet& ds, int k) {
  std::int32_t n = 0;
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void; after a failure the
  // test goes on with whatever n holds.
  EXPECT_TRUE(AllocateSlot(engine, ds, k, n)) << "code " << engine.error.code;
  return n;
}

TEST(AllocateSlot, HandsOutRecordsAndReusesTheLastDeletedFirst) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 32, {});
  for (int expected = 1; expected <= 5; ++expected) EXPECT_EQ(Allocate(h.engine(), *ds, 0), expected);
  // Records with content, so the release can be seen to keep bytes 4..R-1.
  std::vector<std::uint8_t> record(32, 0xAB);
  for (std::int32_t n = 1; n <= 5; ++n) ASSERT_TRUE(DosWriteAt(h.engine(), ds->dataFile, n * 32, record));

  // Each release puts its slot at the head, so 5 and then 3 build the chain 3 -> 5 -> -1.
  ASSERT_TRUE(ReleaseSlot(h.engine(), *ds, 5, 0));
  ASSERT_TRUE(ReleaseSlot(h.engine(), *ds, 3, 0));
  EXPECT_EQ(ds->Key(0).freeHead, 3);
  EXPECT_EQ(ds->Key(0).freeCount, 2);
  // Read from the host, past the engine, so the links must be in the file once ReleaseSlot has
  // returned. Record n starts at byte n * 32, which puts the link of record 3 at byte 96.
  const auto file = h.ReadHostFile("T.DAT");
  EXPECT_EQ(LoadI32(file, 3 * 32), 5);   // record 3 links to record 5
  EXPECT_EQ(LoadI32(file, 5 * 32), -1);  // the end of the chain
  EXPECT_TRUE(std::all_of(file.begin() + 3 * 32 + 4, file.begin() + 4 * 32, [](std::uint8_t b) { return b == 0xAB; }));

  EXPECT_EQ(Allocate(h.engine(), *ds, 0), 3);
  EXPECT_TRUE(ds->Key(0).lastFromFreeChain);
  EXPECT_EQ(Allocate(h.engine(), *ds, 0), 5);
  EXPECT_EQ(ds->Key(0).highWater, 5);
  EXPECT_EQ(ds->Key(0).freeHead, -1);
  EXPECT_EQ(ds->Key(0).freeCount, 0);
  EXPECT_EQ(Allocate(h.engine(), *ds, 0), 6);
  EXPECT_FALSE(ds->Key(0).lastFromFreeChain);
  EXPECT_TRUE(ds->Key(0).headerChanged);
}

TEST(AllocateSlot, GrowsTheIndexFileByWholeGroups) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 32, {{30, false}, {10, false}});
  // A page takes 6 + 62 * (L + 9) bytes, so keys of 30 and 10 bytes give 2424 + 1184 = 3608 for
  // one group.
  ASSERT_EQ(ds->groupSize, 3608);
  const auto size = [&] { return std::filesystem::file_size(h.HostPath("T.IX")); };
  EXPECT_EQ(Allocate(h.engine(), *ds, 2), 1);
  // Group 0 comes before page 1, so a highest page of n means n + 1 groups in the file.
  EXPECT_EQ(size(), 2u * 3608);
  EXPECT_EQ(Allocate(h.engine(), *ds, 1), 1);  // within group 1: no growth
  EXPECT_EQ(size(), 2u * 3608);
  EXPECT_EQ(Allocate(h.engine(), *ds, 2), 2);
  EXPECT_EQ(Allocate(h.engine(), *ds, 2), 3);
  EXPECT_EQ(size(), 4u * 3608);
  EXPECT_EQ(ds->highestPage, 3);
  // 3 * 3608 = 10824 for the start of group 3, plus 2424 for the page of key 1 that precedes key 2
  // in it.
  EXPECT_EQ(PagePosition(*ds, 2, 3), 13248);

  // A failed zero fill leaves the high-water mark and the group count.
  h.faults().Fail(platform::FileCall::kWrite, 1, platform::kDosAccessDenied);
  std::int32_t n = 0;
  EXPECT_FALSE(AllocateSlot(h.engine(), *ds, 2, n));
  EXPECT_EQ(ds->Key(2).highWater, 3);
  EXPECT_EQ(ds->highestPage, 3);
  EXPECT_EQ(size(), 4u * 3608);
  ResetEngineError(h.error());
  h.faults().Reset();
  EXPECT_EQ(Allocate(h.engine(), *ds, 1), 2);  // group 2 exists already
  EXPECT_EQ(h.faults().Calls(platform::FileCall::kWrite), 0u);
}

// Free chains as another writer or a damaged disk may leave them: each is
// refused with 10170 and the descriptor stays as it was.
TEST(AllocateSlot, RefusesCorruptFreeChains) {
  struct Case {
    const char* what;
    std::int32_t head;
    std::int32_t count;
    std::int32_t link;  // stored in the head record
  };
  const Case cases[] = {
      {"a link of 0", 2, 2, 0},
      {"a link beyond high-water", 2, 2, 9},
      {"a negative link", 2, 2, -7},
      {"a record linking to itself", 2, 2, 2},
      {"a head beyond high-water", 6, 1, -1},
      {"a head of 0", 0, 1, -1},
      {"a head while the count is 0", 2, 0, -1},
      {"more links than the count (a loop)", 2, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSetHarness h;
    auto ds = h.CreateAndAttach("T", 32, {});
    for (int i = 0; i < 5; ++i) Allocate(h.engine(), *ds, 0);
    std::array<std::uint8_t, 4> link{};
    StoreI32(link, 0, c.link);
    // A head of 0 or 6 is not one of the five allocated records, so there is no place to store a
    // link for it.
    if (c.head >= 1 && c.head <= 5) {
      ASSERT_TRUE(DosWriteAt(h.engine(), ds->dataFile, c.head * 32, link));
    }
    KeyDescriptor& d = ds->Key(0);
    d.freeHead = c.head;
    d.freeCount = c.count;
    const KeyDescriptor before = d;
    std::int32_t n = 77;
    EXPECT_FALSE(AllocateSlot(h.engine(), *ds, 0, n));
    EXPECT_EQ(h.error().code, code::kFreeChainCorrupt);
    EXPECT_EQ(n, 77);
    EXPECT_EQ(d.freeHead, before.freeHead);
    EXPECT_EQ(d.freeCount, before.freeCount);
    EXPECT_EQ(d.highWater, before.highWater);
  }
}

TEST(AllocateSlot, AChainEndingBeforeItsCountIsUsedUp) {
  // Harmless (no slot is handed out twice): the chain is used, then the
  // file grows again.
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 32, {});
  for (int i = 0; i < 3; ++i) Allocate(h.engine(), *ds, 0);
  ASSERT_TRUE(ReleaseSlot(h.engine(), *ds, 2, 0));
  // The chain is 2 -> -1 while the count claims 3 slots. Once slot 2 is taken only growth is left,
  // and highWater 3 gives 4.
  ds->Key(0).freeCount = 3;
  EXPECT_EQ(Allocate(h.engine(), *ds, 0), 2);
  EXPECT_EQ(Allocate(h.engine(), *ds, 0), 4);
}

TEST(AllocateSlot, ALoopOfTwoIsCaughtBeforeASlotIsHandedOutTwice) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 32, {{10, false}});
  for (int i = 0; i < 3; ++i) Allocate(h.engine(), *ds, 1);
  ASSERT_TRUE(ReleaseSlot(h.engine(), *ds, 2, 1));
  ASSERT_TRUE(ReleaseSlot(h.engine(), *ds, 3, 1));  // 3 -> 2 -> -1
  std::array<std::uint8_t, 4> link{};
  StoreI32(link, 0, 3);
  ASSERT_TRUE(DosWriteAt(h.engine(), ds->indexFile, *PagePosition(*ds, 1, 2), link));  // 3 -> 2 -> 3
  EXPECT_EQ(Allocate(h.engine(), *ds, 1), 3);
  std::int32_t n = 0;
  // The first allocation left head 2 and count 1, but page 2 links on to 3. The last slot counted
  // must not have a successor, so the call is refused before 2 is handed out.
  EXPECT_FALSE(AllocateSlot(h.engine(), *ds, 1, n));
  EXPECT_EQ(h.error().code, code::kFreeChainCorrupt);
}

TEST(ReleaseSlot, RefusesASlotOutOfRangeOrReleasedTwice) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 32, {});
  for (int i = 0; i < 3; ++i) Allocate(h.engine(), *ds, 0);
  ASSERT_TRUE(ReleaseSlot(h.engine(), *ds, 2, 0));
  const auto before = h.ReadHostFile("T.DAT");
  // 2 is already free, 0 and -1 lie below the first slot, and 4 is past highWater 3.
  for (std::int32_t n : {2, 0, 4, -1}) {
    SCOPED_TRACE(n);
    ResetEngineError(h.error());
    EXPECT_FALSE(ReleaseSlot(h.engine(), *ds, n, 0));
    EXPECT_EQ(h.error().code, code::kFreeChainCorrupt);
    EXPECT_EQ(ds->Key(0).freeHead, 2);
    EXPECT_EQ(ds->Key(0).freeCount, 1);
  }
  EXPECT_EQ(h.ReadHostFile("T.DAT"), before);
}

TEST(ReleaseSlot, AFailedWriteLeavesTheChain) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 32, {});
  for (int i = 0; i < 3; ++i) Allocate(h.engine(), *ds, 0);
  h.faults().Fail(platform::FileCall::kWrite, 1, platform::kDosAccessDenied);
  EXPECT_FALSE(ReleaseSlot(h.engine(), *ds, 2, 0));
  EXPECT_EQ(ds->Key(0).freeHead, -1);
  EXPECT_EQ(ds->Key(0).freeCount, 0);
}

}  // namespace
}  // namespace bf::isam
