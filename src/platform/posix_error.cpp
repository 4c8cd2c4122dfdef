/*
 * Translates errno values through one switch. ENOENT alone cannot tell a missing file from a
 * missing directory, so the path variant checks the parent directory first and passes the answer
 * on.
 */
#include "platform/posix_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace bf::platform {
namespace {

// Cuts at the last slash: "/a/b" gives "/a", "/b" gives "/", and "b" gives the current directory.
// Any stat failure counts as no directory.
bool ParentDirectoryExists(std::string_view hostPath) {
  const std::size_t slash = hostPath.find_last_of('/');
  std::string parent;
  if (slash == std::string_view::npos) {
    parent = ".";
  } else if (slash == 0) {
    parent = "/";
  } else {
    parent.assign(hostPath.substr(0, slash));
  }
  struct stat info {};
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

DosStatus DosStatusFromErrno(int error, ErrnoSource source, bool parentExists) {
  // Must come before the switch, which would turn EACCES into access denied and EAGAIN into a
  // general failure.
  if (source == ErrnoSource::kLock && (error == EAGAIN || error == EACCES)) {
    return DosStatus::Fail(kDosLockViolation);
  }
  switch (error) {
    case ENOENT: return DosStatus::Fail(parentExists ? kDosFileNotFound : kDosPathNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:  // a symlink loop leaves the path unusable, as a missing directory would
      return DosStatus::Fail(kDosPathNotFound);
    case EMFILE:
    case ENFILE: return DosStatus::Fail(kDosTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return DosStatus::Fail(kDosAccessDenied);
    case EBADF: return DosStatus::Fail(kDosInvalidHandle);
    case EINVAL: return DosStatus::Fail(kDosInvalidAccess);
    case EEXIST: return DosStatus::Fail(kDosFileExists);
    case ENOMEDIUM:
    case ENXIO: return DosStatus::Fail(kDosNotReady, CriticalError::kDriveNotReady);
    default: return DosStatus::Fail(kDosGeneralFailure);
  }
}

DosStatus DosStatusFromPathErrno(int error, std::string_view hostPath) {
  // The short circuit keeps the extra stat to ENOENT; other errors ignore parentExists.
  const bool parentExists = error != ENOENT || ParentDirectoryExists(hostPath);
  return DosStatusFromErrno(error, ErrnoSource::kFile, parentExists);
}

}  // namespace bf::platform
