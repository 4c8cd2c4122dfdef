/*
 * Calls go through to the inner file system while the power is on, and Write and Commit also keep
 * a history per file: its durable content and the ordered writes since. Both count as events in
 * CutsNow, which sets cut_ at the planned one. A handle leads to a DOS path in handles_, and that
 * path's host form to the history in files_. Restore works out a new content for each file with
 * unflushed writes and stores it through the inner file system directly, so it works while cut_ is
 * still set.
 */
#include "platform/power_cut_file_system.h"

#include <algorithm>

namespace bf::platform {

namespace {

// Read reports its count in 16 bits, so 65535 is the largest piece that ReadWhole can ask for at
// once.
constexpr std::size_t kMaxCall = 65535;  // one DOS call's transfer

}  // namespace

// Leaves handles_ alone: a handle opened before the reset must still lead to its path, or its
// later writes would go unrecorded.
void PowerCutFileSystem::Reset() {
  files_.clear();
  events_ = 0;
  cutAt_ = 0;
  cut_ = false;
}

// The count goes up before the comparison, so with 4 events behind, CutAt(1) stores 5 and the next
// event matches. CutAt(0) stores a count already passed.
bool PowerCutFileSystem::CutsNow() {
  ++events_;
  if (cutAt_ == 0 || events_ != cutAt_) return false;
  cut_ = true;
  return true;
}

// Must run before the change it is to record, because a new history takes the present content as
// durable. A known file keeps its history unchanged. Returns null when the path has no host form,
// and the caller then goes on without recording.
PowerCutFileSystem::FileHistory* PowerCutFileSystem::Track(std::string_view path, bool existed) {
  const DosResult<std::string> host = inner_.HostPath(path);
  if (!host.ok()) return nullptr;
  auto found = files_.find(host.value);
  if (found != files_.end()) return &found->second;
  FileHistory history;
  history.dosPath = std::string(path);
  if (existed) {
    const DosResult<std::string> content = ReadWhole(path);
    if (content.ok()) history.durable = content.value;
  }
  // Map entries do not move when others are added, so the pointer stays good until the entry is
  // erased.
  return &files_.emplace(host.value, std::move(history)).first->second;
}

// Uses a handle of its own, opened on the inner file system, so the read is not counted as an
// event and works after a cut.
DosResult<std::string> PowerCutFileSystem::ReadWhole(std::string_view path) {
  const DosResult<DosHandle> opened = inner_.Open(path, kAccessRead);
  if (!opened.ok()) return {opened.status, {}};
  std::string content;
  std::vector<std::uint8_t> buffer(kMaxCall);
  for (;;) {
    const DosResult<std::uint16_t> read = inner_.Read(opened.value, buffer);
    if (!read.ok()) {
      inner_.Close(opened.value);
      return {read.status, {}};
    }
    content.append(buffer.begin(), buffer.begin() + read.value);
    // Only a read of zero bytes ends the loop; a short one does not.
    if (read.value == 0) break;
  }
  inner_.Close(opened.value);
  return {DosStatus::Ok(), content};
}

// Writes in pieces: 70000 bytes go as 65535 and then 4465. The first failed write ends the loop,
// the handle is closed all the same, and the write's error takes precedence over that of the
// close.
DosStatus PowerCutFileSystem::WriteWhole(std::string_view path, const std::string& content) {
  const DosResult<DosHandle> made = inner_.Create(path);
  if (!made.ok()) return made.status;
  DosStatus status = DosStatus::Ok();
  for (std::size_t at = 0; at < content.size() && status.ok(); at += kMaxCall) {
    const std::size_t n = std::min(kMaxCall, content.size() - at);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data() + at);
    status = inner_.Write(made.value, std::span(bytes, n)).status;
  }
  const DosStatus closed = inner_.Close(made.value);
  return status.ok() ? closed : status;
}

// Replays bytes from..to of one write, both counted from the start of the write. A gap before it
// fills with zeros: 10 bytes at offset 200 on a content of 100 give 210, with 100 to 199 zero.
void PowerCutFileSystem::Apply(std::string& content, const Unflushed& write, std::size_t from, std::size_t to) {
  if (write.bytes.empty()) {
    content.resize(write.offset, '\0');
    return;
  }
  const std::size_t end = write.offset + to;
  if (content.size() < end) content.resize(end, '\0');
  std::copy(write.bytes.begin() + static_cast<std::ptrdiff_t>(from),
            write.bytes.begin() + static_cast<std::ptrdiff_t>(to),
            content.begin() + static_cast<std::ptrdiff_t>(write.offset + from));
}

// Needs at least one unflushed write, since the bound size() - 1 would wrap at zero; Restore
// passes over files without one.
std::string PowerCutFileSystem::Torn(const FileHistory& file, const std::string& now, std::mt19937& generator) {
  std::string content = file.durable;
  // The bound is included: pick(1) is a coin toss and pick(3) chooses among four ways.
  const auto pick = [&](std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound)(generator); };
  const std::size_t way = pick(3);
  if (way == 0) return content;  // this file lost all of them
  if (way == 1) return now;
  if (way == 2) {
    // The writes in order, up to one that reached the disk only in part:
    // up to a sector's end (a disk writes a sector whole or not at all).
    const std::size_t last = pick(file.writes.size() - 1);
    for (std::size_t i = 0; i < last; ++i) Apply(content, file.writes[i], 0, file.writes[i].bytes.size());
    const Unflushed& cut = file.writes[last];
    // A truncation has no bytes to tear, so it either happened or did not.
    if (cut.bytes.empty()) {
      if (pick(1) == 0) Apply(content, cut, 0, 0);
      return content;
    }
    const std::size_t end = cut.offset + pick(cut.bytes.size());
    // For 600 bytes at offset 500, a pick of 550 ends at 1050 and is rounded down to 1024, so 524
    // bytes are kept. A pick of all 600 keeps the end at 1100, though no sector ends there.
    const std::size_t sectorEnd = end == cut.offset + cut.bytes.size() ? end : end / kSectorSize * kSectorSize;
    // Rounding down can land before the write's start: a pick of 5 in that example gives 0.
    // Nothing is applied then, and the unsigned subtraction cannot wrap.
    if (sectorEnd > cut.offset) Apply(content, cut, 0, sectorEnd - cut.offset);
    return content;
  }
  // Each sector on its own as it was at the flush or as it is now (the disk
  // writes whole sectors, in any order); a change of length, too.
  content = file.durable;
  const std::size_t length = std::max(content.size(), now.size());
  std::size_t keptLength = content.size();
  for (std::size_t from = 0; from < length; from += kSectorSize) {
    if (pick(1) == 0) continue;
    const std::size_t to = std::min(from + kSectorSize, now.size());
    // The sector lies wholly past the present end, so there is nothing newer to take and the
    // durable bytes stay.
    if (to <= from) continue;
    if (content.size() < to) content.resize(to, '\0');
    std::copy(now.begin() + static_cast<std::ptrdiff_t>(from), now.begin() + static_cast<std::ptrdiff_t>(to),
              content.begin() + static_cast<std::ptrdiff_t>(from));
    // The length reaches to the furthest sector taken. With 500 durable bytes and 1500 now, taking
    // only the third sector gives 1500, and 512 to 1023 read as zeros.
    keptLength = std::max(keptLength, to);
  }
  // Copying sectors never shortens the content, so whether a shrunken length reached the disk is
  // drawn separately.
  if (now.size() < file.durable.size() && pick(1) == 0) keptLength = now.size();
  content.resize(keptLength, '\0');
  return content;
}

// Goes on after a failure so that the other files still get their content, and returns the first
// write error. Files are visited in host path order, so the same histories and generator state
// lead to the same draws.
DosStatus PowerCutFileSystem::Restore(UnflushedFate fate, std::mt19937& generator) {
  DosStatus first = DosStatus::Ok();
  for (const auto& [host, file] : files_) {
    if (file.writes.empty()) continue;
    const DosResult<std::string> now = ReadWhole(file.dosPath);
    std::string content;
    switch (fate) {
      case UnflushedFate::kDropped: content = file.durable; break;
      // A file that cannot be read back falls to its durable content.
      case UnflushedFate::kKept: content = now.ok() ? now.value : file.durable; break;
      case UnflushedFate::kTorn: content = Torn(file, now.ok() ? now.value : file.durable, generator); break;
    }
    const DosStatus written = WriteWhole(file.dosPath, content);
    if (first.ok() && !written.ok()) first = written;
  }
  Reset();
  return first;
}

DosResult<DosHandle> PowerCutFileSystem::Create(std::string_view path) {
  if (cut_) return {Off(), kNoHandle};
  // Comes before the inner Create, which empties the file; the old content would otherwise be lost
  // as the durable one.
  FileHistory* file = Track(path, true);
  const DosResult<DosHandle> made = inner_.Create(path);
  if (made.ok() && file != nullptr) {
    // Recorded as a truncation to zero, so until a Commit the old content can still come back.
    file->writes.push_back({0, {}});
    handles_[made.value] = std::string(path);
  }
  return made;
}

DosResult<DosHandle> PowerCutFileSystem::CreateNew(std::string_view path) {
  if (cut_) return {Off(), kNoHandle};
  const DosResult<DosHandle> made = inner_.CreateNew(path);
  // The file is new, so its durable content is empty. Without later writes Restore leaves it in
  // place as it is.
  if (made.ok() && Track(path, false) != nullptr) handles_[made.value] = std::string(path);
  return made;
}

DosResult<DosHandle> PowerCutFileSystem::Open(std::string_view path, std::uint8_t access) {
  if (cut_) return {Off(), kNoHandle};
  const DosResult<DosHandle> opened = inner_.Open(path, access);
  // Only the path is noted here; the history starts at the first Write or Commit through the
  // handle.
  if (opened.ok()) handles_[opened.value] = std::string(path);
  return opened;
}

// The inner handle is closed even after the cut, and the result is then reported as success.
DosStatus PowerCutFileSystem::Close(DosHandle handle) {
  handles_.erase(handle);
  const DosStatus closed = inner_.Close(handle);
  return cut_ ? DosStatus::Ok() : closed;
}

DosResult<std::uint16_t> PowerCutFileSystem::Read(DosHandle handle, std::span<std::uint8_t> into) {
  if (cut_) return {Off(), 0};
  return inner_.Read(handle, into);
}

DosResult<std::uint16_t> PowerCutFileSystem::Write(DosHandle handle, std::span<const std::uint8_t> from) {
  if (cut_) return {Off(), 0};
  const bool cuts = CutsNow();
  // Asked before the write moves the position, as the record needs the offset where the bytes
  // begin.
  const DosResult<std::uint32_t> position = inner_.Seek(handle, 0, SeekFrom::kCurrent);
  const auto found = handles_.find(handle);
  // Met for the first time since the reset: what it holds is on disk.
  FileHistory* file = found == handles_.end() ? nullptr : Track(found->second, true);
  const DosResult<std::uint16_t> written = inner_.Write(handle, from);
  if (written.ok() && position.ok() && file != nullptr) {
    std::vector<Unflushed>& writes = file->writes;
    const auto* bytes = reinterpret_cast<const char*>(from.data());
    // Keeps the count actually written, not the count asked for. An empty write is stored without
    // bytes, which Apply takes as setting the length.
    writes.push_back({position.value, std::string(bytes, from.empty() ? 0 : written.value)});
  }
  // The inner write has taken place and is recorded, so Restore may keep it, yet the caller is
  // told the drive is off.
  if (cuts) return {Off(), 0};
  return written;
}

DosResult<std::uint32_t> PowerCutFileSystem::Seek(DosHandle handle, std::int32_t offset, SeekFrom from) {
  if (cut_) return {Off(), 0};
  return inner_.Seek(handle, offset, from);
}

DosStatus PowerCutFileSystem::Delete(std::string_view path) {
  if (cut_) return Off();
  const DosStatus deleted = inner_.Delete(path);
  const DosResult<std::string> host = inner_.HostPath(path);
  // Without its history, Restore cannot bring the deleted file back.
  if (deleted.ok() && host.ok()) files_.erase(host.value);
  return deleted;
}

// The history belongs to the file, so a flush through one handle also settles writes made through
// others.
DosStatus PowerCutFileSystem::Commit(DosHandle handle) {
  if (cut_) return Off();
  // A cut here returns before the inner flush, and the earlier writes stay unflushed.
  if (CutsNow()) return Off();
  const DosStatus committed = inner_.Commit(handle);
  const auto found = handles_.find(handle);
  FileHistory* file = found == handles_.end() ? nullptr : Track(found->second, true);
  if (committed.ok() && file != nullptr) {
    const DosResult<std::string> content = ReadWhole(file->dosPath);
    // If the content cannot be read, the old durable content and the writes stay together as a
    // consistent pair.
    if (content.ok()) {
      file->durable = content.value;
      file->writes.clear();
    }
  }
  return committed;
}

DosResult<DosHandle> PowerCutFileSystem::Duplicate(DosHandle handle) {
  if (cut_) return {Off(), kNoHandle};
  const DosResult<DosHandle> duplicate = inner_.Duplicate(handle);
  const auto found = handles_.find(handle);
  // Both handles lead to the same path, so writes through either join one history.
  if (duplicate.ok() && found != handles_.end()) handles_[duplicate.value] = found->second;
  return duplicate;
}

DosResult<UniqueFile> PowerCutFileSystem::CreateUnique(std::string_view directory, const UniqueCandidateNote& note) {
  if (cut_) return {Off(), {}};
  DosResult<UniqueFile> made = inner_.CreateUnique(directory, note);
  // The path is known only once the inner call has chosen it, so tracking follows the creation.
  if (made.ok() && Track(made.value.path, false) != nullptr) {
    handles_[made.value.handle] = made.value.path;
  }
  return made;
}

DosResult<FileAttributes> PowerCutFileSystem::GetAttributes(std::string_view path) {
  if (cut_) return {Off(), {}};
  return inner_.GetAttributes(path);
}

DosResult<std::vector<std::string>> PowerCutFileSystem::ListFiles(std::string_view directory) {
  if (cut_) return DosResult<std::vector<std::string>>{Off()};
  return inner_.ListFiles(directory);
}

DosStatus PowerCutFileSystem::MakeDirectory(std::string_view path) {
  if (cut_) return Off();
  return inner_.MakeDirectory(path);
}

DosStatus PowerCutFileSystem::SetCurrentDirectory(std::string_view path) {
  if (cut_) return Off();
  return inner_.SetCurrentDirectory(path);
}

DosStatus PowerCutFileSystem::LockRange(DosHandle handle, std::uint32_t offset, std::uint32_t length) {
  if (cut_) return Off();
  return inner_.LockRange(handle, offset, length);
}

DosStatus PowerCutFileSystem::UnlockRange(DosHandle handle, std::uint32_t offset, std::uint32_t length) {
  if (cut_) return Off();
  return inner_.UnlockRange(handle, offset, length);
}

DosStatus PowerCutFileSystem::ResizeLock(DosHandle handle, std::uint32_t offset, std::uint32_t heldLength,
                                         std::uint32_t length) {
  if (cut_) return Off();
  return inner_.ResizeLock(handle, offset, heldLength, length);
}

}  // namespace bf::platform
