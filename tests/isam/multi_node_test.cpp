// Two nodes on one data set: the slot area an open builds, the node slots,
// the read and write locks with their timeouts, and the change notices that
// make the other node drop what it holds, with and without the journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "isam/engine_api.h"
#include "isam/lock_mode.h"
#include "isam/slot_area.h"
#include "platform/bytes.h"
#include "support/two_nodes.h"

namespace bf::isam {
namespace {

using testing::Bytes;
using testing::Node;

constexpr std::int32_t kR = 32;
// "USERS": six keys of length 10, so e = 1 and the Normal .DIA file is
// 3 + 251 bytes; bit 7 (K + 1) says a record holds something.
constexpr std::size_t kUsersDiaSize = 254;
constexpr std::uint8_t kPending = 0x80;

std::vector<KeySpec> SixKeys() { return std::vector<KeySpec>(6, KeySpec{10, false}); }

class MultiNodeTest : public testing::TwoNodesFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Start(kDosLocking);
    Create("USERS", kR, SixKeys());
  }
  bool Journal() const { return GetParam(); }

  // The slot record of slot s in the .DIA file (e = 1).
  std::uint8_t SlotRecord(std::uint16_t s) const { return File("USERS.DIA")->at(3 + s); }
  static std::uint16_t SlotOf(const DataSet* ds) { return ds->node->slot; }
  // Key k's pages node's cache holds.
  static std::size_t CachedPages(const Node& node, const DataSet* ds, int k) {
    const auto& slots = node.engine.pageCache.slots;
    return static_cast<std::size_t>(std::count_if(slots.begin(), slots.end(), [&](const CacheSlot& s) {
      return s.owner == ds && s.key == k;
    }));
  }
};

TEST_P(MultiNodeTest, AnOpenBuildsTheSlotAreaAndEachNodeTakesItsOwnSlot) {
  DataSet* da = Open(a, "USERS", Journal());
  ASSERT_NE(da, nullptr);
  const Bytes dia = *File("USERS.DIA");
  ASSERT_EQ(dia.size(), kUsersDiaSize);
  EXPECT_EQ(LoadU16(dia, 1), kSlotAreaMarker);
  EXPECT_EQ(dia[3], 0) << "record 0 belongs to no node";
  const std::uint16_t sa = SlotOf(da);
  ASSERT_GE(sa, 1);
  ASSERT_LE(sa, kNetworkNodeSlots);
  for (std::uint16_t s = 1; s <= kNetworkNodeSlots; ++s) {
    EXPECT_EQ(dia[3 + s], s == sa ? 0x00 : 0xFF) << "slot " << s;
  }
  // The open held the open byte and the slot records while it built the
  // area, and let both go.
  EXPECT_EQ(a.Attempts(3, 1), 1u);
  EXPECT_EQ(a.Attempts(4, 250), 1u);

  // A second node finds the area Normal and leaves it as it is.
  b.files.Reset();
  DataSet* db = Open(b, "USERS", Journal());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(*File("USERS.DIA"), dia);
  EXPECT_EQ(b.Attempts(4, 250), 0u);
  EXPECT_NE(SlotOf(db), sa);

  // The slot area stays when the nodes close.
  EXPECT_TRUE(EngineDone(a.engine));
  EXPECT_TRUE(EngineDone(b.engine));
  EXPECT_EQ(File("USERS.DIA")->size(), kUsersDiaSize);
}

TEST_P(MultiNodeTest, ChangesOfOneNodeAreAppliedByTheOtherBeforeItReads) {
  DataSet* da = Open(a, "USERS", Journal());
  DataSet* db = Open(b, "USERS", Journal());
  ASSERT_TRUE(da && db);
  EXPECT_TRUE(Entries(b, db, 2).empty());
  EXPECT_EQ(SlotRecord(SlotOf(db)), 0) << "b's first read applied and cleared its record";

  const RecordRef alice = AddUnderWriteLock(a, da, "alice", {2});
  // B's next read, with its automatic read lock, sees the new entry, and
  // caches the page that holds it.
  EXPECT_EQ(Entries(b, db, 2), (std::vector<std::pair<std::string, RecordRef>>{{"alice", alice}}));
  EXPECT_EQ(CachedPages(b, db, 2), 1u);

  // A changes key 2 only: its root page, in place.
  ASSERT_TRUE(LockWrite(a.engine, da));
  ASSERT_TRUE(AddKey(a.engine, da, 2, alice, KeyString::From("bob").View()));
  ASSERT_TRUE(Unlock(a.engine, da));
  // Every other slot record gains bit 2 and K + 1; in journal mode every
  // record is all ones.
  const std::uint8_t announced = Journal() ? 0xFF : static_cast<std::uint8_t>(kPending | 1u << 2);
  EXPECT_EQ(SlotRecord(SlotOf(db)), announced);
  EXPECT_EQ(SlotRecord(SlotOf(da)), 0);

  // B's read lock applies it: the header of key 2 read again, its cursor no
  // longer valid, its stale page dropped, its record cleared.
  ASSERT_TRUE(LockRead(b.engine, db)) << b.engine.error.code;
  EXPECT_EQ(CachedPages(b, db, 2), 0u);
  EXPECT_FALSE(db->Key(2).cursor.valid);
  EXPECT_EQ(db->Key(2).entryCount, 2);
  EXPECT_EQ(SlotRecord(SlotOf(db)), 0);
  EXPECT_EQ(Entries(b, db, 2),
            (std::vector<std::pair<std::string, RecordRef>>{{"alice", alice}, {"bob", alice}}));
  ASSERT_TRUE(Unlock(b.engine, db));

  // The DataFile header came along with the record: B reads it.
  Bytes record(kR);
  ASSERT_TRUE(GetRecord(b.engine, db, alice, record, false)) << b.engine.error.code;
  EXPECT_EQ(record, Record(*db, "alice"));
  EXPECT_EQ(db->Key(0).highWater, 1);
  EXPECT_EQ(File("USERS.DAT")->at(20), 0) << "the update-in-progress byte is cleared when the lock ends";
}

TEST_P(MultiNodeTest, AWriterExcludesReadersAndReadersExcludeAWriterForTheirTimeouts) {
  DataSet* da = Open(a, "USERS", Journal());
  DataSet* db = Open(b, "USERS", Journal());
  ASSERT_TRUE(da && db);
  const Region bOwn = OwnSlotRecordRegion(1, SlotOf(db));
  const Region whole = WholeSlotAreaRegion(1, kNetworkNodeSlots);
  EXPECT_EQ(whole, (Region{3, 251}));

  ASSERT_TRUE(LockWrite(a.engine, da));
  b.files.Reset();
  const std::size_t waitsBefore = b.clock.Waits().size();
  EXPECT_FALSE(LockRead(b.engine, db));
  EXPECT_EQ(b.engine.error.code, code::kReadLockBusy);
  EXPECT_EQ(ErrorClass(b.engine), kClassRetry);
  EXPECT_EQ(b.Attempts(bOwn.offset, bOwn.length), 12u) << "768 ms in steps of 64";
  EXPECT_EQ(b.clock.Waits().size() - waitsBefore, 11u);
  EXPECT_EQ(b.clock.Waits().back(), kLockStep);

  b.files.Reset();
  Bytes record(kR);
  EXPECT_FALSE(GetRecord(b.engine, db, 0, record, false));
  EXPECT_EQ(b.engine.error.code, code::kAutoLockFailed);
  EXPECT_EQ(b.Attempts(bOwn.offset, bOwn.length), 12u);
  EXPECT_TRUE(GetRecord(b.engine, db, 0, record, true)) << "without the automatic read lock nothing is locked";

  b.files.Reset();
  EXPECT_FALSE(LockWrite(b.engine, db));
  EXPECT_EQ(b.engine.error.code, code::kLockBusy);
  EXPECT_EQ(b.Attempts(whole.offset, whole.length), 48u) << "3072 ms in steps of 64";
  EXPECT_FALSE(HoldsWriteLock(b.engine, db));

  // Released, the lock is B's at the first attempt.
  ASSERT_TRUE(Unlock(a.engine, da));
  b.files.Reset();
  EXPECT_TRUE(LockRead(b.engine, db));
  EXPECT_EQ(b.Attempts(bOwn.offset, bOwn.length), 1u);

  // Two readers hold their own records at once; a writer waits for both.
  EXPECT_TRUE(LockRead(a.engine, da));
  a.files.Reset();
  EXPECT_FALSE(LockWrite(a.engine, da));
  EXPECT_EQ(a.engine.error.code, code::kLockBusy);
  EXPECT_EQ(a.Attempts(whole.offset, whole.length), 48u);
  EXPECT_FALSE(HoldsReadLock(a.engine, da)) << "the upgrade gave the read lock up first";
  EXPECT_TRUE(Unlock(b.engine, db));
  EXPECT_TRUE(LockWrite(a.engine, da));
  EXPECT_TRUE(Unlock(a.engine, da));
}

INSTANTIATE_TEST_SUITE_P(JournalOrNot, MultiNodeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Journal" : "NoJournal"; });

}  // namespace
}  // namespace bf::isam
