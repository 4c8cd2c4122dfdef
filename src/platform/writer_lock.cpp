/*
 * Retries a one-byte range lock for as long as it fails with a lock violation, and unlocks that
 * same range.
 */
#include "platform/writer_lock.h"

#include "platform/wait_through_break.h"

namespace bf::platform {

DosStatus TakeWriterLock(const Platform& platform, DosHandle handle) {
  DosStatus status = DosStatus::Ok();
  for (int attempt = 1; attempt <= kWriterLockAttempts; ++attempt) {
    status = platform.files.LockRange(handle, kWriterLockOffset, kWriterLockLength);
    if (status.ok() || status.error != kDosLockViolation) return status;
    // No wait follows the last attempt: 48 attempts have 47 waits of 64 ms between them, 3008 ms.
    if (attempt < kWriterLockAttempts) WaitThroughBreak(platform.clock, platform.breakFlag, kWriterLockStep);
  }
  return status;
}

DosStatus ReleaseWriterLock(FileSystem& files, DosHandle handle) {
  return files.UnlockRange(handle, kWriterLockOffset, kWriterLockLength);
}

}  // namespace bf::platform
