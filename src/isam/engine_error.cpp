/*
 * Sorts engine codes into classes and carries the outcome of a DOS call into the shared
 * EngineError. A pending flag raised during the call becomes an engine code only when it is taken
 * afterwards.
 */
#include "isam/engine_error.h"

namespace bf::isam {

int ErrorClass(std::int16_t c) {
  switch (c) {
    case 0: return kClassNone;
    case code::kFileNotFound:
    case code::kNoRecord: return kClassNotFound;
    case code::kPathNotFound:
    case code::kReadOnly:
    case code::kDriveNotReady:
    case code::kNoNodeSlot:
    case code::kLockBusy:
    case code::kReadLockBusy:
    case code::kLockTimeout:
    case code::kOpenBusy:
    case code::kSharedDosFailure:
    case code::kAutoLockFailed: return kClassRetry;
    default: break;
  }
  // The codes named above have already returned, so the ranges settle the rest: 10205 gives class
  // 1, 10003 class 3, and 10010, just past the second range, is fatal.
  if (c >= 10200 && c <= 10299) return kClassNotFound;
  if (c >= 10001 && c <= 10009) return kClassRolledBack;
  return kClassFatal;
}

void RecordDosFunction(EngineError& e, std::uint16_t function) {
  // Once an error is kept, later calls leave the function alone, so both numbers describe the same
  // call.
  if (e.dosError == 0) e.dosFunction = function;
}

void RecordDosError(EngineError& e, std::uint16_t error) {
  if (e.dosError == 0) e.dosError = error;
}

void RaiseCriticalError(EngineError& e, platform::CriticalError critical) {
  switch (critical) {
    case platform::CriticalError::kDriveNotReady: e.driveNotReadyPending = true; break;
    case platform::CriticalError::kLockConflict: e.criticalErrorPending = true; break;
    case platform::CriticalError::kNone: break;
  }
}

bool TakeCriticalError(EngineError& e) {
  if (e.driveNotReadyPending) {
    e.driveNotReadyPending = false;
    // A lock conflict left pending here would be reported against the next call.
    e.criticalErrorPending = false;
    e.Fail(code::kDriveNotReady);
    return true;
  }
  if (e.criticalErrorPending) {
    e.criticalErrorPending = false;
    e.Fail(code::kDosFailure);
    return true;
  }
  return false;
}

}  // namespace bf::isam
