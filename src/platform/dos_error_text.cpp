/*
 * Turns a DOS error code into a fixed English phrase with one stateless switch.
 */
#include "platform/dos_error_text.h"

namespace bf::platform {

// Each result views a string literal, so it stays valid for the whole run without a copy.
std::string_view DosErrorMeaning(DosError error) {
  switch (error) {
    case kDosOk: return "no error";
    case kDosFileNotFound: return "file not found";
    case kDosPathNotFound: return "path not found (a directory is missing)";
    case kDosTooManyOpenFiles: return "too many open files";
    case kDosAccessDenied: return "access denied";
    case kDosInvalidHandle: return "invalid handle";
    case kDosInvalidAccess: return "invalid access";
    case kDosInvalidDrive: return "the drive does not exist";
    case kDosNotReady: return "drive not ready";
    case kDosWriteFault: return "write fault";
    case kDosGeneralFailure: return "general failure";
    case kDosSharingViolation: return "sharing violation";
    case kDosLockViolation: return "lock violation (locked by another process)";
    case kDosFileExists: return "file exists";
    // DosError is a plain 16-bit integer, not an enum, so values with no case, such as 1, can
    // arrive; the text does not carry their number.
    default: return "DOS error";
  }
}

}  // namespace bf::platform
