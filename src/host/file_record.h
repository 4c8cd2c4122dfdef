// FileRecord: one record of the host's file database, ALLFILES
// (FilesDirectory + "ALLFILES", one key). The record length is the host's:
// whatever the database's DataFile says, so the record is a buffer of that
// length. Held as its bytes; the fields below are the ones this program
// uses, every other byte is carried.
//
//   OFFSET  SIZE  DESCRIPTION
//   4       4     file size in bytes, signed
//   8       1+12  file name with extension, upper case
//   21      1+52  password; meaningful when flag 0008h is set
//   74      1+62  description (DESC macro)
//   137     2     flags (FileFlag)
//   139     2     number of downloads
//   143     2     file area number: record number in FILEAREA.DAT, from 1
//
// The host gives no width for the password and the description; each is
// read up to the next field used here. A field past the end of a short
// record reads as 0 (empty) and is not written.
//
// Key 1: PackText(file name, 8): the first 10 characters of the name and the
// top 4 bits of the 11th, so different names can share a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/key_encoding.h"
#include "platform/bytes.h"

namespace bf::host {

inline constexpr std::string_view kFilesDataSetName = "ALLFILES";

inline constexpr int kFileNameKey = 1;
inline constexpr int kFileNameKeyLength = 8;

// Bits of the flag word at offset 137.
enum FileFlag : std::uint16_t {
  kFileFreeDownload = 0x0004,
  kFilePasswordProtected = 0x0008,
  kFileBeingUploaded = 0x0010,
  kFileOnCd = 0x0020,
  kFileOffline = 0x0040,
  kFileFailedScan = 0x0080,
};

struct FileRecord {
  static constexpr std::size_t kSizeAt = 4;
  static constexpr std::size_t kNameAt = 8, kNameCapacity = 12;
  static constexpr std::size_t kPasswordAt = 21, kPasswordCapacity = 52;
  static constexpr std::size_t kDescriptionAt = 74, kDescriptionCapacity = 62;
  static constexpr std::size_t kFlagsAt = 137;
  static constexpr std::size_t kDownloadsAt = 139;
  static constexpr std::size_t kAreaAt = 143;
  // The bytes up to the end of the last field used here: the smallest
  // record that holds them all.
  static constexpr std::size_t kFieldsSize = 145;

  // A zeroed record of recordLength bytes (a file database's record length,
  // isam::RecordLength).
  explicit FileRecord(std::size_t recordLength = kFieldsSize) : bytes(recordLength, 0) {}

  std::vector<std::uint8_t> bytes;

  std::int32_t Size() const;
  // The size in whole kilobytes (bytes / 1024); a negative size (a damaged
  // record) counts as 0.
  std::int32_t SizeInKilobytes() const;
  std::string Name() const;
  std::string Password() const;
  std::string Description() const;
  std::uint16_t Flags() const;
  bool HasFlag(FileFlag flag) const;
  std::uint16_t Downloads() const;
  std::uint16_t Area() const;

  // Setters; strings are cut to their field's capacity.
  void SetSize(std::int32_t size);
  void SetName(std::string_view name);
  void SetPassword(std::string_view password);
  void SetDescription(std::string_view description);
  void SetFlags(std::uint16_t flags);
  void SetFlag(FileFlag flag, bool set);
  void SetDownloads(std::uint16_t count);
  void SetArea(std::uint16_t area);
};

// The key-1 string of a file name: PackText(name cut to 30 characters, 8).
KeyString FileNameKey(std::string_view name);

}  // namespace bf::host
