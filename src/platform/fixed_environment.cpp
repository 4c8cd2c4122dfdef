/*
 * Lookups and removal work directly on the in-memory map; a variable set to an empty string still
 * counts as found.
 */
#include "platform/fixed_environment.h"

namespace bf::platform {

std::optional<std::string> FixedEnvironment::Get(std::string_view name) {
  const auto found = variables_.find(name);
  if (found == variables_.end()) return std::nullopt;
  return found->second;
}

bool FixedEnvironment::GetInto(std::string_view name, std::string& value) {
  const auto found = variables_.find(name);
  if (found == variables_.end()) return false;
  value.assign(found->second);
  return true;
}

// Erases by iterator, so no std::string key is built; an unknown name is ignored.
void FixedEnvironment::Unset(std::string_view name) {
  const auto found = variables_.find(name);
  if (found != variables_.end()) variables_.erase(found);
}

}  // namespace bf::platform
