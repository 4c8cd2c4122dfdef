/*
 * Answers environment queries through getenv and gethostname, copying each result into a
 * std::string.
 */
#include "platform/posix_environment.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace bf::platform {

std::optional<std::string> PosixEnvironment::Get(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool PosixEnvironment::GetInto(std::string_view name, std::string& value) {
  // A short name is made a C string without the heap.
  std::array<char, 64> key{};
  // One byte must stay zero as the terminator, so names of up to 63 characters fit the buffer.
  if (name.size() >= key.size()) return Environment::GetInto(name, value);
  std::ranges::copy(name, key.begin());
  const char* found = std::getenv(key.data());
  if (!found) return false;
  value.assign(found);
  return true;
}

std::string PosixEnvironment::FileServerName() {
  if (shell_ == NetWareShell::kAbsent) return {};
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is held back and stays zero, so a name cut to fit is still terminated.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace bf::platform
