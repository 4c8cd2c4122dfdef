// The public operations: the checks of the bracket around each, the record
// operations with their codes and AddRecord's undo, the key operations and
// their searches, against fixed cases and against a standard container.
//
// The model test's seed is printed; BF_TEST_SEED=<n> repeats a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "isam/data_set_close.h"
#include "isam/integrity_check.h"
#include "isam/operation_bracket.h"
#include "platform/bytes.h"
#include "support/engine_fixture.h"
#include "support/fault_loop.h"
#include "support/test_seed.h"

namespace bf::isam {
namespace {

using platform::FileCall;
using testing::Bytes;

// Record length in bytes of the data sets made here. Records lie back to back in the .DAT file
// with the header in slot 0, so record n starts at byte 32 * n; record 1 takes bytes 32 to 63.
constexpr std::int32_t kR = 32;

// "KEYS": key 1 of length 10 without duplicates, key 2 of length 5 with
// duplicates, key 3 of length 30.
class OperationsTest : public testing::EngineFixture {
 protected:
  // The engine must be started before a data set can be created or opened. A test that ends and
  // restarts the engine has to assign ds again, because the old pointer dies with the old session.
  void SetUp() override {
    Start();
    Create("KEYS", kR, {{10, false}, {5, true}, {30, false}});
    ds = Open("KEYS");
  }

  // Key 1: APPLE 1, BANANA 2, CHERRY 3, DATE 4, FIG 5. Key 2: X with
  // records 3, 1, 2 (added in that order) and Y 4.
  void AddFruit() {
    // Relies on an empty data set: Add then hands out records 1 to 5 in turn, and the tests name
    // those numbers outright.
    const std::vector<std::string> fruit = {"APPLE", "BANANA", "CHERRY", "DATE", "FIG"};
    for (const std::string& f : fruit) AddEntry(ds, 1, Add(ds, f), f);
    // Record 3 goes in first on purpose. A search for X must yield record 1, which shows that
    // duplicates are ordered by record number and not by the time they were added.
    AddEntry(ds, 2, 3, "X");
    AddEntry(ds, 2, 1, "X");
    AddEntry(ds, 2, 2, "X");
    AddEntry(ds, 2, 4, "Y");
  }

  // The buffer starts as EEh bytes, so bytes that a read leaves alone stand out when the result is
  // compared. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value.
  Bytes ReadBack(RecordRef n) {
    Bytes record(kR, 0xEE);
    EXPECT_TRUE(GetRecord(engine(), ds, n, record, false)) << "record " << n << " code " << error().code;
    return record;
  }

  // Descriptor 0 stands for the data file itself and carries highWater, freeHead and freeCount;
  // the index keys start at 1. It is returned by value, so a caller can keep it as a snapshot and
  // compare it after a later operation.
  KeyDescriptor DataHeader() const { return ds->Key(0); }

  DataSet* ds = nullptr;
};

// Every public operation but OpenDataSet, with harmless arguments.
struct Operation {
  const char* name;
  // Returns whether the operation succeeded. Where the operation's own result is an answer and not
  // a success flag, as with IsNetworked or EntryCount, the entry returns the engine's error.ok
  // instead.
  std::function<bool(Engine&, DataSet*)> run;
  // Set for operations that change the data set; these must be refused on a read-only handle, and
  // on a networked one without the write lock.
  bool writes = false;
  // Set for operations that take a key number; only these are run with bad key numbers.
  bool keyed = false;
};

// The key number is captured by value when the table is built, so each table is tied to one key.
std::vector<Operation> AllOperations(int key = 1) {
  // These three are static because the lambdas use them after this function has returned. They are
  // set up once for the whole run, so what an operation leaves in them is carried into later calls
  // and later tables.
  static Bytes buffer(kR, 0);
  static RecordRef ref = 1;
  static KeyString keyStr = KeyString::From("A");
  const KeyView keyView = keyStr.View();
  // One operation a line, as the table reads.
  // clang-format off
  return {
      {"IsNetworked", [](Engine& e, DataSet* d) { IsNetworked(e, d); return e.error.ok; }},
      {"HoldsWriteLock", [](Engine& e, DataSet* d) { HoldsWriteLock(e, d); return e.error.ok; }},
      {"HoldsReadLock", [](Engine& e, DataSet* d) { HoldsReadLock(e, d); return e.error.ok; }},
      {"IsRecordLocked", [](Engine& e, DataSet* d) { IsRecordLocked(e, d, 1); return e.error.ok; }},
      {"LockRead", [](Engine& e, DataSet* d) { return LockRead(e, d); }},
      {"LockWrite", [](Engine& e, DataSet* d) { return LockWrite(e, d); }},
      {"Unlock", [](Engine& e, DataSet* d) { return Unlock(e, d); }},
      {"GetRecord", [](Engine& e, DataSet* d) { return GetRecord(e, d, 1, buffer, false); }},
      {"GetRecordPartial", [](Engine& e, DataSet* d) { return GetRecordPartial(e, d, 1, buffer); }},
      {"PutRecord", [](Engine& e, DataSet* d) { return PutRecord(e, d, 1, buffer, false); }, true},
      {"AddRecord", [](Engine& e, DataSet* d) { return AddRecord(e, d, ref, buffer); }, true},
      {"DeleteRecord", [](Engine& e, DataSet* d) { return DeleteRecord(e, d, 1); }, true},
      {"EntryCount", [key](Engine& e, DataSet* d) { EntryCount(e, d, key); return e.error.ok; }, false, true},
      {"ResetCursor", [key](Engine& e, DataSet* d) { return ResetCursor(e, d, key); }, false, true},
      {"NextKey", [key](Engine& e, DataSet* d) { return NextKey(e, d, key, ref, keyStr); }, false, true},
      {"FindKey", [key, keyView](Engine& e, DataSet* d) { return FindKey(e, d, key, ref, keyView); }, false, true},
      {"SearchKey", [key](Engine& e, DataSet* d) { return SearchKey(e, d, key, ref, keyStr); }, false, true},
      {"SearchKeyAfter", [key](Engine& e, DataSet* d) { return SearchKeyAfter(e, d, key, ref, keyStr); }, false, true},
      {"SearchKeyBefore", [key](Engine& e, DataSet* d) { return SearchKeyBefore(e, d, key, ref, keyStr); }, false, true},
      {"AddKey", [key, keyView](Engine& e, DataSet* d) { return AddKey(e, d, key, 9, keyView); }, true, true},
      {"DeleteKey", [key, keyView](Engine& e, DataSet* d) { return DeleteKey(e, d, key, 9, keyView); }, true, true},
  };
  // clang-format on
}

// The handle check has to come before anything else an operation does, since most of these
// pointers must not be read as an open data set. A matching tag alone is not enough: the foreign
// one carries it and must still be refused.
TEST_F(OperationsTest, EveryOperationRefusesAHandleThatIsNotAnOpenDataSet) {
  DataSet foreign;  // looks right, but this engine never opened it
  foreign.tag = kDataSetTag;
  DataSet* closed = Open("KEYS");
  ResetEngineError(error());
  ASSERT_TRUE(CloseDataSet(engine(), closed));
  DataSet* freed = ds;  // about to be freed below
  Add(ds, "kept");
  ResetEngineError(error());
  // The data set is closed through a second variable, so freed keeps the old address whatever the
  // call does to its argument.
  DataSet* copy = ds;
  ASSERT_TRUE(CloseDataSet(engine(), copy));
  const std::vector<std::pair<const char*, DataSet*>> handles = {
      {"nil", nullptr}, {"foreign", &foreign}, {"no data set", NoDataSet()}, {"freed", freed}};
  for (const Operation& op : AllOperations()) {
    for (const auto& [what, handle] : handles) {
      SCOPED_TRACE(std::string(op.name) + " on " + what);
      EXPECT_FALSE(op.run(engine(), handle));
      EXPECT_EQ(error().code, code::kBadHandle);
      // A refused operation must not leave the engine marked as inside one.
      EXPECT_FALSE(engine().insideOperation);
    }
  }
  // The refusals must not have written into a structure the engine does not own.
  EXPECT_EQ(foreign.tag, kDataSetTag);
}

TEST_F(OperationsTest, EveryOperationNeedsAStartedEngine) {
  // The pointer dates from before the engine ended. The code expected below is kNotStarted and not
  // kBadHandle, so the engine's state has to be checked before the handle.
  DataSet* stale = ds;
  ASSERT_TRUE(EngineDone(engine()));
  for (const Operation& op : AllOperations()) {
    SCOPED_TRACE(op.name);
    EXPECT_FALSE(op.run(engine(), stale));
    EXPECT_EQ(error().code, code::kNotStarted);
  }
  // Opening is tried on its own, as it takes a name and an output handle and so does not fit the
  // table.
  DataSet* handle = nullptr;
  EXPECT_FALSE(OpenDataSet(engine(), handle, Dos("KEYS")));
  EXPECT_EQ(error().code, code::kNotStarted);
}

TEST_F(OperationsTest, AnOperationStartedInsideAnotherIsRefusedAndLeavesItAlone) {
  // The guard holds while expanded memory is in use.
  engine().busy = true;
  for (const Operation& op : AllOperations()) {
    SCOPED_TRACE(op.name);
    EXPECT_FALSE(op.run(engine(), ds));
    EXPECT_EQ(error().code, code::kBusy);
    // The guard belongs to the outer operation; if a refused inner one cleared it, the next inner
    // one would be let in.
    EXPECT_TRUE(engine().busy);
  }
  // With the guard lifted by hand, a plain read of the header slot works, so the refusals have
  // left nothing behind that blocks the engine.
  engine().busy = false;
  Bytes header(kR);
  EXPECT_TRUE(GetRecord(engine(), ds, 0, header, false));
}

TEST_F(OperationsTest, WritingOperationsOnAReadOnlyDataSet) {
  AddFruit();
  // Ending the engine closes the writable handle and completes the files before they are opened
  // again read-only.
  ASSERT_TRUE(EngineDone(engine()));
  Start();
  DataSet* readOnly = Open("KEYS", {.readOnly = true});
  ASSERT_NE(readOnly, nullptr);
  for (const Operation& op : AllOperations()) {
    SCOPED_TRACE(op.name);
    const bool ran = op.run(engine(), readOnly);
    if (op.writes) {
      EXPECT_FALSE(ran);
      EXPECT_EQ(error().code, code::kReadOnly);
      // The refusal is classed as one to retry, not as fatal.
      EXPECT_EQ(ErrorClass(engine()), kClassRetry);
    } else {
      // Reading operations may still fail here for reasons of their own, such as a key that is not
      // found, so only the read-only code is ruled out.
      EXPECT_NE(error().code, code::kReadOnly);
    }
  }
}

TEST_F(OperationsTest, KeyNumbersOutsideTheDataSet) {
  // The data set has keys 1 to 3, so 0 and 4 lie just outside. 257 would turn into the valid key 1
  // if the number were cut to one byte before the check.
  for (const int key : {0, 4, -1, 257, 1 + 256}) {
    for (const Operation& op : AllOperations(key)) {
      if (!op.keyed) continue;
      SCOPED_TRACE(std::string(op.name) + " key " + std::to_string(key));
      EXPECT_FALSE(op.run(engine(), ds));
      EXPECT_EQ(error().code, code::kBadKeyNumber);
    }
  }
  // EntryCount has no success flag to return, so for a bad key number it gives 0 and the reason is
  // in the error code alone.
  EXPECT_EQ(EntryCount(engine(), ds, 4), 0);
}

// A data set with a node state (as the multi-node layer makes them): the
// write-lock check and the DOS failures taken as lock conflicts.
TEST_F(OperationsTest, NetworkedDataSetChecks) {
  // A fresh node state makes the data set networked but holds no lock, which is the state the
  // refusals below need.
  ds->node.emplace();
  EXPECT_TRUE(IsNetworked(engine(), ds));
  EXPECT_FALSE(HoldsWriteLock(engine(), ds));
  for (const Operation& op : AllOperations()) {
    if (!op.writes) continue;
    SCOPED_TRACE(op.name);
    EXPECT_FALSE(op.run(engine(), ds));
    EXPECT_EQ(error().code, code::kWriteLockNeeded);
  }
  // The last argument set to true turns the lock check off, so the same write that was refused in
  // the loop now goes through.
  EXPECT_TRUE(PutRecord(engine(), ds, 1, Bytes(kR, 7), true)) << error().code;  // no lock check asked for

  // The flag is set by hand in place of a real lock; HoldsWriteLock and the check in the writing
  // operations both go by it.
  ds->node->writeLocked = true;
  EXPECT_TRUE(HoldsWriteLock(engine(), ds));
  RecordRef n = 0;
  EXPECT_TRUE(AddRecord(engine(), ds, n, Bytes(kR, 1))) << error().code;

  // A lock conflict (DOS error 33) met by a read: 10140, retried as 10397.
  faults().Reset();
  // The fault is armed after Reset, so the count of 1 means the next read and not one made earlier
  // in the test.
  faults().Fail(FileCall::kRead, 1, platform::kDosLockViolation);
  Bytes record(kR);
  EXPECT_FALSE(GetRecord(engine(), ds, 1, record, true));
  EXPECT_EQ(error().code, code::kSharedDosFailure);
  EXPECT_EQ(ErrorClass(engine()), kClassRetry);
  // Leaves the data set as SetUp opened it, without a node state, before the fixture ends.
  ds->node.reset();
}

// The same DOS error gets a different code depending on the handle: a read-only data set is
// treated like a shared one, where another program may hold a lock, while a writable one without a
// node state reports a plain DOS failure.
TEST_F(OperationsTest, DosFailureOnAReadOnlyDataSetIsRetryable) {
  Add(ds, "one");
  ASSERT_TRUE(EngineDone(engine()));
  Start();
  ds = Open("KEYS");
  DataSet* readOnly = Open("KEYS", {.readOnly = true});
  Bytes record(kR);
  // Both handles are open on the same file in one engine, so the way each was opened is the only
  // difference between the two rounds.
  for (DataSet* handle : {ds, readOnly}) {
    // Resetting in each round starts the count anew, so the fault hits the first read made through
    // this handle.
    faults().Reset();
    faults().Fail(FileCall::kRead, 1, platform::kDosLockViolation);
    EXPECT_FALSE(GetRecord(engine(), handle, 1, record, false));
    EXPECT_EQ(error().code, handle == readOnly ? code::kSharedDosFailure : code::kDosFailure);
  }
}

TEST_F(OperationsTest, LocksDoNothingWithoutANodeState) {
  // Sets the call counters to zero, so the loop at the end sees only the calls made by the lock
  // operations.
  faults().Reset();
  EXPECT_FALSE(IsNetworked(engine(), ds));
  // Without a node state the lock calls report success and yet no lock is held afterwards, so
  // callers can use the same bracket of lock and unlock for both sorts of data set.
  EXPECT_TRUE(LockRead(engine(), ds));
  EXPECT_FALSE(HoldsReadLock(engine(), ds));
  EXPECT_TRUE(LockWrite(engine(), ds));
  EXPECT_FALSE(HoldsWriteLock(engine(), ds));
  EXPECT_TRUE(Unlock(engine(), ds));
  EXPECT_FALSE(IsRecordLocked(engine(), ds, 1));
  // Goes through the kinds of file call one by one: success must come without touching a file.
  for (std::size_t kind = 0; kind < platform::kFileCallKinds; ++kind) {
    EXPECT_EQ(faults().Calls(static_cast<FileCall>(kind)), 0u);
  }
}

TEST_F(OperationsTest, RecordsAreWrittenAndReadInPlace) {
  EXPECT_EQ(Add(ds, "one"), 1);
  EXPECT_EQ(Add(ds, "two"), 2);
  EXPECT_EQ(ReadBack(2), Record(kR, "two"));
  ASSERT_TRUE(PutRecord(engine(), ds, 1, Record(kR, "uno"), false));
  EXPECT_EQ(ReadBack(1), Record(kR, "uno"));
  // The file is read directly while the data set is still open, so this shows that PutRecord had
  // already passed the record on to the file.
  const Bytes file = *File("KEYS.DAT");
  EXPECT_EQ(Bytes(file.begin() + kR, file.begin() + 2 * kR), Record(kR, "uno"));
  // Record 0 is the header's slot (as on disk: the header itself is
  // written when the data set is closed).
  const Bytes header = ReadBack(0);
  // Offset 12 of the header holds the record length and offset 16 the number of keys.
  EXPECT_EQ(LoadI32(header, 12), kR);
  EXPECT_EQ(LoadI32(header, 16), 3);  // keys
  EXPECT_EQ(header[20], 1);           // a change is in progress
  // A longer buffer is fine; R bytes go.
  Bytes longer(2 * kR, 0x55);
  ASSERT_TRUE(GetRecord(engine(), ds, 2, longer, false));
  EXPECT_EQ(Bytes(longer.begin(), longer.begin() + kR), Record(kR, "two"));
  EXPECT_EQ(longer[kR], 0x55);
}

// One record is present, so highWater is 1 and slot 2 is the first one outside. Each refusal must
// leave the file, the header and the caller's variable unchanged.
TEST_F(OperationsTest, RecordNumbersAndBuffersRefused) {
  Add(ds, "one");
  const Bytes before = *File("KEYS.DAT");
  Bytes record(kR);
  Bytes shortBuffer(kR - 1);
  // A value no operation here would hand out; it must survive the refused AddRecord.
  RecordRef n = 77;
  struct Case {
    const char* what;
    std::function<bool()> run;
    std::int16_t code;
  };
  // The number 7FFFFFFFh times 32 is 68,719,476,704, which cut to 32 bits would be -32, so the
  // range has to be checked before the offset is formed. Reading slot 2 is tried and comes back
  // short, while deleting slot 2 is refused by its number.
  const std::vector<Case> cases = {
      {"PutRecord 0", [&] { return PutRecord(engine(), ds, 0, record, false); }, code::kRecordZero},
      {"PutRecord -1", [&] { return PutRecord(engine(), ds, -1, record, false); }, code::kRecordZero},
      {"PutRecord beyond 2 GB", [&] { return PutRecord(engine(), ds, 0x7FFFFFFF, record, false); }, code::kRecordZero},
      {"PutRecord short buffer", [&] { return PutRecord(engine(), ds, 1, shortBuffer, false); }, code::kShortWrite},
      {"AddRecord short buffer", [&] { return AddRecord(engine(), ds, n, shortBuffer); }, code::kShortWrite},
      {"GetRecord -1", [&] { return GetRecord(engine(), ds, -1, record, false); }, code::kRecordOutOfRange},
      {"GetRecord beyond 2 GB", [&] { return GetRecord(engine(), ds, 0x7FFFFFFF, record, false); },
       code::kRecordOutOfRange},
      {"GetRecord past the end", [&] { return GetRecord(engine(), ds, 2, record, false); }, code::kShortRead},
      {"GetRecord short buffer", [&] { return GetRecord(engine(), ds, 1, shortBuffer, false); }, code::kShortRead},
      {"DeleteRecord 0", [&] { return DeleteRecord(engine(), ds, 0); }, code::kRecordOutOfRange},
      {"DeleteRecord -3", [&] { return DeleteRecord(engine(), ds, -3); }, code::kRecordOutOfRange},
      {"DeleteRecord beyond the slots", [&] { return DeleteRecord(engine(), ds, 2); }, code::kRecordOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.run());
    EXPECT_EQ(error().code, c.code);
    EXPECT_EQ(ErrorClass(engine()), kClassFatal);
  }
  EXPECT_EQ(n, 77);
  // The whole file is compared, so even a partial write by one of the refused calls would show.
  EXPECT_EQ(*File("KEYS.DAT"), before);
  EXPECT_EQ(DataHeader().highWater, 1);
}

TEST_F(OperationsTest, DeletedRecordsAreReusedLastDeletedFirst) {
  for (int i = 1; i <= 6; ++i) Add(ds, "record " + std::to_string(i));
  // Each deleted record becomes the new head of the free chain and stores the old head. Deleting 5
  // and then 3 gives the chain 3, 5, end.
  ASSERT_TRUE(DeleteRecord(engine(), ds, 5));
  ASSERT_TRUE(DeleteRecord(engine(), ds, 3));
  // The old head in the first 4 bytes; the rest kept.
  const Bytes three = ReadBack(3);
  EXPECT_EQ(LoadI32(three, 0), 5);
  const Bytes original = Record(kR, "record 3");
  EXPECT_TRUE(std::equal(three.begin() + 4, three.end(), original.begin() + 4));
  // Record 5 was deleted while the chain was empty, so its link is -1, which marks the end.
  EXPECT_EQ(LoadI32(ReadBack(5), 0), -1);
  EXPECT_EQ(DataHeader().freeCount, 2);
  // Deleting the head again would make a loop: refused.
  EXPECT_FALSE(DeleteRecord(engine(), ds, 3));
  EXPECT_EQ(error().code, code::kFreeChainCorrupt);
  // The chain is used up from its head, giving 3 and then 5. Only then is a slot added at the end:
  // highWater goes from 6 to 7.
  EXPECT_EQ(Add(ds, "new a"), 3);
  EXPECT_EQ(Add(ds, "new b"), 5);
  EXPECT_EQ(Add(ds, "new c"), 7);
  EXPECT_EQ(DataHeader().highWater, 7);
  // The new record covers the whole slot, the 4 link bytes included.
  EXPECT_EQ(ReadBack(5), Record(kR, "new b"));
}

TEST_F(OperationsTest, GetRecordPartialReadsAroundALockedStart) {
  Add(ds, "abcdefgh");
  Bytes record(kR, 0xEE);
  faults().Reset();
  // Only the first read fails. GetRecordPartial then goes on behind the first 4 bytes, so the
  // buffer receives the record from "efgh" onward.
  faults().Fail(FileCall::kRead, 1, platform::kDosLockViolation);
  EXPECT_FALSE(GetRecordPartial(engine(), ds, 1, record));
  EXPECT_EQ(error().code, code::kRecordLocked);
  // The class is not fatal, because the rest of the record did arrive and the caller can use it.
  EXPECT_EQ(ErrorClass(engine()), kClassNotFound);
  Bytes expected = Record(kR, "abcdefgh");
  std::fill_n(expected.begin(), 4, 0xEE);  // the locked bytes stay as they were
  EXPECT_EQ(record, expected);

  // Another failure is passed on; none at all reads the whole record.
  faults().Reset();
  // An error other than a lock conflict must not be reported as a locked record.
  faults().Fail(FileCall::kRead, 1, platform::kDosInvalidHandle);
  EXPECT_FALSE(GetRecordPartial(engine(), ds, 1, record));
  EXPECT_EQ(error().code, code::kInvalidHandle);
  faults().Reset();
  EXPECT_TRUE(GetRecordPartial(engine(), ds, 1, record));
  EXPECT_EQ(record, Record(kR, "abcdefgh"));
}

// AddRecord failing at each file call in turn (free chain 2 -> 4): it either
// adds record 2, or leaves the header as it was, the chain intact and the
// data set sound.
TEST_F(OperationsTest, AddRecordUndoesItsAllocationWhenItFails) {
  // The kinds are tried separately, because the undo has to work whether the call that fails is a
  // write, a read or a seek.
  for (const FileCall kind : {FileCall::kWrite, FileCall::kRead, FileCall::kSeek}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Filled by the setup step and read by the check step, so it has to live outside both lambdas.
    KeyDescriptor before;
    test::RunFaultLoop(
        faults(),
        [&] {
          // The round before may have ended with an engine that cannot close normally, so it is
          // ended by force; an engine that is not started is fine too.
          ASSERT_TRUE(EngineForceDone(engine()) || !EngineStarted(engine()));
          Start();
          Create("KEYS", kR, {{10, false}});
          ds = Open("KEYS");
          for (int i = 1; i <= 4; ++i) Add(ds, "old");
          // Deleting 4 before 2 gives the chain 2, 4, end, with highWater at 4. The next records
          // handed out must therefore be 2, 4 and 5.
          ASSERT_TRUE(DeleteRecord(engine(), ds, 4));
          ASSERT_TRUE(DeleteRecord(engine(), ds, 2));
          before = DataHeader();
        },
        [&](std::uint32_t n) { faults().Fail(kind, n, platform::kDosAccessDenied); },
        [&](std::uint32_t) {
          RecordRef n = 0;
          const bool added = AddRecord(engine(), ds, n, Record(kR, "new"));
          // The faults are lifted at once, so the checks and further adds below measure the state
          // AddRecord left and not a second failure.
          faults().Reset();
          if (added) {
            EXPECT_EQ(n, 2);
            return;
          }
          // The number must not be handed out for a record that was not added.
          EXPECT_EQ(n, 0);
          EXPECT_EQ(DataHeader().freeHead, before.freeHead);
          EXPECT_EQ(DataHeader().freeCount, before.freeCount);
          EXPECT_EQ(DataHeader().highWater, before.highWater);
          // Adding three more proves more than the header fields do: 2 and 4 show that the chain
          // can still be followed through the file, and 5 that it ends where it should.
          EXPECT_EQ(Add(ds, "retry"), 2);
          EXPECT_EQ(Add(ds, "retry"), 4);
          EXPECT_EQ(Add(ds, "retry"), 5);
          const IntegrityReport report = CheckIntegrity(engine(), *ds);
          EXPECT_TRUE(report.Sound()) << report.Text();
        });
  }
}

TEST_F(OperationsTest, AddRecordRewritesTheLinkAShortWriteDamaged) {
  for (int i = 1; i <= 4; ++i) Add(ds, "old");
  ASSERT_TRUE(DeleteRecord(engine(), ds, 4));
  ASSERT_TRUE(DeleteRecord(engine(), ds, 2));
  faults().Reset();
  faults().FillDisk(1, 2, platform::Repeat::kOnce);  // the record write stores 2 bytes
  RecordRef n = 0;
  // These bytes differ from those of the link in the slot. Two of them landing on the 4-byte link
  // would spoil it, so it can read as 4 again only if AddRecord wrote it back.
  EXPECT_FALSE(AddRecord(engine(), ds, n, Record(kR, "\xAA\xBB\xCC\xDD")));
  EXPECT_EQ(error().code, code::kShortWrite);
  // Without the rewrite the header would point to record 2 while the slot held a false link, and
  // the add after next would follow it.
  EXPECT_EQ(LoadI32(ReadBack(2), 0), 4);  // the link, written back
  faults().Reset();
  IntegrityReport report = CheckIntegrity(engine(), *ds);
  EXPECT_TRUE(report.Clean()) << report.Text();
  EXPECT_EQ(Add(ds, "a"), 2);
  EXPECT_EQ(Add(ds, "b"), 4);
  EXPECT_EQ(Add(ds, "c"), 5);

  // From an empty chain: the slot is simply not counted.
  faults().Reset();
  // The adds above have used up the chain, so this one needs a new slot. No link has to be
  // restored: highWater stays at 5 and the next add gets 6.
  faults().Fail(FileCall::kWrite, 1, platform::kDosAccessDenied);
  EXPECT_FALSE(AddRecord(engine(), ds, n, Record(kR, "d")));
  EXPECT_EQ(DataHeader().highWater, 5);
  faults().Reset();
  report = CheckIntegrity(engine(), *ds);
  EXPECT_TRUE(report.Clean()) << report.Text();
  EXPECT_EQ(Add(ds, "d"), 6);
}

TEST_F(OperationsTest, TheFirstChangeMarksTheDataFile) {
  // The byte goes from 0 to 1 with the first change and back to 0 when the engine closes the data
  // set. A 1 found in a file that is not open thus tells of a change that was never completed.
  EXPECT_EQ(UpdateByte("KEYS"), 0);
  Add(ds, "one");
  EXPECT_EQ(UpdateByte("KEYS"), 1);
  ASSERT_TRUE(EngineDone(engine()));
  EXPECT_EQ(UpdateByte("KEYS"), 0);

  // In journal mode the journal protects the change instead.
  Start();
  ds = Open("KEYS", {.journal = true});
  AddEntry(ds, 1, Add(ds, "two"), "TWO");
  EXPECT_EQ(UpdateByte("KEYS"), 0);
  EXPECT_EQ(File("KEYS.DIA")->size(), 1u);  // emptied after each change
  // The key entry is deleted before its record, so no entry is left pointing to a free slot.
  ASSERT_TRUE(DeleteKey(engine(), ds, 1, 2, KeyString::From("TWO").View()));
  ASSERT_TRUE(DeleteRecord(engine(), ds, 2));
  EXPECT_EQ(File("KEYS.DIA")->size(), 1u);
  // The change is on disk at once: the header tells the record and the free chain.
  const Bytes header = *File("KEYS.DAT");
  // Both fields read 2, for different reasons: record 2 heads the free chain, and the number of
  // slots in use is still 2 because a deletion does not lower it.
  EXPECT_EQ(LoadI32(header, 0), 2);
  EXPECT_EQ(LoadI32(header, 8), 2);
}

TEST_F(OperationsTest, AFailedChangeInJournalModeIsReplayedFromTheJournal) {
  ASSERT_TRUE(EngineDone(engine()));
  Start();
  ds = Open("KEYS", {.journal = true});
  Add(ds, "one");
  faults().Reset();
  // Armed only after the first record is in, so the write that fails belongs to the second
  // AddRecord.
  faults().Fail(FileCall::kWrite, 1, platform::kDosAccessDenied);
  RecordRef n = 0;
  EXPECT_FALSE(AddRecord(engine(), ds, n, Record(kR, "two")));
  // The journal record itself could not be written: the replay finds
  // nothing to undo, and the change is reported rolled back.
  EXPECT_EQ(error().code, code::kAddRecordRolledBack);
  EXPECT_EQ(ErrorClass(error().code), kClassRolledBack);
  // The header must be back at one record, and the same handle must go on working: the next add
  // gets number 2 as if the failed one had never been tried.
  EXPECT_EQ(DataHeader().highWater, 1);
  EXPECT_EQ(File("KEYS.DIA")->size(), 1u);
  EXPECT_EQ(Add(ds, "two"), 2);
}

TEST_F(OperationsTest, FindKeyAndSearchKey) {
  AddFruit();
  struct Case {
    const char* what;
    bool find;  // FindKey, else SearchKey
    int key;
    std::string keyStr;
    std::int16_t code;
    RecordRef ref;
    std::string found;
  };
  // FindKey wants the whole key, so CHER fails although CHERRY exists. SearchKey takes the first
  // entry at or after the text: C gives CHERRY, CHERRZ gives DATE, and G lies behind FIG and gives
  // nothing.
  const std::vector<Case> cases = {
      {"exact", true, 1, "CHERRY", 0, 3, ""},
      {"prefix only", true, 1, "CHER", code::kKeyNotFound, 0, ""},
      {"after the last", true, 1, "ZZZ", code::kKeyNotFound, 0, ""},
      {"empty", true, 1, "", code::kKeyNotFound, 0, ""},
      {"duplicates: the smallest record", true, 2, "X", 0, 1, ""},
      {"duplicates: a single one", true, 2, "Y", 0, 4, ""},
      {"duplicates: between", true, 2, "XA", code::kKeyNotFound, 0, ""},
      {"duplicates: before all", true, 2, "W", code::kKeyNotFound, 0, ""},
      {"duplicates: after all", true, 2, "Z", code::kKeyNotFound, 0, ""},
      {"at", false, 1, "CHERRY", 0, 3, "CHERRY"},
      {"prefix", false, 1, "C", 0, 3, "CHERRY"},
      {"between", false, 1, "CHERRZ", 0, 4, "DATE"},
      {"empty", false, 1, "", 0, 1, "APPLE"},
      {"past the end", false, 1, "G", code::kNoKeyAtOrAfter, 0, ""},
      {"duplicates", false, 2, "X", 0, 1, "X"},
      {"duplicates: between", false, 2, "XA", 0, 4, "Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.find ? "FindKey " : "SearchKey ") + c.what);
    // Preset to a number that no case expects, so a success that forgets to set the record is
    // noticed.
    RecordRef ref = 99;
    KeyString keyStr = KeyString::From(c.keyStr);
    const bool ok =
        c.find ? FindKey(engine(), ds, c.key, ref, keyStr.View()) : SearchKey(engine(), ds, c.key, ref, keyStr);
    EXPECT_EQ(ok, c.code == 0);
    EXPECT_EQ(error().code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(ref, c.ref);
      // FindKey gets only a view and leaves the text as it was, while SearchKey replaces it with
      // the key it found.
      EXPECT_EQ(std::string(keyStr.Text()), c.find ? c.keyStr : c.found);
    } else {
      EXPECT_EQ(ErrorClass(engine()), kClassNotFound);
    }
  }
}

TEST_F(OperationsTest, SearchKeyAfterAndBefore) {
  AddFruit();
  // As long as key 1, with the highest value in each byte, so no key of this length can follow it.
  const std::string allFF(10, '\xFF');
  struct Case {
    const char* what;
    bool after;  // SearchKeyAfter, else SearchKeyBefore
    std::string keyStr;
    std::int16_t code;
    std::string found;
  };
  // A full-length text is followed by itself plus one in the last byte. For BANANA with four FFh
  // bytes the carry runs back to the last A, giving BANANB and zeros, and the first entry from
  // there on is CHERRY. A shorter text is followed by the keys that begin with it, so C finds
  // CHERRY going forward but BANANA going back.
  const std::vector<Case> cases = {
      {"a whole key", true, "CHERRY", 0, "DATE"},
      {"shorter than L: keys beginning with it are greater", true, "C", 0, "CHERRY"},
      {"empty", true, "", 0, "APPLE"},
      {"before the first", true, "A", 0, "APPLE"},
      {"the last", true, "FIG", code::kNoGreaterKey, ""},
      {"L bytes", true, "CHERRYXXXX", 0, "DATE"},
      {"L bytes carrying", true, "BANANA\xFF\xFF\xFF\xFF", 0, "CHERRY"},
      {"beyond L: only the first L bytes count", true,
       "CHERRY\xFF\xFF\xFF\xFF"
       "AB",
       0, "DATE"},
      {"L bytes of FFh", true, allFF, code::kNoGreaterKey, ""},
      {"a whole key", false, "CHERRY", 0, "BANANA"},
      {"a prefix", false, "C", 0, "BANANA"},
      {"the first", false, "APPLE", code::kNoSmallerKey, ""},
      {"before the first", false, "A", code::kNoSmallerKey, ""},
      {"empty", false, "", code::kNoSmallerKey, ""},
      {"the last", false, "FIG", 0, "DATE"},
      {"after the last", false, "ZZZ", 0, "FIG"},
      {"between", false, "CHERRZ", 0, "CHERRY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.after ? "SearchKeyAfter " : "SearchKeyBefore ") + c.what);
    RecordRef ref = 0;
    KeyString keyStr = KeyString::From(c.keyStr);
    const bool ok =
        c.after ? SearchKeyAfter(engine(), ds, 1, ref, keyStr) : SearchKeyBefore(engine(), ds, 1, ref, keyStr);
    EXPECT_EQ(error().code, c.code);
    EXPECT_EQ(ok, c.code == 0);
    if (c.code == 0) {
      EXPECT_EQ(std::string(keyStr.Text()), c.found);
    }
  }

  // All FFh resets the cursor: the next step is the first entry again.
  RecordRef ref = 0;
  KeyString keyStr = KeyString::From("DATE");
  // Puts the cursor on DATE first. If the failed search left it there, the next step would yield
  // FIG instead of APPLE.
  ASSERT_TRUE(SearchKey(engine(), ds, 1, ref, keyStr));
  keyStr = KeyString::From(allFF);
  EXPECT_FALSE(SearchKeyAfter(engine(), ds, 1, ref, keyStr));
  ASSERT_TRUE(NextKey(engine(), ds, 1, ref, keyStr));
  EXPECT_EQ(std::string(keyStr.Text()), "APPLE");
  // After the last entry, SearchKeyAfter leaves no position either.
  keyStr = KeyString::From("FIG");
  // The cursor stands on APPLE from the step above, so a position left in place would make the
  // next step yield BANANA.
  EXPECT_FALSE(SearchKeyAfter(engine(), ds, 1, ref, keyStr));
  ASSERT_TRUE(NextKey(engine(), ds, 1, ref, keyStr));
  EXPECT_EQ(std::string(keyStr.Text()), "APPLE");
}

TEST_F(OperationsTest, NextKeyAtTheEnds) {
  RecordRef ref = 0;
  KeyString keyStr;
  // On an empty index the end is reported again and again; the first step after the end does not
  // turn into an error of another kind.
  ASSERT_TRUE(ResetCursor(engine(), ds, 1));
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(NextKey(engine(), ds, 1, ref, keyStr));
    EXPECT_EQ(error().code, code::kEndOfIndex);
  }
  AddFruit();
  // A freshly opened key has no position: the first step yields the first entry.
  ASSERT_TRUE(EngineDone(engine()));
  // The cursor belongs to the open data set, so a restart is what gives a key that has not been
  // positioned yet.
  Start();
  ds = Open("KEYS");
  ASSERT_TRUE(NextKey(engine(), ds, 1, ref, keyStr));
  EXPECT_EQ(std::string(keyStr.Text()), "APPLE");

  std::vector<std::string> seen;
  ASSERT_TRUE(ResetCursor(engine(), ds, 1));
  while (NextKey(engine(), ds, 1, ref, keyStr)) seen.emplace_back(keyStr.Text());
  EXPECT_EQ(error().code, code::kEndOfIndex);
  // Depth 0 means that the cursor has no position, which is why the step after the end starts
  // again from the first entry.
  EXPECT_EQ(ds->Key(1).cursor.depth, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"APPLE", "BANANA", "CHERRY", "DATE", "FIG"}));
  ASSERT_TRUE(NextKey(engine(), ds, 1, ref, keyStr));  // after the end: the first again
  EXPECT_EQ(std::string(keyStr.Text()), "APPLE");
  EXPECT_EQ(ref, 1);
}

TEST_F(OperationsTest, NextKeyReseeksAfterChangesToTheKey) {
  AddFruit();
  RecordRef ref = 0;
  KeyString keyStr;
  ASSERT_TRUE(ResetCursor(engine(), ds, 1));
  ASSERT_TRUE(NextKey(engine(), ds, 1, ref, keyStr));  // APPLE
  ASSERT_TRUE(NextKey(engine(), ds, 1, ref, keyStr));  // BANANA
  AddEntry(ds, 1, 6, "BB");                            // right after the position
  AddEntry(ds, 1, 7, "AA");                            // before it
  // The changes made the stored position invalid, so NextKey looks for the place after the last
  // key it gave, BANANA. BB lies behind that and is met; AA lies before it and is passed over.
  ASSERT_TRUE(NextKey(engine(), ds, 1, ref, keyStr));
  EXPECT_EQ(std::string(keyStr.Text()), "BB");
  ASSERT_TRUE(NextKey(engine(), ds, 1, ref, keyStr));
  EXPECT_EQ(std::string(keyStr.Text()), "CHERRY");
  // The current entry deleted: the step goes on from where it was.
  ASSERT_TRUE(DeleteKey(engine(), ds, 1, 3, KeyString::From("CHERRY").View()));
  ASSERT_TRUE(NextKey(engine(), ds, 1, ref, keyStr));
  EXPECT_EQ(std::string(keyStr.Text()), "DATE");

  // Without re-seeking the invalid position cannot be continued.
  ds->Key(1).cursor.reseek = false;
  // E sorts between DATE and FIG, so a search from DATE would have found it. With re-seeking off
  // NextKey does not search and reports the lost position.
  AddEntry(ds, 1, 8, "E");
  EXPECT_FALSE(NextKey(engine(), ds, 1, ref, keyStr));
  EXPECT_EQ(error().code, code::kNextNoPosition);
}

// A walk through a tree of several levels, with an insertion after every
// step, visits every entry that was there before exactly once and in order.
TEST_F(OperationsTest, NextKeyReseeksThroughADeepTreeGrowingUnderIt) {
  constexpr int kCount = 3000;
  // The keys are the odd numbers from 100001 to 105999. They all have six digits, so their order
  // as text is their order as numbers.
  for (int i = 0; i < kCount; ++i) AddEntry(ds, 1, i + 1, std::to_string(100001 + 2 * i));
  ASSERT_TRUE(ResetCursor(engine(), ds, 1));
  RecordRef ref = 0;
  KeyString keyStr;
  int expected = 0;
  while (NextKey(engine(), ds, 1, ref, keyStr)) {
    const int value = std::stoi(std::string(keyStr.Text()));
    // Entries added during the walk have even numbers and lie behind the position, so meeting one
    // means that a re-seek landed too far back.
    ASSERT_EQ(value % 2, 1) << "an entry added during the walk came before its place";
    ASSERT_EQ(value, 100001 + 2 * expected);
    ++expected;
    // At 100003, for instance, 100002 is added. The record numbers start above 3000 and so do not
    // collide with those of the first entries.
    AddEntry(ds, 1, kCount + value, std::to_string(value - 1));  // just before the position
  }
  // The loop also stops on an error, so the code is needed to tell a finished walk from a broken
  // one.
  EXPECT_EQ(error().code, code::kEndOfIndex);
  EXPECT_EQ(expected, kCount);
  EXPECT_EQ(EntryCount(engine(), ds, 1), 2 * kCount);
}

TEST_F(OperationsTest, AddKeyAndDeleteKeyCodes) {
  AddFruit();
  const std::string eleven(11, 'K');
  const std::string thirtyOne(31, 'T');
  struct Case {
    const char* what;
    bool add;
    int key;
    RecordRef ref;
    std::string keyStr;
    std::int16_t code;
  };
  // The cases run in this order on one data set, and each sees the changes of those before it. A
  // key without duplicates goes by its text alone: FIG is deleted although record 77 is not the
  // one stored with it. With duplicates the record must match too.
  const std::vector<Case> cases = {
      {"longer than L", true, 1, 9, eleven, code::kKeyTooLong},
      {"present (no duplicates: the key decides)", true, 1, 9, "APPLE", code::kKeyExists},
      {"present with its record", true, 2, 1, "X", code::kKeyExists},
      {"a further duplicate", true, 2, 9, "X", 0},
      {"31 bytes are cut to 30", true, 3, 9, thirtyOne, 0},
      {"missing", false, 1, 1, "AVOCADO", code::kDeleteKeyNotFound},
      {"duplicate with another record", false, 2, 7, "X", code::kDeleteKeyNotFound},
      {"duplicate with its record", false, 2, 2, "X", 0},
      {"no duplicates: the key decides", false, 1, 77, "FIG", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t count = EntryCount(engine(), ds, c.key);
    // The view lies directly over the string's bytes, so AddKey receives all 31 of them and does
    // the cutting itself.
    const KeyView keyView(reinterpret_cast<const std::uint8_t*>(c.keyStr.data()), c.keyStr.size());
    const bool ok =
        c.add ? AddKey(engine(), ds, c.key, c.ref, keyView) : DeleteKey(engine(), ds, c.key, c.ref, keyView);
    EXPECT_EQ(error().code, c.code);
    EXPECT_EQ(ok, c.code == 0);
    // A refused call must leave the count alone; a successful one changes it by exactly one, up or
    // down.
    EXPECT_EQ(EntryCount(engine(), ds, c.key), count + (c.code != 0 ? 0 : c.add ? 1 : -1));
  }
  RecordRef ref = 0;
  // Searching with exactly 30 bytes finds the entry, which shows the stored key was cut and not
  // refused or kept longer.
  ASSERT_TRUE(FindKey(engine(), ds, 3, ref, KeyString::From(std::string(30, 'T')).View()));
  EXPECT_EQ(ref, 9);
  const IntegrityReport report = CheckIntegrity(engine(), *ds);
  EXPECT_TRUE(report.Clean()) << report.Text();
}

// The model test with a number of the 8 cache buffers in expanded memory.
class OperationsModelTest : public OperationsTest, public ::testing::WithParamInterface<std::uint16_t> {
 protected:
  void SetUp() override {
    // Expanded memory has to be set up before the engine starts. With 0 it is left out, and the
    // buffers stay in ordinary memory. The base SetUp is not called, since it would start the
    // engine without the parameter.
    if (GetParam() > 0) UseExpandedMemory(GetParam());
    Start(GetParam());
    Create("KEYS", kR, {{10, false}, {5, true}, {30, false}});
    ds = Open("KEYS");
  }
};

// The searches of the public face against a std::set on a key with
// duplicates and short keys (L = 3, so shorter search strings, prefixes and
// carries over FFh are frequent), through several closes and reopens.
TEST_P(OperationsModelTest, SearchesAgreeWithAnOrderedSet) {
  const std::uint32_t seed = test::TestSeed();
  // Puts the seed into each failure message, so a failing run can be repeated.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  Create("MODEL", kR, {{3, true}});
  DataSet* m = Open("MODEL");
  using Entry = std::pair<std::string, RecordRef>;
  // The pairs sort by key and then by record, which is the order of the index. std::string
  // compares its characters as unsigned bytes, so FFh sorts after the letters here too.
  std::set<Entry> model;
  // The 0 byte is added separately, because a string built from a literal would end at it.
  const std::string alphabet = std::string("AB\xFF") + '\0';
  // Lengths from 0 to maxLength come up, the empty key included. Four letters and up to 3 bytes
  // give 85 different keys, so with 40 record numbers duplicates and repeated entries are
  // frequent.
  auto randomKey = [&](std::size_t maxLength) {
    std::string key(std::uniform_int_distribution<std::size_t>(0, maxLength)(random), 'A');
    for (char& ch : key) ch = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    return key;
  };
  // The view does not own its bytes; the string passed in must outlive the call that uses it.
  auto bytes = [](const std::string& s) { return KeyView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
  for (int round = 0; round < 6; ++round) {
    for (int step = 0; step < 600; ++step) {
      // Two of the six numbers add and one deletes, so the set tends to grow while deletions of
      // present and missing entries both occur.
      const int op = std::uniform_int_distribution<int>(0, 5)(random);
      const std::string k = randomKey(3);
      const RecordRef r = std::uniform_int_distribution<RecordRef>(1, 40)(random);
      RecordRef ref = 0;
      KeyString keyStr = KeyString::From(k);
      switch (op) {
        case 0:
        case 1: {
          // The set refuses a pair it already holds, and AddKey has to refuse exactly the same
          // ones.
          const bool fresh = model.insert({k, r}).second;
          EXPECT_EQ(AddKey(engine(), m, 1, r, bytes(k)), fresh);
          if (!fresh) {
            EXPECT_EQ(error().code, code::kKeyExists);
          }
          break;
        }
        case 2: {
          const bool present = model.erase({k, r}) == 1;
          EXPECT_EQ(DeleteKey(engine(), m, 1, r, bytes(k)), present);
          if (!present) {
            EXPECT_EQ(error().code, code::kDeleteKeyNotFound);
          }
          break;
        }
        case 3: {
          // Record numbers start at 1, so the pair with record 0 sorts before the duplicates of k.
          // The bound lands on the one with the smallest record, which is the one FindKey must
          // give.
          const auto it = model.lower_bound({k, 0});
          const bool present = it != model.end() && it->first == k;
          EXPECT_EQ(FindKey(engine(), m, 1, ref, bytes(k)), present) << k;
          if (present) {
            EXPECT_EQ(ref, it->second);
          }
          break;
        }
        case 4: {
          // Greater over the key length: k shorter than 3 gets a 0 byte;
          // 3 bytes are incremented (no successor when all are FFh).
          std::string successor = k;
          // Stays true unless all three bytes are FFh, in which case no greater key can exist.
          bool exists = true;
          if (successor.size() < 3) {
            successor.push_back('\0');
          } else {
            // Adds one from the last byte backward. For A, FFh, FFh the two last bytes become 0
            // and A becomes B, so the search starts at B, 0, 0.
            int i = 2;
            while (i >= 0 && successor[static_cast<std::size_t>(i)] == '\xFF')
              successor[static_cast<std::size_t>(i--)] = '\0';
            if (i < 0) {
              exists = false;
            } else {
              successor[static_cast<std::size_t>(i)] =
                  static_cast<char>(static_cast<unsigned char>(successor[static_cast<std::size_t>(i)]) + 1);
            }
          }
          const auto it = exists ? model.lower_bound({successor, 0}) : model.end();
          EXPECT_EQ(SearchKeyAfter(engine(), m, 1, ref, keyStr), it != model.end()) << k;
          if (it != model.end()) {
            EXPECT_EQ(std::string(keyStr.Text()), it->first);
            EXPECT_EQ(ref, it->second);
          } else {
            EXPECT_EQ(error().code, code::kNoGreaterKey);
          }
          break;
        }
        case 5: {
          // The entry just before this bound has the next smaller key and, among its duplicates,
          // the largest record. If the bound is the beginning there is nothing before it, which
          // also covers an empty set.
          const auto it = model.lower_bound({k, 0});
          const bool exists = it != model.begin();
          EXPECT_EQ(SearchKeyBefore(engine(), m, 1, ref, keyStr), exists) << k;
          if (exists) {
            const Entry& e = *std::prev(it);
            EXPECT_EQ(std::string(keyStr.Text()), e.first);
            EXPECT_EQ(ref, e.second);
          } else {
            EXPECT_EQ(error().code, code::kNoSmallerKey);
          }
          break;
        }
      }
    }
    // Checked at the end of each round, before the restart, so damage is caught while the steps
    // that caused it are still few.
    const IntegrityReport report = CheckIntegrity(engine(), *m);
    ASSERT_TRUE(report.Sound()) << report.Text();
    EXPECT_EQ(EntryCount(engine(), m, 1), static_cast<std::int32_t>(model.size()));
    ASSERT_TRUE(EngineDone(engine()));
    Start(GetParam());
    // Ending the engine made both handles invalid, so both data sets are opened again and the next
    // round works on what was stored.
    ds = Open("KEYS");
    m = Open("MODEL");
    // Compares the whole index with the set, in order, so a lost, doubled or misplaced entry shows
    // even if no search happened to hit it.
    EXPECT_EQ(Entries(m, 1), std::vector<Entry>(model.begin(), model.end()));
  }
}

// Of the 8 cache buffers none, half or all lie in expanded memory, so the mixed case is covered as
// well as both pure ones.
INSTANTIATE_TEST_SUITE_P(ExpandedMemoryBuffers, OperationsModelTest, ::testing::Values<std::uint16_t>(0, 4, 8),
                         [](const ::testing::TestParamInfo<std::uint16_t>& p) {
                           // GoogleTest allows only letters, digits and underscores in such a
                           // name, and each must be unique; 4 gives Ems4.
                           return "Ems" + std::to_string(p.param);
                         });

}  // namespace
}  // namespace bf::isam
