// Mapping blocks into the frame: the least recently used physical page goes
// first, a page already shown costs no service, a two-part block comes to
// an even physical page and the next whatever was shown before; the save
// slots of the caller's mapping; and the map errors.
#include <cstring>

#include "support/ems_fixture.h"

namespace bf::ems::test {
namespace {

using Mapping = platform::ExpandedMemory::Mapping;
constexpr std::size_t kPart = 16384;

class EmsMappingTest : public EmsFixture {
 protected:
  void SetUp() override { Start(12); }  // data handle k holds heap page 0 of its own

  std::uint8_t* Map(EmsLocator l) {
    std::uint8_t* p = EmsMap(heap, l);
    EXPECT_NE(p, nullptr);
    return p;
  }
  // The physical page p points into.
  std::size_t PhysicalOf(const std::uint8_t* p) const { return static_cast<std::size_t>(p - heap.pageFrame) / kPart; }
  Mapping ShowsHeapPage(int k) { return Mapping{ManagerHandle(k), 0}; }
};

TEST_F(EmsMappingTest, MarkingAPageMostRecentlyUsedKeepsTheOrderOfTheOthers) {
  // Orders written most recently used first.
  const auto order = [](int mru, int b, int c, int lru) {
    return static_cast<std::uint8_t>(mru | b << 2 | c << 4 | lru << 6);
  };
  struct Case {
    std::uint8_t before;
    std::uint8_t page;
    std::uint8_t after;
  };
  const Case cases[] = {
      {order(3, 2, 1, 0), 3, order(3, 2, 1, 0)}, {order(3, 2, 1, 0), 2, order(2, 3, 1, 0)},
      {order(3, 2, 1, 0), 1, order(1, 3, 2, 0)}, {order(3, 2, 1, 0), 0, order(0, 3, 2, 1)},
      {order(1, 0, 3, 2), 3, order(3, 1, 0, 2)},
  };
  EXPECT_EQ(order(3, 2, 1, 0), kInitialLruOrder);
  for (const Case& c : cases) {
    EXPECT_EQ(MarkMostRecentlyUsed(c.before, c.page), c.after) << std::hex << int{c.before} << " " << int{c.page};
  }
}

TEST_F(EmsMappingTest, TheLeastRecentlyUsedPhysicalPageIsReplacedAndAShownPageCostsNothing) {
  const unsigned maps = manager.Calls(Service::kMapPage);
  std::uint8_t* first = Map(OnePart(1, 0, 217));
  for (int k = 2; k <= 4; ++k) Map(OnePart(k, 0, 0));
  EXPECT_EQ(PhysicalOf(first), 0u);
  EXPECT_EQ(first, heap.pageFrame + 217 * 64);
  for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(manager.MappingOf(p), ShowsHeapPage(static_cast<int>(p + 1))) << p;
  first[0] = 0x11;

  // The fourth again: no service call, and it becomes the most recently used.
  std::uint8_t* fourth = Map(OnePart(4, 0, 10));
  EXPECT_EQ(manager.Calls(Service::kMapPage), maps + 4);
  EXPECT_EQ(PhysicalOf(fourth), 3u);

  // The fifth page takes the first one's physical page.
  std::uint8_t* fifth = Map(OnePart(5, 0, 0));
  EXPECT_EQ(PhysicalOf(fifth), 0u);
  EXPECT_EQ(manager.MappingOf(0), ShowsHeapPage(5));
  EXPECT_EQ(manager.Calls(Service::kMapPage), maps + 5);
  // Marked used again, the second page is not the next to go: the third is.
  Map(OnePart(2, 0, 0));
  std::uint8_t* sixth = Map(OnePart(6, 0, 0));
  EXPECT_EQ(PhysicalOf(sixth), 2u);
  // What was written through the first pointer came back with its page.
  first = Map(OnePart(1, 0, 217));
  EXPECT_EQ(first[0], 0x11);
  EXPECT_TRUE(codes.empty());
}

TEST_F(EmsMappingTest, ATwoPartBlockEndsInAnEvenPhysicalPageAndTheNextWhateverWasShownBefore) {
  // Data handle 1's page is the first part, handle 2's the second.
  const EmsLocator block = (1u << 8 | 2u);  // both at page 0
  const EmsLocator firstPage = OnePart(1, 0, 0);
  const EmsLocator secondPage = OnePart(2, 0, 0);
  const EmsLocator other = OnePart(3, 0, 0);
  struct Case {
    const char* before;
    std::vector<EmsLocator> shown;  // mapped in this order from a fresh frame
  };
  const Case cases[] = {
      {"neither shown", {}},
      {"first in page 0", {firstPage}},
      {"first in an odd page", {other, firstPage}},
      {"second in an odd page", {other, secondPage}},
      {"second in page 0, first in page 1", {secondPage, firstPage}},
      {"second in page 1, first in page 3", {other, secondPage, OnePart(4, 0, 0), firstPage}},
      {"first in page 0, second in page 3", {firstPage, other, OnePart(4, 0, 0), secondPage}},
      {"already in place", {firstPage, secondPage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Start(12);
    // Marks in each page, written through where the page is shown.
    std::memset(Map(firstPage), 0xF1, kPart);
    std::memset(Map(secondPage), 0xF2, kPart);
    for (int k = 3; k <= 6; ++k) Map(OnePart(k, 0, 0));  // neither is shown any more
    for (int k = 7; k <= 8; ++k) Map(OnePart(k, 0, 0));
    // Eight pages mapped: the order of use is as at the start again.
    ASSERT_EQ(heap.lruOrder, kInitialLruOrder);
    for (EmsLocator l : c.shown) Map(l);
    std::uint8_t* p = Map(block);
    ASSERT_NE(p, nullptr);
    const std::size_t at = PhysicalOf(p);
    EXPECT_EQ(at % 2, 0u);
    EXPECT_EQ(p, heap.pageFrame + at * kPart);
    EXPECT_EQ(manager.MappingOf(at), ShowsHeapPage(1));
    EXPECT_EQ(manager.MappingOf(at + 1), ShowsHeapPage(2));
    EXPECT_EQ(p[0], 0xF1);
    EXPECT_EQ(p[kPart - 1], 0xF1);
    EXPECT_EQ(p[kPart], 0xF2);
    EXPECT_EQ(p[2 * kPart - 1], 0xF2);
    // Neither page is shown anywhere else, and both are the most recently used.
    for (std::size_t q = 0; q < 4; ++q) {
      if (q / 2 == at / 2) continue;
      EXPECT_NE(manager.MappingOf(q), ShowsHeapPage(1)) << q;
      EXPECT_NE(manager.MappingOf(q), ShowsHeapPage(2)) << q;
    }
    EXPECT_EQ(heap.lruOrder & 0x0F, (at + 1) | at << 2);
    EXPECT_TRUE(codes.empty());
  }
}

TEST_F(EmsMappingTest, AFailedMapServiceGivesItsErrorAndNoAddress) {
  const EmsLocator block = (1u << 8 | 2u);
  const EmsLocator firstPage = OnePart(1, 0, 0);
  const EmsLocator secondPage = OnePart(2, 0, 0);
  const EmsLocator other = OnePart(3, 0, 0);
  const EmsLocator another = OnePart(4, 0, 0);
  struct Case {
    std::vector<EmsLocator> shown;
    EmsLocator mapped;
    unsigned skip;  // map calls of EmsMap that succeed before the failing one
    int code;
  };
  const Case cases[] = {
      {{}, OnePart(1, 0, 0), 0, ems_error::kMapOnePart},
      {{}, block, 0, ems_error::kTwoPartMapFirst},
      {{}, block, 1, ems_error::kTwoPartMapSecond},
      {{other, firstPage}, block, 0, ems_error::kTwoPartClearFirstPlace},
      {{other, firstPage}, block, 1, ems_error::kTwoPartMoveFirst},
      {{other, secondPage, another, firstPage}, block, 1, ems_error::kTwoPartExchangeFirst},
      {{firstPage, other, another, secondPage}, block, 0, ems_error::kTwoPartClearSecondPlace},
      {{firstPage, other, another, secondPage}, block, 1, ems_error::kTwoPartExchangeSecond},
      {{secondPage, firstPage}, block, 2, ems_error::kTwoPartMoveSecond},
  };
  for (const Case& c : cases) {
    Start(12);
    for (EmsLocator l : c.shown) Map(l);
    codes.clear();
    manager.FailCall(Service::kMapPage, c.skip);
    EXPECT_EQ(EmsMap(heap, c.mapped), nullptr) << c.code;
    EXPECT_EQ(codes, (std::vector<int>{c.code}));
  }
}

TEST_F(EmsMappingTest, EightMappingsCanBeSavedAndEachRestoredWithWhatItShowed) {
  Map(OnePart(1, 0, 0));
  const std::uint8_t slot = EmsSaveMapping(heap);
  EXPECT_EQ(slot, 1);
  const std::uint8_t orderSaved = heap.lruOrder;
  for (int k = 2; k <= 5; ++k) Map(OnePart(k, 0, 0));
  for (std::uint8_t next = 2; next <= 8; ++next) EXPECT_EQ(EmsSaveMapping(heap), next);
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(EmsSaveMapping(heap), kNoSaveSlot);
  EXPECT_EQ(codes, (std::vector<int>{ems_error::kNoFreeSaveSlot}));

  codes.clear();
  EmsRestoreMapping(heap, slot);
  EXPECT_EQ(manager.MappingOf(0), ShowsHeapPage(1));
  EXPECT_EQ(manager.MappingOf(1), std::nullopt);
  EXPECT_EQ(heap.physicalContents, (std::array<std::uint16_t, 4>{1, 0, 0, 0}));
  EXPECT_EQ(heap.lruOrder, orderSaved);
  EXPECT_EQ(EmsSaveMapping(heap), slot) << "the restored slot is free again";
  EXPECT_TRUE(codes.empty());
}

TEST_F(EmsMappingTest, AFailedSaveOrRestoreIsReported) {
  manager.FailCall(Service::kSavePageMap);
  EXPECT_EQ(EmsSaveMapping(heap), kNoSaveSlot);
  EXPECT_FALSE(heap.DataHandle(1).saved);
  const std::uint8_t slot = EmsSaveMapping(heap);
  manager.FailCall(Service::kRestorePageMap);
  EmsRestoreMapping(heap, slot);
  EmsRestoreMapping(heap, 9);
  EXPECT_EQ(codes, (std::vector<int>{ems_error::kSaveMapping, ems_error::kRestoreMapping, ems_error::kRestoreMapping}));
}

}  // namespace
}  // namespace bf::ems::test
