// DOS error codes as the services of the file system return them (AX after a
// failed call). One table maps errno to these (posix_error.cpp).
#pragma once

#include <cstdint>

namespace bf::platform {

using DosError = std::uint16_t;

inline constexpr DosError kDosOk = 0;
inline constexpr DosError kDosFileNotFound = 2;
inline constexpr DosError kDosPathNotFound = 3;
inline constexpr DosError kDosTooManyOpenFiles = 4;
inline constexpr DosError kDosAccessDenied = 5;
inline constexpr DosError kDosInvalidHandle = 6;
inline constexpr DosError kDosInvalidAccess = 12;
inline constexpr DosError kDosInvalidDrive = 15;
inline constexpr DosError kDosNotReady = 21;
inline constexpr DosError kDosWriteFault = 29;
inline constexpr DosError kDosGeneralFailure = 31;
inline constexpr DosError kDosSharingViolation = 32;
inline constexpr DosError kDosLockViolation = 33;
inline constexpr DosError kDosFileExists = 80;

// The critical-error (INT 24h) condition a failed call raised, which the
// engine's handlers turn into pending flags: drive not ready, or a lock or
// sharing conflict met by a read or write.
enum class CriticalError : std::uint8_t { kNone, kDriveNotReady, kLockConflict };

// The outcome of one DOS service: carry clear (error 0) or the error in AX.
struct DosStatus {
  DosError error = kDosOk;
  CriticalError critical = CriticalError::kNone;

  bool ok() const { return error == kDosOk && critical == CriticalError::kNone; }
  static DosStatus Ok() { return {}; }
  static DosStatus Fail(DosError e, CriticalError c = CriticalError::kNone) { return {e, c}; }
};

template <class T>
struct DosResult {
  DosStatus status;
  T value{};

  bool ok() const { return status.ok(); }
};

}  // namespace bf::platform
