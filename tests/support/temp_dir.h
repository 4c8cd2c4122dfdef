// A fresh, empty directory for one test, removed with everything in it when
// the test is done; with helpers to lay out and read back host files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bf::test {

class TempDir {
 public:
  TempDir();  // under the system's temporary directory, symbolic links resolved
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative ("/"-separated host path).
  std::string PathOf(std::string_view relative) const;

  // Writes bytes to the file, making the directories above it.
  void WriteFile(std::string_view relative, std::string_view bytes) const;
  // The file's bytes, or nullopt when it cannot be read.
  std::optional<std::string> ReadFile(std::string_view relative) const;
  bool Exists(std::string_view relative) const;
  void MakeDirectories(std::string_view relative) const;

 private:
  std::string path_;
};

}  // namespace bf::test
