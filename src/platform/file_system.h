// The DOS file services, as the program asks for them.
//
// Every path is a DOS path ("C:\WC\MSGS\MSG001.DAT", or relative to the
// current directory, or a native absolute path beginning with "/"); the
// implementation maps it to a host path (drive_map.h). A path is never cut.
// Every service returns what DOS would: DosStatus with the DOS error code.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"

namespace bf::platform {

// What CreateUnique tells its caller about a candidate name.
enum class UniqueCandidate : std::uint8_t { kAboutToCreate, kTaken };
using UniqueCandidateNote = std::function<bool(std::string_view path, UniqueCandidate event)>;

using DosHandle = std::uint16_t;
inline constexpr DosHandle kNoHandle = 0xFFFF;
// A lock-free prefix past every offset a file can have (SetLockFreePrefix).
inline constexpr std::uint32_t kNeverLocked = 0xFFFFFFFF;

// The access byte of DOS service 3Dh.
inline constexpr std::uint8_t kAccessRead = 0x00;
inline constexpr std::uint8_t kAccessWrite = 0x01;
inline constexpr std::uint8_t kAccessReadWrite = 0x02;
inline constexpr std::uint8_t kShareDenyNone = 0x40;  // opened for sharing
inline constexpr std::uint8_t kNoInherit = 0x80;

enum class SeekFrom : std::uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

struct FileAttributes {
  bool exists = false;
  bool directory = false;
  bool readOnly = false;  // not writable by this process
  std::uint32_t size = 0;
};

struct UniqueFile {
  DosHandle handle = kNoHandle;
  std::string path;  // full DOS path of the new file
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // 3Ch: creates the file, or truncates it when it exists; opened read/write.
  // Errors: 3 path not found, 4 too many open files, 5 access denied.
  virtual DosResult<DosHandle> Create(std::string_view path) = 0;

  // 5Bh: creates a new file, opened read/write; never replaces one.
  // Errors: 80 file exists, 3, 4, 5.
  virtual DosResult<DosHandle> CreateNew(std::string_view path) = 0;

  // 3Dh: opens an existing file with the access byte (read/write bits,
  // kShareDenyNone, kNoInherit). Sharing modes are recorded, not enforced;
  // a file opened with kShareDenyNone gets the mandatory-lock emulation on
  // its reads and writes. Errors: 2, 3, 4, 5, 12 (bad access bits).
  virtual DosResult<DosHandle> Open(std::string_view path, std::uint8_t access) = 0;

  // Not a DOS service: Open for a caller that reads the file's header and
  // checks it before it writes anything to the file (the engine's data and
  // index files). Whether the name is a plain file, which Open asks at once
  // (a directory, a FIFO or a device is access denied), is then asked at the
  // first write or truncation, which fails with 5 for anything else; until
  // then a read of a FIFO, socket, terminal or directory fails with 5, a
  // device gives bytes the caller's check refuses, and nothing blocks. The
  // size the open found is not known (OpenedSize asks for it); asking for
  // the size answers the plain-file question too (5 when it is none). Unless a file
  // system knows better, this is Open.
  virtual DosResult<DosHandle> OpenCheckedAtFirstWrite(std::string_view path, std::uint8_t access) {
    return Open(path, access);
  }

  // 3Eh. Errors: 6 invalid handle.
  virtual DosStatus Close(DosHandle handle) = 0;

  // 3Fh: reads up to into.size() (at most 65535) bytes at the file position;
  // a short count at end of file is no error. A range locked through another
  // open file fails with 33 and CriticalError::kLockConflict.
  virtual DosResult<std::uint16_t> Read(DosHandle handle, std::span<std::uint8_t> into) = 0;

  // 40h: writes at the file position and returns the count written; a disk
  // that fills up gives a short count without an error. An empty write
  // truncates the file at the position. Lock conflicts as for Read.
  virtual DosResult<std::uint16_t> Write(DosHandle handle, std::span<const std::uint8_t> from) = 0;

  // 42h: moves the file position; returns the new position. Positions are
  // signed 32-bit; beyond the end is allowed.
  virtual DosResult<std::uint32_t> Seek(DosHandle handle, std::int32_t offset, SeekFrom from) = 0;

  // The size the file had when the open that made handle found it (as DOS
  // keeps it with the open file), without asking the file system again:
  // the size now only while nothing has written the file since, through
  // this handle or any other, which only a caller that knows the file is
  // its own alone can tell. Errors: 6. Unless a file system knows it, it
  // asks for the size as 4202h does (leaving the position at the end).
  virtual DosResult<std::uint32_t> OpenedSize(DosHandle handle) { return Seek(handle, 0, SeekFrom::kEnd); }

  // 41h. Errors: 2, 3, 5.
  virtual DosStatus Delete(std::string_view path) = 0;

  // 68h: forces the file's data to disk.
  virtual DosStatus Commit(DosHandle handle) = 0;

  // 45h: a second handle on the same open file (locks stay with the file).
  virtual DosResult<DosHandle> Duplicate(DosHandle handle) = 0;

  // 5Ah: a new empty file with a fresh 8.3 name in the directory (which ends
  // in "\"), created exclusively and left open. Errors: 3, 5. note, when
  // given, hears each candidate's full path before its create, and again
  // when someone else had it; a false answer stops with error 5.
  virtual DosResult<UniqueFile> CreateUnique(std::string_view directory, const UniqueCandidateNote& note) = 0;
  DosResult<UniqueFile> CreateUnique(std::string_view directory) { return CreateUnique(directory, {}); }

  // 43h and friends: whether the path exists and what it is.
  virtual DosResult<FileAttributes> GetAttributes(std::string_view path) = 0;

  // 39h.
  virtual DosStatus MakeDirectory(std::string_view path) = 0;

  // 4Eh / 4Fh over "*.*" with normal attributes: the names of the plain
  // files directly in the directory (no directories, links or devices),
  // sorted. Errors: 3 when the directory does not exist, 5.
  virtual DosResult<std::vector<std::string>> ListFiles(std::string_view directory) = 0;

  // 47h / 3Bh: the current directory as a DOS path ending without "\"
  // (a native path when no drive maps it).
  virtual std::string CurrentDirectory() = 0;
  virtual DosStatus SetCurrentDirectory(std::string_view path) = 0;

  // 5C00h / 5C01h: one attempt each, never blocking. Locks belong to the
  // open file (as a DOS handle's do): two opens of one file exclude each
  // other, in one process or in two. Offsets up to 7FFFFFFFh. A length of 0
  // succeeds and locks nothing. Errors: 33 lock violation, 6.
  virtual DosStatus LockRange(DosHandle handle, std::uint32_t offset, std::uint32_t length) = 0;
  virtual DosStatus UnlockRange(DosHandle handle, std::uint32_t offset, std::uint32_t length) = 0;

  // Not a DOS service: trades the region [offset, offset + heldLength) that
  // handle holds as one lock for [offset, offset + length) in one step, so
  // no other open file can come between. A longer region is taken whole or
  // not at all (33 when another open file holds a part of it: the held
  // region stays as it was); a shorter one gives back its tail. Errors: 33
  // lock violation (also when handle holds no such region, or holds another
  // one the new region meets), 6.
  virtual DosStatus ResizeLock(DosHandle handle, std::uint32_t offset, std::uint32_t heldLength,
                               std::uint32_t length) = 0;

  // Not a DOS service: tells the mandatory-lock emulation of a file opened
  // with kShareDenyNone that no open file ever locks a byte of it below end
  // (a rule the program and its peers keep), so reads and writes there are
  // not tested; a transfer reaching beyond is tested from end on. An open
  // starts with end 0 (every byte tested); kNeverLocked: none. A handle that
  // is not open is ignored.
  virtual void SetLockFreePrefix(DosHandle handle, std::uint32_t end) = 0;
  // Not a DOS service either: no open file ever locks a byte in [from, to)
  // (one such stretch per open file; a later call replaces it), so a
  // transfer that begins or ends in it is tested only outside it.
  virtual void SetLockFreeStretch(DosHandle handle, std::uint32_t from, std::uint32_t to) = 0;

  // The host path a DOS path maps to (for messages and tools); error 3 or 15
  // when it cannot be mapped.
  virtual DosResult<std::string> HostPath(std::string_view path) = 0;
};

}  // namespace bf::platform
