/*
 * Gives access to an area's directory fields inside the raw record, and reads one such record from
 * disk. Directories builds on DirectoryField, whose range check makes a bad index yield an empty
 * list.
 */
#include "host/file_area.h"

#include "host/flat_file.h"

namespace bf::host {
namespace {

constexpr char kDirectorySeparator = ';';

bool IsDirectoryField(int i) { return i >= 0 && i < FileAreaRecord::kDirectoryFields; }

}  // namespace

std::string FileAreaRecord::DirectoryField(int i) const {
  if (!IsDirectoryField(i)) return {};
  return LoadString(bytes, kDirectoryAt[static_cast<std::size_t>(i)], kDirectoryCapacity);
}

std::vector<std::string> FileAreaRecord::Directories(int i) const {
  const std::string field = DirectoryField(i);
  std::vector<std::string> directories;
  std::size_t start = 0;
  // Each pass takes the text up to the next separator: "A;;B" gives "A", skips the empty part at 2
  // and gives "B"; start is then 5, past the size of 4, and the loop ends.
  while (start <= field.size()) {
    std::size_t end = field.find(kDirectorySeparator, start);
    if (end == std::string::npos) end = field.size();
    if (end > start) directories.push_back(field.substr(start, end - start));
    start = end + 1;
  }
  return directories;
}

void FileAreaRecord::SetDirectoryField(int i, std::string_view text) {
  if (IsDirectoryField(i)) StoreString(bytes, kDirectoryAt[static_cast<std::size_t>(i)], kDirectoryCapacity, text);
}

bool ReadFileArea(HostContext& host, std::uint16_t area, FileAreaRecord& record) {
  if (area < 1) return false;
  FileAreaRecord read;
  std::size_t delivered = 0;
  {
    FlatFile file(host.engine, host.homePath + std::string(FileAreaRecord::kFileName),
                  {.shared = host.makeWildConfig.Shared(), .readOnly = true});
    // Areas count from 1 but records in the file from 0, so area 1 reads record 0. Reading into a
    // zeroed local keeps the caller's record intact on failure.
    delivered = file.ReadRecord(read.bytes, static_cast<std::int64_t>(area) - 1);
  }
  if (delivered == 0) return false;
  record = read;
  return true;
}

}  // namespace bf::host
