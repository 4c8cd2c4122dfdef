/*
 * Opens a file in the constructor and checks before each later step that it is open, so after a
 * failed open reads deliver nothing and writes return false. Reads zero the buffer first, leaving
 * zeros after a short record.
 */
#include "host/flat_file.h"

#include <algorithm>
#include <limits>

#include "platform/writer_lock.h"

namespace bf::host {

FlatFile::FlatFile(isam::Engine& engine, std::string_view path, isam::OpenMode mode) : engine_(engine) {
  isam::DosAssign(file_, path);
  isam::DosOpen(engine_, file_, mode);
}

void FlatFile::Close() {
  if (!file_.isOpen()) return;
  // The release needs the open handle, so it comes before DosClose.
  if (writerLocked_) platform::ReleaseWriterLock(engine_.platform.files, file_.handle);
  writerLocked_ = false;
  isam::DosClose(engine_, file_);
}

bool FlatFile::TakeWriterLock() {
  if (!file_.isOpen()) return false;
  // Remembered so that Close releases only a lock that was obtained.
  writerLocked_ = platform::TakeWriterLock(engine_.platform, file_.handle).ok();
  return writerLocked_;
}

std::optional<std::size_t> FlatFile::Read(Bytes record) {
  std::fill(record.begin(), record.end(), std::uint8_t{0});
  if (!file_.isOpen()) return std::nullopt;
  const std::optional<std::uint16_t> delivered = isam::DosRead(engine_, file_, record);
  if (!delivered) return std::nullopt;
  return *delivered;
}

std::size_t FlatFile::ReadRecord(Bytes record, std::int64_t number) {
  std::fill(record.begin(), record.end(), std::uint8_t{0});
  const std::int64_t position = number * static_cast<std::int64_t>(record.size());
  // Record 3 of 100 bytes starts at 300. DosSeek gets a 32-bit offset, so a larger position is
  // refused before the cast could change it.
  if (!file_.isOpen() || number < 0 || position > std::numeric_limits<std::int32_t>::max()) return 0;
  if (!isam::DosSeek(engine_, file_, static_cast<std::int32_t>(position))) return 0;
  return ReadNext(record);
}

bool FlatFile::WriteAt(std::int32_t position, ConstBytes bytes) {
  return file_.isOpen() && isam::DosWriteAt(engine_, file_, position, bytes);
}

}  // namespace bf::host
