// Setting the heap up: when there is a heap at all, how its pages are spread
// over the data handles, the table it starts with, the caller's mapping left
// as it was, and every handle given back at the end or after a failure.
#include "support/ems_fixture.h"

namespace bf::ems::test {
namespace {

using ManagerSetup = platform::ExpandedMemory::Setup;

// Adds no SetUp that starts a heap, since the tests here need to choose the manager's setup before
// the heap is initialised.
class EmsSetupTest : public EmsFixture {};

TEST_F(EmsSetupTest, TheHeapTakesAllButFourPagesSpreadOverTheDataHandles) {
  struct Case {
    std::uint32_t freePages;
    std::uint16_t reserve;
    bool available;
    std::array<std::uint16_t, 8> perHandle;
  };
  // The heap needs a page for each of its eight data handles after four pages and the reserve are
  // taken off: 11 - 4 = 7 is too few, 12 - 4 = 8 just enough. For 1000 the 996 left do not divide
  // evenly, so the last four handles hold 125 and the others 124. A handle stops at 256 pages, so
  // 5000 gives no more than 2052 does.
  const Case cases[] = {
      {11, 0, false, {}},
      {12, 0, true, {1, 1, 1, 1, 1, 1, 1, 1}},
      {1000, 0, true, {124, 124, 124, 124, 125, 125, 125, 125}},
      {2052, 0, true, {256, 256, 256, 256, 256, 256, 256, 256}},
      {5000, 0, true, {256, 256, 256, 256, 256, 256, 256, 256}},
      {30, 10, true, {2, 2, 2, 2, 2, 2, 2, 2}},  // 30 - 14 = 16
      {21, 10, false, {}},                       // 21 - 14 = 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.freePages << " free pages, reserve " << c.reserve);
    manager.Install(ManagerSetup{.pages = c.freePages});
    EXPECT_EQ(EmsInit(heap, c.reserve), c.available);
    if (!c.available) {
      EXPECT_EQ(manager.HandleCount(), 0u);
      continue;
    }
    std::uint32_t total = 0;
    for (int k = 1; k <= 8; ++k) {
      EXPECT_EQ(heap.DataHandle(k).pages, c.perHandle[static_cast<std::size_t>(k - 1)]) << "data handle " << k;
      total += heap.DataHandle(k).pages;
    }
    // The table has one entry per heap page at the start.
    EXPECT_EQ(heap.freeBlockCount, total);
    EXPECT_EQ(manager.HandleCount(), 10u);
    // What the heap did not take stays with the manager: for 30 pages and reserve 10 that is 30 -
    // 16 - 4 = 10, the reserve itself.
    EXPECT_EQ(manager.UnallocatedPages(), static_cast<std::int32_t>(c.freePages - total - 4));
    ReleaseHandles(heap, 8);
    EXPECT_EQ(manager.HandleCount(), 0u);
  }
}

TEST_F(EmsSetupTest, ThereIsNoHeapWithoutAManagerOfVersionThreePointTwo) {
  const ManagerSetup setups[] = {
      ManagerSetup{.pages = 0},
      ManagerSetup{.pages = 100, .vectorSet = false},
      ManagerSetup{.pages = 100, .deviceName = "EMMQXXX0"},
      ManagerSetup{.pages = 100, .version = 0x30},
  };
  for (const ManagerSetup& s : setups) {
    manager.Install(s);
    EXPECT_FALSE(EmsInit(heap, 0)) << s.deviceName << " version " << int{s.version};
    EXPECT_EQ(manager.HandleCount(), 0u);
  }
  // The same 100 pages with version 0x32 do give a heap, so the refusal of 0x30 above is due to
  // the version and not to the page count.
  manager.Install(ManagerSetup{.pages = 100, .version = 0x32});
  EXPECT_TRUE(EmsPresent(heap));
  EXPECT_TRUE(EmsInit(heap, 0));
}

TEST_F(EmsSetupTest, EachHeapPageStartsAsOneWholeFreeBlockInHandleOrder) {
  Start(1000);  // handles of 124 and 125 pages
  // An entry's offset has the page within its handle in the high byte, and its length is stored as
  // units less one, so 255 is a whole page of 256 units. Handle 1 fills entries 0 to 123 and
  // handle 2 starts at 124; the last entry is 4 * 124 + 4 * 125 - 1 = 995, page 124 of handle 8.
  const std::vector<FreeBlock> table = Table();
  ASSERT_EQ(table.size(), 996u);
  EXPECT_EQ(table[0], (FreeBlock{0x0000, 255, 1}));
  EXPECT_EQ(table[123], (FreeBlock{123 << 8, 255, 1}));
  EXPECT_EQ(table[124], (FreeBlock{0x0000, 255, 2}));
  EXPECT_EQ(table[995], (FreeBlock{124 << 8, 255, 8}));
  EXPECT_EQ(heap.lruOrder, kInitialLruOrder);
  EXPECT_EQ(heap.physicalContents, (std::array<std::uint16_t, 4>{}));
  EXPECT_TRUE(codes.empty());
}

TEST_F(EmsSetupTest, TheCallersMappingIsAsItWasAfterSetUp) {
  manager.Install(ManagerSetup{.pages = 40});
  const auto own = static_cast<std::uint16_t>(manager.AllocatePages(2));
  std::uint8_t* frame = manager.PageFrame();
  // Physical page 2 shows page 1 of the caller's own handle. The byte written through it must be
  // readable at the same address after set-up, which uses the frame itself.
  ASSERT_TRUE(manager.MapPage(2, 1, own));
  frame[2 * 16384 + 7] = 0x5A;
  ASSERT_TRUE(EmsInit(heap, 0));
  EXPECT_EQ(manager.MappingOf(2), (platform::ExpandedMemory::Mapping{own, 1}));
  EXPECT_EQ(frame[2 * 16384 + 7], 0x5A);
  for (std::size_t p : {0u, 1u, 3u}) EXPECT_EQ(manager.MappingOf(p), std::nullopt) << p;
}

TEST_F(EmsSetupTest, AFailedServiceDuringSetUpGivesEveryHandleBack) {
  // skip is the number of calls that succeed before the failing one: kAllocatePages with 6 fails
  // the seventh allocation, when six handles are already held and have to be released.
  const struct {
    Service service;
    unsigned skip;
  } failures[] = {
      {Service::kUnallocatedPages, 0}, {Service::kPageFrame, 0},     {Service::kVersion, 0},
      {Service::kAllocatePages, 0},    {Service::kAllocatePages, 1}, {Service::kAllocatePages, 6},
      {Service::kSavePageMap, 0},      {Service::kMapPage, 2},       {Service::kSavePageMap, 1},
      {Service::kRestorePageMap, 0},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(testing::Message() << "service " << std::hex << int(f.service) << " after " << f.skip);
    manager.Install(ManagerSetup{.pages = 100});
    manager.FailCall(f.service, f.skip);
    EXPECT_FALSE(EmsInit(heap, 0));
    EXPECT_EQ(manager.HandleCount(), 0u);
    EXPECT_EQ(manager.UnallocatedPages(), 100);
  }
}

TEST_F(EmsSetupTest, TheShutdownHandlerGivesEveryPageBackAfterTheEnginesHook) {
  manager.Install(ManagerSetup{.pages = 64});
  std::vector<std::string> order;
  EmsStartUp(heap, chain);
  ASSERT_TRUE(heap.available);
  // Installed later, as the engine's exit hook is: it runs first and still
  // finds the heap.
  chain.Install([&](const platform::ExitCause&) { order.push_back(heap.available ? "engine, heap there" : "engine"); });
  // A mapping saved and not restored is handed back too.
  ASSERT_NE(EmsSaveMapping(heap), kNoSaveSlot);
  // The chain runs the handler installed last first. Were the heap's handler to go before the
  // hook, the hook would record "engine" instead of "engine, heap there".
  chain.Run({});
  EXPECT_EQ(order, (std::vector<std::string>{"engine, heap there"}));
  EXPECT_FALSE(heap.available);
  EXPECT_EQ(manager.HandleCount(), 0u);
  EXPECT_EQ(manager.UnallocatedPages(), 64);
}

}  // namespace
}  // namespace bf::ems::test
