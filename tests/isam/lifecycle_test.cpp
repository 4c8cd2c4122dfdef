// The engine's life cycle: EngineInit and its cache, EngineDone and its
// failures, EngineForceDone, and the exit hook at the end of the program,
// after an orderly end and after one in the middle of a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "isam/data_set.h"
#include "isam/engine_lifecycle.h"
#include "platform/bytes.h"
#include "support/engine_fixture.h"
#include "support/throwing_file_system.h"

namespace bf::isam {
namespace {

using platform::FileCall;
using testing::Bytes;

constexpr std::int32_t kR = 32;

class LifecycleTest : public testing::EngineFixture {};

TEST_F(LifecycleTest, ModuleStartUpInstallsTheExitHookAndLeavesTheEngineStopped) {
  EXPECT_EQ(chain().Size(), 1u);
  EXPECT_NE(engine().loopsPer110ms, -1);  // calibrated
  EXPECT_FALSE(EngineStarted(engine()));
}

TEST_F(LifecycleTest, StartingAndStoppingCodes) {
  EXPECT_FALSE(EngineDone(engine()));
  EXPECT_EQ(error().code, code::kNotStarted);
  EXPECT_EQ(EngineInit(engine(), 0, kMinimalCache, 0), 8u);
  EXPECT_TRUE(error().ok);
  EXPECT_TRUE(EngineStarted(engine()));
  EXPECT_EQ(engine().pageCache.Size(), 8u);

  Create("USERS", kR, {{10, false}});
  DataSet* ds = Open("USERS");
  Add(ds, "one");
  // Started twice: refused, and nothing changes.
  EXPECT_EQ(EngineInit(engine(), 0, 0, 0), 0u);
  EXPECT_EQ(error().code, code::kAlreadyStarted);
  EXPECT_EQ(ErrorClass(engine()), kClassFatal);
  EXPECT_EQ(engine().pageCache.Size(), 8u);
  EXPECT_EQ(engine().openList.Entries(), std::vector<DataSet*>{ds});
  EXPECT_EQ(UpdateByte("USERS"), 1);

  EXPECT_TRUE(EngineDone(engine()));
  EXPECT_FALSE(EngineStarted(engine()));
  EXPECT_EQ(UpdateByte("USERS"), 0);
  EXPECT_EQ(heap().Used(), 0u);
  EXPECT_FALSE(EngineDone(engine()));
  EXPECT_EQ(error().code, code::kNotStarted);
}

TEST_F(LifecycleTest, AnUnknownLockModeIsRefusedAndLeavesNothingBehind) {
  for (const std::uint8_t mode : {3, 255}) {
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(EngineInit(engine(), mode, kMinimalCache, 0), 0u);
    EXPECT_EQ(error().code, code::kLockModeSetUp);
    EXPECT_FALSE(EngineStarted(engine()));
    EXPECT_EQ(engine().pageCache.Size(), 0u);
    EXPECT_EQ(heap().Used(), 0u);
  }
  EXPECT_EQ(EngineInit(engine(), 0, kMinimalCache, 0), 8u);
  EXPECT_EQ(engine().nodeSlots, 0);
  EXPECT_TRUE(engine().singleUser);
}

TEST_F(LifecycleTest, TheCacheTakesWhatTheRequestAndTheHeapAllow) {
  constexpr std::size_t kBuffer = kPageBufferCost;
  struct Case {
    const char* what;
    std::size_t heapLimit;
    std::int32_t request;
    std::uint16_t emsBuffers;
    std::uint32_t buffers;  // 0: 10000
  };
  const std::vector<Case> cases = {
      {"minimal, ample heap", 1000 * kBuffer, kMinimalCache, 0, 8},
      {"minimal, exactly 8 buffers of heap", 8 * kBuffer, kMinimalCache, 0, 8},
      {"minimal, a byte short", 8 * kBuffer - 1, kMinimalCache, 0, 0},
      {"minimal with a reserve", 5000 + 8 * kBuffer, kMinimalCache + 5000, 0, 8},
      {"minimal with a reserve, a byte short", 5000 + 8 * kBuffer - 1, kMinimalCache + 5000, 0, 0},
      {"as many as the heap holds", 100 * kBuffer + 100, 0, 0, 100},
      {"a reserve of 100000", 100000 + 10 * kBuffer, 100000, 0, 10},
      {"a reserve of 100000, a byte short", 100000 + 10 * kBuffer - 1, 100000, 0, 9},
      {"a reserve leaving 7", 100000 + 7 * kBuffer + kBuffer - 1, 100000, 0, 0},
      {"a negative request is no reserve", 20 * kBuffer, -5, 0, 20},
      {"expanded memory asked for but absent", 8 * kBuffer, kMinimalCache, 4, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    heap().SetLimit(c.heapLimit);
    const std::uint32_t result = EngineInit(engine(), 0, c.request, c.emsBuffers);
    if (c.buffers == 0) {
      EXPECT_EQ(error().code, code::kTooFewBuffers);
      EXPECT_EQ(result, 0u);
      EXPECT_FALSE(EngineStarted(engine()));
      EXPECT_EQ(engine().pageCache.Size(), 0u);
      EXPECT_EQ(heap().Used(), 0u);
      continue;
    }
    EXPECT_TRUE(error().ok) << error().code;
    EXPECT_EQ(result, c.buffers);
    EXPECT_EQ(engine().pageCache.Size(), c.buffers);
    EXPECT_FALSE(engine().emsInUse);
    EXPECT_EQ(heap().Used(), c.buffers * kBuffer);
    ASSERT_TRUE(EngineDone(engine()));
    EXPECT_EQ(heap().Used(), 0u);
  }
}

// The host starts and stops the engine around every operation, and the
// cache keeps its buffers' memory from one start to the next: what the last
// run left in them (dirty pages among them) must change nothing that a later
// run reads or writes, and the heap is charged at each start as if the
// buffers were new.
TEST_F(LifecycleTest, BuffersKeptFromTheLastRunChangeNothingReadOrWritten) {
  constexpr std::size_t kBuffer = kPageBufferCost;
  constexpr int kKeys = 500;  // far more pages than buffers: splits, evictions of dirty pages
  std::vector<std::pair<std::string, RecordRef>> expected;
  for (int i = 0; i < kKeys; ++i) {
    expected.emplace_back("KEY" + std::to_string(100000 + i), static_cast<RecordRef>(i + 1));
  }
  const auto build = [&](const std::string& name) {
    Create(name, kR, {{20, false}});
    DataSet* ds = Open(name);
    for (int i = 0; i < kKeys; ++i) {
      const std::string& text = expected[static_cast<std::size_t>(i * 7919 % kKeys)].first;
      ASSERT_EQ(Add(ds, text), static_cast<RecordRef>(i + 1));
      AddEntry(ds, 1, static_cast<RecordRef>(i + 1), text);
    }
  };
  // The records were added in the scrambled order.
  for (int i = 0; i < kKeys; ++i) expected[static_cast<std::size_t>(i * 7919 % kKeys)].second = i + 1;

  heap().SetLimit(12 * kBuffer + 100 * 1024);
  ASSERT_EQ(EngineInit(engine(), 0, kMinimalCache, 0), 8u);
  build("FIRST");
  ASSERT_TRUE(EngineDone(engine()));
  ASSERT_EQ(heap().Used(), 0u);
  // The memory is kept, and holds what the first run left.
  ASSERT_EQ(engine().pageCache.buffers.size(), 8u);
  ASSERT_TRUE(std::ranges::any_of(engine().pageCache.buffers, [](const PageImage& b) {
    return std::ranges::any_of(b, [](auto x) { return x != 0; });
  }));

  struct Run {
    const char* name;
    std::int32_t request;
    std::uint32_t buffers;
  };
  const Run runs[] = {
      {"SECOND", kMinimalCache, 8},        // the same size: the kept buffers as they are
      {"THIRD", 100 * 1024, 12},           // larger: as many as the heap holds above the reserve
      {"FOURTH", kMinimalCache, 8},        // smaller again
      {"FIFTH", kMinimalCache + 1000, 8},  // the same size once more
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    ASSERT_EQ(EngineInit(engine(), 0, run.request, 0), run.buffers);
    EXPECT_EQ(heap().Used(), run.buffers * kBuffer);
    EXPECT_EQ(engine().pageCache.loads, 0u);
    // What an earlier run wrote reads back whole through the reused buffers.
    DataSet* first = Open("FIRST");
    EXPECT_EQ(Entries(first, 1), expected);
    build(run.name);
    EXPECT_EQ(Entries(engine().openList.Entries().back(), 1), expected);
    ASSERT_TRUE(EngineDone(engine()));
    EXPECT_EQ(heap().Used(), 0u);
    // The same change on a cache of the same size writes the same bytes.
    if (run.buffers == 8) {
      EXPECT_EQ(File(std::string(run.name) + ".IX"), File("FIRST.IX"));
      EXPECT_EQ(File(std::string(run.name) + ".DAT"), File("FIRST.DAT"));
    }
  }
}

TEST_F(LifecycleTest, CommitIsUsedFromDos330On) {
  struct Case {
    std::uint8_t major, minor;
    bool commit;
  };
  for (const Case& c : std::vector<Case>{{3, 20, false}, {3, 30, true}, {5, 0, true}, {2, 11, false}}) {
    testPlatform().drive.environment.SetVersion({c.major, c.minor});
    Start();
    EXPECT_EQ(engine().useCommit, c.commit) << int{c.major} << "." << int{c.minor};
    ASSERT_TRUE(EngineDone(engine()));
  }
}

TEST_F(LifecycleTest, AFailedCloseKeepsTheEngineStartedUntilItSucceeds) {
  Start();
  Create("A", kR, {});
  Create("B", kR, {});
  DataSet* a = Open("A");
  DataSet* b = Open("B");
  Add(a, "a");
  Add(b, "b");
  // Closing A writes its header: refused once.
  faults().Reset();
  faults().Fail(FileCall::kWrite, 1, platform::kDosAccessDenied);
  EXPECT_FALSE(EngineDone(engine()));
  EXPECT_EQ(error().code, code::kDosFailure);
  EXPECT_TRUE(EngineStarted(engine()));
  EXPECT_EQ(engine().openList.Entries(), std::vector<DataSet*>{a});  // B was closed all the same
  EXPECT_EQ(UpdateByte("A"), 1);
  EXPECT_EQ(UpdateByte("B"), 0);

  EXPECT_TRUE(EngineDone(engine()));
  EXPECT_FALSE(EngineStarted(engine()));
  EXPECT_EQ(UpdateByte("A"), 0);
  EXPECT_EQ(heap().Used(), 0u);
}

TEST_F(LifecycleTest, ForceDoneStopsTheEngineButNeverMarksAnUnwrittenChangeSound) {
  faults().Reset();
  Start();
  Create("A", kR, {{10, false}});
  Create("B", kR, {});
  DataSet* a = Open("A");
  DataSet* b = Open("B");
  AddEntry(a, 1, Add(a, "a"), "A");
  Add(b, "b");
  faults().Fail(FileCall::kWrite, 1, platform::kDosAccessDenied, platform::Repeat::kFromThenOn);
  EXPECT_FALSE(EngineForceDone(engine()));
  EXPECT_EQ(error().code, code::kDosFailure);
  EXPECT_FALSE(EngineStarted(engine()));
  EXPECT_TRUE(engine().openList.empty());
  EXPECT_EQ(engine().dataSets.Count(), 0u);
  EXPECT_EQ(heap().Used(), 0u);
  EXPECT_EQ(faults().Calls(FileCall::kOpen), faults().Calls(FileCall::kClose)) << "a file left open";
  faults().Reset();
  EXPECT_EQ(UpdateByte("A"), 1);
  EXPECT_EQ(UpdateByte("B"), 1);

  Start();
  EXPECT_EQ(OpenFails("A"), code::kRebuildIndex);
}

TEST_F(LifecycleTest, ExitHookAfterAnOrderlyOperationClosesAndClearsTheByte) {
  Start();
  Create("USERS", kR, {{10, false}});
  DataSet* ds = Open("USERS");
  for (int i = 1; i <= 100; ++i) AddEntry(ds, 1, Add(ds, "user"), std::string("U").append(std::to_string(1000 + i)));
  EXPECT_EQ(UpdateByte("USERS"), 1);
  chain().Run({203, 4});  // a fatal error between two operations
  EXPECT_EQ(UpdateByte("USERS"), 0);
  EXPECT_TRUE(engine().openList.empty());
  EXPECT_TRUE(error().ok);

  // Everything reached the disk.
  ASSERT_TRUE(EngineDone(engine()));
  Start();
  ds = Open("USERS");
  EXPECT_EQ(EntryCount(engine(), ds, 1), 100);
  EXPECT_EQ(Entries(ds, 1).back(), (std::pair<std::string, RecordRef>{"U1100", 100}));
}

TEST_F(LifecycleTest, ExitHookOfAStoppedEngineDoesNothing) {
  faults().Reset();
  chain().Run({255, 0});
  for (std::size_t kind = 0; kind < platform::kFileCallKinds; ++kind) {
    EXPECT_EQ(faults().Calls(static_cast<FileCall>(kind)), 0u);
  }
}

TEST_F(LifecycleTest, ExitHookAfterAFailedPageWriteWritesNothing) {
  Start();
  Create("USERS", kR, {{30, false}});
  DataSet* ds = Open("USERS");
  // Enough entries that the 8 buffers are full of changed pages.
  int added = 0;
  auto key = [](int n) { return KeyString::From("KEY" + std::to_string(10000 + n)); };
  while (ds->Key(1).highWater < 12) {
    ++added;
    AddEntry(ds, 1, added, std::string(key(added).Text()));
  }
  faults().Reset();
  faults().Fail(FileCall::kWrite, 1, platform::kDosAccessDenied);
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {
    ++added;
    failed = !AddKey(engine(), ds, 1, added, key(added).View());
  }
  ASSERT_TRUE(failed);
  ASSERT_TRUE(ds->writeFailed) << "the failed write was no page write";
  faults().Reset();
  chain().Run({203, 4});
  EXPECT_EQ(faults().Calls(FileCall::kWrite), 0u);
  EXPECT_TRUE(engine().openList.empty());
  EXPECT_EQ(UpdateByte("USERS"), 1);
}

// An engine on the test platform whose writes throw on demand, with its own
// shutdown chain.
struct ThrowingEngine {
  explicit ThrowingEngine(test::TestPlatform& t)
      : files(t.files),
        engine(
            platform::Platform{files, t.clock, t.console, t.drive.environment, t.heap, t.breakFlag, t.expandedMemory}) {
    EngineStartUp(engine, chain);
  }
  testing::ThrowingFileSystem files;
  Engine engine;
  platform::ShutdownChain chain;
};

std::uint8_t UpdateByteOf(const test::TestPlatform& t, const std::string& name) {
  const std::optional<std::string> file = t.drive.dir.ReadFile(name + ".DAT");
  return file && file->size() > 20 ? static_cast<std::uint8_t>((*file)[20]) : 0xFF;
}

// A run-time failure in the middle of a change ends the program: the exit
// hook leaves that data set marked as changed, and closes the others in the
// orderly way.
TEST(ExitHook, ChangeInterruptedHalfWayIsNeverMarkedSound) {
  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "interrupted" : "not interrupted");
    test::TestPlatform t;
    ThrowingEngine e(t);
    ASSERT_EQ(EngineInit(e.engine, 0, kMinimalCache, 0), 8u);
    const std::vector<KeySpec> keys{{10, false}};
    ASSERT_TRUE(CreateDataSet(e.engine, "C:\\USERS", kR, keys));
    ASSERT_TRUE(CreateDataSet(e.engine, "C:\\OTHER", kR, keys));
    DataSet* users = nullptr;
    DataSet* other = nullptr;
    ASSERT_TRUE(OpenDataSet(e.engine, users, "C:\\USERS"));
    ASSERT_TRUE(OpenDataSet(e.engine, other, "C:\\OTHER"));
    const Bytes record(kR, 'r');
    RecordRef n = 0;
    ASSERT_TRUE(AddRecord(e.engine, users, n, record));
    ASSERT_TRUE(AddKey(e.engine, users, 1, n, KeyString::From("FIRST").View()));
    ASSERT_TRUE(AddRecord(e.engine, other, n, record));
    ASSERT_EQ(UpdateByteOf(t, "USERS"), 1);

    if (interrupted) {
      e.files.ThrowAtWrite(1);  // the record's write
      EXPECT_THROW(AddRecord(e.engine, users, n, record), testing::RunTimeFailure);
      EXPECT_TRUE(e.engine.insideOperation);
    }
    t.files.Reset();
    e.chain.Run({203, 4});
    EXPECT_TRUE(e.engine.openList.empty());
    EXPECT_EQ(UpdateByteOf(t, "OTHER"), 0);
    EXPECT_EQ(UpdateByteOf(t, "USERS"), interrupted ? 1 : 0);

    // What the next run finds.
    Engine next(t.Services());
    ASSERT_EQ(EngineInit(next, 0, kMinimalCache, 0), 8u);
    DataSet* ds = nullptr;
    EXPECT_EQ(OpenDataSet(next, ds, "C:\\USERS"), !interrupted);
    if (interrupted) {
      EXPECT_EQ(next.error.code, code::kRebuildIndex);
    } else {
      RecordRef found = 0;
      EXPECT_TRUE(FindKey(next, ds, 1, found, KeyString::From("FIRST").View()));
      EXPECT_EQ(found, 1);
    }
    EXPECT_TRUE(EngineDone(next));
  }
}

}  // namespace
}  // namespace bf::isam
