#include "isam/lock_mode.h"

#include "isam/delay.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "platform/netware_shell.h"

namespace bf::isam {

namespace {

// The detection switch: modes 1 and 2 check that their network is there.
constexpr bool kDetectNetwork = true;

constexpr std::uint16_t kDosLock = 0x5C00;
constexpr std::uint16_t kDosUnlock = 0x5C01;
constexpr std::uint16_t kShellLock = 0xBC01;
constexpr std::uint16_t kShellClear = 0xBE00;
// DOS 3.10: the first version whose lock call SHARE can answer.
constexpr std::uint16_t kShareVersion = 0x030A;
// What the lock call answers when SHARE is not loaded.
constexpr platform::DosError kNoShare = 1;

bool ShellAnswers(Engine& engine) { return !engine.platform.environment.FileServerName().empty(); }

// The SHARE probe: a lock of nothing on handle 0, which SHARE refuses with
// an error of its own and plain DOS with "invalid function".
bool ShareLoaded(Engine& engine) {
  const platform::DosVersion v = engine.platform.environment.Version();
  if ((v.major << 8 | v.minor) < kShareVersion) return false;
  const platform::DosStatus probe = engine.platform.files.LockRange(0, 0, 0);
  return !probe.ok() && probe.error != kNoShare;
}

void Select(Engine& engine, std::uint16_t nodeSlots, LockPrimitives primitives) {
  engine.nodeSlots = nodeSlots;
  engine.lockPrimitives = primitives;
}

// One DOS attempt, with the diagnostics.
bool TryDosLock(Engine& engine, std::uint32_t offset, std::uint32_t length, platform::DosHandle handle) {
  RecordDosFunction(engine.error, kDosLock);
  const platform::DosStatus status = engine.platform.files.LockRange(handle, offset, length);
  if (!status.ok()) RecordDosError(engine.error, status.error);
  return status.ok();
}

// One call of the shell with its own wait of `ticks`, with the diagnostics.
bool TryShellLock(Engine& engine, std::uint32_t offset, std::uint32_t length, platform::DosHandle handle,
                  std::uint16_t ticks, std::uint8_t& al) {
  RecordDosFunction(engine.error, kShellLock);
  al = platform::LogAndLockPhysicalRecord(engine.platform.files, engine.platform.clock, handle, offset, length, ticks);
  RecordDosError(engine.error, al);
  return al == platform::kShellDone;
}

// Attempts `step` apart, counting the time before each: the last attempt is
// the one that reaches the timeout. A step of 0 allows one attempt only.
bool LockByDos(Engine& engine, std::uint32_t offset, std::uint32_t length, platform::DosHandle handle,
               std::uint16_t timeout, std::uint16_t step) {
  for (std::uint32_t total = step;; total += step) {
    if (TryDosLock(engine, offset, length, handle)) return true;
    if (total >= timeout || step == 0) return false;
    if (!DelayMs(engine, step)) return false;
  }
}

// The shell waits timeout div 55 ticks by itself; a refusal after that is
// tried again without its wait, `step` apart, while time is left.
bool LockByShell(Engine& engine, std::uint32_t offset, std::uint32_t length, platform::DosHandle handle,
                 std::uint16_t timeout, std::uint16_t step) {
  std::uint8_t al = 0;
  const auto ticks = static_cast<std::uint16_t>(timeout / platform::kClockTickMs);
  if (TryShellLock(engine, offset, length, handle, ticks, al)) return true;
  if (al != platform::kShellFailed || timeout == 0 || step == 0) return false;
  // A Ctrl-Break that cut the shell's wait short ends this one too.
  if (engine.platform.breakFlag.Raised()) return false;
  for (std::uint32_t total = step; total < timeout;) {
    if (TryShellLock(engine, offset, length, handle, 0, al)) return true;
    total += step;
    if (total < timeout && !DelayMs(engine, step)) return false;
  }
  return false;
}

}  // namespace

bool SetUpLockMode(Engine& engine, std::uint8_t mode) {
  switch (mode) {
    case kNoLocking: Select(engine, 0, LockPrimitives::kNone); return true;
    case kNetWareLocking:
      if (kDetectNetwork && !ShellAnswers(engine)) return false;
      Select(engine, kNetworkNodeSlots, LockPrimitives::kNetWareShell);
      return true;
    case kDosLocking:
      if (!DosSetSharingRetry(engine, 1, 0)) return false;
      if (kDetectNetwork && !ShareLoaded(engine)) return false;
      Select(engine, kNetworkNodeSlots, LockPrimitives::kDos);
      return true;
    default: return false;
  }
}

bool ShutDownLockMode(Engine& engine) {
  Select(engine, 0, LockPrimitives::kNone);
  return true;
}

bool LockRegion(Engine& engine, std::uint32_t offset, std::uint32_t length, platform::DosHandle handle,
                std::uint16_t timeout, std::uint16_t step) {
  switch (engine.lockPrimitives) {
    case LockPrimitives::kNone: return true;
    case LockPrimitives::kNetWareShell: return LockByShell(engine, offset, length, handle, timeout, step);
    case LockPrimitives::kDos: return LockByDos(engine, offset, length, handle, timeout, step);
  }
  return false;
}

bool UnlockRegion(Engine& engine, std::uint32_t offset, std::uint32_t length, platform::DosHandle handle) {
  switch (engine.lockPrimitives) {
    case LockPrimitives::kNone: return true;
    case LockPrimitives::kNetWareShell: {
      RecordDosFunction(engine.error, kShellClear);
      const std::uint8_t al = platform::ClearPhysicalRecord(engine.platform.files, handle, offset, length);
      RecordDosError(engine.error, al);
      return al == platform::kShellDone;
    }
    case LockPrimitives::kDos: {
      RecordDosFunction(engine.error, kDosUnlock);
      const platform::DosStatus status = engine.platform.files.UnlockRange(handle, offset, length);
      if (!status.ok()) RecordDosError(engine.error, status.error);
      return status.ok();
    }
  }
  return false;
}

bool ResizeRegionLock(Engine& engine, std::uint32_t offset, std::uint32_t heldLength, std::uint32_t length,
                      platform::DosHandle handle) {
  if (engine.lockPrimitives != LockPrimitives::kDos) return false;
  RecordDosFunction(engine.error, kDosLock);
  const platform::DosStatus status = engine.platform.files.ResizeLock(handle, offset, heldLength, length);
  if (!status.ok()) RecordDosError(engine.error, status.error);
  return status.ok();
}

}  // namespace bf::isam
