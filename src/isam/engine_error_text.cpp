/*
 * Turns an EngineError into one line for people: a switch gives each engine code fixed words, and
 * the words of a recorded DOS error take their place when there is one. The code number goes into
 * the line either way, so it identifies the failure even where the words are general. The error
 * state is only read here, and the line has to be built before the next reset clears it.
 */
#include "isam/engine_error_text.h"

#include "platform/dos_error_text.h"

namespace bf::isam {

// The views returned point at string literals, so they stay valid for the whole run and a caller
// may keep them. The words are for reading only; whether to retry is for ErrorClass to say.
std::string_view EngineCodeMeaning(std::int16_t c) {
  switch (c) {
    case 0: return "no error";
    case code::kPathNotFound: return "path not found (a directory is missing)";
    case code::kTooManyOpenFiles: return "too many open files";
    case code::kFileNotFound: return "file not found";
    case code::kInvalidHandle: return "invalid file handle";
    case code::kInvalidAccess: return "invalid access mode";
    case code::kTooFewBuffers: return "too few page buffers";
    // The codes from 10001 to 10005 name the operation that was undone, 10009 the group as a
    // whole; ErrorClass answers 3 for all of them.
    case code::kAddRecordRolledBack: return "adding a record was rolled back";
    case code::kDeleteRecordRolledBack: return "deleting a record was rolled back";
    case code::kAddKeyRolledBack: return "adding a key was rolled back";
    case code::kDeleteKeyRolledBack: return "deleting a key was rolled back";
    case code::kPutRecordRolledBack: return "rewriting a record was rolled back, with its whole change";
    case code::kChangeGroupRolledBack: return "the change was rolled back whole";
    case code::kRebuildIndex: return "an index is damaged: rebuild the indexes";
    case code::kNoDescriptorMemory: return "no memory for a data set";
    case code::kNoTransferBuffer: return "no memory for the transfer buffer";
    case code::kTooManyKeys: return "too many keys in the index file";
    case code::kReadOnly: return "the data set is open read-only";
    case code::kShortRead: return "a file is shorter than its header says (damaged)";
    case code::kShortWrite: return "a write was cut short (is the disk full?)";
    case code::kNotOpen: return "the data set is not open";
    case code::kNoMemory: return "out of memory";
    case code::kDriveNotReady: return "drive not ready";
    case code::kBadPageSize: return "the index file's page size is wrong (damaged)";
    case code::kBadKeyLength: return "the index file's key length is wrong (damaged)";
    case code::kKeyTooLong: return "a key is too long";
    case code::kRecordZero: return "record number 0";
    case code::kRecordOutOfRange: return "record number beyond the data file";
    // TakeCriticalError also gives 10140 for a lock conflict, without setting dosError. Unless an
    // earlier call recorded one, the line then reads "a file operation failed (engine code
    // 10140)".
    case code::kDosFailure: return "a file operation failed";
    case code::kCannotFlushShared: return "a shared data set cannot be written to disk";
    case code::kCloseFailed: return "a file could not be closed";
    case code::kBadKeyNumber: return "no such index";
    case code::kFreeChainCorrupt: return "the chain of free records is damaged";
    case code::kJournalCorrupt: return "the journal is damaged";
    // From here to 10265 ErrorClass answers 1, even for 10205 and 10230, whose words speak of a
    // locked record and a key already there.
    case code::kKeyNotFound: return "key not found";
    case code::kRecordLocked: return "the record is locked by another node";
    case code::kNoKeyAtOrAfter: return "no key at or after the one asked for";
    case code::kDeleteKeyNotFound: return "the key to delete is not in the index";
    case code::kKeyExists: return "the key exists already";
    case code::kNoGreaterKey: return "no greater key";
    case code::kNoSmallerKey: return "no smaller key";
    case code::kEndOfIndex: return "end of the index";
    case code::kNextNoPosition: return "no position to step on from";
    case code::kBeginningOfIndex: return "beginning of the index";
    case code::kPreviousNoPosition: return "no position to step back from";
    // Among the lock codes, 10306, 10330, 10332, 10335, 10355, 10397 and 10399 are worth a retry;
    // those for a lock that could not be released are fatal.
    case code::kNoNodeSlot: return "no free node slot (too many nodes have the data set open)";
    case code::kLockModeSetUp: return "the locking mode cannot be set up (network type of the board)";
    case code::kLockModeShutDown: return "the locking mode cannot be shut down";
    case code::kCloseUnlockFailed: return "a lock could not be released at close";
    case code::kCloseRecordUnlockFailed: return "a record lock could not be released at close";
    case code::kLockBusy: return "the data set is locked by another node";
    case code::kReadLockBusy: return "the data set is being changed by another node";
    case code::kLockTimeout: return "waiting for a lock timed out";
    case code::kUnlockFailed: return "a lock could not be released";
    case code::kSlotUnlockFailed: return "a node slot could not be released";
    case code::kOpenByteUnlockFailed: return "the open lock could not be released";
    case code::kRecordUnlockFailed: return "a record lock could not be released";
    case code::kOpenBusy: return "another node is opening or closing the data set";
    case code::kNoNetworkMemory: return "no memory for the network locks";
    case code::kSharedDosFailure: return "a shared file operation met another node";
    case code::kWriteLockNeeded: return "the change needs the data set's write lock";
    case code::kAutoLockFailed: return "the record could not be locked";
    case code::kNoRecord: return "no such record";
    case code::kRollbackReadOnly: return "a read-only data set cannot be rolled back";
    case code::kReadOnlyDia: return "the .DIA file is read-only";
    case code::kBadHandle: return "invalid data set handle";
    case code::kBusy: return "the engine is busy";
    case code::kAlreadyStarted: return "the engine is started already";
    case code::kNotStarted: return "the engine is not started";
    // The switch runs over a plain integer, so the compiler cannot point out a constant that has
    // no case: a new code needs its words added above, or it ends here.
    default: return "unknown engine code";
  }
}

// Neither ok nor a zero code is tested: a freshly reset state gives "no error (engine code 0)".
// RecordDosError leaves code alone, so a DOS error can also appear beside engine code 0.
std::string EngineFailureText(const EngineError& error) {
  const std::string code = "engine code " + std::to_string(error.code);
  if (error.dosError != 0) {
    return std::string(platform::DosErrorMeaning(error.dosError)) + " (" + code + ", DOS error " +
           std::to_string(error.dosError) + ")";
  }
  // The view is made a std::string first because operator+ does not join a string_view to a
  // literal.
  return std::string(EngineCodeMeaning(error.code)) + " (" + code + ")";
}

}  // namespace bf::isam
