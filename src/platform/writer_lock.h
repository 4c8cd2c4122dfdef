// The writer lock of a plain file that several nodes change outside the
// databases (the board totals in NODEINFO.DAT, the program's own log): one
// byte at the highest offset a DOS lock reaches. Nobody reads or writes
// there, so holding it keeps no reader out (a read of the file by the BBS
// meets no lock); it only keeps the writers that take it apart, so that
// their read-modify-writes and appends never overlap.
//
// A writer holds it for one change of a few bytes. Waiting for it is
// bounded: one attempt every 64 ms, 48 attempts (about 3 s, the engine's
// long lock timeout). A writer that cannot have it in that time (the
// holder is stopped, or the file system has no byte-range locks) makes its
// change without it rather than lose it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace bf::platform {

inline constexpr std::uint32_t kWriterLockOffset = 0x7FFFFFFF;
inline constexpr std::uint32_t kWriterLockLength = 1;
inline constexpr int kWriterLockAttempts = 48;
inline constexpr std::uint32_t kWriterLockStep = 64;  // ms between attempts

// Takes the writer lock of the open file handle. Ok once held; 33 (lock
// violation) when another open file still held it after every attempt;
// any other failure of the lock call at once (6 a handle that is not open,
// or what a file system without locks answers). A Ctrl-Break does not cut
// the waits short (a writer here finishes a change already decided) and
// stays raised for the caller.
DosStatus TakeWriterLock(const Platform& platform, DosHandle handle);

// Gives the writer lock back (closing the file gives it back too).
DosStatus ReleaseWriterLock(FileSystem& files, DosHandle handle);

}  // namespace bf::platform
