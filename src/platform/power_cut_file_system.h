// A FileSystem for crash tests: forwards every call to another file system,
// records every write and flush, and at a chosen write or flush "cuts the
// power".
//
// What a file held at its last flush (Commit), or when this file system
// first met it, is on disk; what was written to it after that is only in the
// machine's memory. At the cut, the call that meets it does not complete
// (a write counts as begun: its bytes are among those written after the
// flush), and every later call fails with drive not ready, as if the
// machine were off (a Close still lets the handle go). Restore then decides,
// for each file, what of the unflushed writes the disk holds:
//   kDropped  none of them: the file is as it was at its last flush;
//   kKept     all of them: the file is as the program left it;
//   kTorn     chosen by the generator for each file on its own: none of
//             them, all of them, the writes in order up to one cut inside it
//             at a sector's end (a prefix of what was written; a sector is
//             written whole or not at all), or each 512-byte sector as
//             it was at the flush or as it is now, independently (the disk
//             wrote them back in another order), and the length either way.
//             So one file may keep what another lost.
// and writes that into the files, after which the power is on again.
//
// The test: Reset, CutAt(n), run the operation, let the dead program go,
// Restore(fate, generator), then open the files again and check them. A run
// in which the cut never came (CutHappened() false) ran whole.
//
// Deleting a file, making a directory and the attributes are taken as
// immediate and durable.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace bf::platform {

enum class UnflushedFate : std::uint8_t { kDropped, kKept, kTorn };

class PowerCutFileSystem final : public FileSystem {
 public:
  static constexpr std::size_t kSectorSize = 512;

  explicit PowerCutFileSystem(FileSystem& inner) : inner_(inner) {}

  // The power cut comes at the n-th write or flush from now (1 = the next);
  // 0: never.
  void CutAt(std::uint32_t n) { cutAt_ = events_ + n; }
  // Writes and flushes since the last Reset.
  std::uint32_t Events() const { return events_; }
  bool CutHappened() const { return cut_; }

  // Forgets every file's history (what the files hold now is on disk), the
  // planned cut and the count, and turns the power on. Open handles stay
  // usable.
  void Reset();

  // After a cut: puts into every file what the disk holds by the fate (the
  // generator chooses for kTorn), then as Reset. Fails with the first error
  // of the file system below.
  DosStatus Restore(UnflushedFate fate, std::mt19937& generator);

  DosResult<DosHandle> Create(std::string_view path) override;
  DosResult<DosHandle> CreateNew(std::string_view path) override;
  DosResult<DosHandle> Open(std::string_view path, std::uint8_t access) override;
  DosStatus Close(DosHandle handle) override;
  DosResult<std::uint16_t> Read(DosHandle handle, std::span<std::uint8_t> into) override;
  DosResult<std::uint16_t> Write(DosHandle handle, std::span<const std::uint8_t> from) override;
  DosResult<std::uint32_t> Seek(DosHandle handle, std::int32_t offset, SeekFrom from) override;
  DosStatus Delete(std::string_view path) override;
  DosStatus Commit(DosHandle handle) override;
  DosResult<DosHandle> Duplicate(DosHandle handle) override;
  using FileSystem::CreateUnique;
  DosResult<UniqueFile> CreateUnique(std::string_view directory, const UniqueCandidateNote& note) override;
  DosResult<FileAttributes> GetAttributes(std::string_view path) override;
  DosResult<std::vector<std::string>> ListFiles(std::string_view directory) override;
  DosStatus MakeDirectory(std::string_view path) override;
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
  // One write after the file's last flush; an empty one truncates at offset.
  struct Unflushed {
    std::uint32_t offset = 0;
    std::string bytes;
  };
  struct FileHistory {
    std::string dosPath;
    std::string durable;  // the content at the last flush
    std::vector<Unflushed> writes;
  };

  static DosStatus Off() { return DosStatus::Fail(kDosNotReady, CriticalError::kDriveNotReady); }
  // Counts a write or flush; true when the power fails at it.
  bool CutsNow();
  // The file's history, started from its content now (existed) or from
  // nothing when it has none.
  FileHistory* Track(std::string_view path, bool existed);
  DosResult<std::string> ReadWhole(std::string_view path);
  DosStatus WriteWhole(std::string_view path, const std::string& content);
  static void Apply(std::string& content, const Unflushed& write, std::size_t from, std::size_t to);
  static std::string Torn(const FileHistory& file, const std::string& now, std::mt19937& generator);

  FileSystem& inner_;
  std::map<std::string, FileHistory> files_;  // by host path
  std::map<DosHandle, std::string> handles_;  // open handle -> DOS path
  std::uint32_t events_ = 0;
  std::uint32_t cutAt_ = 0;
  bool cut_ = false;
};

}  // namespace bf::platform
