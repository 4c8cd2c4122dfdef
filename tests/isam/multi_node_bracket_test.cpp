// Two nodes and the short bracket of a host operation on a shared data set:
// what a write lock in journal mode leaves in the .DIA file when it journals
// nothing, when its change is cut short at any write, and how a close gives
// the node slot back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isam/data_set_close.h"
#include "isam/engine_api.h"
#include "isam/integrity_check.h"
#include "isam/lock_mode.h"
#include "isam/slot_area.h"
#include "platform/bytes.h"
#include "support/fault_loop.h"
#include "support/two_nodes.h"

namespace bf::isam {
namespace {

using platform::FileCall;
using testing::Bytes;

constexpr std::int32_t kR = 32;
// One key of length 10: e = 1, the Normal .DIA file is 3 + 251 bytes.
constexpr std::size_t kDiaSize = 254;
constexpr std::ptrdiff_t kIndexHeaderSize = 26;

class MultiNodeBracketTest : public testing::TwoNodesFixture, public ::testing::WithParamInterface<std::uint8_t> {
 protected:
  void SetUp() override { Start(GetParam()); }

  // A data set of one key holding "one", opened by both nodes in journal
  // mode.
  void MakeSharedJournalSet(const std::string& name) {
    Create(name, kR, {{10, false}});
    da = Open(a, name, true);
    db = Open(b, name, true);
    ASSERT_TRUE(da && db);
    AddUnderWriteLock(a, da, "one", {1});
  }
  std::vector<std::string> Keys(testing::Node& node, DataSet* ds) {
    std::vector<std::string> keys;
    for (const auto& [key, ref] : Entries(node, ds, 1)) keys.push_back(key);
    return keys;
  }
  // The lock attempts of node b, beyond its own slot record.
  std::vector<Region> OtherRegionsLockedByB() const {
    const Region own = OwnSlotRecordRegion(1, db->node->slot);
    std::vector<Region> taken;
    for (const auto& call : b.Locks()) {
      if (!call.unlock && !(call.offset == own.offset && call.length == own.length)) {
        taken.push_back({call.offset, call.length});
      }
    }
    return taken;
  }

  // Opens with the network flag, asking the open for the write lock.
  DataSet* OpenLocked(testing::Node& node, const std::string& name, bool journal) {
    DataSet* ds = nullptr;
    EXPECT_TRUE(OpenDataSet(node.engine, ds, Dos(name), {.journal = journal, .network = true, .lockWrite = true}))
        << "code " << node.engine.error.code;
    return ds;
  }
  // How many successful locks (or unlocks) of exactly the region the node made.
  static std::size_t LockCalls(const testing::Node& node, bool unlock, Region r) {
    std::size_t count = 0;
    for (const auto& call : node.Locks()) {
      count += call.ok && call.unlock == unlock && call.offset == r.offset && call.length == r.length ? 1 : 0;
    }
    return count;
  }

  DataSet* da = nullptr;
  DataSet* db = nullptr;
};

// The journal of a write lock is the .DIA file cut to its first byte, but
// the cut waits for the first record: a writer that journals nothing and
// dies holding the lock leaves the slot area whole, and the next reader
// applies its own record without replaying or rebuilding anything.
TEST_P(MultiNodeBracketTest, AWriteLockThatJournalsNothingLeavesTheSlotAreaWhole) {
  MakeSharedJournalSet("QUIET");
  ASSERT_TRUE(LockRead(b.engine, db)) << "b takes what a announced";
  ASSERT_TRUE(Unlock(b.engine, db));
  ASSERT_TRUE(LockWrite(a.engine, da));
  RecordRef found = 0;
  ASSERT_TRUE(FindKey(a.engine, da, 1, found, KeyString::From("one").View()));
  const Bytes held = *File("QUIET.DIA");
  ASSERT_EQ(held.size(), kDiaSize);
  EXPECT_EQ(LoadU16(held, 1), kSlotAreaMarker);
  Die(a, da);

  b.files.Reset();
  ASSERT_TRUE(LockRead(b.engine, db)) << b.engine.error.code;
  EXPECT_TRUE(OtherRegionsLockedByB().empty()) << "no rebuild";
  EXPECT_EQ(*File("QUIET.DIA"), held);
  EXPECT_EQ(Keys(b, db), std::vector<std::string>{"one"});
  ASSERT_TRUE(Unlock(b.engine, db));
}

// A change under the write lock cut short at each of its writes in turn,
// the writer dying before it could undo it: the journal it left is found
// and replayed by the other node, which sees the data set exactly as before
// the change (its headers, its entries, a sound tree) unless the change was
// reported done. Records written over the
// slot area without the cut would hide the journal behind the area's
// marker, and a journal of one page record would not be replayed at all.
TEST_P(MultiNodeBracketTest, AChangeCutShortAtAnyWriteIsUndoneForTheOtherNode) {
  std::string name;
  Bytes indexBefore;
  bool added = false;
  int run = 0;
  test::RunFaultLoop(
      a.files,
      [&] {
        name = "CUT" + std::to_string(++run);
        MakeSharedJournalSet(name);
        indexBefore = *File(name + ".IX");
        ASSERT_TRUE(LockWrite(a.engine, da));
      },
      [&](std::uint32_t n) {
        a.files.Fail(FileCall::kWrite, n, platform::kDosWriteFault, platform::Repeat::kFromThenOn);
      },
      [&](std::uint32_t) {
        added = AddKey(a.engine, da, 1, 2, KeyString::From("two").View());
        Die(a, da);
      },
      [&](std::uint32_t n, bool) {
        SCOPED_TRACE("write " + std::to_string(n) + " failing");
        ASSERT_TRUE(LockRead(b.engine, db)) << b.engine.error.code;
        if (added) {
          EXPECT_EQ(Keys(b, db), (std::vector<std::string>{"one", "two"}));
        } else {
          EXPECT_EQ(Keys(b, db), std::vector<std::string>{"one"});
          const Bytes index = *File(name + ".IX");
          EXPECT_EQ(Bytes(index.begin(), index.begin() + kIndexHeaderSize),
                    Bytes(indexBefore.begin(), indexBefore.begin() + kIndexHeaderSize));
        }
        EXPECT_TRUE(CheckIntegrity(b.engine, *db).Sound());
        const Bytes dia = *File(name + ".DIA");
        ASSERT_EQ(dia.size(), kDiaSize);
        EXPECT_EQ(LoadU16(dia, 1), kSlotAreaMarker);
        ASSERT_TRUE(Unlock(b.engine, db));
        ResetEngineError(a.engine.error);
        CloseAllDataSets(a.engine, CloseMode::kDiscard);
        ASSERT_TRUE(CloseAllDataSets(b.engine, CloseMode::kOrderly)) << b.engine.error.code;
      });
}

// The node slot and the write lock are locks of the .DIA file's open file:
// the close gives them back, and so does a close that fails (and may leave
// the file open), by unlocks of its own. A third machine can then hold
// every slot, and the other node can take the write lock.
TEST_P(MultiNodeBracketTest, AClosedDataSetGivesItsNodeSlotBack) {
  struct Case {
    const char* what;
    bool closeFails;
  };
  for (const Case& c : {Case{"an orderly close", false}, Case{"a close that fails", true}}) {
    SCOPED_TRACE(c.what);
    const std::string name = c.closeFails ? "FAILS" : "CLOSES";
    Create(name, kR, {{10, false}});
    DataSet* ds = Open(a, name);
    ASSERT_NE(ds, nullptr);
    ASSERT_TRUE(LockWrite(a.engine, ds));
    a.files.Reset();
    if (c.closeFails) a.files.Fail(FileCall::kClose, 1, platform::kDosInvalidHandle, platform::Repeat::kFromThenOn);
    EXPECT_EQ(EngineDone(a.engine), !c.closeFails) << a.engine.error.code;
    a.files.Reset();
    HoldNodeSlots(name);
    ReleaseSlotHolder();
    DataSet* other = Open(b, name);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(LockWrite(b.engine, other)) << b.engine.error.code;
    ASSERT_TRUE(CloseAllDataSets(b.engine, CloseMode::kOrderly)) << b.engine.error.code;
    if (c.closeFails) {
      ASSERT_TRUE(EngineDone(a.engine)) << "nothing is left open to close";
    }
    ASSERT_EQ(EngineInit(a.engine, GetParam(), kMinimalCache, 0), 8u);
  }
}

// In lock mode 2 an open asked for the write lock takes it at once: the
// open byte grows into the whole area, never let go in between, and the
// announced changes are applied then. The close publishes and lets the
// lock go with the file. Lock mode 1 opens as without the flag, and
// LockWrite takes the lock.
TEST_P(MultiNodeBracketTest, AnOpenAskedForTheWriteLockTakesItAtOnceInLockMode2) {
  const bool atOnce = GetParam() == kDosLocking;
  for (const bool journal : {false, true}) {
    SCOPED_TRACE(journal ? "journal" : "no journal");
    const std::string name = journal ? "LOCKEDJ" : "LOCKED";
    Create(name, kR, {{10, false}});
    db = Open(b, name, journal);
    ASSERT_NE(db, nullptr);
    AddUnderWriteLock(b, db, "one", {1});  // announced to every other slot record

    a.files.Reset();
    da = OpenLocked(a, name, journal);
    ASSERT_NE(da, nullptr);
    EXPECT_EQ(HoldsWriteLock(a.engine, da), atOnce);
    EXPECT_EQ(LockCalls(a, true, OpenByteRegion()), atOnce ? 0u : 1u) << "the open byte let go on its own";
    const Region own = OwnSlotRecordRegion(1, da->node->slot);
    EXPECT_EQ(File(name + ".DIA")->at(own.offset) == 0, atOnce) << "the announcement applied by the open";
    EXPECT_EQ(LockRead(b.engine, db), !atOnce) << "b's record is within a's area";
    ResetEngineError(b.engine.error);
    if (!atOnce) {
      ASSERT_TRUE(Unlock(b.engine, db));
    }

    ASSERT_TRUE(LockWrite(a.engine, da)) << a.engine.error.code;
    EXPECT_EQ(File(name + ".DIA")->at(own.offset), 0);
    EXPECT_EQ(Keys(a, da), std::vector<std::string>{"one"});
    RecordRef n = 0;
    ASSERT_TRUE(AddRecord(a.engine, da, n, Record(*da, "two")));
    ASSERT_TRUE(AddKey(a.engine, da, 1, n, KeyString::From("two").View()));
    a.files.Reset();
    ASSERT_TRUE(CloseDataSet(a.engine, da, CloseMode::kOrderly)) << a.engine.error.code;
    EXPECT_EQ(LockCalls(a, true, WholeSlotAreaRegion(1, a.engine.nodeSlots)), 0u) << "the close ends the lock";

    ASSERT_TRUE(LockRead(b.engine, db)) << b.engine.error.code;
    EXPECT_EQ(Keys(b, db), (std::vector<std::string>{"one", "two"})) << "the close published the change";
    ASSERT_TRUE(CloseAllDataSets(b.engine, CloseMode::kOrderly)) << b.engine.error.code;
  }
}

// The lock is taken with the open only when it can be had at once and the
// .DIA file is Normal: otherwise the open is as without the flag (a reader
// keeps its record, an Empty .DIA file is set up), and LockWrite waits as
// always.
TEST_P(MultiNodeBracketTest, AnOpenThatCannotHaveTheWriteLockAtOnceOpensUnlocked) {
  Create("READ", kR, {{10, false}});
  db = Open(b, "READ");
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(LockRead(b.engine, db));
  da = OpenLocked(a, "READ", false);
  ASSERT_NE(da, nullptr);
  EXPECT_FALSE(HoldsWriteLock(a.engine, da));
  EXPECT_TRUE(HoldsReadLock(b.engine, db));
  EXPECT_FALSE(LockWrite(a.engine, da));
  EXPECT_EQ(a.engine.error.code, code::kLockBusy);
  ResetEngineError(a.engine.error);
  ASSERT_TRUE(Unlock(b.engine, db));
  EXPECT_TRUE(LockWrite(a.engine, da)) << a.engine.error.code;
  ASSERT_TRUE(CloseAllDataSets(a.engine, CloseMode::kOrderly));
  ASSERT_TRUE(CloseAllDataSets(b.engine, CloseMode::kOrderly));

  Create("EMPTY", kR, {{10, false}});
  WriteFile("EMPTY.DIA", Bytes{0});
  da = OpenLocked(a, "EMPTY", false);
  ASSERT_NE(da, nullptr);
  EXPECT_FALSE(HoldsWriteLock(a.engine, da));
  const Bytes dia = *File("EMPTY.DIA");
  ASSERT_EQ(dia.size(), kDiaSize);
  EXPECT_EQ(LoadU16(dia, 1), kSlotAreaMarker);
  EXPECT_TRUE(LockWrite(a.engine, da)) << a.engine.error.code;
  ASSERT_TRUE(CloseAllDataSets(a.engine, CloseMode::kOrderly));
}

INSTANTIATE_TEST_SUITE_P(EachLockMode, MultiNodeBracketTest, ::testing::Values(kNetWareLocking, kDosLocking),
                         [](const ::testing::TestParamInfo<std::uint8_t>& p) {
                           return p.param == kDosLocking ? "Dos" : "NetWare";
                         });

}  // namespace
}  // namespace bf::isam
