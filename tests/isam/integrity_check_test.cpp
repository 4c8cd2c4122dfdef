/*
 * Checks that CheckIntegrity finds each kind of damage in index trees, free chains and file sizes,
 * and goes on after a finding. Trees are laid out page by page on disk, given matching or
 * deliberately wrong header numbers, then attached and checked. A report is clean without
 * findings, and sound as long as it holds nothing worse than warnings. Later tests change the
 * files under an open data set, or check pages that the engine itself has built.
 */
#include "isam/integrity_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "isam/btree_insert.h"
#include "isam/data_set.h"
#include "isam/slot_allocation.h"
#include "support/data_set_harness.h"

namespace bf::isam {
namespace {

using testing::DataSetHarness;
using testing::DiskPage;
using testing::NumberedItems;
using testing::NumberedKey;
using testing::TestItem;

constexpr int kL = 10;
// The page size that belongs to key length kL. The two have to change together, since the file
// sizes and offsets below are multiples of it.
constexpr std::size_t kP = 1184;

using Pages = testing::DiskPages;

// An inner page names the page left of its first item in leftmost, and each item names the page to
// its right. Leaves are built the same way with 0 in both places.
std::vector<std::uint8_t> Inner(std::int32_t leftmost, const std::vector<TestItem>& items) {
  return DiskPage(kL, leftmost, items);
}

// Root 1 over leaves 2 (1..40) and 3 (101..140): a sound tree of 81 items.
Pages SoundTree() {
  return {{1, Inner(2, {{100, 3, NumberedKey(100)}})},
          {2, DiskPage(kL, 0, NumberedItems(1, 40))},
          {3, DiskPage(kL, 0, NumberedItems(101, 40))}};
}

// Only the first four bytes of a free page matter to the chain: the number of the next free page,
// or -1 at the end.
std::vector<std::uint8_t> FreeLink(std::int32_t next) {
  std::vector<std::uint8_t> page(4);
  StoreI32(page, 0, next);
  return page;
}

struct Case {
  const char* what;
  std::int32_t highWater;
  std::int32_t entries;
  Pages pages;
  std::int32_t freeHead = -1;
  std::int32_t freeCount = 0;
  // Other kinds may turn up as well without failing the test; an empty list demands a clean
  // report.
  std::vector<FindingKind> expected;  // each found at least once
  bool sound = false;                 // only warnings expected
};

std::vector<Case> Cases() {
  Pages swapped = SoundTree();
  {
    auto items = NumberedItems(1, 40);
    std::swap(items[10], items[11]);
    // The list starts with page 1, so index 1 is page 2, the left leaf.
    swapped[1].second = DiskPage(kL, 0, items);
  }
  Pages crossing = SoundTree();
  crossing[1].second = DiskPage(kL, 0, NumberedItems(70, 40));  // 70..109 left of separator 100

  // Leaf 2 hangs directly under the root, leaves 4 and 5 one level lower. The count is right at 3
  // * 40 items plus 2 separators = 122, so depth is the fault under test.
  Pages twoDepths = {{1, Inner(2, {{100, 3, NumberedKey(100)}})},
                     {2, DiskPage(kL, 0, NumberedItems(1, 40))},
                     {3, Inner(4, {{150, 5, NumberedKey(150)}})},
                     {4, DiskPage(kL, 0, NumberedItems(101, 40))},
                     {5, DiskPage(kL, 0, NumberedItems(151, 40))}};

  // Page 2 is both the leftmost child and the child to the right of key 100.
  Pages shared = {{1, Inner(2, {{100, 2, NumberedKey(100)}})}, {2, DiskPage(kL, 0, NumberedItems(1, 40))}};

  // Eight inner pages lead down to leaf 9, which makes nine levels. Page 20 hangs to the right of
  // every one of them, so further findings are possible besides the depth.
  Pages deep;
  for (std::int32_t n = 1; n <= 8; ++n) deep.emplace_back(n, Inner(n + 1, {{1000 + n, 20, NumberedKey(1000 + n)}}));
  deep.emplace_back(9, DiskPage(kL, 0, NumberedItems(1, 40)));
  deep.emplace_back(20, DiskPage(kL, 0, NumberedItems(2000, 40)));

  // Page 2 is spoiled in its first two bytes. The header counts 40 + 40 + 20 items and 2
  // separators = 102, which the check can't reach without that page, so a wrong item count is
  // expected too.
  Pages damaged = {{1, Inner(2, {{100, 3, NumberedKey(100)}, {200, 4, NumberedKey(200)}})},
                   {2,
                    [] {
                      auto p = DiskPage(kL, 0, NumberedItems(1, 40));
                      StoreU16(p, 0, 0);
                      return p;
                    }()},
                   {3, DiskPage(kL, 0, NumberedItems(101, 40))},
                   {4, DiskPage(kL, 0, NumberedItems(210, 20))}};

  Pages sparse = {{1, Inner(2, {{100, 3, NumberedKey(100)}})},
                  {2, DiskPage(kL, 0, NumberedItems(1, 10))},
                  {3, DiskPage(kL, 0, NumberedItems(101, 5))}};

  Pages withFree = SoundTree();
  withFree.emplace_back(4, FreeLink(5));
  withFree.emplace_back(5, FreeLink(4));

  Pages chainOk = SoundTree();
  chainOk.emplace_back(4, FreeLink(5));
  chainOk.emplace_back(5, FreeLink(-1));

  // After the name come high water, item count, pages, free head and free count. For lost pages,
  // high water 5 over a tree of pages 1 to 3 leaves 4 and 5 unaccounted for, which is only a
  // warning.
  return {
      {"a sound tree with a free chain", 5, 81, chainOk, 4, 2, {}, true},
      {"items out of order in a leaf", 3, 81, swapped, -1, 0, {FindingKind::kKeyOrder}},
      {"a leaf crossing its separator", 3, 81, crossing, -1, 0, {FindingKind::kKeyOrder}},
      {"leaves at two depths", 5, 122, twoDepths, -1, 0, {FindingKind::kLeafDepth}},
      {"a wrong item count", 3, 80, SoundTree(), -1, 0, {FindingKind::kItemCount}},
      {"a page reached twice", 2, 81, shared, -1, 0, {FindingKind::kPageTwice}},
      {"nine levels", 20, 0, deep, -1, 0, {FindingKind::kTooDeep}},
      {"a damaged page among sound ones", 4, 102, damaged, -1, 0, {FindingKind::kDamagedPage, FindingKind::kItemCount}},
      {"a free chain that loops", 5, 81, withFree, 4, 2, {FindingKind::kFreeChain}},
      {"a free chain longer than its count", 5, 81, chainOk, 4, 1, {FindingKind::kFreeChain}},
      {"a tree page on the free chain", 3, 81, SoundTree(), 3, 1, {FindingKind::kFreeOverlap}},
      {"pages neither used nor free", 5, 81, SoundTree(), -1, 0, {FindingKind::kLostPage}, true},
      {"pages below half full", 3, 16, sparse, -1, 0, {FindingKind::kUnderfilled}, true},
  };
}

IntegrityReport CheckLaidOut(DataSetHarness& h, const Case& c) {
  h.Create("T", 32, {{kL, false}});
  h.WriteSingleKeyTree("T", kL, 1, c.highWater, c.entries, c.pages);
  std::vector<std::uint8_t> head(8);
  StoreI32(head, 0, c.freeHead);
  StoreI32(head, 4, c.freeCount);
  // The free head and count go into the file before Attach, because the data set takes its header
  // fields from there when it is opened.
  h.PatchHostFile("T.IX", 0, head);
  auto ds = h.Attach("T");
  EXPECT_NE(ds, nullptr);
  // EXPECT_NE does not stop the function, so a failed attach must not reach the dereference.
  return ds ? CheckIntegrity(h.engine(), *ds) : IntegrityReport{};
}

TEST(CheckIntegrity, ReportsEachKindOfDamage) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    DataSetHarness h;
    const IntegrityReport report = CheckLaidOut(h, c);
    for (FindingKind kind : c.expected) {
      EXPECT_GE(report.Count(kind), 1u) << "kind " << static_cast<int>(kind) << "\n" << report.Text();
    }
    EXPECT_EQ(report.Sound(), c.sound) << report.Text();
    if (c.expected.empty()) {
      EXPECT_TRUE(report.Clean()) << report.Text();
    }
    // Damage is reported as findings, not as an engine error.
    EXPECT_TRUE(h.error().ok);
  }
}

TEST(CheckIntegrity, GoesOnPastTheFirstFinding) {
  // High water 5 counts two pages beyond the tree. Page 4 becomes a free page that links to
  // itself, and page 5 stays in neither place.
  Case c{"several", 5, 81, SoundTree(), -1, 0, {}, false};
  c.pages[1].second = DiskPage(kL, 0, NumberedItems(1, 10));  // underfilled ...
  c.pages.emplace_back(4, FreeLink(4));                       // ... a looping free chain
  c.freeHead = 4;
  c.freeCount = 1;
  DataSetHarness h;
  const IntegrityReport report = CheckLaidOut(h, c);
  EXPECT_EQ(report.Count(FindingKind::kUnderfilled), 1u);
  EXPECT_EQ(report.Count(FindingKind::kItemCount), 1u);  // 51 items, not 81
  EXPECT_EQ(report.Count(FindingKind::kFreeChain), 1u);
  EXPECT_EQ(report.Count(FindingKind::kLostPage), 1u);  // page 5
  EXPECT_NE(report.Text().find("key 1 page 4: free-page chain loops back to 4"), std::string::npos) << report.Text();
}

TEST(CheckIntegrity, ChecksTheFilesAgainstTheirSlots) {
  DataSetHarness h;
  h.Create("T", 32, {{kL, false}});
  h.WriteSingleKeyTree("T", kL, 1, 3, 81, SoundTree());
  auto ds = h.Attach("T");
  EXPECT_TRUE(CheckIntegrity(h.engine(), *ds).Clean());

  // High water 3 plus group 0 makes four groups of one page each. One byte less cuts into page 3
  // and makes the report unsound.
  std::filesystem::resize_file(h.HostPath("T.IX"), 4 * kP - 1);
  IntegrityReport report = CheckIntegrity(h.engine(), *ds);
  EXPECT_EQ(report.Count(FindingKind::kFileSize), 1u) << report.Text();
  EXPECT_FALSE(report.Sound());

  std::filesystem::resize_file(h.HostPath("T.IX"), 5 * kP);
  report = CheckIntegrity(h.engine(), *ds);
  EXPECT_EQ(report.Count(FindingKind::kFileSize), 1u) << report.Text();
  EXPECT_TRUE(report.Sound());  // longer than its groups: a warning
  std::filesystem::resize_file(h.HostPath("T.IX"), 4 * kP);

  // The DataFile: records beyond its end, and a free-record chain that loops.
  for (int i = 0; i < 3; ++i) {
    std::int32_t n = 0;
    // Allocation raises the high water to 3 but writes no record, so the data file ends before the
    // slots it should hold.
    ASSERT_TRUE(AllocateSlot(h.engine(), *ds, 0, n));
  }
  report = CheckIntegrity(h.engine(), *ds);
  EXPECT_EQ(report.Count(FindingKind::kFileSize), 1u) << report.Text();
  // One byte at offset 127 stretches the file to 4 * 32 = 128 bytes, enough for slots 0 to 3.
  h.PatchHostFile("T.DAT", 4 * 32 - 1, std::vector<std::uint8_t>{0});
  // The slot released last becomes the head, so the chain runs 3, 2, end. The link of record 2 is
  // then patched at offset 64 to point back at 3.
  ASSERT_TRUE(ReleaseSlot(h.engine(), *ds, 2, 0));
  ASSERT_TRUE(ReleaseSlot(h.engine(), *ds, 3, 0));
  EXPECT_TRUE(testing::IntegrityClean(h.engine(), *ds));
  h.PatchHostFile("T.DAT", 2 * 32, FreeLink(3));  // 3 -> 2 -> 3
  report = CheckIntegrity(h.engine(), *ds);
  ASSERT_EQ(report.Count(FindingKind::kFreeChain), 1u) << report.Text();
  // Key 0 tells that the finding is about the data file and not an index tree.
  EXPECT_EQ(report.findings[0].key, 0);
}

TEST(CheckIntegrity, SeesChangesStillInTheCache) {
  DataSetHarness h;
  auto ds = h.CreateAndAttach("T", 32, {{kL, false}});
  // 300 keys of length 10 do not fit into one page of 1184 bytes, so the inserts have to split
  // pages.
  for (int n = 1; n <= 300; ++n) {
    ResetEngineError(h.error());
    ASSERT_TRUE(InsertKey(h.engine(), *ds, 1, n, KeyString::From(NumberedKey(n)).View()));
  }
  // Pages written and unwritten alike are seen as the engine sees them.
  const IntegrityReport report = CheckIntegrity(h.engine(), *ds);
  EXPECT_TRUE(report.Clean()) << report.Text();
}

}  // namespace
}  // namespace bf::isam
