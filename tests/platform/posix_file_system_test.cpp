// The DOS file services on POSIX: handles, each service's results and DOS
// error codes, truncation by an empty write, create-unique, attributes,
// directories and long paths.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/posix_file_system.h"
#include "support/child_process.h"
#include "support/current_directory_guard.h"
#include "support/temp_drive.h"

namespace bf::platform {
namespace {

// Exercises the DOS file services from both sides: the tests call them, mostly with DOS paths on
// drive C, and then look at the host files underneath through the temporary directory. Handles
// come from a create or an open, pass through reads, writes and seeks that share a position, and
// end in a close. Some tests count system calls around a single operation to hold it to its cost.
// Two run their body in a child process, because dropped privileges and a lowered descriptor limit
// would otherwise last into later tests.
std::uint16_t WriteText(FileSystem& files, DosHandle handle, std::string_view text) {
  const DosResult<std::uint16_t> written = files.Write(handle, AsBytes(text));
  // A fatal ASSERT cannot be used in a function that returns a value, so a failed write is
  // recorded here and the test goes on.
  EXPECT_TRUE(written.ok());
  return written.value;
}

// Asks for count bytes and cuts the string to the number the read reports, so a short read at the
// end of a file shows as a shorter string and not as padding.
std::string ReadText(FileSystem& files, DosHandle handle, std::size_t count) {
  std::vector<std::uint8_t> buffer(count);
  const DosResult<std::uint16_t> read = files.Read(handle, buffer);
  EXPECT_TRUE(read.ok()) << "error " << read.status.error;
  return std::string(buffer.begin(), buffer.begin() + read.value);
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own drive
// holding just an empty WC directory.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  PosixFileSystemTest() { drive_.dir.MakeDirectories("WC"); }

  // Records a failure but does not end the test. The handle comes back open, and closing it is
  // left to the caller.
  DosHandle MustCreate(std::string_view path) {
    const DosResult<DosHandle> created = files().Create(path);
    EXPECT_TRUE(created.ok()) << path << ": error " << created.status.error;
    return created.value;
  }

  // Hands out the drive's file system as the general interface; the tests that count system calls
  // go to drive_.files instead, for its SystemCalls.
  FileSystem& files() { return drive_.files; }
  const test::TempDir& dir() const { return drive_.dir; }

  test::TempDrive drive_;
};

TEST_F(PosixFileSystemTest, CreateWritesAndReadsBackAndCreatingAgainTruncates) {
  const DosHandle handle = MustCreate("C:\\WC\\DATA.DAT");
  EXPECT_EQ(handle, 5);  // the first handle after DOS's five standard ones
  EXPECT_EQ(WriteText(files(), handle, "hello world"), 11);
  // The write left the position at 11, so without this seek the read would start at the end and
  // give nothing.
  EXPECT_EQ(files().Seek(handle, 0, SeekFrom::kStart).value, 0u);
  EXPECT_EQ(ReadText(files(), handle, 5), "hello");
  auto& posix = drive_.files;
  // Sampled directly before the read, so the difference taken afterwards belongs to that read
  // alone.
  const std::uint64_t before = posix.SystemCalls();
  EXPECT_EQ(ReadText(files(), handle, 100), " world");  // short at the end, no error
  EXPECT_EQ(posix.SystemCalls() - before, 1u) << "the short count is the end: not asked again";
  // At the very end a read still succeeds, with zero bytes; ReadText would record an error status.
  EXPECT_EQ(ReadText(files(), handle, 100), "");
  EXPECT_TRUE(files().Close(handle).ok());
  EXPECT_EQ(dir().ReadFile("WC/DATA.DAT"), "hello world");

  // Creating an existing name empties the file, where CreateNew refuses it.
  const DosHandle again = MustCreate("C:\\WC\\DATA.DAT");
  EXPECT_TRUE(files().Close(again).ok());
  EXPECT_EQ(dir().ReadFile("WC/DATA.DAT"), "");
}

TEST_F(PosixFileSystemTest, CreateNewNeverReplacesAFile) {
  const DosResult<DosHandle> created = files().CreateNew("C:\\WC\\NEW.DAT");
  ASSERT_TRUE(created.ok());
  WriteText(files(), created.value, "first");
  files().Close(created.value);
  // The refusal must come without touching the file: its first contents are still there below.
  EXPECT_EQ(files().CreateNew("C:\\WC\\NEW.DAT").status.error, kDosFileExists);
  EXPECT_EQ(dir().ReadFile("WC/NEW.DAT"), "first");
  EXPECT_EQ(files().CreateNew("C:\\NODIR\\NEW.DAT").status.error, kDosPathNotFound);
}

TEST_F(PosixFileSystemTest, NewFilesAndDirectoriesTakeTheUmask) {
  // The umask belongs to the whole process, so the old one is kept to be put back. With 027, files
  // asked for as 0666 come out as 0640 and directories asked for as 0777 as 0750.
  const mode_t saved = ::umask(027);
  files().Close(MustCreate("C:\\WC\\A.DAT"));
  const DosResult<UniqueFile> unique = files().CreateUnique("C:\\WC\\");
  ASSERT_TRUE(unique.ok());
  files().Close(unique.value.handle);
  ASSERT_TRUE(files().MakeDirectory("C:\\WC\\SUB").ok());
  ::umask(saved);

  const auto mode = [&](const std::string& host) {
    struct stat info {};
    EXPECT_EQ(::stat(host.c_str(), &info), 0) << host;
    // Drops the file type bits of st_mode, so files and directories can be compared by permissions
    // alone.
    return info.st_mode & 0777;
  };
  EXPECT_EQ(mode(dir().PathOf("WC/A.DAT")), 0640u);
  // The service picked this name itself, so the host file is found by translating the returned DOS
  // path. Its mode must match an ordinary create, not the private 0600 that mkstemp would give.
  EXPECT_EQ(mode(files().HostPath(unique.value.path).value), 0640u);
  EXPECT_EQ(mode(dir().PathOf("WC/SUB")), 0750u);
}

TEST_F(PosixFileSystemTest, HandlesStartAtFiveAndTheLowestFreeOneIsReused) {
  const DosHandle a = MustCreate("C:\\WC\\A");
  const DosHandle b = MustCreate("C:\\WC\\B");
  const DosHandle c = MustCreate("C:\\WC\\C");
  EXPECT_EQ(std::vector<DosHandle>({a, b, c}), std::vector<DosHandle>({5, 6, 7}));
  ASSERT_TRUE(files().Close(b).ok());
  // With 5 and 7 still open, the freed 6 is the lowest free handle. After that 5, 6 and 7 are all
  // taken, so the next create gets 8.
  EXPECT_EQ(MustCreate("C:\\WC\\D"), 6);
  EXPECT_EQ(MustCreate("C:\\WC\\E"), 8);
}

TEST_F(PosixFileSystemTest, EveryHandleServiceRefusesAHandleThatIsNotOpen) {
  const DosHandle closed = MustCreate("C:\\WC\\A");
  files().Close(closed);
  std::uint8_t byte = 0;
  // Covers two of the standard handles below five, one that was open and has been closed, one
  // never given out, and the no-handle value. All must be refused alike.
  for (const DosHandle handle : {DosHandle{0}, DosHandle{4}, closed, DosHandle{77}, kNoHandle}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(files().Close(handle).error, kDosInvalidHandle);
    EXPECT_EQ(files().Read(handle, {&byte, 1}).status.error, kDosInvalidHandle);
    EXPECT_EQ(files().Write(handle, {&byte, 1}).status.error, kDosInvalidHandle);
    EXPECT_EQ(files().Seek(handle, 0, SeekFrom::kStart).status.error, kDosInvalidHandle);
    EXPECT_EQ(files().Commit(handle).error, kDosInvalidHandle);
    EXPECT_EQ(files().Duplicate(handle).status.error, kDosInvalidHandle);
    // Checked before the empty range: the lock probe with all registers 0 answers 6.
    EXPECT_EQ(files().LockRange(handle, 0, 0).error, kDosInvalidHandle);
    EXPECT_EQ(files().UnlockRange(handle, 0, 0).error, kDosInvalidHandle);
  }
}

// The low bits choose the direction and the next field the sharing, and each is checked by itself.
// 0x03 fails on its direction; 0x52 has the valid direction 2 but sharing 5, so it fails too. 0xC2
// is 0x42 with the top bit set, and that bit does not matter.
TEST_F(PosixFileSystemTest, OpenChecksTheAccessByte) {
  dir().WriteFile("WC/F.DAT", "data");
  const struct {
    std::uint8_t access;
    DosError expected;
  } cases[] = {
      {0x00, kDosOk},
      {0x01, kDosOk},
      {0x02, kDosOk},
      {0x42, kDosOk},
      {0xC2, kDosOk},
      {0xC0, kDosOk},
      {0x12, kDosOk},
      {0x22, kDosOk},
      {0x32, kDosOk},
      {0x03, kDosInvalidAccess},
      {0x07, kDosInvalidAccess},
      {0x52, kDosInvalidAccess},
      {0x72, kDosInvalidAccess},
  };
  for (const auto& c : cases) {
    const DosResult<DosHandle> opened = files().Open("C:\\WC\\F.DAT", c.access);
    // The braces turn the byte into an int, since a stream would print a std::uint8_t as a
    // character.
    EXPECT_EQ(opened.status.error, c.expected) << "access " << int{c.access};
    // Closed at once, so each access byte is tried with no earlier open of the file left over.
    if (opened.ok()) files().Close(opened.value);
  }
}

TEST_F(PosixFileSystemTest, OpenFailsAsDosDoesAndNeverCreates) {
  dir().WriteFile("WC/F.DAT", "data");
  // Nobody holds the other end of this FIFO, so an ordinary blocking open for reading would wait
  // for a writer that never comes.
  ASSERT_EQ(::mkfifo(dir().PathOf("WC/PIPE").c_str(), 0666), 0);
  const struct {
    const char* path;
    DosError expected;
  } cases[] = {
      {"C:\\WC\\MISSING.DAT", kDosFileNotFound},
      {"C:\\NODIR\\MISSING.DAT", kDosPathNotFound},
      {"C:\\WC\\F.DAT\\X", kDosPathNotFound},  // a file is no directory
      {"C:\\WC", kDosAccessDenied},            // a directory is no file
      {"C:\\WC\\PIPE", kDosAccessDenied},      // nor is a FIFO, which must not hang the open
      {"Q:\\WC\\F.DAT", kDosInvalidDrive},
  };
  for (const auto& c : cases) {
    // Combining two bytes with | gives an int, so the last value is converted back to keep the
    // list of one type.
    for (const std::uint8_t access : {kAccessRead, kAccessReadWrite, std::uint8_t{kAccessReadWrite | kShareDenyNone}}) {
      EXPECT_EQ(files().Open(c.path, access).status.error, c.expected) << c.path << " access " << int{access};
    }
  }
  // Neither the read-only nor the read-write attempts may leave a new file behind.
  EXPECT_FALSE(dir().Exists("WC/MISSING.DAT"));
  EXPECT_EQ(files().Create("C:\\WC").status.error, kDosAccessDenied);
  EXPECT_EQ(files().Create("C:\\NODIR\\NEW.DAT").status.error, kDosPathNotFound);
}

// An open that leaves the plain-file check to the first write opens a file
// with one system call. What Open refuses it may open, but nothing is ever
// written to it, no read blocks, and a read of what is no file at all fails
// as the open would have.
TEST_F(PosixFileSystemTest, AnOpenCheckedAtTheFirstWriteNeverWritesWhatIsNoFile) {
  ASSERT_EQ(::mkfifo(dir().PathOf("WC/PIPE").c_str(), 0666), 0);
  // Links bring character devices onto the drive without the privilege needed to make device
  // nodes. A read of /dev/null ends at once with 0 bytes, while /dev/zero fills whatever is asked
  // for.
  std::filesystem::create_symlink("/dev/null", dir().PathOf("WC/NULL.DAT"));
  std::filesystem::create_symlink("/dev/zero", dir().PathOf("WC/ZERO.DAT"));
  const struct {
    const char* path;
    DosError read;
    std::uint16_t bytes;  // read of 4 when it succeeds
  } cases[] = {
      {"C:\\WC\\PIPE", kDosAccessDenied, 0},
      {"C:\\WC\\NULL.DAT", kDosOk, 0},
      {"C:\\WC\\ZERO.DAT", kDosOk, 4},
      {"C:\\WC", kDosAccessDenied, 0},  // a directory opens for reading only
  };
  for (const auto& c : cases) {
    for (const std::uint8_t access : {kAccessRead, kAccessReadWrite, std::uint8_t{kAccessReadWrite | kShareDenyNone}}) {
      SCOPED_TRACE(std::string(c.path) + " access " + std::to_string(access));
      const DosResult<DosHandle> opened = files().OpenCheckedAtFirstWrite(c.path, access);
      // The open itself may already fail, as the host does not open a directory for writing. That
      // is accepted only with access denied and only when writing was asked for, so a read-only
      // open must succeed for all four paths.
      if (!opened.ok()) {
        EXPECT_EQ(opened.status.error, kDosAccessDenied);
        EXPECT_NE(access, kAccessRead);
        continue;
      }
      std::array<std::uint8_t, 4> buffer{};
      const DosResult<std::uint16_t> read = files().Read(opened.value, buffer);
      EXPECT_EQ(read.status.error, c.read);
      // The byte count means something only for a read that succeeded; for the FIFO and the
      // directory the error alone is compared.
      if (read.ok()) {
        EXPECT_EQ(read.value, c.bytes);
      }
      // Nor has it a size: asking for one tells it is no file.
      EXPECT_EQ(files().Seek(opened.value, 0, SeekFrom::kEnd).status.error, kDosAccessDenied);
      EXPECT_EQ(files().OpenedSize(opened.value).status.error, kDosAccessDenied);
      const std::uint8_t byte = 'X';
      // The host would gladly accept a byte written to /dev/null, so on a handle open for writing
      // this refusal has to come from the plain-file check.
      EXPECT_EQ(files().Write(opened.value, {&byte, 1}).status.error, kDosAccessDenied);
      EXPECT_EQ(files().Write(opened.value, {}).status.error, kDosAccessDenied);  // nor truncate
      EXPECT_TRUE(files().Close(opened.value).ok());
    }
  }
  // The ordinary Open makes the check up front and refuses the same device that the deferred open
  // let through.
  EXPECT_EQ(files().Open("C:\\WC\\ZERO.DAT", kAccessReadWrite).status.error, kDosAccessDenied);
}

TEST_F(PosixFileSystemTest, AnOpenCheckedAtTheFirstWriteAsksForThePlainFileOnceAtItsFirstWrite) {
  dir().WriteFile("WC/F.DAT", "data");
  auto& posix = drive_.files;
  std::uint64_t before = posix.SystemCalls();
  const DosResult<DosHandle> opened = files().OpenCheckedAtFirstWrite("C:\\WC\\F.DAT", kAccessReadWrite);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(posix.SystemCalls() - before, 1u);  // the open alone
  EXPECT_EQ(ReadText(files(), opened.value, 2), "da");
  // Sampled again after the read, so the two calls counted next are those of the write. The read
  // did not settle the check.
  before = posix.SystemCalls();
  EXPECT_EQ(WriteText(files(), opened.value, "X"), 1);
  EXPECT_EQ(posix.SystemCalls() - before, 2u);  // its status, then the write
  // A duplicate refers to the same open file, so the check made through the original handle must
  // count for it as well.
  const DosResult<DosHandle> duplicate = files().Duplicate(opened.value);
  ASSERT_TRUE(duplicate.ok());
  // Sampled after the duplication, which keeps any calls it made out of the count.
  before = posix.SystemCalls();
  EXPECT_EQ(WriteText(files(), duplicate.value, "Y"), 1);  // the open file is known plain
  EXPECT_EQ(posix.SystemCalls() - before, 1u);
  EXPECT_EQ(files().OpenedSize(opened.value).value, 4u);  // asked for: the open did not see it
  files().Close(duplicate.value);
  files().Close(opened.value);
  // The read of two bytes left the position at 2, so X replaced byte 2 and Y, through the
  // duplicate, byte 3. Nothing was appended, which is why the size stayed 4.
  EXPECT_EQ(dir().ReadFile("WC/F.DAT"), "daXY");
}

// The status that tells the size of such a file tells that it is plain too:
// its first write asks nothing more.
TEST_F(PosixFileSystemTest, TheSizeOfAFileCheckedAtTheFirstWriteSettlesItsCheck) {
  dir().WriteFile("WC/F.DAT", "data");
  auto& posix = drive_.files;
  for (const bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "its size at the open" : "its size now");
    const DosHandle handle = files().OpenCheckedAtFirstWrite("C:\\WC\\F.DAT", kAccessReadWrite).value;
    // The first round learns the size by seeking to the end, the second through OpenedSize. Either
    // one has to ask for the file's status, and that answer is what settles the check.
    const DosResult<std::uint32_t> size = opened ? files().OpenedSize(handle) : files().Seek(handle, 0, SeekFrom::kEnd);
    EXPECT_EQ(size.value, 4u);
    // The seek to the end left the position at 4, where the D would be appended instead of
    // replacing the first letter. This also comes before the count is sampled.
    ASSERT_TRUE(files().Seek(handle, 0, SeekFrom::kStart).ok());
    const std::uint64_t before = posix.SystemCalls();
    EXPECT_EQ(WriteText(files(), handle, "D"), 1);
    EXPECT_EQ(posix.SystemCalls() - before, 1u);  // the write alone
    files().Close(handle);
  }
  // Both rounds write the same D over byte 0, so the result is the same after one round or two.
  EXPECT_EQ(dir().ReadFile("WC/F.DAT"), "Data");
}

// The memory of closed open files serves later opens: nothing of one (its
// position, its locks, its access, what its status showed) carries over.
TEST_F(PosixFileSystemTest, NothingOfAClosedFileCarriesOverToTheNextOpen) {
  dir().WriteFile("WC/A.DAT", "aaaaaaaaaa");
  dir().WriteFile("WC/B.DAT", "0123456789");
  std::filesystem::create_symlink("/dev/zero", dir().PathOf("WC/ZERO.DAT"));
  // Each round leaves behind a closed file that was writable, stood at position 6 and held a lock
  // on the first three bytes. The lock is never released by hand, so locking the same range in the
  // next round also shows that the close let it go.
  for (int i = 0; i < 3; ++i) {
    const DosResult<DosHandle> a = files().Open("C:\\WC\\A.DAT", kAccessReadWrite | kShareDenyNone);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(files().LockRange(a.value, 0, 3).ok());
    ASSERT_TRUE(files().Seek(a.value, 6, SeekFrom::kStart).ok());
    ASSERT_TRUE(files().Close(a.value).ok());
  }

  // Differs from the earlier opens in file, access and sharing, so anything left over from them
  // would show in the checks that follow.
  const DosHandle b = files().Open("C:\\WC\\B.DAT", kAccessRead).value;
  EXPECT_EQ(ReadText(files(), b, 3), "012");                         // from its own start
  // Unlocking a range this open file does not hold is a lock violation, so success here would mean
  // that a lock of A.DAT had been carried over.
  EXPECT_EQ(files().UnlockRange(b, 0, 3).error, kDosLockViolation);  // it locked nothing
  EXPECT_TRUE(files().LockRange(b, 0, 3).ok());
  const std::uint8_t byte = 'X';
  // The files closed before were open for writing; this one is not, and must not inherit that.
  EXPECT_EQ(files().Write(b, {&byte, 1}).status.error, kDosAccessDenied);
  // Whether a file is plain is asked anew for each open file.
  const DosHandle zero = files().OpenCheckedAtFirstWrite("C:\\WC\\ZERO.DAT", kAccessReadWrite).value;
  // The plain files seen so far say nothing about this one, so its first write has to find out
  // that it is a device.
  EXPECT_EQ(files().Write(zero, {&byte, 1}).status.error, kDosAccessDenied);
  files().Close(zero);
  files().Close(b);
  EXPECT_EQ(dir().ReadFile("WC/B.DAT"), "0123456789");
}

TEST_F(PosixFileSystemTest, ReadOnlyAndWriteOnlyHandlesRefuseTheOtherDirection) {
  dir().WriteFile("WC/F.DAT", "data");
  // Two separate opens of one file, one for each direction. Each must keep to its own access
  // although the other handle allows what it lacks.
  const DosHandle reader = files().Open("C:\\WC\\F.DAT", kAccessRead | kShareDenyNone).value;
  const DosHandle writer = files().Open("C:\\WC\\F.DAT", kAccessWrite).value;
  std::uint8_t byte = 'X';
  EXPECT_EQ(files().Write(reader, {&byte, 1}).status.error, kDosAccessDenied);
  EXPECT_EQ(files().Write(reader, {}).status.error, kDosAccessDenied);  // nor truncate
  EXPECT_EQ(files().Read(writer, {&byte, 1}).status.error, kDosAccessDenied);
  // The refused writes left the reader's position at 0, so it still sees the whole file.
  EXPECT_EQ(ReadText(files(), reader, 10), "data");
  // Opening an existing file for writing does not empty it either, unlike Create.
  EXPECT_EQ(dir().ReadFile("WC/F.DAT"), "data");
}

TEST_F(PosixFileSystemTest, OneTransferMovesAtMost65535Bytes) {
  const DosHandle handle = MustCreate("C:\\WC\\BIG.DAT");
  // More than a 16-bit count can hold. Without the cap, 70000 would be reported as 70000 - 65536 =
  // 4464.
  std::vector<std::uint8_t> buffer(70000, 0xAB);
  EXPECT_EQ(files().Write(handle, buffer).value, 65535);
  // The write left the position at 65535, so the read needs to start over from the front.
  files().Seek(handle, 0, SeekFrom::kStart);
  EXPECT_EQ(files().Read(handle, buffer).value, 65535);
}

TEST_F(PosixFileSystemTest, SeekMovesWithinSignedThirtyTwoBitPositions) {
  dir().WriteFile("WC/F.DAT", std::string(100, 'x'));
  const DosHandle handle = files().Open("C:\\WC\\F.DAT", kAccessReadWrite).value;
  // The steps build on each other, because a move from the current position starts where the step
  // before ended. The order of the rows therefore matters.
  const struct {
    std::int32_t offset;
    SeekFrom from;
    DosError error;
    std::uint32_t position;  // after the call, whether it failed or not
  } steps[] = {
      {10, SeekFrom::kStart, kDosOk, 10},
      {5, SeekFrom::kCurrent, kDosOk, 15},
      {-10, SeekFrom::kEnd, kDosOk, 90},
      {50, SeekFrom::kEnd, kDosOk, 150},  // beyond the end is allowed
      {-1, SeekFrom::kStart, kDosInvalidAccess, 150},
      {-1000, SeekFrom::kCurrent, kDosInvalidAccess, 150},
      {0x7FFFFFFF, SeekFrom::kStart, kDosOk, 0x7FFFFFFF},
      {1, SeekFrom::kCurrent, kDosInvalidAccess, 0x7FFFFFFF},
      {0, SeekFrom::kEnd, kDosOk, 100},
  };
  // From 150, a move by -1000 would end at -850 and is refused. From 0x7FFFFFFF, one more byte
  // would leave the signed 32-bit range. Seeking that far writes nothing, so the last step still
  // finds the end at 100.
  for (const auto& step : steps) {
    const DosResult<std::uint32_t> moved = files().Seek(handle, step.offset, step.from);
    EXPECT_EQ(moved.status.error, step.error) << step.offset;
    if (moved.ok()) {
      EXPECT_EQ(moved.value, step.position);
    }
    // A move by zero from the current position asks where it is. This runs after refused steps
    // too, since those must leave the position alone.
    EXPECT_EQ(files().Seek(handle, 0, SeekFrom::kCurrent).value, step.position) << step.offset;
  }
}

// The size an open found stays what it was, whoever writes the file since;
// a seek from the end asks for the size now.
TEST_F(PosixFileSystemTest, OpenedSizeIsTheSizeTheOpenFound) {
  dir().WriteFile("WC/F.DAT", "12345");
  for (const std::uint8_t access : {kAccessRead, kAccessReadWrite, std::uint8_t{kAccessRead | kShareDenyNone}}) {
    const DosHandle handle = files().Open("C:\\WC\\F.DAT", access).value;
    // Opened after the handle under test, so that handle saw the size before this round's write.
    const DosHandle writer = files().Open("C:\\WC\\F.DAT", kAccessReadWrite).value;
    const std::uint32_t found = files().OpenedSize(handle).value;
    // The file grows by one byte each round, so the sizes found are 5, 6 and 7. Comparing with the
    // host file avoids writing them down.
    EXPECT_EQ(found, dir().ReadFile("WC/F.DAT")->size()) << int{access};
    // Moves the writer to the end so that its byte lengthens the file; at position 0 it would only
    // replace a byte.
    files().Seek(writer, 0, SeekFrom::kEnd);
    const std::uint8_t byte = 'x';
    ASSERT_EQ(files().Write(writer, {&byte, 1}).value, 1);
    EXPECT_EQ(files().OpenedSize(handle).value, found) << int{access};
    // The two questions now differ by the one byte just added: OpenedSize keeps the old answer and
    // the seek gives the present one.
    EXPECT_EQ(files().Seek(handle, 0, SeekFrom::kEnd).value, found + 1) << int{access};
    files().Close(writer);
    files().Close(handle);
  }
  const DosHandle created = files().Create("C:\\WC\\NEW.DAT").value;
  // A file just created was empty when it was opened, so its opened size is 0.
  EXPECT_EQ(files().OpenedSize(created).value, 0u);
  files().Close(created);
  EXPECT_EQ(files().OpenedSize(created).status.error, kDosInvalidHandle);
}

TEST_F(PosixFileSystemTest, AnEmptyWriteTruncatesOrExtendsAtThePosition) {
  dir().WriteFile("WC/F.DAT", "0123456789");
  const DosHandle handle = files().Open("C:\\WC\\F.DAT", kAccessReadWrite | kShareDenyNone).value;
  // Each case works on what the one before left. The ten bytes are cut to 4, stretched to 6 with
  // two zero bytes, then cut to 1 and to 0.
  const struct {
    std::int32_t position;
    // A std::string with an explicit length where needed, as the zero bytes would end a plain C
    // string after "0123".
    std::string expected;
  } cases[] = {
      {4, "0123"},
      {6, std::string("0123\0\0", 6)},
      {1, "0"},
      {0, ""},
  };
  for (const auto& c : cases) {
    files().Seek(handle, c.position, SeekFrom::kStart);
    const DosResult<std::uint16_t> written = files().Write(handle, {});
    EXPECT_TRUE(written.ok());
    // No bytes were transferred, so the count is 0 although the call succeeded and changed the
    // size.
    EXPECT_EQ(written.value, 0);
    EXPECT_EQ(dir().ReadFile("WC/F.DAT"), c.expected) << c.position;
  }
}

TEST_F(PosixFileSystemTest, DeleteRemovesFilesOnly) {
  dir().WriteFile("WC/F.DAT", "x");
  // The lower-case path must find the upper-case host file, since DOS names ignore case.
  EXPECT_TRUE(files().Delete("c:\\wc\\f.dat").ok());
  EXPECT_FALSE(dir().Exists("WC/F.DAT"));
  const struct {
    const char* path;
    DosError expected;
  } cases[] = {
      {"C:\\WC\\F.DAT", kDosFileNotFound},
      {"C:\\NODIR\\F.DAT", kDosPathNotFound},
      {"C:\\WC", kDosAccessDenied},
      {"Q:\\F.DAT", kDosInvalidDrive},
  };
  for (const auto& c : cases) EXPECT_EQ(files().Delete(c.path).error, c.expected) << c.path;
  // WC is empty by now, so it was refused for being a directory and not for having something in
  // it.
  EXPECT_TRUE(dir().Exists("WC"));
}

TEST_F(PosixFileSystemTest, CommitAndDuplicateShareTheOpenFile) {
  const DosHandle original = MustCreate("C:\\WC\\F.DAT");
  WriteText(files(), original, "abcdef");
  EXPECT_TRUE(files().Commit(original).ok());
  const DosResult<DosHandle> duplicate = files().Duplicate(original);
  ASSERT_TRUE(duplicate.ok());
  EXPECT_NE(duplicate.value, original);
  // One position for both, as one open file.
  files().Seek(original, 1, SeekFrom::kStart);
  EXPECT_EQ(ReadText(files(), duplicate.value, 2), "bc");
  EXPECT_EQ(ReadText(files(), original, 2), "de");
  // Closing one handle must not close the open file while the duplicate still uses it. The shared
  // position survives as well: it went from 1 to 3 and then to 5, which leaves just the "f" to
  // read.
  ASSERT_TRUE(files().Close(original).ok());
  EXPECT_EQ(ReadText(files(), duplicate.value, 5), "f");
  EXPECT_TRUE(files().Commit(duplicate.value).ok());
}

// The position belongs to the open file: each open has its own, a duplicate
// shares it, and every transfer moves it by what it moved, a short read at
// the end and a write beyond the end included.
TEST_F(PosixFileSystemTest, EachOpenFileKeepsItsOwnPosition) {
  dir().WriteFile("WC/F.DAT", "0123456789");
  // Handles a and b are separate opens of one file and move independently; d is a duplicate of a,
  // so these two move together.
  const DosHandle a = files().Open("C:\\WC\\F.DAT", kAccessReadWrite).value;
  const DosHandle b = files().Open("C:\\WC\\F.DAT", kAccessReadWrite | kShareDenyNone).value;
  const DosHandle d = files().Duplicate(a).value;
  auto position = [&](DosHandle h) { return files().Seek(h, 0, SeekFrom::kCurrent).value; };

  EXPECT_EQ(ReadText(files(), a, 4), "0123");
  EXPECT_EQ(position(b), 0u);
  EXPECT_EQ(ReadText(files(), b, 2), "01");
  EXPECT_EQ(ReadText(files(), d, 3), "456");
  EXPECT_EQ(position(a), 7u);
  // After reading two bytes, b stands at 2, so this replaces "23" and moves b to 4. The position
  // of a stays at 7.
  EXPECT_EQ(WriteText(files(), b, "xy"), 2);
  EXPECT_EQ(position(b), 4u);
  EXPECT_EQ(ReadText(files(), a, 10), "789");  // short at the end
  EXPECT_EQ(position(a), 10u);
  EXPECT_EQ(ReadText(files(), a, 5), "");
  EXPECT_EQ(position(a), 10u);

  // Four bytes beyond the end of the ten-byte file. The write that follows lands at 14, and the
  // gap from 10 to 13 reads as zeros.
  files().Seek(a, 14, SeekFrom::kStart);
  EXPECT_EQ(WriteText(files(), a, "z"), 1);
  EXPECT_EQ(position(d), 15u);
  EXPECT_EQ(files().Seek(b, 0, SeekFrom::kEnd).value, 15u);
  // The length is passed explicitly because of the zero bytes: ten old bytes, four zeros and the z
  // make 15.
  EXPECT_EQ(dir().ReadFile("WC/F.DAT"), std::string("01xy456789\0\0\0\0z", 15));
  // From 15 back to 12, which takes in the last two zeros of the gap and the z.
  files().Seek(b, -3, SeekFrom::kCurrent);
  EXPECT_EQ(ReadText(files(), b, 3), std::string("\0\0z", 3));
}

TEST_F(PosixFileSystemTest, CreateUniqueMakesFreshEightHexNamesInTheDirectory) {
  const std::regex name("[0-9A-F]{8}");
  const struct {
    const char* directory;
    // The directory comes back as the caller spelled it, lower case included, with a separator
    // added only where it was missing.
    std::string prefix;
  } cases[] = {
      {"C:\\WC\\", "C:\\WC\\"}, {"c:\\wc", "c:\\wc\\"},  // the separator is added
  };
  for (const auto& c : cases) {
    const DosResult<UniqueFile> first = files().CreateUnique(c.directory);
    const DosResult<UniqueFile> second = files().CreateUnique(c.directory);
    ASSERT_TRUE(first.ok() && second.ok()) << c.directory;
    for (const UniqueFile& unique : {first.value, second.value}) {
      ASSERT_EQ(unique.path.substr(0, c.prefix.size()), c.prefix);
      const std::string fileName = unique.path.substr(c.prefix.size());
      EXPECT_TRUE(std::regex_match(fileName, name)) << unique.path;
      // An empty string, and not a missing file, shows that the name was really created and that
      // nothing is in it yet.
      EXPECT_EQ(dir().ReadFile("WC/" + fileName), "");
      EXPECT_EQ(WriteText(files(), unique.handle, "ok"), 2);  // left open for writing
      files().Close(unique.handle);
    }
    // The first file has been closed but not deleted, so its name is still taken.
    EXPECT_NE(first.value.path, second.value.path);
  }

  // A host path is accepted as well, and the returned path then keeps the host's form and
  // separator.
  const DosResult<UniqueFile> native = files().CreateUnique(dir().PathOf("WC"));
  ASSERT_TRUE(native.ok());
  EXPECT_EQ(native.value.path.substr(0, dir().PathOf("WC/").size()), dir().PathOf("WC/"));
  files().Close(native.value.handle);

  EXPECT_EQ(files().CreateUnique("C:\\NODIR\\").status.error, kDosPathNotFound);
  EXPECT_EQ(files().CreateUnique("Q:\\").status.error, kDosInvalidDrive);
}

// Builds its own file system instead of using the fixture's, because it has to know the names
// beforehand. The C++ standard fixes the output of std::mt19937 for a given seed, so a second
// generator with the same seed foretells them.
TEST(PosixFileSystemUniqueTest, CreateUniqueNeverTakesOverAnExistingNameOrLink) {
  test::TempDrive drive;
  drive.dir.MakeDirectories("ATTACH");
  drive.dir.WriteFile("elsewhere/TARGET", "target");
  // The names a generator with this seed gives, in order.
  std::mt19937 names(1234);
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    // Room for eight hex digits and the terminating zero.
    char name[9];
    std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(names()));
    expected.emplace_back(name);
  }
  // The first two names are taken in different ways, one by a file and one by a link, so the third
  // is the first that may be used.
  drive.dir.WriteFile("ATTACH/" + expected[0], "keep");
  // The target exists and can be written, so a create that followed the link would succeed and
  // overwrite it.
  std::filesystem::create_symlink(drive.dir.PathOf("elsewhere/TARGET"), drive.dir.PathOf("ATTACH/" + expected[1]));

  PosixFileSystem files(drive.environment, 1234);
  const DosResult<UniqueFile> unique = files.CreateUnique("C:\\ATTACH\\");
  ASSERT_TRUE(unique.ok());
  EXPECT_EQ(unique.value.path, "C:\\ATTACH\\" + expected[2]);
  WriteText(files, unique.value.handle, "new");
  files.Close(unique.value.handle);
  EXPECT_EQ(drive.dir.ReadFile("ATTACH/" + expected[0]), "keep");
  // Still the old text, so the second name was passed over without writing through the link.
  EXPECT_EQ(drive.dir.ReadFile("elsewhere/TARGET"), "target");
  EXPECT_EQ(drive.dir.ReadFile("ATTACH/" + expected[2]), "new");
}

TEST_F(PosixFileSystemTest, GetAttributesTellsWhatAPathIs) {
  dir().WriteFile("WC/F.DAT", "12345");
  // A path that leads nowhere is an answer here and not an error: the call succeeds with exists
  // false, even when the directory is missing, where Open would fail. Only the unknown drive gives
  // an error.
  const struct {
    const char* path;
    DosError error;
    bool exists;
    bool directory;
    std::uint32_t size;
  } cases[] = {
      {"C:\\WC\\F.DAT", kDosOk, true, false, 5},
      {"c:\\wc\\f.dat", kDosOk, true, false, 5},
      {"C:\\WC", kDosOk, true, true, 0},
      {"C:\\WC\\MISSING.DAT", kDosOk, false, false, 0},
      {"C:\\NODIR\\MISSING.DAT", kDosOk, false, false, 0},
      {"C:\\WC\\F.DAT\\X", kDosOk, false, false, 0},
      {"C:\\wc\\F.DAT", kDosOk, true, false, 5},             // the directory in another case
      {"C:\\NODIR\\..\\WC\\F.DAT", kDosOk, true, false, 5},  // never looked at as spelled
      {"C:\\WC\\f.dat\\..\\F.DAT", kDosOk, true, false, 5},
      {"Q:\\F.DAT", kDosInvalidDrive, false, false, 0},
  };
  for (const auto& c : cases) {
    const DosResult<FileAttributes> attributes = files().GetAttributes(c.path);
    EXPECT_EQ(attributes.status.error, c.error) << c.path;
    EXPECT_EQ(attributes.value.exists, c.exists) << c.path;
    EXPECT_EQ(attributes.value.directory, c.directory) << c.path;
    // The size a host reports for a directory depends on its file system, so it is left out of the
    // comparison.
    if (!c.directory) {
      EXPECT_EQ(attributes.value.size, c.size) << c.path;
    }
    EXPECT_FALSE(attributes.value.readOnly) << c.path;
  }
}

TEST_F(PosixFileSystemTest, PermissionsApplyToAnUnprivilegedProcess) {
  // Root may write anything, so the permission cases run as "nobody".
  dir().WriteFile("WC/RO.DAT", "ro");
  dir().WriteFile("WC/SECRET.DAT", "secret");
  std::filesystem::permissions(dir().path(), std::filesystem::perms(0755));
  // Others may enter and list the directory but not add or remove names in it. The refused Create
  // and Delete below rest on this.
  std::filesystem::permissions(dir().PathOf("WC"), std::filesystem::perms(0755));
  std::filesystem::permissions(dir().PathOf("WC/RO.DAT"), std::filesystem::perms(0444));
  std::filesystem::permissions(dir().PathOf("WC/SECRET.DAT"), std::filesystem::perms(0000));
  // Dropping privileges cannot simply be undone, so it happens in a child. The outcome comes back
  // as a number that tells which check failed, with 0 for none.
  const int result = test::RunInChild([&] {
    // A value apart from the numbered checks, so a child that could not change user is not
    // mistaken for a wrong file service.
    if (!test::DropPrivileges()) return 100;
    const DosResult<FileAttributes> readOnly = files().GetAttributes("C:\\WC\\RO.DAT");
    if (!readOnly.ok() || !readOnly.value.readOnly) return 1;
    if (files().Open("C:\\WC\\RO.DAT", kAccessReadWrite).status.error != kDosAccessDenied) return 2;
    if (files().Open("C:\\WC\\SECRET.DAT", kAccessRead).status.error != kDosAccessDenied) return 3;
    if (files().Create("C:\\WC\\NEW.DAT").status.error != kDosAccessDenied) return 4;  // directory not writable
    // On POSIX, removing a name needs write permission on its directory, whatever the mode of the
    // file itself.
    if (files().Delete("C:\\WC\\RO.DAT").error != kDosAccessDenied) return 5;
    // Being read-only bars writing alone; the same file still opens and reads for this user.
    const DosResult<DosHandle> reader = files().Open("C:\\WC\\RO.DAT", kAccessRead);
    if (!reader.ok() || ReadText(files(), reader.value, 10) != "ro") return 6;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(PosixFileSystemTest, MakeDirectoryFailsAsDosDoes) {
  EXPECT_TRUE(files().MakeDirectory("C:\\WC\\NEW").ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir().PathOf("WC/NEW")));
  // The same directory in another case counts as existing. The answer is access denied, not the
  // file exists that CreateNew gives.
  EXPECT_EQ(files().MakeDirectory("c:\\wc\\new").error, kDosAccessDenied);  // exists
  EXPECT_EQ(files().MakeDirectory("C:\\NODIR\\NEW").error, kDosPathNotFound);
  EXPECT_EQ(files().MakeDirectory("Q:\\NEW").error, kDosInvalidDrive);
}

TEST_F(PosixFileSystemTest, ListFilesGivesThePlainFilesOfADirectorySorted) {
  dir().WriteFile("WC/ATTACH/0000BBBB", "b");
  dir().WriteFile("WC/ATTACH/0000aaaa", "a");
  // Adds two things that must not be listed: a subdirectory, and a file that lies one level too
  // deep.
  dir().WriteFile("WC/ATTACH/SUB/INNER.DAT", "not directly in it");
  dir().WriteFile("OUTSIDE.DAT", "o");
  // The link leads to a plain file and is still left out, so an entry is judged by what it is and
  // not by what it points to.
  std::filesystem::create_symlink(dir().PathOf("OUTSIDE.DAT"), dir().PathOf("WC/ATTACH/LINK.DAT"));
  const DosResult<std::vector<std::string>> listed = files().ListFiles("c:\\wc\\attach\\");
  ASSERT_TRUE(listed.ok()) << listed.status.error;
  // The order is by byte value, in which capital letters come before small ones, so BBBB precedes
  // aaaa.
  EXPECT_EQ(listed.value, (std::vector<std::string>{"0000BBBB", "0000aaaa"}));
  EXPECT_EQ(files().ListFiles("C:\\WC\\NODIR\\").status.error, kDosPathNotFound);
  // A file named as the directory is answered like a directory that is missing.
  EXPECT_EQ(files().ListFiles("C:\\WC\\ATTACH\\0000BBBB").status.error, kDosPathNotFound);
  EXPECT_EQ(files().ListFiles("Q:\\").status.error, kDosInvalidDrive);
}

TEST_F(PosixFileSystemTest, CurrentDirectoryIsReportedAndSetInDosForm) {
  // The current directory belongs to the whole process on POSIX, so the guard is set up before
  // anything changes it.
  test::CurrentDirectoryGuard guard;
  dir().WriteFile("WC/HELP.MSG", "help");
  ASSERT_TRUE(files().SetCurrentDirectory("c:\\wc").ok());
  // Set in lower case but reported as the directory is really spelled, with the drive letter in
  // upper case.
  EXPECT_EQ(files().CurrentDirectory(), "C:\\WC");
  // Without drive or directory, the name is looked up in the directory just set.
  const DosResult<DosHandle> relative = files().Open("HELP.MSG", kAccessRead);
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(ReadText(files(), relative.value, 10), "help");

  EXPECT_EQ(files().SetCurrentDirectory("C:\\NODIR").error, kDosPathNotFound);
  EXPECT_EQ(files().SetCurrentDirectory("C:\\WC\\HELP.MSG").error, kDosPathNotFound);
  EXPECT_EQ(files().SetCurrentDirectory("Q:\\").error, kDosInvalidDrive);
  // None of the three refused changes may move the current directory.
  EXPECT_EQ(files().CurrentDirectory(), "C:\\WC");
}

TEST_F(PosixFileSystemTest, RunningOutOfDescriptorsIsTooManyOpenFiles) {
  dir().WriteFile("WC/F.DAT", "x");
  const int result = test::RunInChild([&] {
    // Sets both the soft and the hard limit, in the child only, so the test program keeps its own
    // descriptors.
    const struct rlimit few = {32, 32};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return 100;
    // No handle is closed, and 64 opens cannot fit under a limit of 32, so one must fail. The
    // first failure decides the result; reaching the end of the loop without one gives 2.
    for (int i = 0; i < 64; ++i) {
      const DosResult<DosHandle> opened = files().Open("C:\\WC\\F.DAT", kAccessRead);
      if (!opened.ok()) return opened.status.error == kDosTooManyOpenFiles ? 0 : 1;
    }
    return 2;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(PosixFileSystemTest, PathsLongerThanDosAllowsWorkUncut) {
  std::string dosPath = "C:\\WC";
  std::string hostPath = "WC";
  // Each of the six levels adds a backslash and 50 letters to the five characters of the start,
  // giving 5 + 6 * 51 = 311. The directories are made from the top down, since a missing parent
  // would be refused.
  for (char letter = 'A'; letter <= 'F'; ++letter) {
    const std::string component(50, letter);
    dosPath += "\\" + component;
    hostPath += "/" + component;
    ASSERT_TRUE(files().MakeDirectory(dosPath).ok()) << dosPath.size();
  }
  ASSERT_GT(dosPath.size(), 300u);
  // Names that a cut at 64 characters would make one file stay two.
  for (const char* extension : {"DAT", "DIA"}) {
    // The two paths are alike for more than 300 characters and differ only in the extension, so a
    // cut anywhere before it would make the second create empty the first file.
    const DosHandle handle = MustCreate(dosPath + "\\DATA." + extension);
    WriteText(files(), handle, extension);
    files().Close(handle);
  }
  EXPECT_EQ(dir().ReadFile(hostPath + "/DATA.DAT"), "DAT");
  EXPECT_EQ(dir().ReadFile(hostPath + "/DATA.DIA"), "DIA");
  // The lookup that ignores case must work at this length too. The size is 3 because each file
  // holds its own extension as text.
  EXPECT_EQ(files().GetAttributes(dosPath + "\\data.dia").value.size, 3u);
}

}  // namespace
}  // namespace bf::platform
