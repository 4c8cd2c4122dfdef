// What a data set's file may be instead of a plain file: a FIFO, a
// directory or a device, put at a host path for a test.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace bf::test {

// device: nullptr puts a FIFO, "" a directory, else a link to the device.
// False when the FIFO cannot be made.
inline bool PutNoPlainFile(const std::string& path, const char* device) {
  if (device == nullptr) return ::mkfifo(path.c_str(), 0666) == 0;
  if (*device == 0) return std::filesystem::create_directory(path);
  std::filesystem::create_symlink(device, path);
  return true;
}

}  // namespace bf::test
