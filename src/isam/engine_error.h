// The engine's single error state and the vocabulary of its codes.
//
// Every engine operation begins with ResetEngineError and reports only
// through this state; callers test ok after each call and, through
// ErrorClass, decide whether to retry (class 2).
#pragma once

#include <cstdint>

#include "platform/dos_error.h"

namespace bf::isam {

struct EngineError {
  bool ok = true;
  std::int16_t code = 0;
  std::uint16_t dosError = 0;     // first DOS failure since the last reset
  std::uint16_t dosFunction = 0;  // AX of the call that recorded dosError (or of the last call)
  bool driveNotReadyPending = false;
  bool criticalErrorPending = false;

  void Fail(std::int16_t c) {
    ok = false;
    code = c;
  }
};

// Error classes: what a caller may do about a code.
enum : int {
  kClassNone = 0,
  kClassNotFound = 1,
  kClassRetry = 2,
  kClassRolledBack = 3,
  kClassFatal = 4,
};

// The class of code: 0 none; 1 not found (9903, 10200..10299, 10410);
// 2 retry (9900, 10065, 10110, 10306, 10330, 10332, 10335, 10355, 10397,
// 10399); 3 rolled back (10001..10009); 4 every other code.
int ErrorClass(std::int16_t code);

// ok := true, code := 0, dosError := 0, dosFunction := 0, both pending
// flags cleared. Every engine operation calls it first.
inline void ResetEngineError(EngineError& e) { e = EngineError{}; }

// The first step of every DOS call (dos_file.h): while no DOS failure is
// recorded, dosFunction follows each call.
void RecordDosFunction(EngineError& e, std::uint16_t function);

// Keeps the first DOS failure since the last reset: dosError := error when
// dosError is 0. Touches neither ok nor code.
void RecordDosError(EngineError& e, std::uint16_t error);

// What the engine's critical-error handlers do while a DOS call fails: the
// platform marks the failed call, and the marker sets the pending flag
// (drive not ready: driveNotReadyPending; a lock or sharing conflict:
// criticalErrorPending). kNone changes nothing.
void RaiseCriticalError(EngineError& e, platform::CriticalError critical);

// Run right after each DOS call. Drive not ready pending: both flags are
// cleared, ok := false, code := 10110. Else a critical error pending: it is
// cleared, ok := false, code := 10140. Returns true when it took one (the
// call's own result is then not examined and dosError is not set), false
// when nothing was pending.
bool TakeCriticalError(EngineError& e);

namespace code {
inline constexpr std::int16_t kPathNotFound = 9900;
inline constexpr std::int16_t kTooManyOpenFiles = 9901;
inline constexpr std::int16_t kFileNotFound = 9903;
inline constexpr std::int16_t kInvalidHandle = 9904;
inline constexpr std::int16_t kInvalidAccess = 9908;
inline constexpr std::int16_t kTooFewBuffers = 10000;
inline constexpr std::int16_t kAddRecordRolledBack = 10001;
inline constexpr std::int16_t kDeleteRecordRolledBack = 10002;
inline constexpr std::int16_t kAddKeyRolledBack = 10003;
inline constexpr std::int16_t kDeleteKeyRolledBack = 10004;
// A record rewritten in place inside a change group failed: the group was
// rolled back.
inline constexpr std::int16_t kPutRecordRolledBack = 10005;
// A change group was rolled back (a step failed, or the commit did): its
// later changes and its commit are refused.
inline constexpr std::int16_t kChangeGroupRolledBack = 10009;
inline constexpr std::int16_t kRebuildIndex = 10010;
inline constexpr std::int16_t kNoDescriptorMemory = 10030;
inline constexpr std::int16_t kNoTransferBuffer = 10040;
inline constexpr std::int16_t kTooManyKeys = 10060;
inline constexpr std::int16_t kReadOnly = 10065;
inline constexpr std::int16_t kShortRead = 10070;
inline constexpr std::int16_t kShortWrite = 10075;
inline constexpr std::int16_t kNotOpen = 10080;
inline constexpr std::int16_t kNoMemory = 10100;
inline constexpr std::int16_t kDriveNotReady = 10110;
inline constexpr std::int16_t kBadPageSize = 10120;
inline constexpr std::int16_t kBadKeyLength = 10121;
inline constexpr std::int16_t kKeyTooLong = 10125;
inline constexpr std::int16_t kRecordZero = 10130;
inline constexpr std::int16_t kRecordOutOfRange = 10135;
inline constexpr std::int16_t kDosFailure = 10140;
inline constexpr std::int16_t kCannotFlushShared = 10150;
inline constexpr std::int16_t kCloseFailed = 10160;
inline constexpr std::int16_t kBadKeyNumber = 10164;
inline constexpr std::int16_t kFreeChainCorrupt = 10170;
inline constexpr std::int16_t kJournalCorrupt = 10180;
inline constexpr std::int16_t kKeyNotFound = 10200;
inline constexpr std::int16_t kRecordLocked = 10205;
inline constexpr std::int16_t kNoKeyAtOrAfter = 10210;
inline constexpr std::int16_t kDeleteKeyNotFound = 10220;
inline constexpr std::int16_t kKeyExists = 10230;
inline constexpr std::int16_t kNoGreaterKey = 10240;
inline constexpr std::int16_t kNoSmallerKey = 10245;
inline constexpr std::int16_t kEndOfIndex = 10250;
inline constexpr std::int16_t kNextNoPosition = 10255;
inline constexpr std::int16_t kBeginningOfIndex = 10260;
inline constexpr std::int16_t kPreviousNoPosition = 10265;
inline constexpr std::int16_t kNoNodeSlot = 10306;
inline constexpr std::int16_t kLockModeSetUp = 10310;
inline constexpr std::int16_t kLockModeShutDown = 10315;
inline constexpr std::int16_t kCloseUnlockFailed = 10322;
inline constexpr std::int16_t kCloseRecordUnlockFailed = 10323;
inline constexpr std::int16_t kLockBusy = 10330;
inline constexpr std::int16_t kReadLockBusy = 10332;
inline constexpr std::int16_t kLockTimeout = 10335;
inline constexpr std::int16_t kUnlockFailed = 10340;
inline constexpr std::int16_t kSlotUnlockFailed = 10341;
inline constexpr std::int16_t kOpenByteUnlockFailed = 10342;
inline constexpr std::int16_t kRecordUnlockFailed = 10345;
inline constexpr std::int16_t kOpenBusy = 10355;
inline constexpr std::int16_t kNoNetworkMemory = 10356;
inline constexpr std::int16_t kSharedDosFailure = 10397;
inline constexpr std::int16_t kWriteLockNeeded = 10398;
inline constexpr std::int16_t kAutoLockFailed = 10399;
inline constexpr std::int16_t kNoRecord = 10410;
inline constexpr std::int16_t kRollbackReadOnly = 10430;
inline constexpr std::int16_t kReadOnlyDia = 10440;
inline constexpr std::int16_t kBadHandle = 10445;
inline constexpr std::int16_t kBusy = 10446;
inline constexpr std::int16_t kAlreadyStarted = 10450;
inline constexpr std::int16_t kNotStarted = 10455;
}  // namespace code

}  // namespace bf::isam
