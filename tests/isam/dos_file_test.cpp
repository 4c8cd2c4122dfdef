/*
 * Exercises the DOS file primitives on host files, checking both what reaches the disk and what
 * the engine's error record says afterwards. In that record ok and code tell the latest failure,
 * while dosError and dosFunction keep the first one until ResetEngineError, so a test that wants
 * the exact values of a new failure resets the record after an earlier one. Faults are planned by
 * kind of call and call number, counted from the last Reset of the plan. DosFileFaultTest uses
 * this to make the DOS call behind each primitive fail.
 */
#include "isam/dos_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "support/primitives_fixture.h"

namespace bf::isam {
namespace {

using platform::FileCall;
using platform::Repeat;

class DosFileTest : public testing::PrimitivesFixture {
 protected:
  // Gives the EngineFile its path only. Nothing is opened, so the file need not exist, and tests
  // of missing files use it too.
  static EngineFile File(const std::string& name) {
    EngineFile f;
    DosAssign(f, "C:\\" + name);
    return f;
  }

  // A file created through the engine, open read/write.
  EngineFile Created(const std::string& name) {
    EngineFile f = File(name);
    EXPECT_TRUE(DosCreate(engine(), f));
    return f;
  }

  // The i / 251 term breaks the 256-byte period of i * 7, so data shifted by 256 is noticed: index
  // 0 gives 0 and index 256 gives 1.
  static std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
  }

  // Compares the whole record. A dosError of 0 beside a failure code means that the failure did
  // not come with a DOS error number.
  void ExpectFailure(std::int16_t code, std::uint16_t dosError, std::uint16_t dosFunction) {
    EXPECT_FALSE(error().ok);
    EXPECT_EQ(error().code, code);
    EXPECT_EQ(error().dosError, dosError);
    EXPECT_EQ(error().dosFunction, dosFunction);
  }
};

TEST_F(DosFileTest, OpenAccessByteAndDosFunctionOfAMissingFile) {
  struct Case {
    bool shared;
    bool readOnly;
    std::uint16_t dosFunction;
  };
  // The low byte of dosFunction carries the access asked for: shared turns its high digit from 8
  // to C, and readOnly turns its low digit from 2 to 0.
  for (const Case c :
       {Case{true, false, 0x3DC2}, Case{true, true, 0x3DC0}, Case{false, false, 0x3D82}, Case{false, true, 0x3D80}}) {
    SCOPED_TRACE(::testing::Message() << "shared " << c.shared << " readOnly " << c.readOnly);
    // Without the reset dosFunction would still show the first case's 3DC2h in the later ones.
    ResetEngineError(error());
    EngineFile f = File("MISSING.DAT");
    EXPECT_FALSE(DosOpen(engine(), f, {.shared = c.shared, .readOnly = c.readOnly}));
    ExpectFailure(code::kFileNotFound, platform::kDosFileNotFound, c.dosFunction);
    EXPECT_FALSE(f.isOpen());
  }
}

TEST_F(DosFileTest, NamesThatDosCannotFind) {
  EngineFile inMissingDirectory = File("NODIR\\USERS.DAT");
  EngineFile onUnmappedDrive;
  DosAssign(onUnmappedDrive, "Q:\\USERS.DAT");

  EXPECT_FALSE(DosOpen(engine(), inMissingDirectory, {.shared = false, .readOnly = false}));
  ExpectFailure(code::kPathNotFound, platform::kDosPathNotFound, 0x3D82);

  ResetEngineError(error());
  EXPECT_FALSE(DosCreate(engine(), inMissingDirectory));
  ExpectFailure(code::kPathNotFound, platform::kDosPathNotFound, dos_function::kCreate);

  ResetEngineError(error());
  EXPECT_FALSE(DosErase(engine(), File("MISSING.DAT")));
  ExpectFailure(code::kFileNotFound, platform::kDosFileNotFound, dos_function::kErase);

  ResetEngineError(error());
  EXPECT_FALSE(DosErase(engine(), inMissingDirectory));
  ExpectFailure(code::kPathNotFound, platform::kDosPathNotFound, dos_function::kErase);

  // An unmapped drive is no drive (15): a DOS failure, not worth retrying.
  ResetEngineError(error());
  EXPECT_FALSE(DosOpen(engine(), onUnmappedDrive, {.shared = true, .readOnly = false}));
  ExpectFailure(code::kDosFailure, platform::kDosInvalidDrive, 0x3DC2);
  EXPECT_EQ(ErrorClass(error().code), kClassFatal);
}

// Every primitive's DOS call, run with a fault injected into it.
enum class Primitive { kCreate, kOpen, kErase, kClose, kSeek, kFileSize, kRead, kWrite, kCloseOfDuplicate };

// Ties a primitive to the kind of call that gets the fault and to the dosFunction expected
// afterwards. The kind is not always obvious from the name: DosFileSize finds the size with a
// seek, so its fault goes into kSeek, and closing a duplicate looks just like DosClose in the
// record.
struct PrimitiveCall {
  Primitive primitive;
  const char* name;
  FileCall kind;
  std::uint16_t dosFunction;
};

constexpr std::array kPrimitiveCalls{
    PrimitiveCall{Primitive::kCreate, "DosCreate", FileCall::kOpen, 0x3C00},
    PrimitiveCall{Primitive::kOpen, "DosOpen", FileCall::kOpen, 0x3DC2},
    PrimitiveCall{Primitive::kErase, "DosErase", FileCall::kDelete, 0x4100},
    PrimitiveCall{Primitive::kClose, "DosClose", FileCall::kClose, 0x3E00},
    PrimitiveCall{Primitive::kSeek, "DosSeek", FileCall::kSeek, 0x4200},
    PrimitiveCall{Primitive::kFileSize, "DosFileSize", FileCall::kSeek, 0x4202},
    PrimitiveCall{Primitive::kRead, "DosRead", FileCall::kRead, 0x3F00},
    PrimitiveCall{Primitive::kWrite, "DosWrite", FileCall::kWrite, 0x4000},
    PrimitiveCall{Primitive::kCloseOfDuplicate, "close of the duplicate", FileCall::kClose, 0x3E00},
};

class DosFileFaultTest : public DosFileTest {
 protected:
  // Sets up what the primitive needs (an existing or open file), plans the
  // fault with plan, runs the primitive and reports whether it succeeded.
  template <class Plan>
  bool RunWithFault(Primitive primitive, Plan plan) {
    // Written anew for each run, because DosCreate empties the file and DosErase removes it.
    WriteHostFile("M.DAT", {1, 2, 3, 4});
    EngineFile f = File("M.DAT");
    // Create, open and erase start from a closed file. The others need a handle, which is opened
    // before the fault is planned so that the fault cannot hit this open.
    const bool needsOpenFile =
        primitive != Primitive::kCreate && primitive != Primitive::kOpen && primitive != Primitive::kErase;
    if (needsOpenFile) {
      EXPECT_TRUE(DosOpen(engine(), f, {.shared = false, .readOnly = false}));
    }
    // With commit off, DosFlush goes straight to the duplicate handle, whose close is the call to
    // fail. With it on, the commit would succeed and no close would happen.
    engine().useCommit = primitive != Primitive::kCloseOfDuplicate;
    ResetEngineError(error());
    // Restarts the call counts, so that call 1 in the plan is the primitive's own call and not one
    // from the set-up.
    faults().Reset();
    plan();

    std::array<std::uint8_t, 4> buffer{};
    bool flushed = false;
    bool succeeded = false;
    switch (primitive) {
      case Primitive::kCreate: succeeded = DosCreate(engine(), f); break;
      case Primitive::kOpen: succeeded = DosOpen(engine(), f, {.shared = true, .readOnly = false}); break;
      case Primitive::kErase: succeeded = DosErase(engine(), f); break;
      case Primitive::kClose: succeeded = DosClose(engine(), f); break;
      case Primitive::kSeek: succeeded = DosSeek(engine(), f, 2); break;
      case Primitive::kFileSize: succeeded = DosFileSize(engine(), f).has_value(); break;
      case Primitive::kRead: succeeded = DosRead(engine(), f, buffer).has_value(); break;
      case Primitive::kWrite: succeeded = DosWrite(engine(), f, buffer); break;
      case Primitive::kCloseOfDuplicate:
        succeeded = DosFlush(engine(), f, false, flushed);
        EXPECT_TRUE(flushed);  // the duplicate was made; only its close failed
        break;
    }
    // The plan is dropped first so that no fault can disturb the clean-up close.
    faults().Reset();
    // The clean-up close reports into the same error record, so what the primitive left there is
    // saved and put back for the caller to check.
    const EngineError seen = error();
    if (f.isOpen()) DosClose(engine(), f);
    error() = seen;
    return succeeded;
  }
};

TEST_F(DosFileFaultTest, DosErrorMappingOfEveryPrimitive) {
  // AX:                            2      3     4     6     12    5 and 31 (other)
  using Codes = std::array<std::int16_t, 6>;
  // Each row follows the AX columns above. For example, AX 12 gives 9908 from open but 10140 from
  // create, and AX 6 gives 9904 only for the calls that work on a handle.
  const Codes create{10140, 9900, 9901, 10140, 10140, 10140};
  const Codes open{9903, 9900, 9901, 10140, 9908, 10140};
  const Codes erase{9903, 9900, 10140, 10140, 10140, 10140};
  const Codes handle{10140, 10140, 10140, 9904, 10140, 10140};
  const std::array<std::uint16_t, 7> errors{2, 3, 4, 6, 12, 5, 31};

  for (const PrimitiveCall& call : kPrimitiveCalls) {
    const Codes& codes = call.primitive == Primitive::kCreate  ? create
                         : call.primitive == Primitive::kOpen  ? open
                         : call.primitive == Primitive::kErase ? erase
                                                               : handle;
    for (std::size_t i = 0; i < errors.size(); ++i) {
      const std::uint16_t ax = errors[i];
      // Seven errors share six columns: index 5 (AX 5) reads the last column, and index 6 (AX 31)
      // is limited to 5 and reads it too.
      const std::int16_t expected = codes[std::min<std::size_t>(i, codes.size() - 1)];
      SCOPED_TRACE(::testing::Message() << call.name << " AX " << ax);
      EXPECT_FALSE(RunWithFault(call.primitive, [&] { faults().Fail(call.kind, 1, ax); }));
      ExpectFailure(expected, ax, call.dosFunction);
    }
  }
}

TEST_F(DosFileFaultTest, DriveNotReadyDuringAnyCallIsTenOneTenWithoutDosError) {
  for (const PrimitiveCall& call : kPrimitiveCalls) {
    SCOPED_TRACE(call.name);
    EXPECT_FALSE(RunWithFault(call.primitive, [&] { faults().FailDriveNotReady(call.kind, 1); }));
    ExpectFailure(code::kDriveNotReady, 0, call.dosFunction);
    // The primitive has to use up both pending marks. One left standing would be reported by a
    // later call that had no trouble itself.
    EXPECT_FALSE(error().driveNotReadyPending);
    EXPECT_FALSE(error().criticalErrorPending);
    EXPECT_EQ(ErrorClass(error().code), kClassRetry);
  }
}

TEST_F(DosFileTest, ALockHeldThroughAnotherOpenFailsReadsAndWritesWithTenOneForty) {
  WriteHostFile("L.DAT", Pattern(64));
  EngineFile holder = File("L.DAT");
  EngineFile other = File("L.DAT");
  ASSERT_TRUE(DosOpen(engine(), holder, {.shared = true, .readOnly = false}));
  ASSERT_TRUE(DosOpen(engine(), other, {.shared = true, .readOnly = false}));
  // Bytes 8 to 11 are locked. The read at 10 covers 10 to 13 and the write at 6 covers 6 to 9, so
  // both overlap the lock partly, while the read at 12 begins just behind it.
  ASSERT_TRUE(engine().platform.files.LockRange(holder.handle, 8, 4).ok());

  std::array<std::uint8_t, 4> buffer{};
  ResetEngineError(error());
  EXPECT_FALSE(DosReadAt(engine(), other, 10, buffer));
  ExpectFailure(code::kDosFailure, 0, dos_function::kRead);
  EXPECT_FALSE(error().criticalErrorPending);

  ResetEngineError(error());
  EXPECT_FALSE(DosWriteAt(engine(), other, 6, buffer));
  ExpectFailure(code::kDosFailure, 0, dos_function::kWrite);

  // Outside the locked range, and through the holder itself, all is well.
  ResetEngineError(error());
  EXPECT_TRUE(DosReadAt(engine(), other, 12, buffer));
  EXPECT_TRUE(DosReadAt(engine(), holder, 8, buffer));
  EXPECT_TRUE(error().ok);
  // The refused write left nothing behind, not even in bytes 6 and 7, which lie outside the lock.
  EXPECT_EQ(ReadHostFile("L.DAT"), Pattern(64));
}

TEST_F(DosFileTest, TheFirstFailureKeepsItsDosErrorUntilReset) {
  EngineFile missing = File("MISSING.DAT");
  EXPECT_FALSE(DosOpen(engine(), missing, {.shared = true, .readOnly = false}));
  // A second failure without a reset in between, with a different code and a different DOS error,
  // shows which fields move on and which stay.
  EXPECT_FALSE(DosErase(engine(), File("NODIR\\X.DAT")));
  // ok and code tell the latest failure, dosError and dosFunction the first.
  ExpectFailure(code::kPathNotFound, platform::kDosFileNotFound, 0x3DC2);

  // Later successful calls do not move dosFunction either.
  EngineFile f = Created("NEW.DAT");
  EXPECT_TRUE(DosSeek(engine(), f, 0));
  EXPECT_EQ(error().dosFunction, 0x3DC2);
  EXPECT_FALSE(error().ok);

  ResetEngineError(error());
  EXPECT_TRUE(error().ok);
  EXPECT_EQ(error().code, 0);
  EXPECT_EQ(error().dosError, 0);
  EXPECT_EQ(error().dosFunction, 0);
  // With no failure recorded, dosFunction follows every call.
  EXPECT_TRUE(DosWrite(engine(), f, Pattern(3)));
  EXPECT_EQ(error().dosFunction, dos_function::kWrite);
  EXPECT_TRUE(DosFileSize(engine(), f).has_value());
  EXPECT_EQ(error().dosFunction, dos_function::kFileSize);
  EXPECT_TRUE(DosClose(engine(), f));
  EXPECT_EQ(error().dosFunction, dos_function::kClose);
  EXPECT_TRUE(error().ok);
}

TEST_F(DosFileTest, CreateOpenCloseAndEraseLifeOfAFile) {
  EngineFile f = Created("LIFE.DAT");
  EXPECT_TRUE(f.isOpen());
  EXPECT_TRUE(DosWrite(engine(), f, Pattern(10)));
  EXPECT_TRUE(DosClose(engine(), f));
  EXPECT_EQ(f.handle, platform::kNoHandle);

  // Closing a closed file fails (invalid handle) and changes nothing.
  EXPECT_FALSE(DosClose(engine(), f));
  ExpectFailure(code::kInvalidHandle, platform::kDosInvalidHandle, dos_function::kClose);
  EXPECT_EQ(f.handle, platform::kNoHandle);

  ResetEngineError(error());
  // Closing drops the handle but keeps the path, so the same EngineFile can be opened, created and
  // erased again.
  ASSERT_TRUE(DosOpen(engine(), f, {.shared = false, .readOnly = true}));
  std::vector<std::uint8_t> back(10);
  // No seek is needed, since a newly opened file stands at position 0.
  EXPECT_TRUE(DosReadExact(engine(), f, back));
  EXPECT_EQ(back, Pattern(10));
  EXPECT_TRUE(DosClose(engine(), f));

  // Create truncates an existing file.
  ASSERT_TRUE(DosCreate(engine(), f));
  EXPECT_EQ(DosFileSize(engine(), f), 0);
  EXPECT_TRUE(DosClose(engine(), f));

  EXPECT_TRUE(DosErase(engine(), f));
  EXPECT_FALSE(std::filesystem::exists(HostPath("LIFE.DAT")));
  EXPECT_TRUE(error().ok);
}

TEST_F(DosFileTest, ALongPathIsNeverCut) {
  // Two names that agree in their first 64 characters stay two files.
  const std::string directory(70, 'D');
  // The drive prefix and the 70 letters pass 64 characters before the file names even begin, so a
  // cut there would make both paths equal.
  std::filesystem::create_directory(HostPath(directory));
  EngineFile data = File(directory + "\\USERS.DAT");
  EngineFile dia = File(directory + "\\USERS.DIA");
  EXPECT_EQ(data.path, "C:\\" + directory + "\\USERS.DAT");
  EXPECT_FALSE(data.isOpen());

  ASSERT_TRUE(DosCreate(engine(), data));
  ASSERT_TRUE(DosCreate(engine(), dia));
  EXPECT_TRUE(DosWrite(engine(), data, Pattern(5)));
  EXPECT_TRUE(DosClose(engine(), data));
  EXPECT_TRUE(DosClose(engine(), dia));
  // Different sizes show that the five bytes went into one file and that the other was created
  // beside it.
  EXPECT_EQ(std::filesystem::file_size(HostPath(directory + "/USERS.DAT")), 5u);
  EXPECT_EQ(std::filesystem::file_size(HostPath(directory + "/USERS.DIA")), 0u);
}

TEST_F(DosFileTest, FileSizeLeavesThePositionAtTheEnd) {
  WriteHostFile("S.DAT", Pattern(1000));
  EngineFile f = File("S.DAT");
  ASSERT_TRUE(DosOpen(engine(), f, {.shared = true, .readOnly = false}));
  // The size is found by moving to the end, and the position is not put back. A caller that reads
  // or writes next has to seek first.
  EXPECT_EQ(DosFileSize(engine(), f), 1000);
  std::array<std::uint8_t, 8> buffer{};
  // Plain DosRead returns the count it got, here 0 of 8, and leaves it to the caller to judge.
  // DosReadAt, in contrast, treats a short count as a failure.
  EXPECT_EQ(DosRead(engine(), f, buffer), 0);  // a short read at the end is no error
  EXPECT_TRUE(error().ok);
  DosClose(engine(), f);
}

TEST_F(DosFileTest, ShortTransfersFailWithoutADosError) {
  WriteHostFile("SHORT.DAT", Pattern(100));
  EngineFile f = File("SHORT.DAT");
  ASSERT_TRUE(DosOpen(engine(), f, {.shared = false, .readOnly = false}));

  std::vector<std::uint8_t> buffer(20);
  struct ReadCase {
    std::int32_t position;
    std::size_t count;
    bool ok;
  };
  // A read passes only if all its bytes are there: 80 + 20 ends exactly at 100, whereas 90 + 20
  // finds just 10 bytes and fails with kShortRead. Asking for 0 bytes succeeds even at 5000,
  // because standing beyond the end is no error in itself.
  for (const ReadCase c : {ReadCase{80, 20, true}, ReadCase{90, 20, false}, ReadCase{100, 1, false},
                           ReadCase{5000, 1, false}, ReadCase{100, 0, true}, ReadCase{5000, 0, true}}) {
    SCOPED_TRACE(::testing::Message() << "read " << c.count << " at " << c.position);
    ResetEngineError(error());
    EXPECT_EQ(DosReadAt(engine(), f, c.position, std::span(buffer).first(c.count)), c.ok);
    EXPECT_EQ(error().ok, c.ok);
    EXPECT_EQ(error().code, c.ok ? 0 : code::kShortRead);
    EXPECT_EQ(error().dosError, 0);
  }

  // A disk that fills up: the write goes through short, without an error.
  ResetEngineError(error());
  // The first write call after this takes 10 of its 50 bytes and reports success, so the primitive
  // must compare the counts to notice.
  faults().FillDisk(1, 10, Repeat::kOnce);
  EXPECT_FALSE(DosWriteAt(engine(), f, 100, Pattern(50)));
  ExpectFailure(code::kShortWrite, 0, dos_function::kWrite);
  DosClose(engine(), f);
  // The bytes that fitted stay in the file, 100 + 10 = 110: a short write is reported but not
  // undone.
  EXPECT_EQ(ReadHostFile("SHORT.DAT").size(), 110u);
}

TEST_F(DosFileTest, AnEmptyWriteTruncatesAtThePosition) {
  struct Case {
    std::size_t before;
    std::int32_t position;
    std::uintmax_t after;
  };
  // Count 0 at position 1 leaves exactly 1 byte, from a longer or an empty file.
  for (const Case c : {Case{500, 1, 1}, Case{0, 1, 1}, Case{10, 0, 0}, Case{10, 10, 10}}) {
    SCOPED_TRACE(::testing::Message() << c.before << " bytes, empty write at " << c.position);
    WriteHostFile("T.DIA", Pattern(c.before));
    EngineFile f = File("T.DIA");
    ASSERT_TRUE(DosOpen(engine(), f, {.shared = false, .readOnly = false}));
    // Writing 0 bytes sets the end of the file at the position, which cuts 500 bytes down to 1 and
    // stretches an empty file to 1. Code with nothing to write must therefore skip the call unless
    // it wants this.
    EXPECT_TRUE(DosWriteAt(engine(), f, c.position, {}));
    EXPECT_EQ(DosFileSize(engine(), f), static_cast<std::int32_t>(c.after));
    EXPECT_TRUE(DosClose(engine(), f));
    EXPECT_EQ(std::filesystem::file_size(HostPath("T.DIA")), c.after);
    EXPECT_TRUE(error().ok);
  }
}

TEST_F(DosFileTest, LargeTransfersAreSplitAt65520Bytes) {
  // 200,000 = 3 x 65,520 + 3,440: four DOS calls each way.
  const std::vector<std::uint8_t> data = Pattern(200'000);
  EngineFile f = Created("BIG.DAT");
  faults().Reset();
  EXPECT_TRUE(DosWriteAt(engine(), f, 3, data));
  // One seek serves all four pieces, because each write leaves the position where the next one
  // begins.
  EXPECT_EQ(faults().Calls(FileCall::kSeek), 1u);
  EXPECT_EQ(faults().Calls(FileCall::kWrite), 4u);

  std::vector<std::uint8_t> back(data.size());
  faults().Reset();
  EXPECT_TRUE(DosReadAt(engine(), f, 3, back));
  EXPECT_EQ(faults().Calls(FileCall::kRead), 4u);
  // Bytes lost, repeated or swapped where two pieces meet would show up here.
  EXPECT_EQ(back, data);
  EXPECT_EQ(DosFileSize(engine(), f), 200'003);

  // A failing piece stops the transfer there.
  faults().Reset();
  faults().Fail(FileCall::kWrite, 3, platform::kDosGeneralFailure);
  EXPECT_FALSE(DosWriteAt(engine(), f, 0, data));
  EXPECT_EQ(faults().Calls(FileCall::kWrite), 3u);
  ExpectFailure(code::kDosFailure, platform::kDosGeneralFailure, dos_function::kWrite);

  ResetEngineError(error());
  faults().Reset();
  faults().Fail(FileCall::kSeek, 1, platform::kDosInvalidHandle);
  EXPECT_FALSE(DosReadAt(engine(), f, 0, back));
  // The failed seek ends the call before any read, which would otherwise fetch bytes from the
  // wrong position.
  EXPECT_EQ(faults().Calls(FileCall::kRead), 0u);
  ExpectFailure(code::kInvalidHandle, platform::kDosInvalidHandle, dos_function::kSeek);
  faults().Reset();
  DosClose(engine(), f);
}

TEST_F(DosFileTest, RequestsBeyondWhatDosCanCarryAreRefusedWithoutACall) {
  EngineFile f = Created("R.DAT");
  // One byte more than a 16-bit count can hold. DosRead and DosWrite make a single call and refuse
  // it; splitting is done by DosReadAt and DosWriteAt.
  std::vector<std::uint8_t> tooBig(65'536);
  std::array<std::uint8_t, 4> small{};
  struct Case {
    const char* what;
    // Both buffers are passed to each row so that all rows share one signature, and a lambda
    // without captures converts to this plain function pointer.
    bool (*run)(Engine&, const EngineFile&, std::span<std::uint8_t>, std::span<std::uint8_t>);
  };
  // The last two rows fail on their end, not their start: 7FFFFFFEh + 4 is 80000002h, and
  // 7FFFFF00h + 100h is 80000000h, one past the largest position.
  const Case cases[] = {
      {"read over 65535", [](Engine& e, const EngineFile& file, std::span<std::uint8_t> big,
                             std::span<std::uint8_t>) { return DosRead(e, file, big).has_value(); }},
      {"write over 65535", [](Engine& e, const EngineFile& file, std::span<std::uint8_t> big,
                              std::span<std::uint8_t>) { return DosWrite(e, file, big); }},
      {"read at a negative position", [](Engine& e, const EngineFile& file, std::span<std::uint8_t>,
                                         std::span<std::uint8_t> s) { return DosReadAt(e, file, -4, s); }},
      {"write past 7FFFFFFFh", [](Engine& e, const EngineFile& file, std::span<std::uint8_t>,
                                  std::span<std::uint8_t> s) { return DosWriteAt(e, file, 0x7FFFFFFE, s); }},
      {"zero fill past 7FFFFFFFh", [](Engine& e, const EngineFile& file, std::span<std::uint8_t>,
                                      std::span<std::uint8_t>) { return DosZeroFill(e, file, 0x7FFFFF00, 0x100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineError(error());
    faults().Reset();
    EXPECT_FALSE(c.run(engine(), f, tooBig, small));
    // Both DOS fields stay 0, since the request is turned down before any DOS function is
    // recorded.
    ExpectFailure(code::kDosFailure, 0, 0);
    EXPECT_EQ(faults().Calls(FileCall::kSeek) + faults().Calls(FileCall::kRead) + faults().Calls(FileCall::kWrite), 0u);
  }
  // A range ending exactly at 7FFFFFFFh is still a file range.
  ResetEngineError(error());
  EXPECT_TRUE(DosReadAt(engine(), f, 0x7FFFFFFF, {}));
  DosClose(engine(), f);
  // Neither the refused requests nor the empty read at the largest position made the file grow.
  EXPECT_EQ(std::filesystem::file_size(HostPath("R.DAT")), 0u);
}

TEST_F(DosFileTest, ZeroFillWritesThroughA1536ByteBuffer) {
  struct Case {
    std::int32_t count;
    std::uint32_t writes;
  };
  // The number of writes is the count divided by 1536, rounded up: 4000 is 1536 + 1536 + 928 and
  // takes three, and 1537 takes two.
  for (const Case c : {Case{4000, 3}, Case{1536, 1}, Case{1537, 2}, Case{1, 1}, Case{0, 0}, Case{-5, 0}}) {
    SCOPED_TRACE(::testing::Message() << "zero fill of " << c.count);
    WriteHostFile("Z.IX", std::vector<std::uint8_t>(3000, 0xEE));
    EngineFile f = File("Z.IX");
    ASSERT_TRUE(DosOpen(engine(), f, {.shared = false, .readOnly = false}));
    faults().Reset();
    // A count of 0 or below must make no write at all, because an empty write at 100 would cut the
    // 3000-byte file there.
    EXPECT_TRUE(DosZeroFill(engine(), f, 100, c.count));
    EXPECT_EQ(faults().Calls(FileCall::kWrite), c.writes);
    EXPECT_TRUE(DosClose(engine(), f));

    // Nothing filled is no truncation: the file keeps its bytes.
    const std::size_t filled = c.count > 0 ? static_cast<std::size_t>(c.count) : 0;
    // A fill that passes the old end lengthens the file, so 4000 from position 100 gives 4100
    // bytes. One of 1537 ends at 1637, and the EEh bytes from there to 3000 must survive.
    std::vector<std::uint8_t> expected(std::max<std::size_t>(3000, 100 + filled), 0xEE);
    std::fill_n(expected.begin() + 100, filled, 0);
    EXPECT_EQ(ReadHostFile("Z.IX"), expected);
    EXPECT_TRUE(error().ok);
  }
}

// DosFlush tries its ways in order: a commit if useCommit is set, then a duplicate handle that is
// closed again, then closing and reopening the file itself. The last is for unshared files only; a
// shared one fails with kCannotFlushShared instead.
TEST_F(DosFileTest, FlushPaths) {
  struct Case {
    const char* what;
    bool useCommit;
    bool shared;
    std::uint32_t failingFlushCalls;  // commit and duplicate, in this order
    bool ok;
    bool flushed;
    std::int16_t code;
    std::uint16_t dosError;
    std::uint16_t dosFunction;  // after a write (4000h) as the last recorded call
  };
  // In the last row the call succeeds but flushed is false: flushed reports the commit or the
  // duplicate, not the close and reopen, so the two results have to be read separately.
  const Case cases[] = {
      {"commit", true, true, 0, true, true, 0, 0, dos_function::kWrite},
      {"commit fails, duplicate", true, true, 1, true, true, 0, 0, dos_function::kClose},
      {"no commit service, duplicate", false, false, 0, true, true, 0, 0, dos_function::kClose},
      {"shared, no free handle", true, true, 2, false, false, code::kCannotFlushShared, platform::kDosTooManyOpenFiles,
       dos_function::kDuplicate},
      {"shared under DOS 3.0", false, true, 1, false, false, code::kCannotFlushShared, platform::kDosTooManyOpenFiles,
       dos_function::kDuplicate},
      {"unshared: close and reopen", true, false, 2, true, false, 0, 0, 0x3D82},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineFile f = Created("F.DAT");
    ResetEngineError(error());
    // Leaves 4000h as the last recorded function. A commit that works does not replace it, which
    // is how the first row tells the commit from the other ways.
    EXPECT_TRUE(DosWrite(engine(), f, Pattern(100)));
    engine().useCommit = c.useCommit;
    faults().Reset();
    // Commit and duplicate both count as kFlush. Failing both takes 2 with commit on, but 1 with
    // it off, where the duplicate is already the first such call.
    for (std::uint32_t n = 1; n <= c.failingFlushCalls; ++n) {
      faults().Fail(FileCall::kFlush, n, platform::kDosTooManyOpenFiles);
    }

    // Starts as the opposite of the expected value, so a DosFlush that never sets it is caught.
    bool flushed = !c.flushed;
    EXPECT_EQ(DosFlush(engine(), f, c.shared, flushed), c.ok);
    EXPECT_EQ(flushed, c.flushed);
    EXPECT_EQ(error().ok, c.ok);
    EXPECT_EQ(error().code, c.code);
    EXPECT_EQ(error().dosError, c.dosError);
    EXPECT_EQ(error().dosFunction, c.dosFunction);
    faults().Reset();

    // Whatever the path, the file is open and holds what was written.
    ASSERT_TRUE(f.isOpen());
    std::vector<std::uint8_t> back(100);
    EXPECT_TRUE(DosReadAt(engine(), f, 0, back));
    EXPECT_EQ(back, Pattern(100));
    EXPECT_TRUE(DosClose(engine(), f));
  }
}

TEST_F(DosFileTest, FlushFailuresAfterTheCommit) {
  EngineFile f = Created("G.DAT");
  bool flushed = false;

  // The duplicate's close is mapped as a close.
  engine().useCommit = false;
  // The only close on this path is the duplicate's, so the fault leaves the file's own handle
  // alone.
  faults().Fail(FileCall::kClose, 1, platform::kDosInvalidHandle);
  EXPECT_FALSE(DosFlush(engine(), f, true, flushed));
  EXPECT_TRUE(flushed);
  ExpectFailure(code::kInvalidHandle, platform::kDosInvalidHandle, dos_function::kClose);

  // Drive not ready on the duplicate.
  ResetEngineError(error());
  faults().Reset();
  // Commit is still off here, so the first kFlush call is the duplicate.
  faults().FailDriveNotReady(FileCall::kFlush, 1);
  EXPECT_FALSE(DosFlush(engine(), f, true, flushed));
  EXPECT_FALSE(flushed);
  ExpectFailure(code::kDriveNotReady, 0, dos_function::kDuplicate);
  EXPECT_TRUE(f.isOpen());

  // A commit that meets a drive not ready leaves it pending: the duplicate
  // then reports it.
  ResetEngineError(error());
  faults().Reset();
  engine().useCommit = true;
  faults().FailDriveNotReady(FileCall::kFlush, 1);
  EXPECT_FALSE(DosFlush(engine(), f, false, flushed));
  EXPECT_FALSE(flushed);
  ExpectFailure(code::kDriveNotReady, 0, dos_function::kDuplicate);
  // The two flush calls are the commit and the duplicate, and the single close is the duplicate's.
  // Although the file is unshared, no close and reopen follows a drive that is not ready.
  EXPECT_EQ(faults().Calls(FileCall::kFlush), 2u);
  EXPECT_EQ(faults().Calls(FileCall::kClose), 1u);  // the duplicate made all the same
  EXPECT_TRUE(f.isOpen());

  // Unshared, when the close before the reopen fails, the file stays as it was.
  ResetEngineError(error());
  faults().Reset();
  // Failing from the first call on stops both commit and duplicate, which drives an unshared flush
  // to its last way. The first close is then that of the file itself.
  faults().Fail(FileCall::kFlush, 1, platform::kDosTooManyOpenFiles, Repeat::kFromThenOn);
  faults().Fail(FileCall::kClose, 1, platform::kDosGeneralFailure);
  const platform::DosHandle before = f.handle;
  EXPECT_FALSE(DosFlush(engine(), f, false, flushed));
  ExpectFailure(code::kDosFailure, platform::kDosGeneralFailure, dos_function::kClose);
  // The handle is given up only after a close that worked, so the caller can go on using the file.
  EXPECT_EQ(f.handle, before);

  // When the reopen fails, the file is left closed.
  ResetEngineError(error());
  faults().Reset();
  faults().Fail(FileCall::kFlush, 1, platform::kDosTooManyOpenFiles, Repeat::kFromThenOn);
  faults().Fail(FileCall::kOpen, 1, platform::kDosTooManyOpenFiles);
  // Here the close works and only the open after it fails. After a failed flush of an unshared
  // file a caller must therefore check isOpen before using it.
  EXPECT_FALSE(DosFlush(engine(), f, false, flushed));
  ExpectFailure(code::kTooManyOpenFiles, platform::kDosTooManyOpenFiles, 0x3D82);
  EXPECT_FALSE(f.isOpen());
  faults().Reset();
}

TEST_F(DosFileTest, SharingRetryTouchesOnlyTheDosDiagnostics) {
  EXPECT_TRUE(DosSetSharingRetry(engine(), 1, 0));
  EXPECT_TRUE(error().ok);
  EXPECT_EQ(error().dosFunction, dos_function::kSharingRetry);

  // After a failure it neither clears ok and code nor moves dosFunction.
  EngineFile missing = File("MISSING.DAT");
  EXPECT_FALSE(DosOpen(engine(), missing, {.shared = true, .readOnly = false}));
  // The return value speaks for this call alone and is true, while the record goes on describing
  // the earlier failed open.
  EXPECT_TRUE(DosSetSharingRetry(engine(), 1, 0));
  ExpectFailure(code::kFileNotFound, platform::kDosFileNotFound, 0x3DC2);
}

}  // namespace
}  // namespace bf::isam
