// Joining a file name to a DOS directory as the host stores directories:
// with or without the trailing "\", or a bare drive ("C:").
#pragma once

#include <string>
#include <string_view>

namespace bf::host {

// Whether directory already ends where a name may follow ("\", "/", ":").
inline bool EndsInSeparator(std::string_view directory) {
  return !directory.empty() && (directory.back() == '\\' || directory.back() == '/' || directory.back() == ':');
}

// directory + name, with a "\" between them when directory does not end in
// one (an empty directory gives "\" + name, the root).
inline std::string JoinDirectory(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!EndsInSeparator(path)) path.push_back('\\');
  path += name;
  return path;
}

}  // namespace bf::host
