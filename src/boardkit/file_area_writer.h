// Building the host's FILEAREA.DAT from a description: one 303-byte record
// per file area, area n being record n (from 1), laid out as
// host/file_area.h reads it. Every byte the host data layer does not name
// is written as 0.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "host/file_area.h"
#include "platform/dos_error.h"
#include "platform/file_system.h"

namespace bf::boardkit {

// One file area: its four directory fields, each one directory (ending in
// "\") or several joined by ";", or empty. Values longer than a field are
// cut.
struct FileAreaDescription {
  std::array<std::string, host::FileAreaRecord::kDirectoryFields> directoryFields;
};

host::FileAreaRecord MakeFileArea(const FileAreaDescription& d);

// Creates or replaces the file at path with the areas in order (the first
// is area 1); the status of the first DOS service that fails (a short write
// gives 29).
platform::DosStatus WriteFileAreaFile(platform::FileSystem& files, std::string_view path,
                                      std::span<const FileAreaDescription> areas);

}  // namespace bf::boardkit
