/*
 * Reads and writes DOS text files through a FileSystem handle, which the reader or writer owns and
 * closes in its destructor. ReadLine pulls bytes through Next and Peek, which refill buffer_ once
 * position_ reaches its end. The writer gets its handle from Create, Append, AppendExclusive or
 * Adopt, and Write goes on from the position these left. Opening an object that is already open
 * closes its old file first.
 */
#include "platform/text_file.h"

#include <algorithm>

#include "platform/bytes.h"
#include "platform/writer_lock.h"

namespace bf::platform {
namespace {

constexpr std::uint8_t kEndOfText = 0x1A;
constexpr std::size_t kReadChunk = 4096;
constexpr std::int32_t kEndOfTextSearch = 128;  // the run time looks in the last block only
// A write reports its count in 16 bits, so this is the most one call can account for.
constexpr std::size_t kMaxWrite = 0xFFFF;

DosStatus NotOpen() { return DosStatus::Fail(kDosInvalidHandle); }

// The handle is forgotten even when the close fails, so a second Close gives kDosInvalidHandle and
// the same handle is never closed twice.
DosStatus CloseHandle(FileSystem& files, DosHandle& handle) {
  if (handle == kNoHandle) return NotOpen();
  const DosStatus status = files.Close(handle);
  handle = kNoHandle;
  return status;
}

}  // namespace

TextFileReader::~TextFileReader() {
  if (IsOpen()) Close();
}

DosStatus TextFileReader::Open(std::string_view path) {
  if (IsOpen()) Close();
  const DosResult<DosHandle> opened = files_.Open(path, kAccessRead);
  if (!opened.ok()) return opened.status;
  handle_ = opened.value;
  buffer_.clear();
  position_ = 0;
  ended_ = false;
  return DosStatus::Ok();
}

DosResult<std::optional<std::uint8_t>> TextFileReader::Peek() {
  // The buffer is spent, or still empty after Open. A failed or empty read leaves it at size 0, so
  // the next call reads again instead of handing out stale bytes.
  if (position_ == buffer_.size()) {
    buffer_.resize(kReadChunk);
    const DosResult<std::uint16_t> read = files_.Read(handle_, buffer_);
    buffer_.resize(read.ok() ? read.value : 0);
    position_ = 0;
    if (!read.ok()) return {read.status};
    if (buffer_.empty()) return {DosStatus::Ok(), std::nullopt};
  }
  return {DosStatus::Ok(), buffer_[position_]};
}

DosResult<std::optional<std::uint8_t>> TextFileReader::Next() {
  DosResult<std::optional<std::uint8_t>> byte = Peek();
  if (byte.ok() && byte.value) ++position_;
  return byte;
}

DosResult<std::optional<std::string>> TextFileReader::ReadLine() {
  if (!IsOpen()) return {NotOpen()};
  if (ended_) return {DosStatus::Ok(), std::nullopt};
  std::string line;
  bool started = false;  // a byte of this line (or its end) has been read
  for (;;) {
    const DosResult<std::optional<std::uint8_t>> byte = Next();
    if (!byte.ok()) return {byte.status};
    if (!byte.value || *byte.value == kEndOfText) {
      ended_ = true;
      // A last line without a line end is still returned: "ab" and then 1Ah gives "ab", and the
      // next call gives nullopt. With no byte since the last line end there is no line to return.
      if (!started) return {DosStatus::Ok(), std::nullopt};
      return {DosStatus::Ok(), std::move(line)};
    }
    if (*byte.value == '\n') return {DosStatus::Ok(), std::move(line)};
    if (*byte.value == '\r') {
      const DosResult<std::optional<std::uint8_t>> after = Peek();
      if (!after.ok()) return {after.status};
      // The LF may lie in the next chunk: Peek has then refilled the buffer, and position_ counts
      // in the new one. At the end of the file after.value is nullopt and nothing is skipped.
      if (after.value == '\n') ++position_;
      return {DosStatus::Ok(), std::move(line)};
    }
    started = true;
    if (line.size() < kTextLineLimit) line.push_back(static_cast<char>(*byte.value));
  }
}

DosStatus TextFileReader::Close() { return CloseHandle(files_, handle_); }

TextFileWriter::~TextFileWriter() {
  if (IsOpen()) Close();
}

DosStatus TextFileWriter::Create(std::string_view path) {
  if (IsOpen()) Close();
  const DosResult<DosHandle> created = files_.Create(path);
  if (!created.ok()) return created.status;
  handle_ = created.value;
  return DosStatus::Ok();
}

DosStatus TextFileWriter::OpenForAppend(std::string_view path) {
  if (IsOpen()) Close();
  // Read access is needed as well, because SkipEndOfTextMark reads the tail of the file.
  DosResult<DosHandle> opened = files_.Open(path, kAccessReadWrite);
  if (!opened.ok() && opened.status.error == kDosFileNotFound) {
    // CreateNew and not Create, which would empty a file that appeared after the Open failed.
    opened = files_.CreateNew(path);
    // Another node created it meanwhile: append to theirs.
    if (!opened.ok() && opened.status.error == kDosFileExists) opened = files_.Open(path, kAccessReadWrite);
  }
  if (!opened.ok()) return opened.status;
  handle_ = opened.value;
  return DosStatus::Ok();
}

DosStatus TextFileWriter::Append(std::string_view path) {
  if (const DosStatus opened = OpenForAppend(path); !opened.ok()) return opened;
  const DosStatus positioned = SkipEndOfTextMark();
  if (!positioned.ok()) Close();
  return positioned;
}

DosStatus TextFileWriter::AppendExclusive(std::string_view path, const Platform& platform) {
  if (const DosStatus opened = OpenForAppend(path); !opened.ok()) return opened;
  // Remembered so that Close unlocks only a lock that was really taken.
  writerLocked_ = TakeWriterLock(platform, handle_).ok();
  const DosStatus positioned = SkipEndOfTextMark();
  if (!positioned.ok()) Close();
  return positioned;
}

DosStatus TextFileWriter::SkipEndOfTextMark() {
  const DosResult<std::uint32_t> end = files_.Seek(handle_, 0, SeekFrom::kEnd);
  if (!end.ok()) return end.status;
  const std::int32_t tail = std::min<std::int32_t>(static_cast<std::int32_t>(end.value), kEndOfTextSearch);
  if (tail == 0) return DosStatus::Ok();
  const DosResult<std::uint32_t> start = files_.Seek(handle_, -tail, SeekFrom::kEnd);
  if (!start.ok()) return start.status;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(tail));
  const DosResult<std::uint16_t> read = files_.Read(handle_, block);
  if (!read.ok()) return read.status;
  const auto mark = std::find(block.begin(), block.begin() + read.value, kEndOfText);
  if (mark == block.begin() + read.value) return DosStatus::Ok();  // the position is at the end already
  // For a 1000-byte file tail is 128 and start is 872; a mark at index 100 of the block gives 972,
  // where the file is then cut.
  const auto at = static_cast<std::int32_t>(start.value + static_cast<std::uint32_t>(mark - block.begin()));
  const DosResult<std::uint32_t> seek = files_.Seek(handle_, at, SeekFrom::kStart);
  if (!seek.ok()) return seek.status;
  // Cut the mark and whatever followed it, so no stale byte stays behind the new text.
  return files_.Write(handle_, {}).status;
}

void TextFileWriter::Adopt(DosHandle handle) {
  if (IsOpen()) Close();
  handle_ = handle;
}

DosStatus TextFileWriter::Write(std::string_view text) {
  if (!IsOpen()) return NotOpen();
  ConstBytes bytes = AsBytes(text);
  while (!bytes.empty()) {
    // 70000 bytes go out as 65535 and then 4465.
    const ConstBytes chunk = bytes.first(std::min(bytes.size(), kMaxWrite));
    const DosResult<std::uint16_t> written = files_.Write(handle_, chunk);
    if (!written.ok()) return written.status;
    if (written.value != chunk.size()) return DosStatus::Fail(kDosWriteFault);
    bytes = bytes.subspan(chunk.size());
  }
  return DosStatus::Ok();
}

DosStatus TextFileWriter::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return Write(line);
}

DosStatus TextFileWriter::Close() {
  // Unlocking needs the handle, so it comes before CloseHandle clears it.
  if (writerLocked_ && IsOpen()) ReleaseWriterLock(files_, handle_);
  writerLocked_ = false;
  return CloseHandle(files_, handle_);
}

}  // namespace bf::platform
