#include "platform/posix_environment.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

namespace bf::platform {

std::optional<std::string> PosixEnvironment::Get(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string PosixEnvironment::FileServerName() {
  if (shell_ == NetWareShell::kAbsent) return {};
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace bf::platform
