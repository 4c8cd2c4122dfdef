#include "isam/dos_file.h"

#include <algorithm>
#include <array>
#include <limits>

namespace bf::isam {
namespace {

using platform::DosError;
using platform::DosStatus;

// Which column of the mapping table a primitive's DOS error is read in.
enum class ErrorMap : std::uint8_t { kCreate, kOpen, kErase, kHandle };

std::int16_t MapDosError(ErrorMap map, DosError ax) {
  switch (map) {
    case ErrorMap::kCreate:
      if (ax == platform::kDosPathNotFound) return code::kPathNotFound;
      if (ax == platform::kDosTooManyOpenFiles) return code::kTooManyOpenFiles;
      return code::kDosFailure;
    case ErrorMap::kOpen:
      if (ax == platform::kDosFileNotFound) return code::kFileNotFound;
      if (ax == platform::kDosPathNotFound) return code::kPathNotFound;
      if (ax == platform::kDosTooManyOpenFiles) return code::kTooManyOpenFiles;
      if (ax == platform::kDosInvalidAccess) return code::kInvalidAccess;
      return code::kDosFailure;
    case ErrorMap::kErase:
      if (ax == platform::kDosFileNotFound) return code::kFileNotFound;
      if (ax == platform::kDosPathNotFound) return code::kPathNotFound;
      return code::kDosFailure;
    case ErrorMap::kHandle:
      if (ax == platform::kDosInvalidHandle) return code::kInvalidHandle;
      return code::kDosFailure;
  }
  return code::kDosFailure;
}

// Steps 3 and 4 of the protocol, after the call: true when the call
// succeeded.
bool FinishDosCall(EngineError& e, const DosStatus& status, ErrorMap map) {
  RaiseCriticalError(e, status.critical);
  if (TakeCriticalError(e)) return false;
  if (status.error == platform::kDosOk) return true;
  RecordDosError(e, status.error);
  e.Fail(MapDosError(map, status.error));
  return false;
}

// A request DOS could not carry (more than 65535 bytes in one call, a range
// beyond the 32-bit file size): refused before any call, as a DOS failure.
bool RefuseRequest(EngineError& e) {
  e.Fail(code::kDosFailure);
  return false;
}

constexpr std::size_t kMaxDosCount = std::numeric_limits<std::uint16_t>::max();
constexpr std::int64_t kMaxFileEnd = std::numeric_limits<std::int32_t>::max();

// Whether position .. position + count stays inside the signed 32-bit file
// positions.
bool FitsFileRange(std::int32_t position, std::size_t count) {
  if (position < 0) return false;
  return count <= static_cast<std::size_t>(kMaxFileEnd - position);
}

platform::FileSystem& Files(Engine& engine) { return engine.platform.files; }

// Closes the duplicate handle that DosFlush made, with the protocol of a
// close.
bool CloseDuplicate(Engine& engine, platform::DosHandle duplicate) {
  RecordDosFunction(engine.error, dos_function::kClose);
  return FinishDosCall(engine.error, Files(engine).Close(duplicate), ErrorMap::kHandle);
}

// DosSeek to position, then transfer in pieces of at most 65520 bytes (one
// DOS call moves at most 65535, and a real-mode buffer advances by whole
// paragraphs), stopping at the first failure. The last piece may be empty.
template <class Byte>
bool TransferAt(Engine& engine, const EngineFile& f, std::int32_t position, std::span<Byte> buffer,
                bool (*transfer)(Engine&, const EngineFile&, std::span<Byte>)) {
  if (!FitsFileRange(position, buffer.size())) return RefuseRequest(engine.error);
  if (!DosSeek(engine, f, position)) return false;
  while (buffer.size() > kMaxTransfer) {
    if (!transfer(engine, f, buffer.first(kMaxTransfer))) return false;
    buffer = buffer.subspan(kMaxTransfer);
  }
  return transfer(engine, f, buffer);
}

}  // namespace

std::uint8_t OpenAccessByte(OpenMode mode) {
  std::uint8_t access = mode.readOnly ? platform::kAccessRead : platform::kAccessReadWrite;
  access |= platform::kNoInherit;
  if (mode.shared) access |= platform::kShareDenyNone;
  return access;
}

void DosAssign(EngineFile& f, std::string_view path) {
  f.path.assign(path);
  f.handle = platform::kNoHandle;
}

bool DosCreate(Engine& engine, EngineFile& f) {
  RecordDosFunction(engine.error, dos_function::kCreate);
  auto created = Files(engine).Create(f.path);
  if (!FinishDosCall(engine.error, created.status, ErrorMap::kCreate)) return false;
  f.handle = created.value;
  return true;
}

bool DosOpen(Engine& engine, EngineFile& f, OpenMode mode) {
  const std::uint8_t access = OpenAccessByte(mode);
  RecordDosFunction(engine.error, dos_function::kOpen | access);
  auto opened = mode.headerCheckedFirst ? Files(engine).OpenCheckedAtFirstWrite(f.path, access)
                                        : Files(engine).Open(f.path, access);
  if (!FinishDosCall(engine.error, opened.status, ErrorMap::kOpen)) return false;
  f.handle = opened.value;
  return true;
}

bool DosClose(Engine& engine, EngineFile& f) {
  RecordDosFunction(engine.error, dos_function::kClose);
  if (!FinishDosCall(engine.error, Files(engine).Close(f.handle), ErrorMap::kHandle)) return false;
  f.handle = platform::kNoHandle;
  return true;
}

bool DosErase(Engine& engine, const EngineFile& f) {
  RecordDosFunction(engine.error, dos_function::kErase);
  return FinishDosCall(engine.error, Files(engine).Delete(f.path), ErrorMap::kErase);
}

bool DosSeek(Engine& engine, const EngineFile& f, std::int32_t position) {
  RecordDosFunction(engine.error, dos_function::kSeek);
  auto moved = Files(engine).Seek(f.handle, position, platform::SeekFrom::kStart);
  return FinishDosCall(engine.error, moved.status, ErrorMap::kHandle);
}

std::optional<std::int32_t> DosFileSize(Engine& engine, const EngineFile& f) {
  RecordDosFunction(engine.error, dos_function::kFileSize);
  auto end = Files(engine).Seek(f.handle, 0, platform::SeekFrom::kEnd);
  if (!FinishDosCall(engine.error, end.status, ErrorMap::kHandle)) return std::nullopt;
  return static_cast<std::int32_t>(end.value);  // DX:AX, as the header fields hold it
}

std::optional<std::int32_t> DosOpenedSize(Engine& engine, const EngineFile& f) {
  RecordDosFunction(engine.error, dos_function::kFileSize);
  auto size = Files(engine).OpenedSize(f.handle);
  if (!FinishDosCall(engine.error, size.status, ErrorMap::kHandle)) return std::nullopt;
  return static_cast<std::int32_t>(size.value);
}

std::optional<std::uint16_t> DosRead(Engine& engine, const EngineFile& f, std::span<std::uint8_t> buffer) {
  if (buffer.size() > kMaxDosCount) {
    RefuseRequest(engine.error);
    return std::nullopt;
  }
  RecordDosFunction(engine.error, dos_function::kRead);
  auto read = Files(engine).Read(f.handle, buffer);
  if (!FinishDosCall(engine.error, read.status, ErrorMap::kHandle)) return std::nullopt;
  return read.value;
}

bool DosReadExact(Engine& engine, const EngineFile& f, std::span<std::uint8_t> buffer) {
  auto actual = DosRead(engine, f, buffer);
  if (!actual) return false;
  if (*actual != buffer.size()) {
    engine.error.Fail(code::kShortRead);
    return false;
  }
  return true;
}

bool DosWrite(Engine& engine, const EngineFile& f, std::span<const std::uint8_t> buffer) {
  if (buffer.size() > kMaxDosCount) return RefuseRequest(engine.error);
  RecordDosFunction(engine.error, dos_function::kWrite);
  auto written = Files(engine).Write(f.handle, buffer);
  if (!FinishDosCall(engine.error, written.status, ErrorMap::kHandle)) return false;
  if (written.value != buffer.size()) {
    engine.error.Fail(code::kShortWrite);
    return false;
  }
  return true;
}

bool DosReadAt(Engine& engine, const EngineFile& f, std::int32_t position, std::span<std::uint8_t> buffer) {
  return TransferAt(engine, f, position, buffer, DosReadExact);
}

bool DosWriteAt(Engine& engine, const EngineFile& f, std::int32_t position, std::span<const std::uint8_t> buffer) {
  // The last piece may be empty: then the write truncates at the position.
  return TransferAt(engine, f, position, buffer, DosWrite);
}

bool DosZeroFill(Engine& engine, const EngineFile& f, std::int32_t position, std::int32_t count) {
  const std::size_t total = count > 0 ? static_cast<std::size_t>(count) : 0;
  if (!FitsFileRange(position, total)) return RefuseRequest(engine.error);
  if (!DosSeek(engine, f, position)) return false;
  static constexpr std::array<std::uint8_t, kZeroFillBuffer> kZeros{};
  // An empty write would truncate the file: a zero fill of nothing writes
  // nothing.
  for (std::size_t left = total; left > 0;) {
    const std::size_t piece = std::min<std::size_t>(left, kZeros.size());
    if (!DosWrite(engine, f, std::span(kZeros).first(piece))) return false;
    left -= piece;
  }
  return true;
}

bool DosFlush(Engine& engine, EngineFile& f, bool shared, bool& flushed) {
  flushed = false;
  if (engine.useCommit) {
    // Commit goes outside the protocol: nothing recorded, nothing mapped.
    // A critical error it raised stays pending for the next call.
    const DosStatus committed = Files(engine).Commit(f.handle);
    RaiseCriticalError(engine.error, committed.critical);
    if (committed.ok()) {
      flushed = true;
      return true;
    }
  }

  RecordDosFunction(engine.error, dos_function::kDuplicate);
  auto duplicate = Files(engine).Duplicate(f.handle);
  RaiseCriticalError(engine.error, duplicate.status.critical);
  if (TakeCriticalError(engine.error)) {
    // The error pending from the commit fails the flush; a duplicate that
    // was made all the same must not stay open.
    if (duplicate.ok()) Files(engine).Close(duplicate.value);
    return false;
  }
  if (duplicate.status.error == platform::kDosOk) {
    // Closing a duplicate makes DOS write the file's buffers and directory
    // entry.
    flushed = true;
    return CloseDuplicate(engine, duplicate.value);
  }

  if (shared) {
    // Closing and reopening would drop the file's locks.
    RecordDosError(engine.error, duplicate.status.error);
    engine.error.Fail(code::kCannotFlushShared);
    return false;
  }
  if (!DosClose(engine, f)) return false;
  return DosOpen(engine, f, {.shared = false, .readOnly = false});
}

void DosSetLockFreePrefix(Engine& engine, const EngineFile& f, std::uint32_t end) {
  Files(engine).SetLockFreePrefix(f.handle, end);
}

void DosSetLockFreeStretch(Engine& engine, const EngineFile& f, std::uint32_t from, std::uint32_t to) {
  Files(engine).SetLockFreeStretch(f.handle, from, to);
}

bool DosSetSharingRetry(Engine& engine, std::uint16_t retries, std::uint16_t pause) {
  // Linux shares files without a retry count: nothing to set.
  static_cast<void>(retries);
  static_cast<void>(pause);
  RecordDosFunction(engine.error, dos_function::kSharingRetry);
  return true;
}

}  // namespace bf::isam
