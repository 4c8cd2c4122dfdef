/*
 * Turns lock and unlock statuses into the shell's AL answers, adding timed retries to the single
 * attempt LockRange makes.
 */
#include "platform/netware_shell.h"

namespace bf::platform {

std::uint8_t LogAndLockPhysicalRecord(FileSystem& files, Clock& clock, DosHandle handle, std::uint32_t offset,
                                      std::uint32_t length, std::uint16_t ticks) {
  // With ticks 2 there are at most three attempts and two waits (110 ms); with 0, one attempt and
  // no wait.
  for (std::uint16_t waited = 0;; ++waited) {
    const DosStatus status = files.LockRange(handle, offset, length);
    if (status.ok()) return kShellDone;
    // Only another node's lock is worth waiting for.
    if (status.error != kDosLockViolation || waited == ticks) return kShellFailed;
    if (!clock.Wait(kClockTickMs)) return kShellFailed;
  }
}

std::uint8_t ClearPhysicalRecord(FileSystem& files, DosHandle handle, std::uint32_t offset, std::uint32_t length) {
  return files.UnlockRange(handle, offset, length).ok() ? kShellDone : kShellFailed;
}

}  // namespace bf::platform
