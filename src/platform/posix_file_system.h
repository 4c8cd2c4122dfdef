// The DOS file services on POSIX.
//
// Handles are 16-bit like DOS's, handed out from 5 upwards (0 to 4 are DOS's
// standard devices; 0xFFFF is never used). Each maps to a host descriptor
// and to the open file it belongs to: Duplicate shares the open file, and
// with it the file position and the locks, as DOS does.
//
// The open file keeps its position itself, so a seek costs no system call
// and each read or write is one positioned transfer at it (the descriptors'
// own offsets are never used). Only a seek from the end asks for the size.
//
// Byte-range locks are Linux open-file-description locks, so they belong to
// the open file: two opens of one file exclude each other in one process as
// in two, and a peer's classic POSIX locks (a DOS emulator's, a file
// server's) exclude ours. As under DOS, an open file cannot lock a range
// that overlaps one it holds already, and unlocks only a range exactly as it
// was locked (both 33). A read-only open for sharing locks exclusively when
// the file is writable by this process; a descriptor that cannot write takes
// read locks, which exclude every writer but not another such reader.
//
// DOS locks are mandatory. On a file opened with kShareDenyNone, each read
// and write first tests its range: when another open file holds a lock on
// any byte of it, the call fails with 33 and CriticalError::kLockConflict
// and transfers nothing. The open file's own locks never get in its way.
// The test (one system call) is left out where it cannot find a lock: below
// the lock-free prefix the program declared (SetLockFreePrefix), and inside
// a range this open file holds with a write lock, on which no other open
// file can hold any lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/drive_map.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/system_call_count.h"
#include "platform/unique_fd.h"

namespace bf::platform {

class PosixFileSystem final : public FileSystem {
 public:
  // Paths are mapped through the drive variables of environment, read at
  // each call. CreateUnique draws its names from a generator seeded from
  // the time and process, or from uniqueNameSeed (for tests).
  explicit PosixFileSystem(Environment& environment, std::optional<std::uint32_t> uniqueNameSeed = std::nullopt);
  ~PosixFileSystem() override;  // closes every handle still open

  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  DosResult<DosHandle> Create(std::string_view path) override;
  DosResult<DosHandle> CreateNew(std::string_view path) override;
  DosResult<DosHandle> Open(std::string_view path, std::uint8_t access) override;
  DosResult<DosHandle> OpenCheckedAtFirstWrite(std::string_view path, std::uint8_t access) override;
  DosStatus Close(DosHandle handle) override;
  DosResult<std::uint16_t> Read(DosHandle handle, std::span<std::uint8_t> into) override;
  DosResult<std::uint16_t> Write(DosHandle handle, std::span<const std::uint8_t> from) override;
  DosResult<std::uint32_t> Seek(DosHandle handle, std::int32_t offset, SeekFrom from) override;
  DosResult<std::uint32_t> OpenedSize(DosHandle handle) override;  // from the status the open took
  DosStatus Delete(std::string_view path) override;
  DosStatus Commit(DosHandle handle) override;
  DosResult<DosHandle> Duplicate(DosHandle handle) override;
  using FileSystem::CreateUnique;
  DosResult<UniqueFile> CreateUnique(std::string_view directory, const UniqueCandidateNote& note) override;
  DosResult<FileAttributes> GetAttributes(std::string_view path) override;
  DosStatus MakeDirectory(std::string_view path) override;
  DosResult<std::vector<std::string>> ListFiles(std::string_view directory) override;
  std::string CurrentDirectory() override;
  DosStatus SetCurrentDirectory(std::string_view path) override;
  DosStatus LockRange(DosHandle handle, std::uint32_t offset, std::uint32_t length) override;
  DosStatus UnlockRange(DosHandle handle, std::uint32_t offset, std::uint32_t length) override;
  DosStatus ResizeLock(DosHandle handle, std::uint32_t offset, std::uint32_t heldLength, std::uint32_t length) override;
  void SetLockFreePrefix(DosHandle handle, std::uint32_t end) override;
  void SetLockFreeStretch(DosHandle handle, std::uint32_t from, std::uint32_t to) override;
  DosResult<std::string> HostPath(std::string_view path) override;

  // The system calls made so far, path lookups included.
  std::uint64_t SystemCalls() const { return calls_.calls; }

 private:
  struct LockedRegion {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };

  // One open file (DOS's system file table entry), shared by duplicates.
  struct OpenFile {
    std::uint8_t access = kAccessReadWrite;  // the read/write bits of the open
    bool shared = false;                     // opened with kShareDenyNone
    bool descriptorWritable = false;         // the host descriptor allows write locks
    bool plainFileKnown = true;              // a status showed a regular file
    std::int64_t position = 0;               // DOS's file position, shared by duplicates
    std::int64_t openedSize = 0;             // the size the open's status gave (-1: none was asked)
    std::uint32_t lockFreeEnd = 0;           // no open file locks a byte below it
    std::uint32_t lockFreeFrom = 0;          // nor one in [lockFreeFrom, lockFreeTo)
    std::uint32_t lockFreeTo = 0;
    std::vector<LockedRegion> locks;
  };

  struct HandleEntry {
    UniqueFd fd;
    std::shared_ptr<OpenFile> file;
  };

  DosResult<DosHandle> OpenWithFlags(std::string_view path, int flags);
  // Open, and OpenCheckedAtFirstWrite without checkAtOpen.
  DosResult<DosHandle> OpenExistingFile(std::string_view path, std::uint8_t access, bool checkAtOpen);
  // The host descriptor for path, opened with flags (no creation): the
  // name as spelled first, the case-insensitive lookup only when that is
  // not there. Without checkAtOpen, no status is asked (size -1).
  DosResult<int> OpenExisting(std::string_view path, int flags, bool checkAtOpen, std::string& hostPath,
                              std::int64_t& size);
  // Whether fd is a regular file, asked once per open file when its open
  // did not.
  bool IsPlainFile(int fd, OpenFile& file);
  // The file's size now, from its status; 5 for no plain file when the
  // open left that question to the first write.
  DosResult<std::int64_t> CurrentSize(int fd, OpenFile& file);
  // An open file in its first state: a spare one a close left, else a new one.
  std::shared_ptr<OpenFile> NewOpenFile();
  void KeepAsSpare(std::shared_ptr<OpenFile> file);
  DosResult<DosHandle> AddHandle(UniqueFd fd, std::shared_ptr<OpenFile> file);
  HandleEntry* Find(DosHandle handle);
  // The mandatory-lock test of a transfer of length bytes at the file's
  // position: whether another open file holds a lock on a byte of it. Only
  // from the lock-free prefix on, and not where a write lock of this open
  // file covers that part whole.
  bool MeetsAnotherLock(int fd, const OpenFile& file, std::size_t length);
  std::string UniqueName();

  Environment& environment_;
  SystemCallCount calls_;
  DriveMap drives_{environment_, calls_};
  std::vector<std::optional<HandleEntry>> handles_;    // index: handle - first handle
  std::vector<std::shared_ptr<OpenFile>> spareFiles_;  // closed, their memory kept for the next opens
  std::string openPath_;                               // the host path an open works on, its memory kept
  std::mt19937 uniqueNames_;
};

}  // namespace bf::platform
