// The engine's file primitives: every engine file (data, index and .DIA
// file), and the flat host files, are created, opened, read, written,
// flushed and closed through these, on the platform's FileSystem.
//
// Each DOS call follows one protocol, so the engine's error state tells the
// first DOS failure of an operation:
//   1. while dosError is 0, dosFunction := the AX of the call (service in the
//      high byte, subfunction or access byte in the low byte);
//   2. the call;
//   3. TakeCriticalError: drive not ready gives 10110, a lock or sharing
//      conflict met by the call gives 10140; dosError is then not set;
//   4. on a DOS error: dosError := AX if it was 0, ok := false, code := the
//      primitive's mapping of AX (below).
// Mapping of AX:      2      3     4     6      12    other
//   DosCreate         10140  9900  9901  10140  10140 10140
//   DosOpen           9903   9900  9901  10140  9908  10140
//   DosErase          9903   9900  10140 10140  10140 10140
//   the others        10140  10140 10140 9904   10140 10140
//
// Every primitive returns whether its own call succeeded, and reports the
// failure through engine.error; it changes nothing else on failure unless
// stated. A primitive runs whatever ok was before it (clean-up paths close
// files after a failure), and never clears an earlier failure: ok and code
// tell the latest failure, dosError and dosFunction the first.
// Positions and 32-bit counts are signed 32-bit, as on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "isam/engine.h"
#include "platform/file_system.h"

namespace bf::isam {

// The DOS functions (AX) recorded in dosFunction.
namespace dos_function {
inline constexpr std::uint16_t kCreate = 0x3C00;
inline constexpr std::uint16_t kOpen = 0x3D00;  // low byte: the access byte
inline constexpr std::uint16_t kClose = 0x3E00;
inline constexpr std::uint16_t kRead = 0x3F00;
inline constexpr std::uint16_t kWrite = 0x4000;
inline constexpr std::uint16_t kErase = 0x4100;
inline constexpr std::uint16_t kSeek = 0x4200;
inline constexpr std::uint16_t kFileSize = 0x4202;
inline constexpr std::uint16_t kDuplicate = 0x4500;
inline constexpr std::uint16_t kSharingRetry = 0x440B;
}  // namespace dos_function

// One engine file: its DOS handle and its DOS path. The path is held whole,
// never cut: a cut path names another file (the .DAT and .DIA names of a
// long data-set name would become one).
struct EngineFile {
  platform::DosHandle handle = platform::kNoHandle;
  std::string path;

  bool isOpen() const { return handle != platform::kNoHandle; }
};

// Transfers are split into pieces of at most this many bytes.
inline constexpr std::int32_t kMaxTransfer = 65520;
// DosZeroFill writes through a buffer of this size.
inline constexpr std::int32_t kZeroFillBuffer = 1536;

// How a file is opened: DosOpen(engine, f, {.shared = true, .readOnly = true}).
struct OpenMode {
  bool shared = false;    // deny-none, beside other nodes; else compatibility mode
  bool readOnly = false;  // read access only; else read/write
  // The file's header is read and checked before anything is written to
  // it: whether it is a plain file is asked at its first write, not at the
  // open (FileSystem::OpenCheckedAtFirstWrite).
  bool headerCheckedFirst = false;
};

// The open access byte: (readOnly ? 0 : 2) | 80h (not inherited) |
// (shared ? 40h deny-none : 0 compatibility mode).
std::uint8_t OpenAccessByte(OpenMode mode);

// Stores path whole and marks f closed (handle 0xFFFF). No DOS call, no
// error state touched.
void DosAssign(EngineFile& f, std::string_view path);

// 3Ch: creates f.path, or truncates it; on success f is open read/write.
bool DosCreate(Engine& engine, EngineFile& f);

// 3Dh with OpenAccessByte(mode); on success f is open.
// A missing file: 9903, dosError 2, dosFunction 3Dh:access (3DC2h for a
// shared read/write open).
bool DosOpen(Engine& engine, EngineFile& f, OpenMode mode);

// 3Eh; on success f is closed (handle 0xFFFF). A failed close leaves the
// handle as it was.
bool DosClose(Engine& engine, EngineFile& f);

// 41h: deletes the file named by f.path (f need not be open).
bool DosErase(Engine& engine, const EngineFile& f);

// 4200h: moves the file position to position from the start.
bool DosSeek(Engine& engine, const EngineFile& f, std::int32_t position);

// 4202h: the file's size; leaves the file position at the end.
// nullopt on failure.
std::optional<std::int32_t> DosFileSize(Engine& engine, const EngineFile& f);

// The file's size as its open found it (FileSystem::OpenedSize), reported
// as DosFileSize is; the position may move to the end. Only for a file
// nothing can have written since it was opened. nullopt on failure.
std::optional<std::int32_t> DosOpenedSize(Engine& engine, const EngineFile& f);

// 3Fh: reads up to buffer.size() bytes at the file position; returns the
// count read (short at the end of the file, no error). nullopt on failure.
// A buffer above 65535 bytes (one DOS call's limit) is refused with 10140
// without a DOS call.
std::optional<std::uint16_t> DosRead(Engine& engine, const EngineFile& f, std::span<std::uint8_t> buffer);

// DosRead of exactly buffer.size() bytes: a short count fails with 10070
// (dosError unchanged).
bool DosReadExact(Engine& engine, const EngineFile& f, std::span<std::uint8_t> buffer);

// 40h: writes buffer at the file position; a short count fails with 10075
// (disk full; dosError unchanged). An empty buffer truncates the file at the
// file position. Above 65535 bytes: refused with 10140 without a DOS call.
bool DosWrite(Engine& engine, const EngineFile& f, std::span<const std::uint8_t> buffer);

// DosSeek to position, then DosReadExact in pieces of at most 65520 bytes,
// stopping at the first failure. Reading past the end gives 10070. An
// empty buffer succeeds after the seek.
// A negative position, or a range ending beyond 7FFFFFFFh, is refused with
// 10140 without a DOS call.
bool DosReadAt(Engine& engine, const EngineFile& f, std::int32_t position, std::span<std::uint8_t> buffer);

// DosSeek to position, then DosWrite in pieces of at most 65520 bytes.
// An empty buffer truncates the file at position (extending it with zeros
// when position lies beyond the end): the journal relies on this.
// Range checks as DosReadAt.
bool DosWriteAt(Engine& engine, const EngineFile& f, std::int32_t position, std::span<const std::uint8_t> buffer);

// DosSeek to position, then count zero bytes written in pieces of at most
// 1536. A count of 0 or less writes nothing (it never truncates).
// Range checks as DosReadAt.
bool DosZeroFill(Engine& engine, const EngineFile& f, std::int32_t position, std::int32_t count);

// Forces f's data and directory entry to disk:
//   1. with useCommit: commit (68h), recording no dosFunction and mapping no
//      error; on success flushed := true, done;
//   2. else, or when commit failed: duplicate the handle (4500h); on success
//      flushed := true and the duplicate is closed (3E00h, mapped as the
//      others); done;
//   3. the duplicate failed: flushed := false; a shared file fails with
//      10150 (dosError := AX if 0) and stays open (closing would lose its
//      locks); an unshared one is closed and reopened read/write, unshared
//      (f.handle changes; the file position is then 0; if the reopen fails
//      f stays closed).
// A critical error on the duplicate fails with 10110/10140, flushed false.
// Returns whether no step failed.
bool DosFlush(Engine& engine, EngineFile& f, bool shared, bool& flushed);

// Tells the platform that no node ever locks a byte of f below end, or in
// [from, to) (lock_free_prefix.h), so that its reads and writes there are
// not tested against other nodes' locks. Not DOS calls: nothing recorded,
// no error.
void DosSetLockFreePrefix(Engine& engine, const EngineFile& f, std::uint32_t end);
void DosSetLockFreeStretch(Engine& engine, const EngineFile& f, std::uint32_t from, std::uint32_t to);

// IOCTL 440Bh (sharing retry count and pause). Linux shares without retry
// counts, so this is a successful no-op that still records dosFunction
// (while dosError is 0). Returns true; never touches ok or code.
bool DosSetSharingRetry(Engine& engine, std::uint16_t retries, std::uint16_t pause);

}  // namespace bf::isam
