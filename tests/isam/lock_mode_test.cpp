// The lock modes: what each needs to be set up, how each times a lock that
// another node holds (mode 2 in steps, mode 1 with the shell's own wait in
// clock ticks first), the DOS diagnostics they leave, that nodes of the two
// modes exclude each other, and that mode 0 locks nothing at all.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "isam/engine_api.h"
#include "isam/lock_mode.h"
#include "isam/slot_area.h"
#include "platform/netware_shell.h"
#include "support/two_nodes.h"

namespace bf::isam {
namespace {

using testing::Bytes;

constexpr std::int32_t kR = 32;

class LockModeTest : public testing::TwoNodesFixture {
 protected:
  void CreateUsers() { Create("USERS", kR, std::vector<KeySpec>(6, KeySpec{10, false})); }
  static std::uint32_t TotalWaited(const std::vector<std::uint32_t>& waits, std::size_t from) {
    return std::accumulate(waits.begin() + static_cast<std::ptrdiff_t>(from), waits.end(), 0u);
  }
};

TEST_F(LockModeTest, EachModeIsSetUpOnlyWhereItsNetworkIsThere) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    std::string serverName;
    platform::DosVersion version;
    bool starts;
    std::uint16_t nodeSlots;
  };
  const std::vector<Case> cases = {
      {"no locking", 0, "", {6, 22}, true, 0},
      {"the shell answers", 1, "TESTSERVER", {6, 22}, true, 250},
      {"no shell", 1, "", {6, 22}, false, 0},
      {"SHARE answers", 2, "", {6, 22}, true, 250},
      {"DOS 3.10 can run SHARE", 2, "", {3, 10}, true, 250},
      {"DOS 3.00 has no SHARE", 2, "", {3, 0}, false, 0},
      {"an unknown mode", 3, "TESTSERVER", {6, 22}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive.environment.SetFileServerName(c.serverName);
    drive.environment.SetVersion(c.version);
    Engine& e = a.engine;
    const std::uint32_t buffers = EngineInit(e, c.mode, kMinimalCache, 0);
    EXPECT_EQ(EngineStarted(e), c.starts);
    if (c.starts) {
      EXPECT_EQ(buffers, 8u);
      EXPECT_EQ(e.nodeSlots, c.nodeSlots);
      EXPECT_EQ(e.singleUser, c.mode == 0);
      EXPECT_TRUE(EngineDone(e));
      EXPECT_EQ(e.nodeSlots, 0) << "shut down with the engine";
    } else {
      EXPECT_EQ(e.error.code, code::kLockModeSetUp);
      EXPECT_EQ(e.pageCache.Size(), 0u);
    }
  }
}

// Mode 0: every lock succeeds at once and no lock call is made; there is no
// node slot, and the slot area holds record 0 only.
TEST_F(LockModeTest, ModeZeroLocksNothing) {
  Start(kNoLocking);
  CreateUsers();
  DataSet* da = Open(a, "USERS");
  DataSet* db = Open(b, "USERS");
  ASSERT_TRUE(da && db);
  EXPECT_EQ(da->node->slot, 0);
  EXPECT_EQ(File("USERS.DIA"), (Bytes{0x00, 0xD0, 0x07, 0x00}));
  EXPECT_TRUE(LockWrite(a.engine, da));
  EXPECT_TRUE(LockWrite(b.engine, db));
  EXPECT_TRUE(Unlock(a.engine, da));
  EXPECT_TRUE(Unlock(b.engine, db));
  EXPECT_TRUE(a.Locks().empty());
  EXPECT_TRUE(b.Locks().empty());
}

// A write lock held by another node, asked for in each mode: the attempts,
// the waits between them, and what the diagnostics keep.
TEST_F(LockModeTest, ALockHeldElsewhereIsTriedForTheTimeoutOfEachMode) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    bool readLock;  // else the write lock
    std::size_t attempts;
    std::uint32_t waited;  // ms
    std::uint16_t dosFunction;
    std::uint16_t dosError;
  };
  // Mode 1: the shell tries at once and after each of timeout div 55 ticks,
  // then the engine goes on in 64-ms steps while time is left.
  const std::vector<Case> cases = {
      {"mode 2, short", 2, true, 12, 11 * 64, 0x5C00, 33},
      {"mode 2, long", 2, false, 48, 47 * 64, 0x5C00, 33},
      {"mode 1, short", 1, true, 14 + 11, 13 * 55 + 10 * 64, 0xBC01, 0xFF},
      {"mode 1, long", 1, false, 56 + 47, 55 * 55 + 46 * 64, 0xBC01, 0xFF},
  };
  CreateUsers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.mode);
    DataSet* da = Open(a, "USERS");
    DataSet* db = Open(b, "USERS");
    ASSERT_TRUE(da && db);
    ASSERT_TRUE(LockWrite(a.engine, da));
    b.files.Reset();
    const std::size_t waitsBefore = b.clock.Waits().size();
    const Region wanted = c.readLock ? OwnSlotRecordRegion(1, db->node->slot) : WholeSlotAreaRegion(1, 250);
    EXPECT_FALSE(c.readLock ? LockRead(b.engine, db) : LockWrite(b.engine, db));
    EXPECT_EQ(b.engine.error.code, c.readLock ? code::kReadLockBusy : code::kLockBusy);
    EXPECT_EQ(b.Attempts(wanted.offset, wanted.length), c.attempts);
    EXPECT_EQ(TotalWaited(b.clock.Waits(), waitsBefore), c.waited);
    EXPECT_EQ(b.engine.error.dosFunction, c.dosFunction);
    EXPECT_EQ(b.engine.error.dosError, c.dosError);
    ASSERT_TRUE(Unlock(a.engine, da));
    EXPECT_TRUE(c.readLock ? LockRead(b.engine, db) : LockWrite(b.engine, db)) << "free again at once";
    EXPECT_TRUE(Unlock(b.engine, db));
    ASSERT_TRUE(EngineDone(a.engine));
    ASSERT_TRUE(EngineDone(b.engine));
  }
}

// Both modes are the same byte-range locks: a node locking through the
// shell and one locking through DOS keep each other out.
TEST_F(LockModeTest, NodesOfTheTwoModesExcludeEachOther) {
  CreateUsers();
  ASSERT_EQ(EngineInit(a.engine, kNetWareLocking, kMinimalCache, 0), 8u);
  ASSERT_EQ(EngineInit(b.engine, kDosLocking, kMinimalCache, 0), 8u);
  DataSet* da = Open(a, "USERS");
  DataSet* db = Open(b, "USERS");
  ASSERT_TRUE(da && db);
  ASSERT_TRUE(LockWrite(a.engine, da));
  EXPECT_FALSE(LockRead(b.engine, db));
  EXPECT_EQ(b.engine.error.code, code::kReadLockBusy);
  ASSERT_TRUE(Unlock(a.engine, da));
  ASSERT_TRUE(LockWrite(b.engine, db));
  EXPECT_FALSE(LockRead(a.engine, da));
  EXPECT_EQ(a.engine.error.code, code::kReadLockBusy);
  ASSERT_TRUE(Unlock(b.engine, db));
}

// A Ctrl-Break during a lock wait ends the wait at once: the lock is not
// had, and nothing was changed.
TEST_F(LockModeTest, ABreakEndsALockWait) {
  CreateUsers();
  for (const std::uint8_t mode : {kNetWareLocking, kDosLocking}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Start(mode);
    DataSet* da = Open(a, "USERS");
    DataSet* db = Open(b, "USERS");
    ASSERT_TRUE(da && db);
    ASSERT_TRUE(LockWrite(a.engine, da));
    const Bytes dia = *File("USERS.DIA");
    b.files.Reset();
    b.clock.BreakOnWait(b.breakFlag, 3);
    EXPECT_FALSE(LockWrite(b.engine, db));
    EXPECT_EQ(b.engine.error.code, code::kLockBusy);
    EXPECT_EQ(b.Attempts(3, 251), 3u);
    EXPECT_EQ(*File("USERS.DIA"), dia);
    b.breakFlag.Clear();
    ASSERT_TRUE(EngineDone(a.engine));
    ASSERT_TRUE(EngineDone(b.engine));
  }
}

// The shell's own wait, on its own: tries at once and after each tick.
TEST(NetWareShell, WaitsTicksForALockHeldElsewhere) {
  test::TempDrive drive;
  drive.dir.WriteFile("F.DAT", std::string(16, 'x'));
  const auto first = drive.files.Open("C:\\F.DAT", platform::kAccessReadWrite | platform::kShareDenyNone);
  const auto second = drive.files.Open("C:\\F.DAT", platform::kAccessReadWrite | platform::kShareDenyNone);
  ASSERT_TRUE(first.ok() && second.ok());
  platform::FakeClock clock;
  EXPECT_EQ(platform::LogAndLockPhysicalRecord(drive.files, clock, first.value, 4, 4, 3), platform::kShellDone);
  EXPECT_EQ(platform::LogAndLockPhysicalRecord(drive.files, clock, second.value, 6, 1, 3), platform::kShellFailed);
  EXPECT_EQ(clock.Waits(), (std::vector<std::uint32_t>{55, 55, 55}));
  EXPECT_EQ(platform::LogAndLockPhysicalRecord(drive.files, clock, 999, 6, 1, 3), platform::kShellFailed);
  EXPECT_EQ(clock.Waits().size(), 3u) << "only another node's lock is waited for";
  EXPECT_EQ(platform::ClearPhysicalRecord(drive.files, second.value, 4, 4), platform::kShellFailed);
  EXPECT_EQ(platform::ClearPhysicalRecord(drive.files, first.value, 4, 4), platform::kShellDone);
  EXPECT_EQ(platform::LogAndLockPhysicalRecord(drive.files, clock, second.value, 6, 1, 0), platform::kShellDone);
}

}  // namespace
}  // namespace bf::isam
