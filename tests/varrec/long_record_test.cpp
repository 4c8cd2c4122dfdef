/*
 * Puts long records of many lengths through add, read, update and delete, and compares the results
 * with the bytes in the DataFile and the engine's counts of used and free records. The fixture
 * holds a platform, an engine on it, the store and the open data set. Most helpers go through the
 * engine, while the raw and patch helpers open the host file directly to inspect or damage a
 * chain. A data set must be made first, since the helpers take ds and R from it. The fault tests
 * rebuild it for each failing call and then read the record back.
 */
#include "varrec/long_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "isam/create_data_set.h"
#include "isam/data_set.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "isam/integrity_check.h"
#include "platform/bytes.h"
#include "support/fault_loop.h"
#include "support/test_platform.h"

namespace bf::varrec {
namespace {

namespace code = isam::code;
using platform::FileCall;

using ByteVector = std::vector<std::uint8_t>;

// Bytes that differ from their neighbours and include 0 and FFh, so a piece
// copied to the wrong place or from the wrong record shows.
ByteVector Pattern(std::size_t size, std::uint8_t seed = 0) {
  ByteVector bytes(size);
  // Without i / 251 the bytes would repeat every 256, and a piece taken from 256 bytes away would
  // pass: byte 256 is 1792 + 1, stored as 1, while byte 0 is 0. The seed tells records of the same
  // length apart.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251 + seed);
  return bytes;
}

class LongRecordTest : public ::testing::Test {
 public:
  void SetUp() override { StartEngine(); }
  void TearDown() override {
    if (isam::EngineStarted(engine)) isam::EngineDone(engine);
  }

  void StartEngine() {
    isam::EngineInit(engine, 0, isam::kMinimalCache, 0);
    ASSERT_TRUE(engine.error.ok) << engine.error.code;
  }

  // A fresh data set without keys (NAME.DAT on drive C:), open in ds.
  void MakeDataSet(std::int32_t recordLength, const std::string& name = "LONG") {
    name_ = name;
    ASSERT_TRUE(isam::CreateDataSet(engine, "C:\\" + name, recordLength, {})) << engine.error.code;
    ds = nullptr;
    ASSERT_TRUE(isam::OpenDataSet(engine, ds, "C:\\" + name, {.journal = journal})) << engine.error.code;
    R = recordLength;
  }

  // Stops and starts the engine and makes the data set again from nothing.
  void FreshDataSet(std::int32_t recordLength) {
    // The old ds must not be used from here until MakeDataSet opens the new one. Record numbers
    // start again at 1, which the tests with fixed record numbers rely on.
    isam::EngineDone(engine);
    StartEngine();
    MakeDataSet(recordLength, name_);
  }

  RecordRef Add(const ByteVector& data) {
    RecordRef head = 0;
    EXPECT_TRUE(AddLongRecord(store, ds, head, data)) << engine.error.code;
    return head;
  }

  // Does not check the error state, so that it also serves for reads that must fail; a caller that
  // expects success looks at engine.error itself. The EEh filling shows up when the store counts
  // bytes it did not copy.
  ByteVector Read(RecordRef head, std::size_t capacity = kMaxLongRecordLength) {
    ByteVector data(capacity, 0xEE);
    const std::uint16_t length = ReadLongRecord(store, ds, head, Bytes(data));
    data.resize(length);
    return data;
  }

  // Key 0 carries the counts of the data records: highWater is the highest record number taken so
  // far, freeCount the number of deleted records waiting to be used again.
  std::int32_t HighWater() const { return ds->Key(0).highWater; }
  std::int32_t FreeCount() const { return ds->Key(0).freeCount; }

  // Record n as it is in the DataFile now.
  ByteVector RawRecord(RecordRef n) const {
    std::ifstream file(t.HostPath(name_ + ".DAT"), std::ios::binary);
    // Records are R bytes each and counted from 1, so record n starts at byte n * R: with R = 32,
    // record 3 starts at byte 96.
    file.seekg(static_cast<std::streamoff>(n) * R);
    ByteVector bytes(static_cast<std::size_t>(R));
    file.read(reinterpret_cast<char*>(bytes.data()), R);
    EXPECT_EQ(file.gcount(), R);
    return bytes;
  }

  void PatchRecord(RecordRef n, std::size_t offset, ConstBytes bytes) const {
    std::fstream file(t.HostPath(name_ + ".DAT"), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(n) * R + static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
  }
  void PatchU16(RecordRef n, std::size_t offset, std::uint16_t v) const {
    std::uint8_t b[2];
    StoreU16(b, 0, v);
    PatchRecord(n, offset, b);
  }
  void PatchI32(RecordRef n, std::size_t offset, std::int32_t v) const {
    std::uint8_t b[4];
    StoreI32(b, 0, v);
    PatchRecord(n, offset, b);
  }
  // The last six bytes of a record hold its length in 16 bits and the number of the next record in
  // 32 bits, 0 at the end of the chain. With R = 32 they lie at bytes 26 and 28.
  std::size_t LengthAt() const { return static_cast<std::size_t>(R - 6); }
  std::size_t NextAt() const { return static_cast<std::size_t>(R - 4); }

  void ExpectSound() {
    const isam::IntegrityReport report = isam::CheckIntegrity(engine, *ds);
    EXPECT_TRUE(report.Sound()) << report.Text();
  }

  // The order matters: engine is built on the services of t and store on engine, so each is made
  // after what it uses and destroyed before it.
  test::TestPlatform t;
  isam::Engine engine{t.Services()};
  LongRecordStore store{engine};
  isam::DataSet* ds = nullptr;
  std::int32_t R = 0;
  std::string name_ = "LONG";
  bool journal = false;  // open in journal mode
};

// The lengths where the chain changes shape, for record length r.
std::vector<std::size_t> BoundaryLengths(std::size_t r) {
  // A head holds r - 6 data bytes; a continuation gives up one more for the 1 it starts with. With
  // r = 32 that is 26 and 25, and the list becomes 0, 1, 25, 26, 27, 51, 52, 76, 77, 12001 and
  // 65535, with one more record needed at 27, at 52 and at 77.
  const std::size_t head = r - 6, piece = r - 7;
  return {0,
          1,
          piece,
          head,
          head + 1,
          head + piece,
          head + piece + 1,
          head + 2 * piece,
          head + 2 * piece + 1,
          12001,
          kMaxLongRecordLength};
}

std::size_t RecordsFor(std::size_t length, std::size_t r) {
  const std::size_t head = r - 6, piece = r - 7;
  // One head, plus the bytes beyond it divided by piece and rounded up. With r = 32, 51 bytes give
  // 1 + 49 / 25 = 2 records and 52 bytes give 1 + 50 / 25 = 3. Testing length first keeps the
  // unsigned subtraction from wrapping when the data fits in the head.
  return 1 + (length > head ? (length - head + piece - 1) / piece : 0);
}

TEST_F(LongRecordTest, EveryLengthReadsBackWholeInTheRecordsItNeeds) {
  for (const std::int32_t recordLength : {21, 32, 512}) {
    SCOPED_TRACE("R = " + std::to_string(recordLength));
    FreshDataSet(recordLength);
    for (const std::size_t length : BoundaryLengths(static_cast<std::size_t>(recordLength))) {
      SCOPED_TRACE("length " + std::to_string(length));
      const ByteVector data = Pattern(length, static_cast<std::uint8_t>(length));
      const std::int32_t before = HighWater();
      const RecordRef head = Add(data);
      EXPECT_EQ(static_cast<std::size_t>(HighWater() - before), RecordsFor(length, static_cast<std::size_t>(R)));
      EXPECT_EQ(head, HighWater()) << "the head is added last";
      EXPECT_EQ(Read(head), data);
      EXPECT_TRUE(engine.error.ok) << engine.error.code;
    }
    ExpectSound();
  }
}

TEST_F(LongRecordTest, ChainsAreLaidOutAsTheHostReadsThem) {
  MakeDataSet(32);
  // In this test record 1 is the empty one, records 2 and 3 are the chain of h1, and records 4 to
  // 6 the chain of h2.
  const std::size_t head = 26, piece = 25;

  // Length 0: one head, length 0, next 0, nothing else written.
  const RecordRef empty = Add({});
  EXPECT_EQ(RawRecord(empty), ByteVector(32, 0));

  // Length R-5: one continuation with the last byte, then the head.
  const ByteVector one = Pattern(head + 1, 1);
  const RecordRef h1 = Add(one);
  const ByteVector cont = RawRecord(h1 - 1), h1Bytes = RawRecord(h1);
  EXPECT_EQ(cont[0], 1);
  EXPECT_EQ(cont[1], one[head]);
  EXPECT_EQ(ByteVector(cont.begin() + 2, cont.begin() + 26), ByteVector(24, 0)) << "unused bytes are zeros";
  EXPECT_EQ(LoadU16(cont, LengthAt()), 1);
  EXPECT_EQ(LoadI32(cont, NextAt()), 0);
  EXPECT_EQ(ByteVector(h1Bytes.begin(), h1Bytes.begin() + 26), ByteVector(one.begin(), one.begin() + 26));
  EXPECT_EQ(LoadU16(h1Bytes, LengthAt()), head);
  EXPECT_EQ(LoadI32(h1Bytes, NextAt()), h1 - 1);

  // Length R-6+2(R-7): two full continuations, written last piece first; the
  // first holds bytes R-6 .. 2R-14.
  const ByteVector two = Pattern(head + 2 * piece, 2);
  // A record stores the number of the one after it, which therefore has to be added before it.
  // Record 4 gets bytes 51 to 75 and next 0, record 5 bytes 26 to 50 and next 4, and the head,
  // record 6, bytes 0 to 25 and next 5.
  const RecordRef h2 = Add(two);
  const ByteVector first = RawRecord(h2 - 1), second = RawRecord(h2 - 2);
  EXPECT_EQ(LoadI32(RawRecord(h2), NextAt()), h2 - 1);
  EXPECT_EQ(LoadI32(first, NextAt()), h2 - 2);
  EXPECT_EQ(LoadI32(second, NextAt()), 0);
  EXPECT_EQ(LoadU16(first, LengthAt()), piece);
  EXPECT_EQ(LoadU16(second, LengthAt()), piece);
  EXPECT_EQ(ByteVector(first.begin() + 1, first.begin() + 26), ByteVector(two.begin() + 26, two.begin() + 51));
  EXPECT_EQ(ByteVector(second.begin() + 1, second.begin() + 26), ByteVector(two.begin() + 51, two.end()));
}

TEST_F(LongRecordTest, ASmallerCapacityReadsExactlyThatMuch) {
  MakeDataSet(32);
  for (const std::size_t length : BoundaryLengths(32)) {
    const ByteVector data = Pattern(length, 3);
    const RecordRef head = Add(data);
    // The conditional keeps length - 1 from wrapping for length 0. A capacity below the length is
    // no error: the caller gets the first part of the data and engine.error stays ok.
    for (const std::size_t capacity :
         {std::size_t{0}, std::size_t{1}, length / 2, length - (length > 0 ? 1 : 0), length, length + 5}) {
      SCOPED_TRACE("length " + std::to_string(length) + " capacity " + std::to_string(capacity));
      const std::size_t expected = std::min(length, capacity);
      EXPECT_EQ(Read(head, capacity), ByteVector(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(expected)));
      EXPECT_TRUE(engine.error.ok) << engine.error.code;
    }
  }
}

TEST_F(LongRecordTest, TheWalkStopsAsSoonAsTheCapacityIsFilled) {
  MakeDataSet(32);
  const RecordRef head = Add(Pattern(1000));
  struct Case {
    std::size_t capacity;
    std::uint32_t records;
  };
  // One read is expected for each record visited, and the head is read even for capacity 0. The
  // head alone fills 26 bytes, the head and one continuation fill 51, and 52 needs a third record
  // for a single byte.
  for (const Case c : {Case{0, 1}, Case{26, 1}, Case{27, 2}, Case{51, 2}, Case{52, 3}, Case{1000, 40}}) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity));
    t.files.Reset();
    Read(head, c.capacity);
    EXPECT_EQ(t.files.Calls(FileCall::kRead), c.records);
  }
}

TEST_F(LongRecordTest, TheImplicitFormReadsUpTo65520Bytes) {
  MakeDataSet(512);
  const ByteVector longest = Pattern(kMaxLongRecordLength);
  const RecordRef big = Add(longest);
  const RecordRef small = Add(Pattern(700));
  ByteVector data;
  // No capacity is passed here: the call sizes data itself, to 65520 bytes for the record of 65535
  // and to 700 for the small one.
  EXPECT_EQ(ReadLongRecordDefaultCapacity(store, ds, big, data), kDefaultReadCapacity);
  EXPECT_EQ(data, ByteVector(longest.begin(), longest.begin() + kDefaultReadCapacity));
  EXPECT_EQ(ReadLongRecordDefaultCapacity(store, ds, small, data), 700);
  EXPECT_EQ(data, Pattern(700));

  // A vector given to ReadLongRecord is its capacity, never the 65520 form.
  ByteVector whole(kMaxLongRecordLength);
  EXPECT_EQ(ReadLongRecord(store, ds, big, whole), kMaxLongRecordLength);
  EXPECT_EQ(whole, longest);
}

// A chain of R = 32 with a head and three continuation records: records 1
// (last piece), 2, 3 (first piece) and the head 4. Record 5 is a single
// record of its own.
class DamagedChainTest : public LongRecordTest {
 public:
  void SetUp() override {
    LongRecordTest::SetUp();
    MakeDataSet(32);
    // These 86 bytes lie as 26 in the head, 25 in record 3, 25 in record 2 and the last 10 in
    // record 1.
    data = Pattern(26 + 25 * 2 + 10);
    head = Add(data);
    // Seed 9 makes the first byte of record 5 a 9, so a chain led into it does not find the 1 of a
    // continuation there.
    other = Add(Pattern(5, 9));
    ASSERT_EQ(head, 4);
    ASSERT_EQ(other, 5);
  }
  ByteVector data;
  RecordRef head = 0, other = 0;
};

// The chain runs 4, 3, 2, 1 and the high-water mark is 5. Each case breaks one rule of a chain: a
// next number is 0 or a record up to the mark, a continuation starts with 1 and has a length above
// 0, and the walk does not come back to a record it has passed.
TEST_F(DamagedChainTest, EveryBrokenLinkEndsTheWalkWith10170AndDeletesNothing) {
  struct Case {
    const char* what;
    std::function<void(DamagedChainTest&)> damage;
  };
  const std::vector<Case> cases = {
      {"last record loops to the first continuation", [](auto& f) { f.PatchI32(1, f.NextAt(), 3); }},
      {"last record loops to the head", [](auto& f) { f.PatchI32(1, f.NextAt(), 4); }},
      {"a record points at itself", [](auto& f) { f.PatchI32(2, f.NextAt(), 2); }},
      {"a pointer past the high-water mark", [](auto& f) { f.PatchI32(2, f.NextAt(), 6); }},
      {"a negative pointer", [](auto& f) { f.PatchI32(3, f.NextAt(), -1); }},
      {"the head points past the high-water mark", [](auto& f) { f.PatchI32(4, f.NextAt(), 1000000); }},
      {"a continuation without its byte 1", [](auto& f) { f.PatchRecord(2, 0, std::vector<std::uint8_t>{0}); }},
      {"a continuation marked 2", [](auto& f) { f.PatchRecord(1, 0, std::vector<std::uint8_t>{2}); }},
      {"a continuation of length 0", [](auto& f) { f.PatchU16(3, f.LengthAt(), 0); }},
      {"a chain running into another long record",
       [](auto& f) {
         f.PatchI32(1, f.NextAt(), 5);  // record 5 is a head: no byte 1
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshDataSet(32);
    head = Add(data);
    other = Add(Pattern(5, 9));
    c.damage(*this);
    const std::int32_t free = FreeCount(), highWater = HighWater();

    Read(head);
    EXPECT_FALSE(engine.error.ok);
    EXPECT_EQ(engine.error.code, code::kFreeChainCorrupt);

    // Delete has to follow the chain to its end before it frees the first record. Freeing along
    // the way would have raised FreeCount by the time the bad link was met.
    EXPECT_FALSE(DeleteLongRecord(store, ds, head));
    EXPECT_EQ(engine.error.code, code::kFreeChainCorrupt);
    EXPECT_EQ(FreeCount(), free) << "nothing deleted";
    EXPECT_EQ(HighWater(), highWater);

    // 100 bytes need three new continuations. With no free record to take, adding even one before
    // the old chain is checked would raise the high-water mark.
    EXPECT_FALSE(UpdateLongRecord(store, ds, head, Pattern(100, 4)));
    EXPECT_EQ(engine.error.code, code::kFreeChainCorrupt);
    EXPECT_EQ(HighWater(), highWater) << "nothing written";
    EXPECT_EQ(Read(other), Pattern(5, 9)) << "the other record is untouched";
  }
}

TEST_F(DamagedChainTest, ALengthFieldAboveWhatItsRecordHoldsIsCut) {
  // The head says FFFFh bytes: it holds R-6.
  PatchU16(4, LengthAt(), 0xFFFF);
  PatchI32(4, NextAt(), 0);
  EXPECT_EQ(Read(head), ByteVector(data.begin(), data.begin() + 26));
  EXPECT_TRUE(engine.error.ok) << engine.error.code;

  // A continuation says 200 bytes: it holds R-7 (and the transfer buffer
  // is never read past its end).
  PatchI32(4, NextAt(), 1);
  PatchU16(1, LengthAt(), 200);
  const ByteVector read = Read(head);
  ASSERT_EQ(read.size(), 26u + 25u);
  const ByteVector record1 = RawRecord(1);
  EXPECT_EQ(ByteVector(read.begin() + 26, read.end()), ByteVector(record1.begin() + 1, record1.begin() + 26));
}

TEST_F(LongRecordTest, AChainLongerThanA65535ByteRecordNeedsIsDamaged) {
  // R = 20000: a 65535-byte record needs ceil((65535 - 19994) / 19993) = 3
  // continuation records. Records 1..3 and head 4; record 5 is made a
  // fourth continuation without any loop.
  MakeDataSet(20000);
  const RecordRef head = Add(Pattern(kMaxLongRecordLength));
  ASSERT_EQ(head, 4);
  const RecordRef extra = Add(Pattern(10));
  ASSERT_EQ(extra, 5);
  EXPECT_EQ(Read(head), Pattern(kMaxLongRecordLength)) << "the longest chain is fine";
  PatchI32(1, NextAt(), extra);
  PatchRecord(extra, 0, std::vector<std::uint8_t>{1});
  PatchU16(extra, LengthAt(), 1);
  PatchI32(extra, NextAt(), 0);
  // The head and two full pieces give 59980 bytes, and the 5555 of record 1 would complete the
  // 65535. With 1 byte instead the read stands at 59981 and has to go on.
  PatchU16(1, LengthAt(), 1);  // so the read does not fill its capacity before record 5

  Read(head);
  EXPECT_EQ(engine.error.code, code::kFreeChainCorrupt);
  const std::int32_t free = FreeCount();
  EXPECT_FALSE(DeleteLongRecord(store, ds, head));
  EXPECT_EQ(engine.error.code, code::kFreeChainCorrupt);
  EXPECT_EQ(FreeCount(), free);
}

TEST_F(LongRecordTest, AHeadOutsideTheRecordsInUseIsRefused) {
  MakeDataSet(32);
  Add(Pattern(60));
  // 60 bytes take three records, so 4 is the first number past the end. A bad starting number gets
  // a code of its own, apart from the kFreeChainCorrupt of a bad link inside a chain.
  for (const RecordRef recNo : {0, -1, HighWater() + 1}) {
    SCOPED_TRACE("recNo " + std::to_string(recNo));
    EXPECT_EQ(Read(recNo).size(), 0u);
    EXPECT_EQ(engine.error.code, code::kRecordOutOfRange);
    EXPECT_FALSE(DeleteLongRecord(store, ds, recNo));
    EXPECT_EQ(engine.error.code, code::kRecordOutOfRange);
    EXPECT_FALSE(UpdateLongRecord(store, ds, recNo, Pattern(10)));
    EXPECT_EQ(engine.error.code, code::kRecordOutOfRange);
  }
  EXPECT_EQ(HighWater(), 3) << "nothing was written";
}

TEST_F(LongRecordTest, DeleteFreesTheWholeChainHeadFirst) {
  MakeDataSet(32);
  const RecordRef keep = Add(Pattern(80, 1));
  // The record to keep takes 1 to 4, and this one takes 5 to 7 with its head at 8. They are freed
  // in the order 8, 7, 6, 5, and the one freed last becomes the head of the free chain.
  const RecordRef head = Add(Pattern(26 + 25 * 3));
  ASSERT_TRUE(DeleteLongRecord(store, ds, head)) << engine.error.code;
  EXPECT_EQ(FreeCount(), 4);
  EXPECT_EQ(ds->Key(0).freeHead, 5) << "the last continuation was deleted last";
  EXPECT_EQ(Read(keep), Pattern(80, 1));
  ExpectSound();
  // The freed records are used again.
  const std::int32_t highWater = HighWater();
  Add(Pattern(26 + 25 * 3, 2));
  EXPECT_EQ(HighWater(), highWater);
  EXPECT_EQ(FreeCount(), 0);
  ExpectSound();
}

TEST_F(LongRecordTest, UpdateKeepsTheHeadAndFreesTheOldChain) {
  MakeDataSet(32);
  struct Case {
    std::size_t from, to;
  };
  for (const Case c : {Case{0, 0}, Case{10, 200}, Case{200, 10}, Case{200, 200}, Case{26, 27}, Case{27, 26},
                       Case{kMaxLongRecordLength, 1}}) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    FreshDataSet(32);
    const RecordRef before = Add(Pattern(30, 7));
    const RecordRef head = Add(Pattern(c.from, 1));
    const RecordRef after = Add(Pattern(30, 8));
    ASSERT_TRUE(UpdateLongRecord(store, ds, head, Pattern(c.to, 2))) << engine.error.code;
    EXPECT_EQ(Read(head), Pattern(c.to, 2));
    // The new continuations are added before the old ones are freed, so they cannot reuse them.
    // Going from 200 to 200 bytes ends with 7 free records, where freeing first would have ended
    // with 0.
    EXPECT_EQ(static_cast<std::size_t>(FreeCount()), RecordsFor(c.from, 32) - 1);
    EXPECT_EQ(Read(before), Pattern(30, 7));
    EXPECT_EQ(Read(after), Pattern(30, 8));
    ExpectSound();
  }
}

// Whatever I/O call fails, an update leaves either the old or the new
// record readable, never a mixture, and a sound DataFile. The n-th call of
// the update fails, for n = 1, 2, ... until an update runs clean (the
// checks after it run without faults).
TEST_F(LongRecordTest, AFailedUpdateLeavesTheOldRecordReadable) {
  // The old data fills 5 records and the new data 7, so each update both adds and frees
  // continuations.
  const ByteVector oldData = Pattern(26 + 25 * 3 + 4, 1), newData = Pattern(26 + 25 * 5 + 9, 2);
  for (const FileCall kind : {FileCall::kWrite, FileCall::kRead, FileCall::kSeek}) {
    int failedRuns = 0;
    RecordRef head = 0;
    bool updated = false;
    std::uint32_t injected = 0;
    test::RunFaultLoop(
        t.files,
        [&] {
          FreshDataSet(32);
          head = Add(oldData);
        },
        [&](std::uint32_t n) { t.files.Fail(kind, n, platform::kDosAccessDenied); },
        [&](std::uint32_t) {
          updated = UpdateLongRecord(store, ds, head, newData);
          // Kept here because RunFaultLoop resets the file system before the check runs, and the
          // count would be lost by then.
          injected = t.files.Injected();
        },
        [&](std::uint32_t n, bool) {
          SCOPED_TRACE("call " + std::to_string(n) + " of kind " + std::to_string(static_cast<int>(kind)));
          const ByteVector now = Read(head);
          ASSERT_TRUE(engine.error.ok) << engine.error.code;
          if (updated) {
            EXPECT_EQ(now, newData);
          } else {
            ++failedRuns;
            EXPECT_EQ(injected, 1u) << "failed without a fault: " << engine.error.code;
            // The fault may strike after the head has been rewritten, while the old chain is being
            // freed, so an update that reports failure can already read as the new record.
            EXPECT_TRUE(now == oldData || now == newData) << "a mixture of old and new";
          }
          ExpectSound();
        });
    EXPECT_GT(failedRuns, 0) << "the loop injected no failure into the update";
  }
}

// In journal mode, each of the three changes with every read, write and
// flush failing in turn (once, and from then on): after the data set is
// reopened, which replays what the failure left in the journal, the file
// is sound without a finding, the other record is untouched and the
// changed one reads as before or as after (an added one, once added).
TEST_F(LongRecordTest, InJournalModeAFailedChangeLeavesTheOldOrTheNewRecord) {
  journal = true;
  const ByteVector oldData = Pattern(26 + 25 * 3 + 4, 1), newData = Pattern(26 + 25 * 5 + 9, 2);
  const ByteVector other = Pattern(40, 3);
  enum Change { kAdd, kUpdate, kDelete };
  for (const Change change : {kAdd, kUpdate, kDelete}) {
    for (const FileCall kind : {FileCall::kWrite, FileCall::kRead, FileCall::kFlush}) {
      for (const platform::Repeat repeat : {platform::Repeat::kOnce, platform::Repeat::kFromThenOn}) {
        RecordRef head = 0, otherHead = 0, added = 0;
        bool done = false;
        test::RunFaultLoop(
            t.files,
            [&] {
              FreshDataSet(32);
              otherHead = Add(other);
              head = change == kAdd ? 0 : Add(oldData);
            },
            [&](std::uint32_t n) { t.files.Fail(kind, n, platform::kDosAccessDenied, repeat); },
            [&](std::uint32_t) {
              added = 0;
              done = change == kAdd      ? AddLongRecord(store, ds, added, newData)
                     : change == kUpdate ? UpdateLongRecord(store, ds, head, newData)
                                         : DeleteLongRecord(store, ds, head);
            },
            [&](std::uint32_t n, bool) {
              SCOPED_TRACE("change " + std::to_string(change) + " call kind " + std::to_string(static_cast<int>(kind)) +
                           ", call " + std::to_string(n) +
                           (repeat == platform::Repeat::kOnce ? " once" : " from then on"));
              // The engine is stopped and started so that the check works from what is in the
              // files and not from what the failed change left in memory.
              isam::EngineDone(engine);
              StartEngine();
              ASSERT_TRUE(isam::OpenDataSet(engine, ds, "C:\\LONG", {.journal = true})) << engine.error.code;
              EXPECT_EQ(t.drive.dir.ReadFile("LONG.DIA")->size(), 1u) << "the journal was replayed and emptied";
              const isam::IntegrityReport report = isam::CheckIntegrity(engine, *ds);
              EXPECT_TRUE(report.Clean()) << report.Text();
              EXPECT_EQ(Read(otherHead), other);
              if (change == kAdd && done) {
                EXPECT_EQ(Read(added), newData);
              } else if (change == kUpdate) {
                const ByteVector now = Read(head);
                // An update that reported success must read as the new data. One that reported
                // failure may show either record, but nothing in between.
                EXPECT_TRUE(now == newData || (!done && now == oldData)) << "a mixture of old and new";
              }
              // A delete is one record at a time: cut short, some of the
              // chain's records may be free already, each one whole.
            });
      }
    }
  }
}

TEST_F(LongRecordTest, ANewChainThatCannotBeWrittenLeavesTheOldRecordWhole) {
  MakeDataSet(32);
  const ByteVector oldData = Pattern(26 + 25 * 2, 1);
  const RecordRef head = Add(oldData);
  // A write of the new chain fails.
  t.files.Fail(FileCall::kWrite, 2, platform::kDosAccessDenied);
  // The new chain has four continuations to write before the head may change, so the second write
  // fails while the head still leads to the old chain.
  EXPECT_FALSE(UpdateLongRecord(store, ds, head, Pattern(26 + 25 * 4, 2)));
  EXPECT_EQ(Read(head), oldData);
  EXPECT_EQ(FreeCount(), 0) << "the old chain was not deleted";
}

TEST_F(LongRecordTest, TheTransferBufferComesFromTheHeapAndNeverShrinks) {
  MakeDataSet(512, "BIG");
  isam::DataSet* big = ds;
  MakeDataSet(32, "SMALL");
  isam::DataSet* small = ds;

  // The heap cannot hold the buffer: 10040, nothing written.
  t.heap.SetLimit(t.heap.Used() + 511);
  ds = big;
  RecordRef head = 0;
  EXPECT_FALSE(AddLongRecord(store, big, head, Pattern(10)));
  EXPECT_EQ(engine.error.code, code::kNoTransferBuffer);
  EXPECT_EQ(big->Key(0).highWater, 0);
  // Record 1 does not exist yet, but the error is that of the buffer: the buffer is obtained
  // before the record number is checked.
  EXPECT_EQ(ReadLongRecord(store, big, 1, Bytes()), 0);
  EXPECT_EQ(engine.error.code, code::kNoTransferBuffer);

  // A small data set's buffer fits; then the large one's, and it stays.
  ds = small;
  EXPECT_TRUE(AddLongRecord(store, small, head, Pattern(10))) << engine.error.code;
  EXPECT_EQ(store.BufferSize(), 32u);
  t.heap.SetLimit(std::nullopt);
  ds = big;
  EXPECT_TRUE(AddLongRecord(store, big, head, Pattern(1000))) << engine.error.code;
  EXPECT_EQ(store.BufferSize(), 512u);
  // Read works on ds, so it has to be switched back. The store uses one buffer for both data sets,
  // and reading a 32-byte record must leave its size at 512.
  ds = small;
  EXPECT_EQ(Read(1), Pattern(10));
  EXPECT_EQ(store.BufferSize(), 512u);
}

TEST_F(LongRecordTest, TheHandleIsCheckedBeforeAnythingOfItIsRead) {
  MakeDataSet(32);
  RecordRef head = 0;
  EXPECT_FALSE(AddLongRecord(store, nullptr, head, Pattern(10)));
  EXPECT_EQ(engine.error.code, code::kBadHandle);
  EXPECT_EQ(ReadLongRecord(store, nullptr, 1, Bytes()), 0);
  EXPECT_EQ(engine.error.code, code::kBadHandle);
  // From here on the handle is null and the engine is stopped as well; the expected code shows
  // that the engine's state is checked first.
  ASSERT_TRUE(isam::EngineDone(engine));
  EXPECT_FALSE(DeleteLongRecord(store, nullptr, 1));
  EXPECT_EQ(engine.error.code, code::kNotStarted);
  EXPECT_FALSE(UpdateLongRecord(store, nullptr, 1, Pattern(3)));
  EXPECT_EQ(engine.error.code, code::kNotStarted);
}

TEST_F(LongRecordTest, ARecordLongerThan65535BytesIsRefused) {
  MakeDataSet(512);
  RecordRef head = 0;
  // 65536 is one more than the 16-bit length field can hold and would be stored there as 0. The
  // refusal comes before a record is added, so the high-water mark stays 0.
  EXPECT_FALSE(AddLongRecord(store, ds, head, Pattern(kMaxLongRecordLength + 1)));
  EXPECT_EQ(engine.error.code, code::kFreeChainCorrupt);
  EXPECT_EQ(HighWater(), 0);
  const RecordRef kept = Add(Pattern(40));
  EXPECT_FALSE(UpdateLongRecord(store, ds, kept, Pattern(kMaxLongRecordLength + 1)));
  EXPECT_EQ(Read(kept), Pattern(40));
}

}  // namespace
}  // namespace bf::varrec
