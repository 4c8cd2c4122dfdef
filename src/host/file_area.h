// FileAreaRecord: one 303-byte record of the host's FILEAREA.DAT in the home
// directory; record n (from 1) describes file area n. Held as its bytes; the
// fields below are the ones this program uses, every other byte (the area's
// name among them) is carried.
//
//   OFFSET  SIZE  DESCRIPTION
//   31      1+67  first directory of the area
//   99      1+67  second directory
//   167     1+67  third directory
//   235     1+67  fourth directory
//
// A directory field may hold several directories separated by ";"; an empty
// field names none. Directories are the sysop's data and are used as the
// host wrote them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_context.h"
#include "platform/bytes.h"

namespace bf::host {

struct FileAreaRecord {
  static constexpr std::string_view kFileName = "FILEAREA.DAT";
  static constexpr std::size_t kSize = 303;

  static constexpr int kDirectoryFields = 4;
  static constexpr std::array<std::size_t, kDirectoryFields> kDirectoryAt{31, 99, 167, 235};
  static constexpr std::size_t kDirectoryCapacity = 67;

  std::array<std::uint8_t, kSize> bytes{};

  // Directory field i (0..3) as stored; empty for i outside 0..3.
  std::string DirectoryField(int i) const;
  // The directories of field i in order: the field split at ";", empty
  // parts dropped.
  std::vector<std::string> Directories(int i) const;

  // Setter for the tools that build boards: the text (one directory, or
  // several joined by ";") is cut to the field's capacity; i outside 0..3 is
  // ignored.
  void SetDirectoryField(int i, std::string_view text);
};

// Record `area` (from 1) of HomePath + FILEAREA.DAT, read with the engine's
// file primitives (deny-none on a shared board). True when the record could
// be read (a short last record is used as far as it goes, the rest 0).
// False, with the record unchanged and no line written, when the file cannot
// be read or the area is 0 or beyond its end.
bool ReadFileArea(HostContext& host, std::uint16_t area, FileAreaRecord& record);

}  // namespace bf::host
