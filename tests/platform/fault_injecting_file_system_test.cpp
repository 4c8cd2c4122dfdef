// The fault injector: the n-th call of a kind fails once or from then on,
// drive not ready, the full disk, call counts, and that an injected failure
// never reaches the wrapped file system.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/bytes.h"
#include "platform/fault_injecting_file_system.h"
#include "support/temp_drive.h"

namespace bf::platform {
namespace {

// Two routes lead to the same files: faulty_ injects failures and counts calls, drive_.files does
// neither. The tests use the second route for setup and cleanup, so that only the calls under test
// are counted or fail. drive_ is declared first because faulty_ wraps its file system.
class FaultInjectingFileSystemTest : public ::testing::Test {
 protected:
  FaultInjectingFileSystemTest() {
    drive_.dir.WriteFile("F.DAT", "0123456789");
    drive_.dir.MakeDirectories("DIR");
    handle_ = drive_.files.Open("C:\\F.DAT", kAccessReadWrite | kShareDenyNone).value;
  }

  // One call of the kind, through the injector; its status.
  DosStatus CallOf(FileCall kind) {
    std::uint8_t byte = 0;
    switch (kind) {
      case FileCall::kOpen: {
        const DosResult<DosHandle> opened = faulty_.Open("C:\\F.DAT", kAccessRead);
        // Closed on the direct route, so that opening a file does not also count as a close.
        if (opened.ok()) drive_.files.Close(opened.value);
        return opened.status;
      }
      case FileCall::kClose: {
        // A spare handle is closed, so that handle_ stays open for later calls. It is duplicated
        // directly because a duplicate through the injector would count as a flush.
        const DosHandle extra = drive_.files.Duplicate(handle_).value;
        const DosStatus closed = faulty_.Close(extra);
        // An injected failure stops the close before it reaches the file system, so the spare
        // handle is still open and has to be closed here.
        if (!closed.ok()) drive_.files.Close(extra);
        return closed;
      }
      case FileCall::kRead: return faulty_.Read(handle_, {&byte, 1}).status;
      case FileCall::kWrite: return faulty_.Write(handle_, AsBytes("w")).status;
      case FileCall::kSeek: return faulty_.Seek(handle_, 0, SeekFrom::kStart).status;
      case FileCall::kFlush: return faulty_.Commit(handle_);
      case FileCall::kLock: {
        const DosStatus locked = faulty_.LockRange(handle_, 0, 1);
        // Released at once, so that the next call can lock the same byte and succeed.
        if (locked.ok()) drive_.files.UnlockRange(handle_, 0, 1);
        return locked;
      }
      // The file is written anew each time, since a delete that succeeds leaves nothing for the
      // next call to delete.
      case FileCall::kDelete: drive_.dir.WriteFile("GONE.DAT", "x"); return faulty_.Delete("C:\\GONE.DAT");
      case FileCall::kDirectory: return faulty_.GetAttributes("C:\\DIR").status;
    }
    // Each kind listed above returns from the switch, so only another value gets here. It counts
    // as a failure, so a kind that is tested but not handled cannot pass.
    return DosStatus::Fail(kDosGeneralFailure);
  }

  test::TempDrive drive_;
  FaultInjectingFileSystem faulty_{drive_.files};
  DosHandle handle_ = kNoHandle;
};

// Kept by hand: a kind added here also needs its case in CallOf.
constexpr FileCall kEveryKind[] = {FileCall::kOpen,  FileCall::kClose,  FileCall::kRead,
                                   FileCall::kWrite, FileCall::kSeek,   FileCall::kFlush,
                                   FileCall::kLock,  FileCall::kDelete, FileCall::kDirectory};

TEST_F(FaultInjectingFileSystemTest, FailsTheNthCallOfAKindOnceOrFromThenOn) {
  for (const FileCall kind : kEveryKind) {
    SCOPED_TRACE(static_cast<int>(kind));
    faulty_.Reset();
    // With n = 2 the first call passes, the second fails and the third passes again: three calls
    // counted, one failure injected.
    faulty_.Fail(kind, 2, kDosAccessDenied);
    EXPECT_TRUE(CallOf(kind).ok());
    EXPECT_EQ(CallOf(kind).error, kDosAccessDenied);
    EXPECT_TRUE(CallOf(kind).ok());
    EXPECT_EQ(faulty_.Calls(kind), 3u);
    EXPECT_EQ(faulty_.Injected(), 1u);

    // Reset clears both the counts and the old plan. The repeated fault then hits calls 2, 3 and
    // 4, which gives three injected failures.
    faulty_.Reset();
    faulty_.Fail(kind, 2, kDosGeneralFailure, Repeat::kFromThenOn);
    EXPECT_TRUE(CallOf(kind).ok());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(CallOf(kind).error, kDosGeneralFailure);
    EXPECT_EQ(faulty_.Injected(), 3u);
  }
}

TEST_F(FaultInjectingFileSystemTest, CountsFromWhenTheFaultIsPlannedAndOnlyItsKind) {
  CallOf(FileCall::kRead);
  CallOf(FileCall::kRead);
  // Two reads have already been made, yet n = 1 means the next read, not the first one ever. The
  // write and the seek in between do not use the fault up, and the total still counts all three
  // reads.
  faulty_.Fail(FileCall::kRead, 1, kDosAccessDenied);
  EXPECT_TRUE(CallOf(FileCall::kWrite).ok());
  EXPECT_TRUE(CallOf(FileCall::kSeek).ok());
  EXPECT_EQ(CallOf(FileCall::kRead).error, kDosAccessDenied);
  EXPECT_EQ(faulty_.Calls(FileCall::kRead), 3u);
  EXPECT_EQ(faulty_.Calls(FileCall::kWrite), 1u);
  faulty_.Reset();
  EXPECT_EQ(faulty_.Calls(FileCall::kRead), 0u);
  EXPECT_EQ(faulty_.Injected(), 0u);
}

TEST_F(FaultInjectingFileSystemTest, CommitAndDuplicateAreFlushCalls) {
  faulty_.Fail(FileCall::kFlush, 2, kDosInvalidHandle);
  EXPECT_TRUE(faulty_.Commit(handle_).ok());
  // The commit was the first flush call, so the duplicate is the second and takes the fault.
  EXPECT_EQ(faulty_.Duplicate(handle_).status.error, kDosInvalidHandle);
  EXPECT_EQ(faulty_.Calls(FileCall::kFlush), 2u);
}

TEST_F(FaultInjectingFileSystemTest, DriveNotReadyComesWithItsCriticalError) {
  faulty_.FailDriveNotReady(FileCall::kRead, 1);
  const DosStatus status = CallOf(FileCall::kRead);
  EXPECT_EQ(status.error, kDosNotReady);
  EXPECT_EQ(status.critical, CriticalError::kDriveNotReady);
}

TEST_F(FaultInjectingFileSystemTest, AnInjectedFailureNeverReachesTheFileSystem) {
  faulty_.Fail(FileCall::kOpen, 1, kDosAccessDenied);
  // Creating a file counts as an open call. Had the call got through, NEW.DAT would exist.
  EXPECT_FALSE(faulty_.Create("C:\\NEW.DAT").ok());
  EXPECT_FALSE(drive_.dir.Exists("NEW.DAT"));
  faulty_.Fail(FileCall::kWrite, 1, kDosAccessDenied);
  EXPECT_FALSE(faulty_.Write(handle_, AsBytes("XXXX")).ok());
  faulty_.Fail(FileCall::kWrite, 1, kDosAccessDenied);
  // In DOS, writing zero bytes cuts the file off at the current position. The position is still 0
  // here, so a call that got through would empty the file.
  EXPECT_FALSE(faulty_.Write(handle_, {}).ok());  // no truncation either
  EXPECT_EQ(drive_.dir.ReadFile("F.DAT"), "0123456789");
  faulty_.Fail(FileCall::kDelete, 1, kDosAccessDenied);
  EXPECT_FALSE(faulty_.Delete("C:\\F.DAT").ok());
  EXPECT_TRUE(drive_.dir.Exists("F.DAT"));
  faulty_.Fail(FileCall::kLock, 1, kDosLockViolation);
  EXPECT_FALSE(faulty_.LockRange(handle_, 0, 5).ok());
  // A second handle is used because a lock held through the first one would refuse it the same
  // range.
  const DosHandle other = drive_.files.Open("C:\\F.DAT", kAccessReadWrite).value;
  EXPECT_TRUE(drive_.files.LockRange(other, 0, 5).ok());  // nothing was locked
}

TEST_F(FaultInjectingFileSystemTest, AFullDiskWritesShortWithoutAnError) {
  // The second write is the one that finds the disk full, and it stores 3 bytes. As in DOS, a full
  // disk shows only as a count below the one asked for, with a status of success.
  faulty_.FillDisk(2, 3, Repeat::kOnce);
  EXPECT_EQ(faulty_.Write(handle_, AsBytes("aa")).value, 2);
  const DosResult<std::uint16_t> shortWrite = faulty_.Write(handle_, AsBytes("bbbbb"));
  EXPECT_TRUE(shortWrite.ok());
  EXPECT_EQ(shortWrite.value, 3);
  EXPECT_EQ(faulty_.Write(handle_, AsBytes("cc")).value, 2);
  // Two, three and two bytes were stored, so the position moved by what was stored and not by the
  // five bytes asked for. The old contents remain from offset 7 on.
  EXPECT_EQ(drive_.dir.ReadFile("F.DAT"), "aabbbcc789");
  EXPECT_EQ(faulty_.Injected(), 1u);
}

TEST_F(FaultInjectingFileSystemTest, ADiskThatStaysFullStoresNothingMoreButStillTruncates) {
  // Without a repeat argument the disk stays full: the first write stores 2 of its 4 bytes and
  // later ones store none.
  faulty_.FillDisk(1, 2);
  EXPECT_EQ(faulty_.Write(handle_, AsBytes("aaaa")).value, 2);
  EXPECT_EQ(faulty_.Write(handle_, AsBytes("bb")).value, 0);
  EXPECT_TRUE(faulty_.Write(handle_, AsBytes("bb")).ok());
  EXPECT_EQ(faulty_.Injected(), 3u);
  // A truncation needs no space, so it must work on a full disk. The file held "aa23456789", and
  // cutting it at offset 4 leaves "aa23".
  faulty_.Seek(handle_, 4, SeekFrom::kStart);
  EXPECT_TRUE(faulty_.Write(handle_, {}).ok());
  EXPECT_EQ(drive_.dir.ReadFile("F.DAT"), "aa23");
  faulty_.Reset();
  // Reset also ends the full disk, so both bytes are stored.
  EXPECT_EQ(faulty_.Write(handle_, AsBytes("ok")).value, 2);
}

TEST_F(FaultInjectingFileSystemTest, UncountedServicesPassStraightThrough) {
  // The fault covers every directory call from now on, so a path lookup counted as one would fail
  // and raise the injected count.
  faulty_.Fail(FileCall::kDirectory, 1, kDosAccessDenied, Repeat::kFromThenOn);
  EXPECT_EQ(faulty_.HostPath("C:\\F.DAT").value, drive_.dir.PathOf("F.DAT"));
  EXPECT_EQ(faulty_.CurrentDirectory(), drive_.files.CurrentDirectory());
  EXPECT_EQ(faulty_.Injected(), 0u);
}

}  // namespace
}  // namespace bf::platform
