// The writer lock of a shared plain file: a bounded wait for it, a
// Ctrl-Break that neither cuts the wait short nor is lost, and no reader
// kept out while it is held.
#include "platform/writer_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fake_clock.h"
#include "support/temp_drive.h"

namespace bf::platform {
namespace {

// The tests hold the file open through two handles at once, so neither may deny the other access.
constexpr std::uint8_t kShared = kAccessReadWrite | kShareDenyNone;
constexpr const char* kFile = "C:\\NODEINFO.DAT";

class WriterLockTest : public ::testing::Test {
 protected:
  WriterLockTest() {
    drive_.dir.WriteFile("NODEINFO.DAT", "totals");
    // The clock knows the break flag, so a Break has a way to reach the waits; the Break test
    // depends on this.
    clock_.WatchBreakFlag(breakFlag_);
  }

  DosHandle MustOpen(std::uint8_t access = kShared) {
    const DosResult<DosHandle> opened = drive_.files.Open(kFile, access);
    EXPECT_TRUE(opened.ok()) << "error " << opened.status.error;
    return opened.value;
  }

  test::TempDrive drive_;
  FakeClock clock_;
  BreakFlag breakFlag_;
  Console console_;
  HeapBudget heap_;
  ExpandedMemory expandedMemory_;
  // Declared last because members are built in order of declaration and this one is built from
  // those above.
  Platform platform_{drive_.files, clock_, console_, drive_.environment, heap_, breakFlag_, expandedMemory_};
};

TEST_F(WriterLockTest, AHeldLockIsWaitedForAtMost48AttemptsThenReported) {
  const DosHandle holder = MustOpen();
  const DosHandle waiter = MustOpen();
  ASSERT_TRUE(TakeWriterLock(platform_, holder).ok());
  EXPECT_TRUE(clock_.Waits().empty());  // a free lock is had at once

  EXPECT_EQ(TakeWriterLock(platform_, waiter).error, kDosLockViolation);
  // The waits lie between the attempts, with none after the last: 48 attempts make 47 waits. The
  // list was empty before, so these all come from the one call.
  EXPECT_EQ(clock_.Waits(), std::vector<std::uint32_t>(kWriterLockAttempts - 1, kWriterLockStep));

  ASSERT_TRUE(ReleaseWriterLock(drive_.files, holder).ok());
  EXPECT_TRUE(TakeWriterLock(platform_, waiter).ok());
  // The roles are now swapped: the former holder is the one refused.
  EXPECT_EQ(TakeWriterLock(platform_, holder).error, kDosLockViolation);
  drive_.files.Close(waiter);  // closing gives it back
  EXPECT_TRUE(TakeWriterLock(platform_, holder).ok());
  drive_.files.Close(holder);
}

TEST_F(WriterLockTest, ABreakNeitherShortensTheWaitNorIsLost) {
  const DosHandle holder = MustOpen();
  const DosHandle waiter = MustOpen();
  ASSERT_TRUE(TakeWriterLock(platform_, holder).ok());
  // Raised before the call, so the flag is up during the whole wait. All the waits must still be
  // made, and the flag must still be up afterwards for the caller to act on.
  breakFlag_.Raise();
  EXPECT_EQ(TakeWriterLock(platform_, waiter).error, kDosLockViolation);
  EXPECT_EQ(clock_.Waits().size(), static_cast<std::size_t>(kWriterLockAttempts - 1));
  EXPECT_TRUE(breakFlag_.Raised());
  drive_.files.Close(waiter);
  drive_.files.Close(holder);
}

TEST_F(WriterLockTest, TheHeldLockKeepsNoReaderOrWriterOfTheContentsOut) {
  const DosHandle holder = MustOpen();
  ASSERT_TRUE(TakeWriterLock(platform_, holder).ok());
  // Another writer and a plain reader must both be able to open the file and read its six bytes,
  // so the lock must not get in the way of the contents.
  for (const std::uint8_t access : {std::uint8_t{kShared}, std::uint8_t{kAccessRead | kShareDenyNone}}) {
    const DosHandle other = MustOpen(access);
    std::vector<std::uint8_t> read(6);
    const DosResult<std::uint16_t> got = drive_.files.Read(other, read);
    ASSERT_TRUE(got.ok()) << "error " << got.status.error;
    EXPECT_EQ(std::string(read.begin(), read.end()), "totals");
    drive_.files.Close(other);
  }
  drive_.files.Close(holder);
}

TEST_F(WriterLockTest, AFailureOtherThanALockIsReportedAtOnce) {
  // No file was opened under this number. Waiting cannot cure such an error, so no wait may be
  // recorded.
  EXPECT_EQ(TakeWriterLock(platform_, 0x1234).error, kDosInvalidHandle);
  EXPECT_TRUE(clock_.Waits().empty());
}

}  // namespace
}  // namespace bf::platform
