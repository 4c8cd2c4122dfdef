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

// The node slot is a lock of the .DIA file's open file: the close gives it
// back, and so does a close that fails (and may leave the file open), by
// an unlock of its own. A third machine can then hold every slot.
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
    if (c.closeFails) {
      ASSERT_TRUE(EngineDone(a.engine)) << "nothing is left open to close";
    }
    ASSERT_EQ(EngineInit(a.engine, GetParam(), kMinimalCache, 0), 8u);
  }
}

INSTANTIATE_TEST_SUITE_P(EachLockMode, MultiNodeBracketTest, ::testing::Values(kNetWareLocking, kDosLocking),
                         [](const ::testing::TestParamInfo<std::uint8_t>& p) {
                           return p.param == kDosLocking ? "Dos" : "NetWare";
                         });

}  // namespace
}  // namespace bf::isam
