// Byte-range locks: two opens of one file exclude each other in one process
// and across processes; DOS's rules for a handle's own locks; duplicates and
// close; and the mandatory-lock emulation on reads and writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/posix_file_system.h"
#include "support/child_process.h"
#include "support/temp_drive.h"

namespace bf::platform {
namespace {

// These tests hold one open of a 200-byte file against another, within this process or from a
// child process, and compare the DOS error of each lock, unlock, resize, read or write with the
// rule under test. The usual course is that one handle takes a range, a second one probes at and
// around its edges, and the range is then given up by an unlock, a close or a process's end and
// probed again. One table of ranges around [100, 110) serves lock requests in one process, lock
// requests across processes, and transfers alike. The last tests count system calls as well, to
// see when a transfer is tested for locks at all.
constexpr std::uint8_t kShared = kAccessReadWrite | kShareDenyNone;
constexpr const char* kFile = "C:\\DATA.DIA";

class ByteRangeLockTest : public ::testing::Test {
 protected:
  // The file ends at byte 200, yet tests lock up to 7FFFFFFFh: a lock need not lie inside the
  // file. The dots make any byte written by mistake visible.
  ByteRangeLockTest() { drive_.dir.WriteFile("DATA.DIA", std::string(200, '.')); }

  DosHandle MustOpen(std::uint8_t access = kShared) {
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed open is
    // recorded here and the test goes on with whatever handle came back.
    const DosResult<DosHandle> opened = files().Open(kFile, access);
    EXPECT_TRUE(opened.ok()) << "error " << opened.status.error;
    return opened.value;
  }

  FileSystem& files() { return drive_.files; }

  test::TempDrive drive_;
};

// A range covers [offset, offset + length), so the byte at offset + length is already outside it.
struct RangeCase {
  std::uint32_t offset;
  std::uint32_t length;
  bool conflicts;  // with a lock on [100, 110)
};

// A range conflicts if it starts below 110 and ends above 100. So 90+11 reaches 101 and takes in
// byte 100, while 90+10 ends at 100 and merely touches the lock; likewise 109 is the last held
// byte and 110 the first free one.
constexpr RangeCase kAgainstHundredToHundredTen[] = {
    {100, 10, true}, {105, 1, true},  {90, 11, true},  {109, 50, true}, {0, 1000, true},
    {90, 10, false}, {110, 5, false}, {0, 100, false}, {111, 1, false},
};

TEST_F(ByteRangeLockTest, TwoOpensOfOneFileExcludeEachOtherInOneProcess) {
  // Classic POSIX record locks belong to the process and would never set two of its own opens
  // against each other, so this case needs more than those.
  const DosHandle a = MustOpen();
  const DosHandle b = MustOpen();
  ASSERT_TRUE(files().LockRange(a, 100, 10).ok());
  for (const RangeCase& c : kAgainstHundredToHundredTen) {
    const DosStatus locked = files().LockRange(b, c.offset, c.length);
    EXPECT_EQ(locked.error, c.conflicts ? kDosLockViolation : kDosOk) << c.offset << "+" << c.length;
    // A granted range must go before the next case: b's own [90, 100) would otherwise refuse its
    // request for [0, 100), and the table would no longer measure a's lock alone.
    if (locked.ok()) files().UnlockRange(b, c.offset, c.length);
  }
  ASSERT_TRUE(files().UnlockRange(a, 100, 10).ok());
  EXPECT_TRUE(files().LockRange(b, 100, 10).ok());
  // The roles are now swapped, which shows that neither the first open nor the first locker is
  // favoured.
  EXPECT_EQ(files().LockRange(a, 100, 10).error, kDosLockViolation);
}

// A held region grows or shrinks from its start without being let go: a
// longer one is taken whole or not at all.
TEST_F(ByteRangeLockTest, AHeldRegionGrowsWholeOrNotAtAllAndShrinksFromItsEnd) {
  const DosHandle a = MustOpen();
  const DosHandle b = MustOpen();
  ASSERT_TRUE(files().LockRange(a, 3, 1).ok());
  ASSERT_TRUE(files().LockRange(b, 50, 1).ok());
  // The arguments are start, held length and new length: [3, 4) would become [3, 103), which takes
  // in byte 50.
  EXPECT_EQ(files().ResizeLock(a, 3, 1, 100).error, kDosLockViolation) << "another open file holds byte 50";
  EXPECT_EQ(files().LockRange(b, 3, 1).error, kDosLockViolation) << "the held byte stays held";
  // Byte 4 is the first one the refused growth would have added, so a growth done piece by piece
  // would show here.
  EXPECT_TRUE(files().LockRange(b, 4, 1).ok()) << "nothing else was taken";
  ASSERT_TRUE(files().UnlockRange(b, 4, 1).ok());
  // Both of b's locks have to go first, since either one lies inside [3, 103) and would refuse the
  // growth again.
  ASSERT_TRUE(files().UnlockRange(b, 50, 1).ok());

  ASSERT_TRUE(files().ResizeLock(a, 3, 1, 100).ok());
  EXPECT_EQ(files().LockRange(b, 3, 1).error, kDosLockViolation);
  // 3 + 100 = 103, so 102 is the last byte of the grown region.
  EXPECT_EQ(files().LockRange(b, 102, 1).error, kDosLockViolation);
  EXPECT_EQ(files().UnlockRange(a, 3, 1).error, kDosLockViolation) << "the region is [3, 103) now";

  ASSERT_TRUE(files().ResizeLock(a, 3, 100, 1).ok());
  // The given-back tail is [4, 103), 99 bytes; locking it in one piece shows that no byte of it
  // stayed behind.
  EXPECT_TRUE(files().LockRange(b, 4, 99).ok()) << "the tail is given back";
  EXPECT_EQ(files().LockRange(b, 3, 1).error, kDosLockViolation) << "the head is still held";
  EXPECT_TRUE(files().UnlockRange(a, 3, 1).ok());
}

TEST_F(ByteRangeLockTest, OnlyARegionHeldWholeResizesAndNeverOverAnotherOwnLock) {
  const DosHandle a = MustOpen();
  ASSERT_TRUE(files().LockRange(a, 10, 5).ok());
  ASSERT_TRUE(files().LockRange(a, 40, 1).ok());
  EXPECT_EQ(files().ResizeLock(a, 10, 4, 20).error, kDosLockViolation) << "not the held length";
  // [11, 15) lies wholly inside the held [10, 15), but a part of a region cannot be resized.
  EXPECT_EQ(files().ResizeLock(a, 11, 4, 20).error, kDosLockViolation) << "not the held start";
  // 10 + 31 = 41 would take in byte 40, while the length of 30 used below ends right before it and
  // is granted.
  EXPECT_EQ(files().ResizeLock(a, 10, 5, 31).error, kDosLockViolation) << "meets the lock at 40";
  // A resize to nothing is refused, unlike a lock of length 0, which succeeds; a region is let go
  // through UnlockRange.
  EXPECT_EQ(files().ResizeLock(a, 10, 5, 0).error, kDosLockViolation);
  EXPECT_TRUE(files().ResizeLock(a, 10, 5, 30).ok());
  EXPECT_TRUE(files().UnlockRange(a, 10, 30).ok());
  // No such handle is open, and that is reported as a bad handle, not as a lock violation.
  EXPECT_EQ(files().ResizeLock(a + 40, 10, 5, 30).error, kDosInvalidHandle);
}

TEST_F(ByteRangeLockTest, AnEmptyRangeLocksNothing) {
  const DosHandle a = MustOpen();
  const DosHandle b = MustOpen();
  EXPECT_TRUE(files().LockRange(a, 50, 0).ok());
  EXPECT_TRUE(files().LockRange(b, 50, 1).ok());  // POSIX would have read 0 as "to the end"
  // Byte 0 lies before the empty range and byte 50 at its start; neither may be held.
  EXPECT_TRUE(files().LockRange(b, 0, 1).ok());
  // An empty unlock succeeds although no such range is held, so a caller may pair its calls
  // without treating length 0 apart.
  EXPECT_TRUE(files().UnlockRange(a, 50, 0).ok());
}

TEST_F(ByteRangeLockTest, OffsetsUpTo7FFFFFFFhLockAndExclude) {
  const DosHandle a = MustOpen();
  const DosHandle b = MustOpen();
  // 7FFFFFFFh is the largest signed 32-bit value; a one-byte lock there ends at 80000000h, which a
  // signed 32-bit sum could not hold.
  for (const std::uint32_t slotByte : {0x7FFFFFFFu, 0x7FFFFFFFu - 1, 0x7FFFFFFFu - 250}) {
    ASSERT_TRUE(files().LockRange(a, slotByte, 1).ok()) << slotByte;
    EXPECT_EQ(files().LockRange(b, slotByte, 1).error, kDosLockViolation) << slotByte;
  }
  // This byte lies between two held ones, so the neighbouring locks have not run together into one
  // range.
  EXPECT_TRUE(files().LockRange(b, 0x7FFFFFFFu - 2, 1).ok());
  EXPECT_TRUE(files().UnlockRange(a, 0x7FFFFFFFu, 1).ok());
  EXPECT_TRUE(files().LockRange(b, 0x7FFFFFFFu, 1).ok());
}

TEST_F(ByteRangeLockTest, AHandleFollowsDosRulesForItsOwnLocks) {
  const DosHandle a = MustOpen();
  ASSERT_TRUE(files().LockRange(a, 100, 10).ok());
  // An overlap with its own lock is refused, as under DOS, so that no later
  // unlock can take part of another lock away.
  EXPECT_EQ(files().LockRange(a, 105, 10).error, kDosLockViolation);
  // [110, 120) touches the first lock without overlapping it, and is kept as a lock of its own.
  // That is why the unlock of [100, 120) below fails, though the two together cover exactly those
  // bytes.
  EXPECT_TRUE(files().LockRange(a, 110, 10).ok());
  // Unlock takes a range exactly as it was locked.
  EXPECT_EQ(files().UnlockRange(a, 100, 20).error, kDosLockViolation);
  EXPECT_EQ(files().UnlockRange(a, 100, 5).error, kDosLockViolation);
  EXPECT_EQ(files().UnlockRange(a, 0, 1).error, kDosLockViolation);
  EXPECT_TRUE(files().UnlockRange(a, 100, 10).ok());
  // The range was released just before, so a second unlock finds nothing to match.
  EXPECT_EQ(files().UnlockRange(a, 100, 10).error, kDosLockViolation);
  // The other lock is still whole.
  const DosHandle b = MustOpen();
  // Byte 119 is the last one of the second lock, which the refused and granted unlocks of its
  // neighbour must not have touched.
  EXPECT_EQ(files().LockRange(b, 119, 1).error, kDosLockViolation);
  EXPECT_TRUE(files().LockRange(b, 100, 10).ok());
}

TEST_F(ByteRangeLockTest, LocksBelongToTheOpenFileAndGoWithItsLastHandle) {
  const DosHandle a = MustOpen();
  const DosHandle other = MustOpen();
  ASSERT_TRUE(files().LockRange(a, 100, 10).ok());
  const DosHandle duplicate = files().Duplicate(a).value;
  // The flush path duplicates and closes: the lock stays.
  ASSERT_TRUE(files().Close(duplicate).ok());
  // With classic POSIX record locks, closing any descriptor of the file drops all locks the
  // process has on it, and this request would then be granted.
  EXPECT_EQ(files().LockRange(other, 100, 10).error, kDosLockViolation);
  // A duplicate holds the same locks and may release them.
  const DosHandle second = files().Duplicate(a).value;
  // The refusal comes from the rule on a handle's own locks: both handles stand for one open file,
  // so the duplicate counts as the holder.
  EXPECT_EQ(files().LockRange(second, 100, 10).error, kDosLockViolation);
  EXPECT_TRUE(files().UnlockRange(second, 100, 10).ok());
  EXPECT_TRUE(files().LockRange(second, 100, 10).ok());
  // The lock was last taken through the duplicate. Closing the first handle leaves it in place,
  // and the close of the last handle ends it.
  ASSERT_TRUE(files().Close(a).ok());
  EXPECT_EQ(files().LockRange(other, 100, 10).error, kDosLockViolation);
  ASSERT_TRUE(files().Close(second).ok());
  EXPECT_TRUE(files().LockRange(other, 100, 10).ok());
}

// Closed while it held locks, a file opened again starts with none of them:
// it may lock them anew, and cannot unlock them as if it held them.
TEST_F(ByteRangeLockTest, AFileOpenedAgainHoldsNoneOfTheLocksOfItsLastOpen) {
  // Each round takes the same locks again, so one left behind by a close would make a later round
  // fail at its first requests.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const DosHandle a = MustOpen();
    ASSERT_TRUE(files().LockRange(a, 3, 1).ok());
    ASSERT_TRUE(files().LockRange(a, 10, 5).ok());
    ASSERT_TRUE(files().LockRange(a, 100, 10).ok());
    ASSERT_TRUE(files().Close(a).ok());
    const DosHandle again = MustOpen();
    EXPECT_EQ(files().UnlockRange(again, 10, 5).error, kDosLockViolation);
    EXPECT_TRUE(files().LockRange(again, 100, 10).ok());
    const DosHandle other = MustOpen();
    // Byte 3 was locked by the closed open and not by the new one, so a third open may take it,
    // while [100, 110) has been locked anew and is refused.
    EXPECT_TRUE(files().LockRange(other, 3, 1).ok());
    EXPECT_EQ(files().LockRange(other, 100, 10).error, kDosLockViolation);
    ASSERT_TRUE(files().Close(other).ok());
    ASSERT_TRUE(files().Close(again).ok());
  }
}

TEST_F(ByteRangeLockTest, AReadOnlyOpenLocksExclusively) {
  const DosHandle a = MustOpen(kAccessRead | kShareDenyNone);
  const DosHandle b = MustOpen(kAccessRead | kShareDenyNone);
  ASSERT_TRUE(files().LockRange(a, 3, 20).ok());
  // Byte 10 lies in [3, 23). Two shared locks could stand side by side, so the refusal shows that
  // a read-only open locks exclusively.
  EXPECT_EQ(files().LockRange(b, 10, 1).error, kDosLockViolation);
  // A plain read-only open keeps a read-only descriptor; its locks still keep writers out.
  const DosHandle plain = MustOpen(kAccessRead);
  const DosHandle writer = MustOpen();
  ASSERT_TRUE(files().LockRange(plain, 50, 5).ok());
  EXPECT_EQ(files().LockRange(writer, 52, 1).error, kDosLockViolation);
  // Byte 4 belongs to the lock of a: the plain open is also held off by other opens' locks.
  EXPECT_EQ(files().LockRange(plain, 4, 1).error, kDosLockViolation);
}

TEST_F(ByteRangeLockTest, AFileThisProcessCannotWriteStillLocksAgainstWriters) {
  // The child gives up its privileges and must still reach the directory and read the file, but
  // not write it; 0755 and 0644 grant others just that.
  std::filesystem::permissions(drive_.dir.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(drive_.dir.PathOf("DATA.DIA"), std::filesystem::perms(0644));
  const DosHandle writer = MustOpen();
  ASSERT_TRUE(files().LockRange(writer, 100, 10).ok());
  const int result = test::RunInChild([&] {
    // The number returned names the step that stopped the child, and the parent expects 0; failing
    // to drop privileges fails the test too.
    if (!test::DropPrivileges()) return 100;
    // Created after the privileges are dropped, so that the open and the locks all happen with the
    // lesser rights.
    PosixFileSystem own(drive_.environment);
    const DosResult<DosHandle> reader = own.Open(kFile, kAccessRead | kShareDenyNone);
    if (!reader.ok()) return 1;
    if (own.LockRange(reader.value, 105, 1).error != kDosLockViolation) return 2;
    if (!own.LockRange(reader.value, 0, 10).ok()) return 3;
    if (!own.UnlockRange(reader.value, 0, 10).ok()) return 4;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(ByteRangeLockTest, LocksExcludeAcrossProcesses) {
  test::ChildProcess node([&](test::ChildChannel& channel) {
    PosixFileSystem own(drive_.environment);
    const DosResult<DosHandle> opened = own.Open(kFile, kShared);
    if (!opened.ok() || !own.LockRange(opened.value, 100, 10).ok()) return 1;
    // The signal comes after the lock is held, and the parent waits for it before probing;
    // otherwise the first requests could win the race.
    channel.SignalParent();
    channel.WaitForParent();
    return 0;  // the lock goes with the process
  });
  ASSERT_TRUE(node.started());
  ASSERT_TRUE(node.WaitForChild());

  const DosHandle mine = MustOpen();
  for (const RangeCase& c : kAgainstHundredToHundredTen) {
    const DosStatus locked = files().LockRange(mine, c.offset, c.length);
    EXPECT_EQ(locked.error, c.conflicts ? kDosLockViolation : kDosOk) << c.offset << "+" << c.length;
    if (locked.ok()) files().UnlockRange(mine, c.offset, c.length);
  }
  // Five bytes from 102 are [102, 107), wholly inside the child's lock.
  std::vector<std::uint8_t> buffer(5);
  files().Seek(mine, 102, SeekFrom::kStart);
  const DosResult<std::uint16_t> read = files().Read(mine, buffer);
  EXPECT_EQ(read.status.error, kDosLockViolation);
  EXPECT_EQ(read.status.critical, CriticalError::kLockConflict);

  node.SignalChild();
  // Joining before the next request matters: the lock ends with the child process, which may still
  // be running right after the signal.
  EXPECT_EQ(node.Join(), 0);
  EXPECT_TRUE(files().LockRange(mine, 100, 10).ok());
  // The same buffer can be filled now, because the range is held by the reading handle itself.
  EXPECT_TRUE(files().Read(mine, buffer).ok());
}

TEST_F(ByteRangeLockTest, ReadsAndWritesIntoAnotherOpenFilesLockFailAndTransferNothing) {
  const DosHandle holder = MustOpen();
  const DosHandle other = MustOpen();
  ASSERT_TRUE(files().LockRange(holder, 100, 10).ok());
  for (const RangeCase& c : kAgainstHundredToHundredTen) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    // The filler differs from the file's dots and the written 'w', so a refused read that still
    // copied something would show.
    std::vector<std::uint8_t> buffer(c.length, 0xEE);
    files().Seek(other, static_cast<std::int32_t>(c.offset), SeekFrom::kStart);
    const DosResult<std::uint16_t> read = files().Read(other, buffer);
    // A granted read has moved the file position, so the write needs its own seek to meet the same
    // range.
    files().Seek(other, static_cast<std::int32_t>(c.offset), SeekFrom::kStart);
    const DosResult<std::uint16_t> write = files().Write(other, std::vector<std::uint8_t>(c.length, 'w'));
    if (c.conflicts) {
      EXPECT_EQ(read.status.error, kDosLockViolation);
      EXPECT_EQ(read.status.critical, CriticalError::kLockConflict);
      EXPECT_EQ(buffer, std::vector<std::uint8_t>(c.length, 0xEE));
      EXPECT_EQ(write.status.error, kDosLockViolation);
      EXPECT_EQ(write.status.critical, CriticalError::kLockConflict);
      // Seeking by 0 from the current position reports it without moving: the refused write left
      // it at the start of the transfer.
      EXPECT_EQ(files().Seek(other, 0, SeekFrom::kCurrent).value, c.offset);
    } else {
      EXPECT_TRUE(read.ok());
      EXPECT_TRUE(write.ok());
    }
  }
  // The case 0+1000 begins well before the lock and is refused whole, while granted writes change
  // bytes on both sides of it; the ten locked dots remain.
  EXPECT_EQ(drive_.dir.ReadFile("DATA.DIA")->substr(100, 10), std::string(10, '.'));

  // The holder's own lock never gets in its way.
  files().Seek(holder, 100, SeekFrom::kStart);
  EXPECT_EQ(files().Write(holder, AsBytes("mine")).value, 4);
  files().Seek(holder, 100, SeekFrom::kStart);
  std::vector<std::uint8_t> mine(4);
  EXPECT_EQ(files().Read(holder, mine).value, 4);
  EXPECT_EQ(std::string(mine.begin(), mine.end()), "mine");
}

// A transfer is tested (one system call) only where another open file could
// hold a lock: from the lock-free prefix the program declared on, outside
// the stretch it declared free where the transfer begins or ends there, and
// not inside a write lock of the open file itself. Another open file holds
// [100, 110) throughout.
TEST_F(ByteRangeLockTest, ATransferIsTestedOnlyWhereAnotherOpenFileCouldHoldALock) {
  // A lock the reading handle takes itself before the transfer.
  struct Own {
    std::uint32_t offset;
    std::uint32_t length;
  };
  struct Stretch {
    std::uint32_t from;
    std::uint32_t to;
  };
  struct Case {
    const char* what;
    // Bytes below this offset are declared free of locks; 0 declares nothing.
    std::uint32_t prefix;
    std::optional<Own> own;
    std::uint32_t offset;
    std::uint32_t length;
    // Whether the transfer costs the extra call that asks for locks, separate from whether that
    // call finds one: [0, 50) is tested and still goes through.
    bool tested;
    bool refused;
    std::optional<Stretch> stretch = std::nullopt;
  };
  // In the third case [100, 110) is held and the read still passes, since the declaration is
  // relied on without a look. With a prefix of 105, [95, 110) is tested from 105 and meets the
  // lock. For [45, 75) the own lock covers up to 60 and the stretch the rest, so no test remains.
  // A stretch inside [50, 100), touching neither end, spares nothing.
  const std::vector<Case> cases = {
      {"no prefix: the lock is met", 0, std::nullopt, 100, 5, true, true},
      {"no prefix: a range clear of it is tested all the same", 0, std::nullopt, 0, 50, true, false},
      {"below the prefix: declared free of locks, not tested", 110, std::nullopt, 100, 10, false, false},
      {"reaching beyond the prefix: tested from it on", 105, std::nullopt, 95, 15, true, true},
      {"a file never locked", kNeverLocked, std::nullopt, 100, 10, false, false},
      {"inside an own write lock", 0, Own{40, 20}, 45, 10, false, false},
      {"the prefix and an own lock together", 40, Own{40, 20}, 0, 60, false, false},
      {"partly beyond an own lock: the lock is met", 0, Own{90, 10}, 95, 10, true, true},
      {"ending in a stretch free of locks: tested before it", 0, std::nullopt, 105, 15, true, true, Stretch{110, 200}},
      {"an own lock, then a stretch free of locks", 0, Own{40, 20}, 45, 30, false, false, Stretch{60, 100}},
      {"beginning in a stretch free of locks", 0, std::nullopt, 120, 10, false, false, Stretch{110, 200}},
      {"over a whole stretch free of locks: tested", 0, std::nullopt, 50, 50, true, false, Stretch{60, 90}},
  };
  const DosHandle holder = MustOpen();
  ASSERT_TRUE(files().LockRange(holder, 100, 10).ok());
  auto& posix = drive_.files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new open for each case, so that no prefix, stretch or own lock carries over from the one
    // before.
    const DosHandle reader = MustOpen();
    if (c.own) {
      ASSERT_TRUE(files().LockRange(reader, c.own->offset, c.own->length).ok());
    }
    files().SetLockFreePrefix(reader, c.prefix);
    if (c.stretch) files().SetLockFreeStretch(reader, c.stretch->from, c.stretch->to);
    // A transfer that goes through is one call more than a refused one.
    const std::uint64_t expectedCalls = (c.tested ? 1u : 0u) + (c.refused ? 0u : 1u);
    std::vector<std::uint8_t> buffer(c.length);
    files().Seek(reader, static_cast<std::int32_t>(c.offset), SeekFrom::kStart);
    // Taken after the seek, so that calls made by seeking are not counted.
    std::uint64_t before = posix.SystemCalls();
    const DosResult<std::uint16_t> read = files().Read(reader, buffer);
    // Tested and granted makes 2 calls, the test and the transfer; tested and refused makes 1, and
    // so does untested and granted.
    EXPECT_EQ(posix.SystemCalls() - before, expectedCalls) << "read";
    EXPECT_EQ(read.status.error, c.refused ? kDosLockViolation : kDosOk);
    files().Seek(reader, static_cast<std::int32_t>(c.offset), SeekFrom::kStart);
    before = posix.SystemCalls();
    const DosResult<std::uint16_t> write = files().Write(reader, buffer);
    EXPECT_EQ(posix.SystemCalls() - before, expectedCalls) << "write";
    EXPECT_EQ(write.status.error, c.refused ? kDosLockViolation : kDosOk);
    ASSERT_TRUE(files().Close(reader).ok());
  }

  // A lock given back covers nothing any more: another open file may take
  // the range, and is met there.
  const DosHandle reader = MustOpen();
  ASSERT_TRUE(files().LockRange(reader, 150, 10).ok());
  ASSERT_TRUE(files().UnlockRange(reader, 150, 10).ok());
  ASSERT_TRUE(files().LockRange(holder, 150, 10).ok());
  std::vector<std::uint8_t> buffer(10);
  files().Seek(reader, 150, SeekFrom::kStart);
  // If the reader still counted [150, 160) as its own, this read would go untested, as in the case
  // inside an own write lock.
  EXPECT_EQ(files().Read(reader, buffer).status.error, kDosLockViolation);
}

TEST_F(ByteRangeLockTest, OnlyFilesOpenedForSharingAreChecked) {
  const DosHandle holder = MustOpen();
  // Opened without a sharing mode, which is DOS's compatibility mode; its read of [0, 5) goes
  // through although the holder has locked those bytes.
  const DosHandle compatibility = MustOpen(kAccessReadWrite);
  ASSERT_TRUE(files().LockRange(holder, 0, 10).ok());
  std::vector<std::uint8_t> buffer(5);
  EXPECT_TRUE(files().Read(compatibility, buffer).ok());
}

}  // namespace
}  // namespace bf::platform
