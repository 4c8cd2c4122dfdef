// The run time's text files, over the DOS file services.
//
// Reading: a line ends at LF, CR LF or a lone CR; a 1Ah byte ends the text;
// a line is cut at 255 characters and the rest of it is skipped. Bytes are
// code page 437 and kept as they are. Writing: lines end in CR LF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/platform.h"

namespace bf::platform {

inline constexpr std::size_t kTextLineLimit = 255;

class TextFileReader {
 public:
  explicit TextFileReader(FileSystem& files) : files_(files) {}
  ~TextFileReader();
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  // Opens path for reading. Errors as FileSystem::Open (2, 3, 4, 5, 15).
  DosStatus Open(std::string_view path);

  // The next line without its line end: ok with the line; ok with nullopt
  // at the end of the text (end of file or 1Ah), and at every call after
  // it; the failed read's status otherwise. 6 when not open.
  DosResult<std::optional<std::string>> ReadLine();

  DosStatus Close();
  bool IsOpen() const { return handle_ != kNoHandle; }

 private:
  // The next byte (nullopt at the end of the file), or the read's failure.
  DosResult<std::optional<std::uint8_t>> Next();
  DosResult<std::optional<std::uint8_t>> Peek();

  FileSystem& files_;
  DosHandle handle_ = kNoHandle;
  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  bool ended_ = false;
};

class TextFileWriter {
 public:
  explicit TextFileWriter(FileSystem& files) : files_(files) {}
  ~TextFileWriter();
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  // A new, empty file (an existing one is truncated). Errors as
  // FileSystem::Create.
  DosStatus Create(std::string_view path);

  // Appends to path, which is created when missing and never truncated:
  // writing starts at its end or, as the run time does, over the first 1Ah
  // in its last 128 bytes (an end-of-text mark would hide the new lines).
  // Errors as FileSystem::Open and Create.
  DosStatus Append(std::string_view path);

  // As Append, for a file that other processes append to as well: the
  // file's writer lock (writer_lock.h) is taken before its end is looked
  // for and held until Close, so that two appends never overlap nor one
  // overwrite the other. A lock that cannot be had in its bounded wait does
  // not stop the append.
  DosStatus AppendExclusive(std::string_view path, const Platform& platform);

  // Writes through a handle opened for writing elsewhere (a file from
  // CreateUnique); the writer closes it.
  void Adopt(DosHandle handle);

  // Write: the bytes as they are; WriteLine: text and CR LF. Errors: the
  // failed write's status, 29 when the disk is full (a short write), 6
  // when not open.
  DosStatus Write(std::string_view text);
  DosStatus WriteLine(std::string_view text);

  DosStatus Close();
  bool IsOpen() const { return handle_ != kNoHandle; }

 private:
  DosStatus OpenForAppend(std::string_view path);
  DosStatus SkipEndOfTextMark();

  FileSystem& files_;
  DosHandle handle_ = kNoHandle;
  bool writerLocked_ = false;
};

}  // namespace bf::platform
