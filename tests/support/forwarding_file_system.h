// A FileSystem that forwards every call to another; a test's own file system
// overrides the calls it watches or changes. OpenedSize keeps the default (a
// seek from the end, forwarded like every seek), and so does
// OpenCheckedAtFirstWrite (an Open, which the test's own may watch).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace bf::test {

// Each override passes its arguments on unchanged and hands back the inner result as it is, so the
// handles a caller holds are the inner file system's own and an error reaches the caller
// untouched. Besides the reference to that file system no state is kept here. The methods are
// virtual, so a default in the base class that calls one of them reaches a subclass's override
// first.
class ForwardingFileSystem : public platform::FileSystem {
 public:
  // Keeps a reference and takes no ownership: inner must outlive this object.
  explicit ForwardingFileSystem(platform::FileSystem& inner) : inner_(inner) {}

  platform::DosResult<platform::DosHandle> Create(std::string_view path) override { return inner_.Create(path); }
  platform::DosResult<platform::DosHandle> CreateNew(std::string_view path) override { return inner_.CreateNew(path); }
  platform::DosResult<platform::DosHandle> Open(std::string_view path, std::uint8_t access) override {
    return inner_.Open(path, access);
  }
  platform::DosStatus Close(platform::DosHandle handle) override { return inner_.Close(handle); }
  platform::DosResult<std::uint16_t> Read(platform::DosHandle handle, std::span<std::uint8_t> into) override {
    return inner_.Read(handle, into);
  }
  platform::DosResult<std::uint16_t> Write(platform::DosHandle handle, std::span<const std::uint8_t> from) override {
    return inner_.Write(handle, from);
  }
  platform::DosResult<std::uint32_t> Seek(platform::DosHandle handle, std::int32_t offset,
                                          platform::SeekFrom from) override {
    return inner_.Seek(handle, offset, from);
  }
  platform::DosStatus Delete(std::string_view path) override { return inner_.Delete(path); }
  platform::DosStatus Commit(platform::DosHandle handle) override { return inner_.Commit(handle); }
  platform::DosResult<platform::DosHandle> Duplicate(platform::DosHandle handle) override {
    return inner_.Duplicate(handle);
  }
  using platform::FileSystem::CreateUnique;
  // This override would hide any other CreateUnique of the base class; the using declaration keeps
  // those callable.
  platform::DosResult<platform::UniqueFile> CreateUnique(std::string_view directory,
                                                         const platform::UniqueCandidateNote& note) override {
    // Calls that inner_ makes on itself while it looks for a name do not come back through this
    // object, so a subclass that overrides CreateNew does not see them here.
    return inner_.CreateUnique(directory, note);
  }
  platform::DosResult<platform::FileAttributes> GetAttributes(std::string_view path) override {
    return inner_.GetAttributes(path);
  }
  platform::DosStatus MakeDirectory(std::string_view path) override { return inner_.MakeDirectory(path); }
  platform::DosResult<std::vector<std::string>> ListFiles(std::string_view directory) override {
    return inner_.ListFiles(directory);
  }
  std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
  // No directory is kept here: a change goes to inner_, and CurrentDirectory asks it anew each
  // time.
  platform::DosStatus SetCurrentDirectory(std::string_view path) override { return inner_.SetCurrentDirectory(path); }
  platform::DosStatus LockRange(platform::DosHandle handle, std::uint32_t offset, std::uint32_t length) override {
    return inner_.LockRange(handle, offset, length);
  }
  platform::DosStatus UnlockRange(platform::DosHandle handle, std::uint32_t offset, std::uint32_t length) override {
    return inner_.UnlockRange(handle, offset, length);
  }
  // Passed on as one call, so a subclass that watches LockRange and UnlockRange must override this
  // one as well.
  platform::DosStatus ResizeLock(platform::DosHandle handle, std::uint32_t offset, std::uint32_t heldLength,
                                 std::uint32_t length) override {
    return inner_.ResizeLock(handle, offset, heldLength, length);
  }
  void SetLockFreePrefix(platform::DosHandle handle, std::uint32_t end) override {
    inner_.SetLockFreePrefix(handle, end);
  }
  void SetLockFreeStretch(platform::DosHandle handle, std::uint32_t from, std::uint32_t to) override {
    inner_.SetLockFreeStretch(handle, from, to);
  }
  platform::DosResult<std::string> HostPath(std::string_view path) override { return inner_.HostPath(path); }

 protected:
  // Lets a subclass call the wrapped file system directly, without passing through its own
  // overrides again.
  platform::FileSystem& inner() { return inner_; }

 private:
  platform::FileSystem& inner_;
};

}  // namespace bf::test
