// What another node, or damage, can leave in the shared files, as two nodes
// meet it: slot records with bits that do not count, slot areas of the
// wrong size or with another marker, headers that no longer fit, a page
// that cannot be written back when the write lock ends, records locked by
// another node, and locks that cannot be given back. Each gives the rule's
// behaviour or a clear code, and no wait is longer than a timeout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "isam/data_set_close.h"
#include "isam/engine_api.h"
#include "isam/lock_mode.h"
#include "isam/slot_area.h"
#include "platform/bytes.h"
#include "support/no_plain_file.h"
#include "support/two_nodes.h"

namespace bf::isam {
namespace {

using platform::FileCall;
using testing::Bytes;
using testing::Node;

constexpr std::int32_t kR = 32;
// "PAIR": two keys (K = 2), so e = 1, bit 3 (K + 1) says a record holds
// something, and bits 4 to 7 stand for nothing.
constexpr std::size_t kPairDiaSize = 254;

class MultiNodeInputTest : public testing::TwoNodesFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Start(kDosLocking);
    Create("PAIR", kR, {{10, false}, {10, false}});
    da = Open(a, "PAIR", Journal());
    db = Open(b, "PAIR", Journal());
    ASSERT_TRUE(da && db);
  }
  bool Journal() const { return GetParam(); }

  void SetSlotRecord(std::uint16_t s, std::uint8_t value) {
    Bytes dia = *File("PAIR.DIA");
    dia.at(3 + s) = value;
    WriteFile("PAIR.DIA", dia);
  }
  std::uint8_t SlotRecord(std::uint16_t s) const { return File("PAIR.DIA")->at(3 + s); }
  // B holds a page of each key, read after A added one entry to each.
  void BCachesBothKeys() {
    AddUnderWriteLock(a, da, "one", {1, 2});
    ASSERT_EQ(Entries(b, db, 1).size(), 1u);
    ASSERT_EQ(Entries(b, db, 2).size(), 1u);
    ASSERT_EQ(CachedPages(b, db, 1), 1u);
    ASSERT_EQ(CachedPages(b, db, 2), 1u);
  }

  DataSet* da = nullptr;
  DataSet* db = nullptr;
};

TEST_P(MultiNodeInputTest, ASlotRecordCountsOnlyWithItsPendingBitAndOnlyUpToIt) {
  BCachesBothKeys();
  const std::uint16_t s = db->node->slot;
  struct Case {
    const char* what;
    std::uint8_t record;
    bool applied;
    bool key1Reloaded, key2Reloaded;
  };
  const std::vector<Case> cases = {
      {"keys 1 and 2 named, nothing pending", 0x06, false, false, false},
      {"bits beyond K + 1 only, and key 1", 0xF2, false, false, false},
      {"pending, key 1, and bits beyond K + 1", 0xFA, true, true, false},
      {"pending, key 2", 0x0C, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each key's page cached again, and its cursor valid.
    Entries(b, db, 1);
    Entries(b, db, 2);
    SetSlotRecord(s, c.record);
    ASSERT_TRUE(LockRead(b.engine, db)) << b.engine.error.code;
    EXPECT_EQ(SlotRecord(s), c.applied ? 0 : c.record) << "an ignored record is not even cleared";
    EXPECT_EQ(CachedPages(b, db, 1), c.key1Reloaded ? 0u : 1u);
    EXPECT_EQ(CachedPages(b, db, 2), c.key2Reloaded ? 0u : 1u);
    ASSERT_TRUE(Unlock(b.engine, db));
  }
}

TEST_P(MultiNodeInputTest, ASlotAreaOfTheWrongSizeIsRebuilt) {
  AddUnderWriteLock(a, da, "one", {1});
  // Cut short behind its marker while B has the data set open: B's own
  // record lies beyond the end, and B rebuilds the area.
  Bytes shortArea = *File("PAIR.DIA");
  shortArea.resize(10);
  WriteFile("PAIR.DIA", shortArea);
  ASSERT_TRUE(LockRead(b.engine, db)) << b.engine.error.code;
  EXPECT_EQ(File("PAIR.DIA")->size(), kPairDiaSize);
  EXPECT_EQ(Entries(b, db, 1).size(), 1u);
  ASSERT_TRUE(Unlock(b.engine, db));

  // Too long, found by an opener: replayed (the marker ends the journal at
  // once) and written afresh.
  ASSERT_TRUE(EngineDone(a.engine));
  ASSERT_TRUE(EngineDone(b.engine));
  Bytes longArea = *File("PAIR.DIA");
  longArea.resize(400, 0x55);
  WriteFile("PAIR.DIA", longArea);
  Start(kDosLocking);
  DataSet* reopened = Open(a, "PAIR", Journal());
  ASSERT_NE(reopened, nullptr);
  const Bytes dia = *File("PAIR.DIA");
  ASSERT_EQ(dia.size(), kPairDiaSize);
  EXPECT_EQ(LoadU16(dia, 1), kSlotAreaMarker);
  EXPECT_EQ(dia[3 + reopened->node->slot], 0);
  EXPECT_EQ(dia[3 + (reopened->node->slot % 250) + 1], 0xFF);
}

TEST_P(MultiNodeInputTest, AnotherMarkerIsAJournalThatCannotBeReplayedAndAZeroedAreaIsNone) {
  AddUnderWriteLock(a, da, "one", {1});
  const Bytes data = *File("PAIR.DAT");
  Bytes dia = *File("PAIR.DIA");
  StoreU16(dia, 1, 1999);
  WriteFile("PAIR.DIA", dia);
  // No node reads it as a slot area; the replay refuses it and writes
  // nothing; nobody is left holding a lock.
  EXPECT_FALSE(LockRead(b.engine, db));
  EXPECT_EQ(b.engine.error.code, code::kJournalCorrupt);
  EXPECT_FALSE(HoldsReadLock(b.engine, db));
  EXPECT_FALSE(LockWrite(a.engine, da));
  EXPECT_EQ(a.engine.error.code, code::kJournalCorrupt);
  EXPECT_FALSE(HoldsWriteLock(a.engine, da));
  EXPECT_EQ(*File("PAIR.DAT"), data);
  DataSet* third = nullptr;
  EXPECT_FALSE(OpenDataSet(a.engine, third, Dos("PAIR"), {.journal = Journal(), .network = true}));
  EXPECT_EQ(a.engine.error.code, code::kJournalCorrupt);

  // All zeros: a journal cut short before the disk wrote it, so empty; the
  // area is built again and B goes on.
  WriteFile("PAIR.DIA", Bytes(kPairDiaSize, 0));
  ASSERT_TRUE(LockRead(b.engine, db)) << b.engine.error.code;
  EXPECT_EQ(LoadU16(*File("PAIR.DIA"), 1), kSlotAreaMarker);
  EXPECT_EQ(Entries(b, db, 1).size(), 1u);
  ASSERT_TRUE(Unlock(b.engine, db));
}

TEST_P(MultiNodeInputTest, AHeaderThatNoLongerFitsIsNotTakenAndEverythingIsReloadedOnceItFits) {
  AddUnderWriteLock(a, da, "one", {1});
  const Bytes data = *File("PAIR.DAT");
  const Bytes index = *File("PAIR.IX");
  struct Case {
    const char* what;
    const char* file;
    std::size_t offset;
    std::int32_t value;
    std::int16_t code;
  };
  const std::vector<Case> cases = {
      {"another key count", "PAIR.DAT", 16, 7, code::kTooManyKeys},
      {"a negative key count", "PAIR.DAT", 16, 0xFF, code::kTooManyKeys},
      {"another record length", "PAIR.DAT", 12, 64, code::kRebuildIndex},
      {"a root beyond the high-water mark", "PAIR.IX", 16, 99, code::kRebuildIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = *File(c.file);
    StoreI32(damaged, c.offset, c.value);
    WriteFile(c.file, damaged);
    SetSlotRecord(db->node->slot, 0xFF);
    EXPECT_FALSE(LockRead(b.engine, db));
    EXPECT_EQ(b.engine.error.code, c.code);
    EXPECT_EQ(db->keyCount, 2);
    EXPECT_EQ(RecordLength(*db), kR);
    EXPECT_TRUE(db->node->reloadAll);
    EXPECT_FALSE(HoldsReadLock(b.engine, db));
    // Mended: the next lock reloads every file, though the record was
    // cleared.
    WriteFile("PAIR.DAT", data);
    WriteFile("PAIR.IX", index);
    SetSlotRecord(db->node->slot, 0);
    ASSERT_TRUE(LockRead(b.engine, db)) << b.engine.error.code;
    EXPECT_FALSE(db->node->reloadAll);
    EXPECT_EQ(db->Key(1).entryCount, 1);
    ASSERT_TRUE(Unlock(b.engine, db));
  }
}

TEST_P(MultiNodeInputTest, ARecordLockedByAnotherNodeIsReadAroundOrRetried) {
  const RecordRef n = AddUnderWriteLock(a, da, "locked record", {});
  // A node of the host's holds the record's first 4 bytes.
  ASSERT_TRUE(a.posix.LockRange(da->dataFile.handle, static_cast<std::uint32_t>(n * kR), 4).ok());
  Bytes buffer(kR, 0xEE);
  EXPECT_FALSE(GetRecordPartial(b.engine, db, n, buffer));
  EXPECT_EQ(b.engine.error.code, code::kRecordLocked);
  const Bytes written = Record(*db, "locked record");
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 4, Bytes(4, 0xEE).begin())) << "the locked bytes";
  EXPECT_TRUE(std::equal(buffer.begin() + 4, buffer.end(), written.begin() + 4)) << "the rest";
  // A plain read meets the lock as a DOS failure: a conflict worth retrying.
  EXPECT_FALSE(GetRecord(b.engine, db, n, buffer, false));
  EXPECT_EQ(b.engine.error.code, code::kSharedDosFailure);
  EXPECT_EQ(ErrorClass(b.engine), kClassRetry);
  EXPECT_FALSE(HoldsReadLock(b.engine, db)) << "the automatic read lock was given back";
  ASSERT_TRUE(a.posix.UnlockRange(da->dataFile.handle, static_cast<std::uint32_t>(n * kR), 4).ok());
  EXPECT_TRUE(GetRecordPartial(b.engine, db, n, buffer));
  EXPECT_EQ(buffer, written);
}

// Of everything a node reads and writes outside the locks it holds, only the
// records can be locked by another node. With the shortest record length,
// record 1 begins right behind the DataFile header: while a node of the
// host's holds it, the header is opened, written and reloaded as ever, and
// every transfer of the record itself still meets the lock.
TEST_P(MultiNodeInputTest, OnlyTheRecordsMeetAnotherNodesLockTheHeaderBesideThemNever) {
  constexpr std::int32_t kShortest = 21;
  Create("TIGHT", kShortest, {{10, false}});
  DataSet* dt = Open(a, "TIGHT", Journal());
  ASSERT_NE(dt, nullptr);
  const RecordRef first = AddUnderWriteLock(a, dt, "first", {1});
  AddUnderWriteLock(a, dt, "second", {1});
  ASSERT_EQ(first, 1);
  ASSERT_TRUE(a.posix.LockRange(dt->dataFile.handle, kShortest, 4).ok());

  DataSet* bt = Open(b, "TIGHT", Journal());
  ASSERT_NE(bt, nullptr) << "the header is read beside the locked record";
  const RecordRef third = AddUnderWriteLock(b, bt, "third", {1});
  EXPECT_EQ(third, 3) << "the header written, the record beyond the lock added";
  // B's change reaches A, which reads the header again under its read lock.
  ASSERT_TRUE(LockRead(a.engine, dt)) << a.engine.error.code;
  EXPECT_EQ(dt->Key(0).highWater, 3);
  ASSERT_TRUE(Unlock(a.engine, dt));

  Bytes buffer(kShortest, 0xEE);
  EXPECT_FALSE(GetRecord(b.engine, bt, first, buffer, false));
  EXPECT_EQ(b.engine.error.code, code::kSharedDosFailure);
  EXPECT_FALSE(GetRecordPartial(b.engine, bt, first, buffer));
  EXPECT_EQ(b.engine.error.code, code::kRecordLocked);
  const Bytes stored = Record(*bt, "first");
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 4, Bytes(4, 0xEE).begin())) << "the locked bytes";
  EXPECT_TRUE(std::equal(buffer.begin() + 4, buffer.end(), stored.begin() + 4)) << "the rest";
  ASSERT_TRUE(LockWrite(b.engine, bt));
  EXPECT_FALSE(PutRecord(b.engine, bt, first, Record(*bt, "changed"), false));
  EXPECT_EQ(b.engine.error.code, code::kSharedDosFailure);
  EXPECT_EQ(ErrorClass(b.engine), kClassRetry);
  ASSERT_TRUE(Unlock(b.engine, bt));
  EXPECT_TRUE(GetRecord(b.engine, bt, 2, buffer, false)) << "the next record is not locked";

  ASSERT_TRUE(a.posix.UnlockRange(dt->dataFile.handle, kShortest, 4).ok());
  EXPECT_TRUE(GetRecord(b.engine, bt, first, buffer, false));
  EXPECT_EQ(buffer, stored) << "the refused write wrote nothing";
}

TEST_P(MultiNodeInputTest, TheRecordLockListIsReleasedFirstAtTheClose) {
  // No operation takes record locks; the host's own nodes do, and the list
  // is what a close must give back.
  ASSERT_TRUE(b.posix.LockRange(db->dataFile.handle, kR, 4).ok());
  db->node->recordLocks = {1, 2};  // 2 is not locked: its unlock fails
  EXPECT_TRUE(IsRecordLocked(b.engine, db, 1));
  EXPECT_FALSE(IsRecordLocked(b.engine, db, 3));
  EXPECT_FALSE(IsRecordLocked(a.engine, da, 1));
  EXPECT_FALSE(EngineDone(b.engine));
  EXPECT_EQ(b.engine.error.code, code::kCloseRecordUnlockFailed);
  EXPECT_EQ(b.engine.openList.Entries().size(), 1u) << "stays open";
  db->node->recordLocks = {1};
  EXPECT_TRUE(EngineDone(b.engine)) << b.engine.error.code;
  EXPECT_TRUE(a.posix.LockRange(da->dataFile.handle, kR, 4).ok()) << "released by the close";
}

TEST_P(MultiNodeInputTest, LocksThatCannotBeGivenBackAreReported) {
  // A read lock and a write lock whose unlock fails stay held, and Unlock
  // can be repeated.
  struct Case {
    const char* what;
    Node& node;
    DataSet* ds;
    bool (*take)(Engine&, DataSet*);
    bool (*holds)(Engine&, DataSet*);
  };
  const std::vector<Case> cases = {{"read lock", b, db, LockRead, HoldsReadLock},
                                   {"write lock", a, da, LockWrite, HoldsWriteLock}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.take(c.node.engine, c.ds));
    c.node.files.Reset();
    c.node.files.Fail(FileCall::kLock, 1, platform::kDosLockViolation);
    EXPECT_FALSE(Unlock(c.node.engine, c.ds));
    EXPECT_EQ(c.node.engine.error.code, code::kUnlockFailed);
    EXPECT_TRUE(c.holds(c.node.engine, c.ds));
    EXPECT_TRUE(Unlock(c.node.engine, c.ds));
  }

  // The automatic read lock: taken (call 1), not given back (call 2).
  b.files.Reset();
  b.files.Fail(FileCall::kLock, 2, platform::kDosLockViolation);
  Bytes buffer(kR);
  EXPECT_FALSE(GetRecord(b.engine, db, 0, buffer, false));
  EXPECT_EQ(b.engine.error.code, code::kSlotUnlockFailed);
  // The next operation gives it back first, and goes on.
  EXPECT_TRUE(GetRecord(b.engine, db, 0, buffer, false)) << b.engine.error.code;
  EXPECT_TRUE(LockWrite(a.engine, da)) << "nothing of b's stays locked";
  EXPECT_TRUE(Unlock(a.engine, da));
}

// Outside journal mode a page that cannot be written back when the write
// lock ends keeps the lock (Unlock can be repeated), and the data set is
// never declared sound afterwards: the update-in-progress byte stays set.
TEST_P(MultiNodeInputTest, APageLostAtThePublicationKeepsTheLockAndTheUpdateByteSet) {
  if (Journal()) GTEST_SKIP() << "in journal mode each change writes its pages itself";
  ASSERT_TRUE(LockWrite(a.engine, da));
  ASSERT_TRUE(AddKey(a.engine, da, 1, 1, KeyString::From("one").View()));
  EXPECT_EQ(File("PAIR.DAT")->at(20), 1);
  a.files.Reset();
  a.files.Fail(FileCall::kWrite, 1, platform::kDosWriteFault);
  EXPECT_FALSE(Unlock(a.engine, da));
  EXPECT_TRUE(HoldsWriteLock(a.engine, da));
  EXPECT_TRUE(da->writeFailed);
  EXPECT_TRUE(Unlock(a.engine, da)) << a.engine.error.code;
  EXPECT_FALSE(HoldsWriteLock(a.engine, da));
  EXPECT_EQ(File("PAIR.DAT")->at(20), 1) << "never declared sound";
  EXPECT_EQ(SlotRecord(db->node->slot) & 0x0A, 0x0A) << "key 1 announced all the same";
}

// In journal mode a change whose undo failed leaves its journal in the
// .DIA file: the end of the write lock replays it before it writes the
// slot area there, and keeps the lock while it cannot.
TEST_P(MultiNodeInputTest, AJournalThatCouldNotBeReplayedIsReplayedBeforeThePublication) {
  if (!Journal()) GTEST_SKIP() << "outside journal mode there is no journal to keep";
  AddUnderWriteLock(a, da, "one", {1});
  const Bytes index = *File("PAIR.IX");
  ASSERT_TRUE(LockWrite(a.engine, da));
  // Every write fails from the first page write on: the change fails, and
  // so does its undo, after the journal reached the disk.
  a.files.Reset();
  a.files.Fail(FileCall::kWrite, 3, platform::kDosWriteFault, platform::Repeat::kFromThenOn);
  EXPECT_FALSE(AddKey(a.engine, da, 1, 2, KeyString::From("two").View()));
  ASSERT_TRUE(da->rollbackPending);
  EXPECT_FALSE(Unlock(a.engine, da));
  EXPECT_TRUE(HoldsWriteLock(a.engine, da));
  a.files.Reset();
  ASSERT_TRUE(Unlock(a.engine, da)) << a.engine.error.code;
  EXPECT_FALSE(da->rollbackPending);
  EXPECT_EQ(*File("PAIR.IX"), index);
  EXPECT_EQ(File("PAIR.DIA")->size(), kPairDiaSize);
  EXPECT_EQ(Entries(b, db, 1).size(), 1u);
}

// The node state is the last block an open with the network flag takes:
// without room for it the open fails with 10356 and leaves nothing held.
TEST_P(MultiNodeInputTest, NoHeapForTheNodeStateFailsTheOpen) {
  const std::size_t before = b.heap.Used();
  DataSet* second = Open(b, "PAIR", Journal());
  ASSERT_NE(second, nullptr);
  const std::size_t cost = b.heap.Used() - before;
  DataSet* handle = second;
  ASSERT_TRUE(CloseDataSet(b.engine, handle));
  ASSERT_EQ(b.heap.Used(), before);
  b.heap.SetLimit(before + cost - 1);
  EXPECT_EQ(OpenFails(b, "PAIR", Journal()), code::kNoNetworkMemory);
  EXPECT_EQ(b.heap.Used(), before);
  b.heap.SetLimit(std::nullopt);
  EXPECT_NE(Open(b, "PAIR", Journal()), nullptr) << "its node slot and open byte were let go";
}

INSTANTIATE_TEST_SUITE_P(JournalOrNot, MultiNodeInputTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Journal" : "NoJournal"; });

// A FIFO, a directory or a device in place of the shared .DIA file: the
// open fails with a code (no read blocks, no lock waits out a timeout), and
// the DataFile and IndexFile are left as they were. A device is one file
// for every process on the machine: another test may hold its open byte,
// and the open then waits for it no longer than the lock mode's timeouts.
class SharedDiaInputTest : public testing::TwoNodesFixture, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(SharedDiaInputTest, NoPlainFileInPlaceOfTheDiaFile) {
  Start(GetParam());
  Create("PAIR", kR, {{10, false}, {10, false}});
  struct Case {
    const char* what;
    const char* device;  // nullptr: a FIFO; "": a directory
  };
  const std::vector<Case> cases = {
      {"a FIFO", nullptr}, {"a directory", ""}, {"the null device", "/dev/null"}, {"the zero device", "/dev/zero"}};
  const std::optional<Bytes> dataBefore = File("PAIR.DAT");
  const std::optional<Bytes> indexBefore = File("PAIR.IX");
  const std::string path = drive.dir.PathOf("PAIR.DIA");
  for (const Case& c : cases) {
    for (const bool journal : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (journal ? ", journal" : ""));
      std::filesystem::remove(path);
      ASSERT_TRUE(test::PutNoPlainFile(path, c.device));
      a.files.Reset();
      const std::uint64_t waitedBefore = a.clock.TotalWaited();
      EXPECT_EQ(OpenFails(a, "PAIR", journal), code::kOpenBusy);
      if (c.device == nullptr || *c.device == '\0') {
        EXPECT_LE(a.Attempts(3, 1), 1u) << "the open byte is asked for once at most";
      }
      // At most the shell's own wait and then the engine's attempts (mode 1).
      EXPECT_LE(a.clock.TotalWaited() - waitedBefore, 2u * kLongLockTimeout);
      EXPECT_EQ(File("PAIR.DAT"), dataBefore);
      EXPECT_EQ(File("PAIR.IX"), indexBefore);
      EXPECT_TRUE(a.engine.openList.empty());
      std::filesystem::remove(path);
    }
  }
  // A plain one again opens as ever.
  EXPECT_NE(Open(a, "PAIR"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(LockModes, SharedDiaInputTest, ::testing::Values(kNetWareLocking, kDosLocking));

}  // namespace
}  // namespace bf::isam
