// The NetWare shell's physical-record locks (INT 21h BCh with AL = 1, log
// and lock exclusively; BEh, clear), as the emulated shell gives them.
//
// They are the same byte-range locks as DOS's (FileSystem::LockRange), so a
// node locking through the shell and one locking through DOS exclude each
// other. What the shell adds is its own wait: a lock that another open file
// holds is tried again after every clock tick (55 ms) until the ticks asked
// for have passed. Whether a shell is there at all is the environment's
// file-server query (Environment::FileServerName).
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace bf::platform {

// The shell's answers in AL.
inline constexpr std::uint8_t kShellDone = 0x00;
inline constexpr std::uint8_t kShellFailed = 0xFF;
// One tick of the PC clock, the unit of the shell's waits.
inline constexpr std::uint32_t kClockTickMs = 55;

// BCh, AL = 1: locks [offset, offset + length) of the open file. Tried at
// once and, while another open file holds a byte of it, once more after each
// of up to `ticks` waits of one tick. kShellDone when locked; kShellFailed
// when it stayed locked elsewhere, on any other failure (at once), or when a
// Ctrl-Break cut a wait short.
std::uint8_t LogAndLockPhysicalRecord(FileSystem& files, Clock& clock, DosHandle handle, std::uint32_t offset,
                                      std::uint32_t length, std::uint16_t ticks);

// BEh: unlocks the range this open file locked. kShellDone or kShellFailed.
std::uint8_t ClearPhysicalRecord(FileSystem& files, DosHandle handle, std::uint32_t offset, std::uint32_t length);

}  // namespace bf::platform
