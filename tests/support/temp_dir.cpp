/*
 * Makes a randomly named directory, works on host files below it and removes the tree at the end.
 * The constructor sets path_ only once the directory exists, so an empty path_ tells the
 * destructor that there is nothing to remove. The file helpers join their relative names to path_
 * and need a constructor that succeeded.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace bf::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device entropy;
  const fs::path base = fs::canonical(fs::temp_directory_path());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << "bf-test-" << std::hex << entropy() << entropy();
    const fs::path candidate = base / name.str();
    std::error_code error;
    // The result is false both on an error and when the name is already taken, and either way the
    // next attempt draws a new name.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
  }
  ADD_FAILURE() << "cannot create a temporary directory under " << base;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code error;
  // A test may have taken the write bits away; give them back first.
  for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_directory(error)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

std::string TempDir::PathOf(std::string_view relative) const { return path_ + "/" + std::string(relative); }

void TempDir::WriteFile(std::string_view relative, std::string_view bytes) const {
  const fs::path file = PathOf(relative);
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << file;
}

std::optional<std::string> TempDir::ReadFile(std::string_view relative) const {
  std::ifstream in(PathOf(relative), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::Exists(std::string_view relative) const {
  std::error_code error;
  // symlink_status looks at the link itself, so a link whose target is missing still counts as
  // existing.
  return fs::symlink_status(PathOf(relative), error).type() != fs::file_type::not_found && !error;
}

void TempDir::MakeDirectories(std::string_view relative) const { fs::create_directories(PathOf(relative)); }

}  // namespace bf::test
