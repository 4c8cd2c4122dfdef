// The one table from errno to DOS error codes.
//
// Every POSIX failure in the platform layer reaches the program as the code
// DOS would have returned for the same condition, with the critical-error
// condition (drive not ready) that DOS would have raised through INT 24h.
#pragma once

#include <string_view>

#include "platform/dos_error.h"

namespace bf::platform {

// What kind of call failed: a lock request reports a conflict as EAGAIN or
// EACCES, which means lock violation there and access denied elsewhere.
enum class ErrnoSource : std::uint8_t { kFile, kLock };

// The DOS status for the errno of a failed call. ENOENT is "file not found"
// (2) when the named file's directory exists and "path not found" (3) when
// it does not; parentExists tells which. Never returns Ok.
//   ENOENT 2/3; ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE 4;
//   EACCES, EPERM, EROFS, EISDIR, ETXTBSY 5; EBADF 6; EINVAL 12; EEXIST 80;
//   ENOMEDIUM, ENXIO 21 with CriticalError::kDriveNotReady;
//   from a lock: EAGAIN, EACCES 33; EIO, ESTALE and everything else 31.
DosStatus DosStatusFromErrno(int error, ErrnoSource source = ErrnoSource::kFile, bool parentExists = true);

// As DosStatusFromErrno for a call that named hostPath, settling ENOENT by
// looking at the directory that holds hostPath.
DosStatus DosStatusFromPathErrno(int error, std::string_view hostPath);

}  // namespace bf::platform
