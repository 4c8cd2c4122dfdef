/*
 * Puts a counting gate in front of inner_. A gated call goes through Check, or Due directly for
 * writes, which adds one to the count of its kind and looks for a planned fault whose call number
 * has come; without one the call is forwarded. Plans hold absolute call numbers, so they and the
 * counts belong together. Writes have their own path because a full disk shortens them rather than
 * failing them, and lock calls are also logged with their outcome.
 */
#include "platform/fault_injecting_file_system.h"

#include <algorithm>

namespace bf::platform {

void FaultInjectingFileSystem::Plan(Fault fault, std::uint32_t n) {
  // Turns "n-th from now" into a value of the count: after 4 reads, n = 2 gives 6.
  fault.atCall = Calls(fault.kind) + std::max<std::uint32_t>(n, 1);
  faults_.push_back(fault);
}

void FaultInjectingFileSystem::Fail(FileCall kind, std::uint32_t n, DosError error, Repeat repeat) {
  Plan(Fault{kind, 0, repeat, DosStatus::Fail(error), false, 0}, n);
}

void FaultInjectingFileSystem::FailDriveNotReady(FileCall kind, std::uint32_t n, Repeat repeat) {
  Plan(Fault{kind, 0, repeat, DosStatus::Fail(kDosNotReady, CriticalError::kDriveNotReady), false, 0}, n);
}

void FaultInjectingFileSystem::FillDisk(std::uint32_t n, std::uint16_t written, Repeat repeat) {
  // The status is Ok because a full disk is no error; diskFull is what makes Write shorten the
  // data.
  Plan(Fault{FileCall::kWrite, 0, repeat, DosStatus::Ok(), true, written}, n);
}

// Only the plans and records here are cleared; files open in inner_ stay open.
void FaultInjectingFileSystem::Reset() {
  faults_.clear();
  calls_.fill(0);
  injected_ = 0;
  diskStaysFull_ = false;
  lockCalls_.clear();
}

std::optional<FaultInjectingFileSystem::Fault> FaultInjectingFileSystem::Due(FileCall kind) {
  // Counted before the search, so the first call is number 1, as Plan reckons.
  const std::uint32_t call = ++calls_[static_cast<std::size_t>(kind)];
  // The earliest planned match wins. A kOnce fault that loses its call to another is not met
  // later, as the count has moved past it.
  const auto due = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& fault) {
    return fault.kind == kind && (fault.repeat == Repeat::kOnce ? call == fault.atCall : call >= fault.atCall);
  });
  if (due == faults_.end()) return std::nullopt;
  const Fault fault = *due;
  // The copy above is needed because erasing invalidates due. A disk-full fault goes even with
  // kFromThenOn: diskStaysFull_ carries the effect on, and later planned write faults can still be
  // found. Other kFromThenOn faults stay and, once reached, hide those of the same kind planned
  // after them.
  if (fault.repeat == Repeat::kOnce || fault.diskFull) faults_.erase(due);
  return fault;
}

// Not for writes: a disk-full fault has an Ok status, so it would be counted as injected yet
// change nothing.
DosStatus FaultInjectingFileSystem::Check(FileCall kind) {
  const std::optional<Fault> fault = Due(kind);
  if (!fault) return DosStatus::Ok();
  ++injected_;
  return fault->status;
}

DosResult<DosHandle> FaultInjectingFileSystem::Create(std::string_view path) {
  const DosStatus fault = Check(FileCall::kOpen);
  return fault.ok() ? inner_.Create(path) : DosResult<DosHandle>{fault};
}

DosResult<DosHandle> FaultInjectingFileSystem::CreateNew(std::string_view path) {
  const DosStatus fault = Check(FileCall::kOpen);
  return fault.ok() ? inner_.CreateNew(path) : DosResult<DosHandle>{fault};
}

DosResult<DosHandle> FaultInjectingFileSystem::Open(std::string_view path, std::uint8_t access) {
  const DosStatus fault = Check(FileCall::kOpen);
  return fault.ok() ? inner_.Open(path, access) : DosResult<DosHandle>{fault};
}

DosResult<DosHandle> FaultInjectingFileSystem::OpenCheckedAtFirstWrite(std::string_view path, std::uint8_t access) {
  const DosStatus fault = Check(FileCall::kOpen);
  return fault.ok() ? inner_.OpenCheckedAtFirstWrite(path, access) : DosResult<DosHandle>{fault};
}

// After an injected failure the handle is still open in inner_ until another Close gets through.
DosStatus FaultInjectingFileSystem::Close(DosHandle handle) {
  const DosStatus fault = Check(FileCall::kClose);
  return fault.ok() ? inner_.Close(handle) : fault;
}

DosResult<std::uint16_t> FaultInjectingFileSystem::Read(DosHandle handle, std::span<std::uint8_t> into) {
  const DosStatus fault = Check(FileCall::kRead);
  return fault.ok() ? inner_.Read(handle, into) : DosResult<std::uint16_t>{fault};
}

DosResult<std::uint16_t> FaultInjectingFileSystem::Write(DosHandle handle, std::span<const std::uint8_t> from) {
  const std::optional<Fault> fault = Due(FileCall::kWrite);
  // A planned error comes before the full disk, so it is reported even while diskStaysFull_ is
  // set.
  if (fault && !fault->diskFull) {
    ++injected_;
    return {fault->status};
  }
  if (from.empty()) {
    // A kOnce disk-full fault that meets an empty write is used up without effect, and Injected()
    // does not count it.
    if (fault && fault->repeat == Repeat::kFromThenOn) diskStaysFull_ = true;
    return inner_.Write(handle, from);  // truncation needs no space
  }
  std::size_t room = from.size();
  if (fault) {
    // A new fault's allowance applies even if the disk was already full.
    room = fault->written;
    if (fault->repeat == Repeat::kFromThenOn) diskStaysFull_ = true;
  } else if (diskStaysFull_) {
    room = 0;
  }
  // With 100 bytes of room, a write of 80 goes through whole and is not counted as injected,
  // though the disk may be full from then on; a write of 512 passes on its first 100 bytes.
  if (room >= from.size()) return inner_.Write(handle, from);
  ++injected_;
  // Must not be forwarded: an empty write would truncate the file instead of storing nothing.
  if (room == 0) return {DosStatus::Ok(), 0};
  return inner_.Write(handle, from.first(room));
}

DosResult<std::uint32_t> FaultInjectingFileSystem::Seek(DosHandle handle, std::int32_t offset, SeekFrom from) {
  const DosStatus fault = Check(FileCall::kSeek);
  return fault.ok() ? inner_.Seek(handle, offset, from) : DosResult<std::uint32_t>{fault};
}

DosResult<std::uint32_t> FaultInjectingFileSystem::OpenedSize(DosHandle handle) {
  const DosStatus fault = Check(FileCall::kSeek);
  return fault.ok() ? inner_.OpenedSize(handle) : DosResult<std::uint32_t>{fault};
}

DosStatus FaultInjectingFileSystem::Delete(std::string_view path) {
  const DosStatus fault = Check(FileCall::kDelete);
  return fault.ok() ? inner_.Delete(path) : fault;
}

DosStatus FaultInjectingFileSystem::Commit(DosHandle handle) {
  const DosStatus fault = Check(FileCall::kFlush);
  return fault.ok() ? inner_.Commit(handle) : fault;
}

DosResult<DosHandle> FaultInjectingFileSystem::Duplicate(DosHandle handle) {
  const DosStatus fault = Check(FileCall::kFlush);
  return fault.ok() ? inner_.Duplicate(handle) : DosResult<DosHandle>{fault};
}

// The whole call counts as one open, and note is not handed on when a failure is injected.
DosResult<UniqueFile> FaultInjectingFileSystem::CreateUnique(std::string_view directory,
                                                             const UniqueCandidateNote& note) {
  const DosStatus fault = Check(FileCall::kOpen);
  return fault.ok() ? inner_.CreateUnique(directory, note) : DosResult<UniqueFile>{fault};
}

DosResult<FileAttributes> FaultInjectingFileSystem::GetAttributes(std::string_view path) {
  const DosStatus fault = Check(FileCall::kDirectory);
  return fault.ok() ? inner_.GetAttributes(path) : DosResult<FileAttributes>{fault};
}

DosStatus FaultInjectingFileSystem::MakeDirectory(std::string_view path) {
  const DosStatus fault = Check(FileCall::kDirectory);
  return fault.ok() ? inner_.MakeDirectory(path) : fault;
}

DosResult<std::vector<std::string>> FaultInjectingFileSystem::ListFiles(std::string_view directory) {
  const DosStatus fault = Check(FileCall::kDirectory);
  return fault.ok() ? inner_.ListFiles(directory) : DosResult<std::vector<std::string>>{fault};
}

// After an injected failure CurrentDirectory, which is forwarded uncounted, still answers from the
// unchanged inner_.
DosStatus FaultInjectingFileSystem::SetCurrentDirectory(std::string_view path) {
  const DosStatus fault = Check(FileCall::kDirectory);
  return fault.ok() ? inner_.SetCurrentDirectory(path) : fault;
}

DosStatus FaultInjectingFileSystem::LockRange(DosHandle handle, std::uint32_t offset, std::uint32_t length) {
  const DosStatus fault = Check(FileCall::kLock);
  const DosStatus status = fault.ok() ? inner_.LockRange(handle, offset, length) : fault;
  // Logged after the outcome is known, and for injected failures too, though inner_ never saw
  // those.
  lockCalls_.push_back({false, handle, offset, length, status.ok()});
  return status;
}

DosStatus FaultInjectingFileSystem::UnlockRange(DosHandle handle, std::uint32_t offset, std::uint32_t length) {
  const DosStatus fault = Check(FileCall::kLock);
  const DosStatus status = fault.ok() ? inner_.UnlockRange(handle, offset, length) : fault;
  lockCalls_.push_back({true, handle, offset, length, status.ok()});
  return status;
}

DosStatus FaultInjectingFileSystem::ResizeLock(DosHandle handle, std::uint32_t offset, std::uint32_t heldLength,
                                               std::uint32_t length) {
  const DosStatus fault = Check(FileCall::kLock);
  const DosStatus status = fault.ok() ? inner_.ResizeLock(handle, offset, heldLength, length) : fault;
  // Recorded as the region asked for: the whole longer one, or the tail given back.
  if (length < heldLength) {
    lockCalls_.push_back({true, handle, offset + length, heldLength - length, status.ok()});
  } else {
    lockCalls_.push_back({false, handle, offset, length, status.ok()});
  }
  return status;
}

}  // namespace bf::platform
