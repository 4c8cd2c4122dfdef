// The page cache with buffers in expanded memory: how many EngineInit takes
// from where, the blocks given back at EngineDone, the caller's mapping of
// the page frame kept across every operation, and the busy flag that
// refuses an operation started inside another while expanded memory is in
// use.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ems/ems_mapping.h"
#include "ems/ems_setup.h"
#include "isam/data_set.h"
#include "isam/engine_lifecycle.h"
#include "support/engine_fixture.h"
#include "support/test_ems_heap.h"
#include "support/throwing_file_system.h"

namespace bf::isam {
namespace {

using testing::Bytes;
using Mapping = platform::ExpandedMemory::Mapping;

constexpr std::int32_t kR = 32;

class ExpandedMemoryCacheTest : public testing::EngineFixture {
 protected:
  platform::ExpandedMemory& manager() { return testPlatform().expandedMemory; }

  // Every heap page whole and free again, and no mapping left saved.
  void ExpectHeapAsAtStart() {
    ems::EmsHeap& heap = emsHeap();
    for (int k = 1; k <= 8; ++k) EXPECT_FALSE(heap.DataHandle(k).saved) << "save slot " << k;
    ASSERT_TRUE(ems::EnterHeapMapping(heap));
    std::uint32_t pages = 0;
    for (int k = 1; k <= 8; ++k) pages += heap.DataHandle(k).pages;
    EXPECT_EQ(heap.freeBlockCount, pages);
    ems::LeaveHeapMapping(heap);
  }
};

TEST_F(ExpandedMemoryCacheTest, EngineInitTakesTheAskedBuffersFromExpandedMemoryAndTheRestFromTheHeap) {
  struct Case {
    std::uint16_t emsBuffers;
    std::uint32_t result;
  };
  UseExpandedMemory(8);  // 8 heap pages: room for 48 buffers
  ASSERT_EQ(emsHeap().freeBlockCount, 8);
  const Case cases[] = {
      {0, 8}, {3, 3u << 16 | 5}, {8, 8u << 16}, {20, 20u << 16}, {100, 48u << 16},  // as many as expanded memory holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emsBuffers);
    EXPECT_EQ(EngineInit(engine(), 0, kMinimalCache, c.emsBuffers), c.result);
    EXPECT_EQ(engine().emsInUse, c.emsBuffers > 0);
    EXPECT_EQ(engine().pageCache.Size(), (c.result >> 16) + (c.result & 0xFFFF));
    ASSERT_TRUE(EngineDone(engine()));
    ExpectHeapAsAtStart();
  }
}

TEST_F(ExpandedMemoryCacheTest, WithoutTheHeapEveryBufferIsAnOrdinaryOne) {
  EXPECT_EQ(EngineInit(engine(), 0, kMinimalCache, 8), 8u);  // no heap given to the engine
  EXPECT_FALSE(engine().emsInUse);
  ASSERT_TRUE(EngineDone(engine()));
  UseExpandedMemory(8);
  emsHeap().available = false;
  EXPECT_EQ(EngineInit(engine(), 0, kMinimalCache, 8), 8u);
  EXPECT_FALSE(engine().emsInUse);
}

TEST_F(ExpandedMemoryCacheTest, TooFewBuffersGiveEveryExpandedMemoryBlockBack) {
  UseExpandedMemory(8);
  // The heap holds the slots of five buffers in expanded memory and no more.
  heap().SetLimit(heap().Used() + 5 * 32);
  EXPECT_EQ(EngineInit(engine(), 0, kMinimalCache, 8), 0u);
  EXPECT_EQ(error().code, code::kTooFewBuffers);
  EXPECT_FALSE(EngineStarted(engine()));
  ExpectHeapAsAtStart();
}

TEST_F(ExpandedMemoryCacheTest, TheCallersMappingIsKeptAcrossEveryOperationAndTheLifeCycle) {
  UseExpandedMemory(8, 1);
  // The caller shows a page of its own in physical page 2.
  const std::uint16_t own = callerEmsHandle();
  std::uint8_t* frame = manager().PageFrame();
  ASSERT_TRUE(manager().MapPage(2, 0, own));
  std::memset(frame + 2 * 16384, 0x3C, 16384);
  const auto expectCallersMapping = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(engine().pageCache.emsSaveSlot, 0);
    for (std::size_t p : {0u, 1u, 3u}) EXPECT_EQ(manager().MappingOf(p), std::nullopt) << p;
    EXPECT_EQ(manager().MappingOf(2), (Mapping{own, 0}));
    EXPECT_EQ(frame[2 * 16384 + 100], 0x3C);
    for (int k = 1; k <= 8; ++k) EXPECT_FALSE(emsHeap().DataHandle(k).saved) << "save slot " << k;
  };

  Start(8);
  expectCallersMapping("EngineInit");
  Create("USERS", kR, {{10, false}, {5, true}});
  DataSet* ds = Open("USERS");
  expectCallersMapping("OpenDataSet");
  for (int i = 0; i < 400; ++i) {
    const std::string name = "U" + std::to_string(i * 7919 % 1000);
    AddEntry(ds, 1, Add(ds, name), name);
    AddEntry(ds, 2, i + 1, name.substr(0, 3));
  }
  expectCallersMapping("AddKey");
  RecordRef found = 0;
  EXPECT_TRUE(FindKey(engine(), ds, 1, found, KeyString::From("U0").View()));
  expectCallersMapping("FindKey");
  EXPECT_EQ(Entries(ds, 2).size(), 400u);
  expectCallersMapping("NextKey");
  EXPECT_FALSE(AddKey(engine(), ds, 1, 1, KeyString::From("U0").View()));
  EXPECT_EQ(error().code, code::kKeyExists);
  expectCallersMapping("a failed AddKey");
  // An open that finds a journal it must refuse (a record of an unknown
  // tag: 10180), after the rollback has looked at it.
  Create("OTHER", kR, {{10, false}});
  WriteFile("OTHER.DIA", Bytes{0x00, 0xE7, 0x03, 0x01, 0x00});
  EXPECT_EQ(OpenFails("OTHER"), code::kJournalCorrupt);
  expectCallersMapping("the rollback at open");
  ASSERT_TRUE(EngineDone(engine()));
  expectCallersMapping("EngineDone");
  ExpectHeapAsAtStart();

  // What reached the disk through the expanded-memory buffers reads back
  // through ordinary ones.
  Start(0);
  ds = Open("USERS");
  EXPECT_EQ(Entries(ds, 1).size(), 400u);
  EXPECT_TRUE(FindKey(engine(), ds, 1, found, KeyString::From("U0").View()));
}

TEST_F(ExpandedMemoryCacheTest, AnEngineStoppedAfterTheHeapHasGivenItsPagesBackAsksNothingOfIt) {
  UseExpandedMemory(8);
  Start(8);
  ems::EmsShutdown(emsHeap());  // the program's end has run the heap's handler
  // Neither an engine error nor a heap error (the test heap fails the test on one).
  EXPECT_TRUE(EngineDone(engine())) << "code " << error().code;
  EXPECT_FALSE(EngineStarted(engine()));
}

// An engine whose writes throw on demand, with buffers in expanded memory or not.
struct InterruptedEngine {
  InterruptedEngine(test::TestPlatform& t, bool ems)
      : files(t.files),
        engine(
            platform::Platform{files, t.clock, t.console, t.drive.environment, t.heap, t.breakFlag, t.expandedMemory}) {
    if (ems) {
      heap = std::make_unique<testing::TestEmsHeap>(t.expandedMemory, t.console, 8);
      engine.emsHeap = &heap->heap();
    }
    EngineStartUp(engine, chain);
  }
  std::unique_ptr<testing::TestEmsHeap> heap;
  testing::ThrowingFileSystem files;
  Engine engine;
  platform::ShutdownChain chain;
};

TEST(ExpandedMemoryBusyFlag, AnOperationStartedInsideAnotherIsRefusedOnlyWhileExpandedMemoryIsInUse) {
  for (const bool ems : {false, true}) {
    SCOPED_TRACE(ems ? "expanded memory" : "ordinary memory");
    test::TestPlatform t;
    InterruptedEngine e(t, ems);
    ASSERT_EQ(EngineInit(e.engine, 0, kMinimalCache, 8), ems ? 8u << 16 : 8u);
    const std::vector<KeySpec> keys{{10, false}};
    ASSERT_TRUE(CreateDataSet(e.engine, "C:\\USERS", kR, keys));
    DataSet* ds = nullptr;
    ASSERT_TRUE(OpenDataSet(e.engine, ds, "C:\\USERS"));
    RecordRef n = 0;
    const Bytes record(kR, 'r');
    ASSERT_TRUE(AddRecord(e.engine, ds, n, record));
    ASSERT_TRUE(AddKey(e.engine, ds, 1, n, KeyString::From("FIRST").View()));

    // The operation is cut short half-way (as by an interrupt or a
    // run-time failure), and another one starts before it ended.
    e.files.ThrowAtWrite(1);
    EXPECT_THROW(AddRecord(e.engine, ds, n, record), testing::RunTimeFailure);
    EXPECT_EQ(e.engine.busy, ems);
    Bytes back(kR);
    EXPECT_EQ(GetRecord(e.engine, ds, 1, back, false), !ems);
    if (ems) {
      EXPECT_EQ(e.engine.error.code, code::kBusy);
      EXPECT_TRUE(e.engine.busy) << "the refused operation leaves the running one's flag";
    }
    // The end of the program still closes everything and gives the
    // expanded memory back.
    e.chain.Run({203, 0});
    EXPECT_TRUE(e.engine.openList.empty());
  }
}

}  // namespace
}  // namespace bf::isam
