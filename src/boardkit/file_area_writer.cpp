/*
 * Turns file area descriptions into one byte image in memory and hands it to WriteFileBytes in a
 * single call, so a record's position in the file follows its area's position in the input.
 */
#include "boardkit/file_area_writer.h"

#include <vector>

#include "boardkit/flat_files.h"

namespace bf::boardkit {

host::FileAreaRecord MakeFileArea(const FileAreaDescription& d) {
  host::FileAreaRecord r;
  for (int i = 0; i < host::FileAreaRecord::kDirectoryFields; ++i) {
    r.SetDirectoryField(i, d.directoryFields[static_cast<std::size_t>(i)]);
  }
  return r;
}

platform::DosStatus WriteFileAreaFile(platform::FileSystem& files, std::string_view path,
                                      std::span<const FileAreaDescription> areas) {
  std::vector<std::uint8_t> bytes;
  // Three areas reserve 3 * 303 = 909 bytes, so the appends below never reallocate.
  bytes.reserve(areas.size() * host::FileAreaRecord::kSize);
  for (const FileAreaDescription& area : areas) {
    const host::FileAreaRecord r = MakeFileArea(area);
    bytes.insert(bytes.end(), r.bytes.begin(), r.bytes.end());
  }
  return WriteFileBytes(files, path, bytes);
}

}  // namespace bf::boardkit
