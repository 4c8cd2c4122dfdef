// A FileSystem for fault tests: forwards every call to another file system,
// and fails the calls it is told to.
//
// Calls are counted per kind. A planned fault names a kind and the n-th
// call of that kind from the moment it is planned (1 = the next), and fails
// that call only, or that one and every later one. An injected failure does
// not reach the wrapped file system: nothing is opened, read, written or
// locked. A full disk is the one fault that does reach it: the write goes
// through short, without an error, as DOS reports it.
//
// The fault loop: for n = 1, 2, 3 ...: set up, Reset, Fail(kind, n, ...),
// run the operation and check it failed cleanly (or succeeded); stop after
// the first run in which Injected() is 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/file_system.h"

namespace bf::platform {

enum class FileCall : std::uint8_t {
  kOpen,       // Create, CreateNew, Open, OpenCheckedAtFirstWrite, CreateUnique
  kClose,      // Close
  kRead,       // Read
  kWrite,      // Write (an empty write, the truncation, too)
  kSeek,       // Seek, OpenedSize
  kFlush,      // Commit, Duplicate
  kLock,       // LockRange, UnlockRange, ResizeLock
  kDelete,     // Delete
  kDirectory,  // GetAttributes, MakeDirectory, SetCurrentDirectory, ListFiles
};
inline constexpr std::size_t kFileCallKinds = 9;

enum class Repeat : std::uint8_t { kOnce, kFromThenOn };

class FaultInjectingFileSystem final : public FileSystem {
 public:
  explicit FaultInjectingFileSystem(FileSystem& inner) : inner_(inner) {}

  // The n-th call of kind from now fails with error (n = 0 counts as 1).
  void Fail(FileCall kind, std::uint32_t n, DosError error, Repeat repeat = Repeat::kOnce);
  // The same with drive not ready: error 21 and CriticalError::kDriveNotReady.
  void FailDriveNotReady(FileCall kind, std::uint32_t n, Repeat repeat = Repeat::kOnce);
  // The disk fills up at the n-th write from now: that write stores at most
  // `written` bytes and reports the count without an error. kOnce: only
  // that write is short; kFromThenOn: the disk stays full and every later
  // write stores nothing (empty writes, which truncate, still go through).
  void FillDisk(std::uint32_t n, std::uint16_t written, Repeat repeat = Repeat::kFromThenOn);

  // Calls of kind since construction or the last Reset.
  std::uint32_t Calls(FileCall kind) const { return calls_[static_cast<std::size_t>(kind)]; }
  // Calls that a planned fault changed since construction or the last Reset.
  std::uint32_t Injected() const { return injected_; }
  // Forgets every planned fault, the full disk, the counts and the lock log.
  void Reset();

  // Every LockRange and UnlockRange since construction or the last Reset, in
  // order, with its outcome: the regions a node asked for, and how often. A
  // ResizeLock shows as the lock of its longer region, or the unlock of the
  // tail it gives back.
  struct LockCall {
    bool unlock = false;
    DosHandle handle = kNoHandle;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool ok = false;
  };
  const std::vector<LockCall>& LockCalls() const { return lockCalls_; }

  DosResult<DosHandle> Create(std::string_view path) override;
  DosResult<DosHandle> CreateNew(std::string_view path) override;
  DosResult<DosHandle> Open(std::string_view path, std::uint8_t access) override;
  DosResult<DosHandle> OpenCheckedAtFirstWrite(std::string_view path, std::uint8_t access) override;
  DosStatus Close(DosHandle handle) override;
  DosResult<std::uint16_t> Read(DosHandle handle, std::span<std::uint8_t> into) override;
  DosResult<std::uint16_t> Write(DosHandle handle, std::span<const std::uint8_t> from) override;
  DosResult<std::uint32_t> Seek(DosHandle handle, std::int32_t offset, SeekFrom from) override;
  DosResult<std::uint32_t> OpenedSize(DosHandle handle) override;  // a seek, as the size query it stands for
  DosStatus Delete(std::string_view path) override;
  DosStatus Commit(DosHandle handle) override;
  DosResult<DosHandle> Duplicate(DosHandle handle) override;
  using FileSystem::CreateUnique;
  DosResult<UniqueFile> CreateUnique(std::string_view directory, const UniqueCandidateNote& note) override;
  DosResult<FileAttributes> GetAttributes(std::string_view path) override;
  DosStatus MakeDirectory(std::string_view path) override;
  DosResult<std::vector<std::string>> ListFiles(std::string_view directory) override;
  std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
  DosStatus SetCurrentDirectory(std::string_view path) override;
  DosStatus LockRange(DosHandle handle, std::uint32_t offset, std::uint32_t length) override;
  DosStatus UnlockRange(DosHandle handle, std::uint32_t offset, std::uint32_t length) override;
  DosStatus ResizeLock(DosHandle handle, std::uint32_t offset, std::uint32_t heldLength, std::uint32_t length) override;
  void SetLockFreePrefix(DosHandle handle, std::uint32_t end) override { inner_.SetLockFreePrefix(handle, end); }
  void SetLockFreeStretch(DosHandle handle, std::uint32_t from, std::uint32_t to) override {
    inner_.SetLockFreeStretch(handle, from, to);
  }
  DosResult<std::string> HostPath(std::string_view path) override { return inner_.HostPath(path); }

 private:
  struct Fault {
    FileCall kind = FileCall::kOpen;
    std::uint32_t atCall = 0;  // the value of the kind's count that triggers it
    Repeat repeat = Repeat::kOnce;
    DosStatus status;  // the failure, unless the disk fills up
    bool diskFull = false;
    std::uint16_t written = 0;
  };

  void Plan(Fault fault, std::uint32_t n);
  // Counts one call of kind; the fault it meets, if any.
  std::optional<Fault> Due(FileCall kind);
  // Counts one call of kind; the injected failure, or Ok to go ahead.
  DosStatus Check(FileCall kind);

  FileSystem& inner_;
  std::vector<Fault> faults_;
  std::array<std::uint32_t, kFileCallKinds> calls_{};
  std::uint32_t injected_ = 0;
  bool diskStaysFull_ = false;
  std::vector<LockCall> lockCalls_;
};

}  // namespace bf::platform
