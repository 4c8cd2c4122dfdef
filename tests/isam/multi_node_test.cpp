// Two nodes on one data set: the slot area an open builds, the node slots,
// the read and write locks with their timeouts, and the change notices that
// make the other node drop what it holds, with and without the journal, in
// both locking modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "isam/data_set_close.h"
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

// Journal mode or not, and the lock mode of both nodes.
using NodeCase = std::tuple<bool, std::uint8_t>;

class MultiNodeTest : public testing::TwoNodesFixture, public ::testing::WithParamInterface<NodeCase> {
 protected:
  void SetUp() override {
    Start(LockMode());
    Create("USERS", kR, SixKeys());
  }
  bool Journal() const { return std::get<0>(GetParam()); }
  std::uint8_t LockMode() const { return std::get<1>(GetParam()); }
  // The attempts a lock held elsewhere gets: in steps of 64 ms; in mode 1
  // the shell's own, once a tick, first.
  std::size_t ShortAttempts() const { return LockMode() == kDosLocking ? 12 : 14 + 11; }
  std::size_t LongAttempts() const { return LockMode() == kDosLocking ? 48 : 56 + 47; }

  // The slot record of slot s in the .DIA file (e = 1).
  std::uint8_t SlotRecord(std::uint16_t s) const { return File("USERS.DIA")->at(3 + s); }
  // The 21 bytes of the DataFile header on disk.
  Bytes DataHeader() const {
    const Bytes data = *File("USERS.DAT");
    return Bytes(data.begin(), data.begin() + 21);
  }
  static std::uint16_t SlotOf(const DataSet* ds) { return ds->node->slot; }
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
  EXPECT_EQ(Entries(b, db, 2), (std::vector<std::pair<std::string, RecordRef>>{{"alice", alice}, {"bob", alice}}));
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
  EXPECT_EQ(b.Attempts(bOwn.offset, bOwn.length), ShortAttempts()) << "768 ms";
  // No wait after the last attempt (in mode 1: after the shell's last try
  // either).
  EXPECT_EQ(b.clock.Waits().size() - waitsBefore, LockMode() == kDosLocking ? 11u : 13u + 10u);
  EXPECT_EQ(b.clock.Waits().back(), kLockStep);

  b.files.Reset();
  Bytes record(kR);
  EXPECT_FALSE(GetRecord(b.engine, db, 0, record, false));
  EXPECT_EQ(b.engine.error.code, code::kAutoLockFailed);
  EXPECT_EQ(b.Attempts(bOwn.offset, bOwn.length), ShortAttempts());
  EXPECT_TRUE(GetRecord(b.engine, db, 0, record, true)) << "without the automatic read lock nothing is locked";

  b.files.Reset();
  EXPECT_FALSE(LockWrite(b.engine, db));
  EXPECT_EQ(b.engine.error.code, code::kLockBusy);
  EXPECT_EQ(b.Attempts(whole.offset, whole.length), LongAttempts()) << "3072 ms";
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
  EXPECT_EQ(a.Attempts(whole.offset, whole.length), LongAttempts());
  EXPECT_FALSE(HoldsReadLock(a.engine, da)) << "the upgrade gave the read lock up first";
  EXPECT_TRUE(Unlock(b.engine, db));
  EXPECT_TRUE(LockWrite(a.engine, da));
  EXPECT_TRUE(Unlock(a.engine, da));
}

// Where the node in a given slot locks, for slot records of 1 and 2 bytes:
// the read lock, the write lock, and the other records a reader holds while
// it rebuilds an area that a dead writer left without its marker.
TEST_P(MultiNodeTest, EachNodeLocksTheRegionsOfItsSlot) {
  struct Case {
    int keys;
    std::uint16_t slot;
    std::uint16_t e;
    std::vector<Region> others;
  };
  const std::vector<Case> cases = {
      {6, 17, 1, {{3, 17}, {21, 233}}}, {6, 1, 1, {{3, 1}, {5, 249}}}, {6, 250, 1, {{3, 250}}},
      {10, 1, 2, {{3, 2}, {7, 498}}},   {10, 250, 2, {{3, 500}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("K = " + std::to_string(c.keys) + ", slot " + std::to_string(c.slot));
    const std::string name = "S" + std::to_string(c.keys) + "_" + std::to_string(c.slot);
    Create(name, kR, std::vector<KeySpec>(static_cast<std::size_t>(c.keys), KeySpec{10, false}));
    DataSet* da = Open(a, name, Journal());
    ASSERT_NE(da, nullptr);
    HoldNodeSlots(name, {c.slot, SlotOf(da)});
    DataSet* db = Open(b, name, Journal());
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(SlotOf(db), c.slot);
    const std::size_t normalSize = 3 + c.e * 251u;
    ASSERT_EQ(File(name + ".DIA")->size(), normalSize);

    const Region own = OwnSlotRecordRegion(c.e, c.slot);
    EXPECT_EQ(own.offset, 3u + c.e * c.slot);
    b.files.Reset();
    ASSERT_TRUE(LockRead(b.engine, db));
    EXPECT_EQ(b.Attempts(own.offset, own.length), 1u);
    ASSERT_TRUE(Unlock(b.engine, db));
    // The write lock reads the head and the own record in one read of
    // 3 + e * (s + 1) bytes, never beyond the Normal file.
    b.files.Reset();
    ASSERT_TRUE(LockWrite(b.engine, db));
    EXPECT_EQ(b.Attempts(3, c.e * 251u), 1u);
    EXPECT_EQ(b.files.Calls(platform::FileCall::kRead), 1u);
    ASSERT_TRUE(Unlock(b.engine, db));

    // A writer died holding the lock in the middle of its change: its
    // journal (here empty) is all the .DIA file holds.
    ASSERT_TRUE(LockWrite(a.engine, da));
    AddKey(a.engine, da, 1, 1, KeyString::From("dead").View());
    const std::int32_t entriesAfterChange = da->Key(1).entryCount;
    WriteFile(name + ".DIA", Bytes{0});
    Die(a, da);
    b.files.Reset();
    ASSERT_TRUE(LockRead(b.engine, db)) << b.engine.error.code;
    std::vector<Region> taken;
    for (const auto& call : b.Locks()) {
      if (!call.unlock && call.ok && !(call.offset == own.offset && call.length == own.length)) {
        taken.push_back({call.offset, call.length});
      }
    }
    EXPECT_EQ(taken, c.others);
    const Bytes dia = *File(name + ".DIA");
    ASSERT_EQ(dia.size(), normalSize) << "the reader rebuilt the area";
    EXPECT_EQ(LoadU16(dia, 1), kSlotAreaMarker);
    for (std::size_t s = 1; s <= kNetworkNodeSlots; ++s) {
      for (std::size_t i = 0; i < c.e; ++i) {
        ASSERT_EQ(dia[3 + c.e * s + i], s == c.slot ? 0x00 : 0xFF) << "slot " << s;
      }
    }
    // B reloaded every file: the key header as the writer left it on disk
    // (in journal mode it wrote it before the journal was emptied).
    EXPECT_EQ(db->Key(1).entryCount, Journal() ? entriesAfterChange : 0);
    ASSERT_TRUE(Unlock(b.engine, db));
    ResetEngineError(b.engine.error);
    CloseAllDataSets(b.engine, CloseMode::kOrderly);
    CloseAllDataSets(a.engine, CloseMode::kDiscard);
    ReleaseSlotHolder();
  }
}

// Every node slot held: each is tried once, one attempt, and the open gives
// up with 10306, a code worth retrying; a slot that comes free is taken.
TEST_P(MultiNodeTest, AFullSetOfNodeSlotsIsTriedOnceEachAndRefused) {
  HoldNodeSlots("USERS");
  b.files.Reset();
  EXPECT_EQ(OpenFails(b, "USERS", Journal()), code::kNoNodeSlot);
  EXPECT_EQ(ErrorClass(b.engine), kClassRetry);
  std::vector<std::uint32_t> tried;
  for (const auto& call : b.Locks()) {
    if (call.length == 1 && call.offset > kNodeSlotBase - 251) tried.push_back(kNodeSlotBase - call.offset);
  }
  std::vector<std::uint32_t> everySlot(kNetworkNodeSlots);
  std::iota(everySlot.begin(), everySlot.end(), 1u);
  std::vector<std::uint32_t> sorted = tried;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, everySlot);
  // Downwards from the first, wrapping from 1 to 250.
  for (std::size_t i = 1; i < tried.size(); ++i) {
    EXPECT_EQ(tried[i], tried[i - 1] == 1 ? 250u : tried[i - 1] - 1) << i;
  }
  EXPECT_TRUE(b.engine.openList.Entries().empty());

  LetNodeSlotGo(17);
  DataSet* db = Open(b, "USERS", Journal());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(SlotOf(db), 17);
}

// A node that dies without closing frees its slot with its files: the next
// node to open takes it.
TEST_P(MultiNodeTest, TheSlotOfANodeThatDiedIsFreeAgain) {
  DataSet* da = Open(a, "USERS", Journal());
  ASSERT_NE(da, nullptr);
  const std::uint16_t slot = SlotOf(da);
  HoldNodeSlots("USERS", {slot});
  EXPECT_EQ(OpenFails(b, "USERS", Journal()), code::kNoNodeSlot);
  Die(a, da);
  DataSet* db = Open(b, "USERS", Journal());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(SlotOf(db), slot);
}

// A writer died in the middle of a change, its journal (one header image)
// in the .DIA file: the next reader replays it, so that nobody works on the
// half-made change, reloads everything and tells every other node to.
TEST_P(MultiNodeTest, AReaderThatFindsAJournalReplaysItAndRebuildsTheArea) {
  DataSet* da = Open(a, "USERS", Journal());
  DataSet* db = Open(b, "USERS", Journal());
  ASSERT_TRUE(da && db);
  AddUnderWriteLock(a, da, "one", {1});
  const Bytes before = DataHeader();
  ASSERT_TRUE(LockWrite(a.engine, da));
  RecordRef n = 0;
  ASSERT_TRUE(AddRecord(a.engine, da, n, Record(*da, "two")));
  // What the journal held before the change was emptied: the DataFile
  // header as it was (tag 1000, file 0, the image, link -2).
  Bytes journal(35, 0);
  StoreU16(journal, 1, 1000);
  std::copy(before.begin(), before.end(), journal.begin() + 5);
  StoreI32(journal, 31, -2);
  WriteFile("USERS.DIA", journal);
  Die(a, da);

  ASSERT_TRUE(LockRead(b.engine, db)) << b.engine.error.code;
  EXPECT_EQ(DataHeader(), before);
  EXPECT_EQ(db->Key(0).highWater, 1);
  const Bytes dia = *File("USERS.DIA");
  ASSERT_EQ(dia.size(), kUsersDiaSize);
  EXPECT_EQ(dia[3 + SlotOf(db)], 0);
  EXPECT_EQ(dia[3 + SlotOf(da)], 0xFF) << "the dead node's slot reloads everything when it is taken again";
  ASSERT_TRUE(Unlock(b.engine, db));
}

// Changes need the write lock; a write in place without the lock check
// does not. A write lock given up for a read lock, or by the close, is
// published first.
TEST_P(MultiNodeTest, TheWriteLockIsNeededForChangesAndPublishedWhenItEnds) {
  DataSet* da = Open(a, "USERS", Journal());
  DataSet* db = Open(b, "USERS", Journal());
  ASSERT_TRUE(da && db);
  RecordRef n = 0;
  EXPECT_FALSE(AddRecord(a.engine, da, n, Record(*da, "x")));
  EXPECT_EQ(a.engine.error.code, code::kWriteLockNeeded);
  EXPECT_FALSE(AddKey(a.engine, da, 1, 1, KeyString::From("x").View()));
  EXPECT_EQ(a.engine.error.code, code::kWriteLockNeeded);
  EXPECT_FALSE(PutRecord(a.engine, da, 1, Record(*da, "x"), false));
  EXPECT_EQ(a.engine.error.code, code::kWriteLockNeeded);

  ASSERT_TRUE(LockWrite(a.engine, da));
  ASSERT_TRUE(AddRecord(a.engine, da, n, Record(*da, "first")));
  ASSERT_TRUE(LockRead(a.engine, da)) << "a downgrade";
  EXPECT_TRUE(HoldsReadLock(a.engine, da));
  EXPECT_NE(SlotRecord(SlotOf(db)) & kPending, 0);
  EXPECT_TRUE(LockRead(b.engine, db)) << "readers side by side";
  EXPECT_EQ(db->Key(0).highWater, 1);
  ASSERT_TRUE(Unlock(b.engine, db));
  ASSERT_TRUE(Unlock(a.engine, da));
  EXPECT_TRUE(PutRecord(a.engine, da, n, Record(*da, "in place"), true)) << a.engine.error.code;

  ASSERT_TRUE(LockWrite(a.engine, da));
  ASSERT_TRUE(AddRecord(a.engine, da, n, Record(*da, "second")));
  ASSERT_TRUE(EngineDone(a.engine)) << a.engine.error.code;
  EXPECT_NE(SlotRecord(SlotOf(db)) & kPending, 0);
  EXPECT_EQ(File("USERS.DAT")->at(20), 0);
  Bytes record(kR);
  ASSERT_TRUE(GetRecord(b.engine, db, 1, record, false));
  EXPECT_EQ(record, Record(*db, "in place"));
  EXPECT_EQ(db->Key(0).highWater, 2);
}

// In journal mode the .DIA file is cut to an empty journal only when the
// write lock's first record is about to go over the area, and that cut goes
// to disk first; a write lock that journals nothing forces nothing to disk
// at all and leaves the area whole, and its release announces nothing (no
// other node drops what it holds); a change announces itself to the others.
TEST_P(MultiNodeTest, AWriteLockThatChangesNothingForcesNothingToDisk) {
  DataSet* da = Open(a, "USERS", Journal());
  DataSet* db = Open(b, "USERS", Journal());
  ASSERT_TRUE(da && db);
  const RecordRef alice = AddUnderWriteLock(a, da, "alice", {2});
  ASSERT_TRUE(LockRead(b.engine, db));
  ASSERT_TRUE(Unlock(b.engine, db));
  ASSERT_EQ(SlotRecord(SlotOf(db)), 0);

  a.files.Reset();
  ASSERT_TRUE(LockWrite(a.engine, da));
  RecordRef found = 0;
  ASSERT_TRUE(FindKey(a.engine, da, 2, found, KeyString::From("alice").View())) << a.engine.error.code;
  EXPECT_EQ(found, alice);
  ASSERT_TRUE(Unlock(a.engine, da));
  EXPECT_EQ(a.files.Calls(platform::FileCall::kFlush), 0u);
  EXPECT_EQ(File("USERS.DIA")->size(), kUsersDiaSize);
  EXPECT_EQ(SlotRecord(SlotOf(db)), 0x00) << "a lock that changed nothing announces nothing, journal or not";

  a.files.Reset();
  AddUnderWriteLock(a, da, "bob", {2});
  if (Journal()) {
    EXPECT_GT(a.files.Calls(platform::FileCall::kFlush), 0u) << "a change forces its journal";
  }
  EXPECT_EQ(Entries(b, db, 2).size(), 2u);
}

// An opener waits for the open byte as long as the long timeout: a writer
// holding the whole area keeps it out, with a code worth retrying, and the
// failed open leaves nothing behind.
TEST_P(MultiNodeTest, AnOpenerWaitsForAWriterForTheLongTimeout) {
  DataSet* da = Open(a, "USERS", Journal());
  ASSERT_NE(da, nullptr);
  ASSERT_TRUE(LockWrite(a.engine, da));
  const Bytes dia = *File("USERS.DIA");
  b.files.Reset();
  EXPECT_EQ(OpenFails(b, "USERS", Journal()), code::kOpenBusy);
  EXPECT_EQ(ErrorClass(b.engine), kClassRetry);
  EXPECT_EQ(b.Attempts(3, 1), LongAttempts());
  EXPECT_EQ(b.files.Calls(platform::FileCall::kOpen), 1u) << "only the .DIA file was opened";
  EXPECT_EQ(*File("USERS.DIA"), dia);
  ASSERT_TRUE(Unlock(a.engine, da));
  EXPECT_NE(Open(b, "USERS", Journal()), nullptr);
}

// A node that opened read-only cannot clear its slot record, so every read
// applies the announcement again; a walk of a key still yields each entry
// once, in order, and ends.
TEST_P(MultiNodeTest, AReadOnlyNodeWalksAKeyOnceThoughItsRecordStaysAnnounced) {
  DataSet* da = Open(a, "USERS", Journal());
  ASSERT_NE(da, nullptr);
  DataSet* db = nullptr;
  ASSERT_TRUE(OpenDataSet(b.engine, db, Dos("USERS"), {.readOnly = true, .network = true})) << b.engine.error.code;
  std::vector<std::pair<std::string, RecordRef>> added;
  // Enough entries for a tree of several levels.
  for (int i = 0; i < 300; ++i) {
    const std::string name = "caller" + std::to_string(1000 + i);
    added.emplace_back(name, AddUnderWriteLock(a, da, name, {2}));
  }
  ASSERT_NE(SlotRecord(SlotOf(db)), 0) << "the announcement stays in the read-only node's record";

  ASSERT_TRUE(ResetCursor(b.engine, db, 2));
  std::vector<std::pair<std::string, RecordRef>> walked;
  RecordRef n = 0;
  KeyString key;
  while (walked.size() <= added.size() && NextKey(b.engine, db, 2, n, key)) {
    walked.emplace_back(std::string(key.View().begin(), key.View().end()), n);
  }
  EXPECT_EQ(b.engine.error.code, code::kEndOfIndex);
  EXPECT_EQ(walked, added);
}

INSTANTIATE_TEST_SUITE_P(EachLockMode, MultiNodeTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(kNetWareLocking, kDosLocking)),
                         [](const ::testing::TestParamInfo<NodeCase>& p) {
                           return std::string(std::get<0>(p.param) ? "Journal" : "NoJournal") +
                                  (std::get<1>(p.param) == kDosLocking ? "Dos" : "NetWare");
                         });

}  // namespace
}  // namespace bf::isam
