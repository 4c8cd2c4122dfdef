// The engine's lock mode: how nodes keep each other out of the shared
// files. Chosen once by EngineInit and shut down by EngineDone.
//
//   mode  meaning                       node slots N  lock / unlock
//   0     no locking (single user)      0             always succeed
//   1     NetWare shell physical locks  250           BCh AL=1 / BEh
//   2     DOS byte-range locks          250           5C00h / 5C01h
//
// Both locking modes are the platform's byte-range locks (exclusive, owned
// by the open file), so nodes in either mode exclude each other; they
// differ in how a wait is timed. A lock is tried in attempts `step`
// milliseconds apart until `timeout` milliseconds are used up; mode 1
// first lets the shell wait timeout div 55 clock ticks on its own, and only
// then, for a non-zero timeout, goes on in steps. timeout = step = 0 is
// exactly one attempt in either mode. A Ctrl-Break during a wait ends it:
// the lock is then not had.
//
// Set-up (with the detection switch on): mode 1 needs the shell's
// file-server query to answer a name; mode 2 needs the sharing retry count
// to be set (whatever the switch) and SHARE to answer its probe (DOS above
// 3.09, and a lock call on handle 0 failing with another error than 1).
// The platform answers no remote-drive query, so no drive counts as remote.
//
// The critical-error handler of the lock mode is the platform's: a read or
// write that meets another open file's lock fails with the pending flag that
// TakeCriticalError turns into 10140, in every mode.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace bf::isam {

struct Engine;

inline constexpr std::uint8_t kNoLocking = 0;
inline constexpr std::uint8_t kNetWareLocking = 1;
inline constexpr std::uint8_t kDosLocking = 2;
inline constexpr std::uint16_t kNetworkNodeSlots = 250;

// The timings other nodes rely on, in milliseconds: the short timeout (a
// node's own slot record), the long one (the whole slot area, the open
// byte) and the step between attempts.
inline constexpr std::uint16_t kShortLockTimeout = 768;
inline constexpr std::uint16_t kLongLockTimeout = 4 * kShortLockTimeout;
inline constexpr std::uint16_t kLockStep = 64;

// Which lock and unlock primitives the lock mode selected.
enum class LockPrimitives : std::uint8_t { kNone, kNetWareShell, kDos };

// Sets up mode: the node slots N and the lock primitives. False (no error
// code set, nothing changed) when the mode is unknown or its requirements
// are not met.
bool SetUpLockMode(Engine& engine, std::uint8_t mode);

// Undoes SetUpLockMode. Always true.
bool ShutDownLockMode(Engine& engine);

// Locks [offset, offset + length) of the open file handle, in attempts
// `step` ms apart until `timeout` ms are used up (see above). Keeps the
// DOS diagnostics: the function word (5C00h, BC01h) is recorded while no DOS
// error is, and the first failure's error (mode 1: the shell's AL) is
// recorded. Never sets ok or code: the caller names the failure.
bool LockRegion(Engine& engine, std::uint32_t offset, std::uint32_t length, platform::DosHandle handle,
                std::uint16_t timeout, std::uint16_t step);

// One attempt to unlock a region this node locked, with the same
// diagnostics (5C01h, BE00h).
bool UnlockRegion(Engine& engine, std::uint32_t offset, std::uint32_t length, platform::DosHandle handle);

// In mode 2 only: one attempt to trade the region [offset, offset +
// heldLength) this node holds for [offset, offset + length) without letting
// it go in between (the OS locks allow what DOS cannot), with the lock
// diagnostics. False in the other modes: the caller unlocks and locks.
bool ResizeRegionLock(Engine& engine, std::uint32_t offset, std::uint32_t heldLength, std::uint32_t length,
                      platform::DosHandle handle);

}  // namespace bf::isam
