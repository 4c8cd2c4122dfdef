// The errno table: every listed errno gives the DOS code (and critical
// error) that DOS reports for the same condition.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/posix_error.h"
#include "support/temp_dir.h"

namespace bf::platform {
namespace {

// Checks how errno values become DOS status codes, first through a table fed straight to
// DosStatusFromErrno, then through DosStatusFromPathErrno with real paths in a temporary
// directory. The table states for itself whether the parent directory exists, while the path form
// has to find that out from the path it is given.
struct ErrnoCase {
  int error;
  // The source can change the answer for one errno: EACCES is access denied for a file but a lock
  // violation for a lock, and EAGAIN is a general failure for a file but a lock violation for a
  // lock.
  ErrnoSource source;
  // Only the second ENOENT row passes false, which turns file not found into path not found.
  bool parentExists;
  DosError expected;
  // Expected to be kDriveNotReady for ENOMEDIUM and ENXIO alone; the other rows must raise no
  // critical error.
  CriticalError critical;
};

TEST(PosixErrorTest, MapsEachErrnoToItsDosCode) {
  const ErrnoCase cases[] = {
      {ENOENT, ErrnoSource::kFile, true, kDosFileNotFound, CriticalError::kNone},
      {ENOENT, ErrnoSource::kFile, false, kDosPathNotFound, CriticalError::kNone},
      {ENOTDIR, ErrnoSource::kFile, true, kDosPathNotFound, CriticalError::kNone},
      {ENAMETOOLONG, ErrnoSource::kFile, true, kDosPathNotFound, CriticalError::kNone},
      {ELOOP, ErrnoSource::kFile, true, kDosPathNotFound, CriticalError::kNone},
      {EMFILE, ErrnoSource::kFile, true, kDosTooManyOpenFiles, CriticalError::kNone},
      {ENFILE, ErrnoSource::kFile, true, kDosTooManyOpenFiles, CriticalError::kNone},
      {EACCES, ErrnoSource::kFile, true, kDosAccessDenied, CriticalError::kNone},
      {EPERM, ErrnoSource::kFile, true, kDosAccessDenied, CriticalError::kNone},
      {EROFS, ErrnoSource::kFile, true, kDosAccessDenied, CriticalError::kNone},
      {EISDIR, ErrnoSource::kFile, true, kDosAccessDenied, CriticalError::kNone},
      {ETXTBSY, ErrnoSource::kFile, true, kDosAccessDenied, CriticalError::kNone},
      {EBADF, ErrnoSource::kFile, true, kDosInvalidHandle, CriticalError::kNone},
      {EINVAL, ErrnoSource::kFile, true, kDosInvalidAccess, CriticalError::kNone},
      {EEXIST, ErrnoSource::kFile, true, kDosFileExists, CriticalError::kNone},
      {ENOMEDIUM, ErrnoSource::kFile, true, kDosNotReady, CriticalError::kDriveNotReady},
      {ENXIO, ErrnoSource::kFile, true, kDosNotReady, CriticalError::kDriveNotReady},
      {EAGAIN, ErrnoSource::kLock, true, kDosLockViolation, CriticalError::kNone},
      {EACCES, ErrnoSource::kLock, true, kDosLockViolation, CriticalError::kNone},
      {EBADF, ErrnoSource::kLock, true, kDosInvalidHandle, CriticalError::kNone},
      {EIO, ErrnoSource::kFile, true, kDosGeneralFailure, CriticalError::kNone},
      {ESTALE, ErrnoSource::kFile, true, kDosGeneralFailure, CriticalError::kNone},
      {EAGAIN, ErrnoSource::kFile, true, kDosGeneralFailure, CriticalError::kNone},
      {ENOSPC, ErrnoSource::kFile, true, kDosGeneralFailure, CriticalError::kNone},
  };
  for (const ErrnoCase& c : cases) {
    const DosStatus status = DosStatusFromErrno(c.error, c.source, c.parentExists);
    // ENOENT, EACCES, EAGAIN and EBADF stand in two rows each, so the number printed here narrows
    // a failure down to a pair at worst.
    EXPECT_EQ(status.error, c.expected) << "errno " << c.error;
    EXPECT_EQ(status.critical, c.critical) << "errno " << c.error;
    EXPECT_FALSE(status.ok());
  }
}

TEST(PosixErrorTest, MissingFileIsFileNotFoundOnlyWhenItsDirectoryExists) {
  test::TempDir dir;
  dir.WriteFile("FILE.TXT", "x");
  EXPECT_EQ(DosStatusFromPathErrno(ENOENT, dir.PathOf("MISSING.TXT")).error, kDosFileNotFound);
  // NODIR was never made, so the same errno now blames the path.
  EXPECT_EQ(DosStatusFromPathErrno(ENOENT, dir.PathOf("NODIR/MISSING.TXT")).error, kDosPathNotFound);
  // A file where the directory should be is no directory.
  EXPECT_EQ(DosStatusFromPathErrno(ENOENT, dir.PathOf("FILE.TXT/MISSING.TXT")).error, kDosPathNotFound);
  // The parent is missing here too, yet EACCES keeps its own code: a missing parent changes the
  // answer for ENOENT, not for this errno.
  EXPECT_EQ(DosStatusFromPathErrno(EACCES, dir.PathOf("NODIR/X")).error, kDosAccessDenied);
}

}  // namespace
}  // namespace bf::platform
