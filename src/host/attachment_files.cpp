/*
 * Creates a uniquely named file and copies a source into it through the handle that creation left
 * open. CreateUniqueFile puts the new file into a UniqueFileHandle, and CopyFile takes the handle
 * out and closes it, while the name stays behind so that Remove can still delete a failed copy.
 */
#include "host/attachment_files.h"

#include <array>
#include <string>

#include "host/dos_path.h"
#include "isam/dos_file.h"
#include "isam/engine_error.h"

namespace bf::host {
namespace {

constexpr std::uint8_t kDos3 = 3;

}  // namespace

void UniqueFileHandle::Hold(platform::UniqueFile created) {
  Close();
  name_ = std::move(created.path);
  handle_ = created.handle;
}

platform::DosHandle UniqueFileHandle::Release() {
  const platform::DosHandle handle = handle_;
  // Cleared so that the destructor does not close a handle the caller now owns.
  handle_ = platform::kNoHandle;
  return handle;
}

void UniqueFileHandle::Close() {
  if (!IsOpen()) return;
  files_.Close(handle_);
  handle_ = platform::kNoHandle;
}

void UniqueFileHandle::Remove() {
  Close();
  if (!name_.empty()) files_.Delete(name_);
  name_.clear();
}

std::int16_t CreateUniqueFile(HostContext& host, std::string_view directory, UniqueFileHandle& file,
                              const platform::UniqueCandidateNote& note) {
  // Deletes a file still held from an earlier call, so on every failure below file is empty.
  file.Remove();
  if (host.platform.environment.Version().major < kDos3) return kUniqueFileNeedsDos3;
  std::string prefix(directory);
  if (!EndsInSeparator(prefix)) prefix.push_back('\\');
  platform::DosResult<platform::UniqueFile> created = host.platform.files.CreateUnique(prefix, note);
  if (!created.ok()) {
    // A critical error (drive not ready) carries no DOS code of its own.
    const platform::DosError error = created.status.error;
    return static_cast<std::int16_t>(error != platform::kDosOk ? error : platform::kDosNotReady);
  }
  file.Hold(std::move(created.value));
  return 0;
}

bool CopyFile(HostContext& host, std::string_view source, UniqueFileHandle& destination) {
  isam::Engine& engine = host.engine;
  isam::ResetEngineError(engine.error);
  isam::EngineFile to;
  isam::DosAssign(to, destination.Name());
  // From here the wrapper no longer closes the handle, so every later path must reach the DosClose
  // of to.
  to.handle = destination.Release();
  if (!to.isOpen()) {
    engine.error.Fail(isam::code::kInvalidHandle);
    return false;
  }

  isam::EngineFile from;
  isam::DosAssign(from, source);
  if (isam::DosOpen(engine, from, {.shared = true, .readOnly = true})) {
    std::array<std::uint8_t, kCopyBufferSize> buffer{};
    for (;;) {
      const std::optional<std::uint16_t> read = isam::DosRead(engine, from, buffer);
      // No value is a failed read, zero bytes the end of the source; both leave the loop, and the
      // error state tells them apart.
      if (!read || *read == 0) break;
      if (!isam::DosWrite(engine, to, std::span(buffer).first(*read))) break;
    }
    isam::DosClose(engine, from);
  }
  if (!isam::DosClose(engine, to)) {
    // The handle is the file system's still; let it go all the same.
    host.platform.files.Close(to.handle);
  }
  return engine.error.ok;
}

}  // namespace bf::host
