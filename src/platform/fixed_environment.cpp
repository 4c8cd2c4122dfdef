#include "platform/fixed_environment.h"

namespace bf::platform {

std::optional<std::string> FixedEnvironment::Get(std::string_view name) {
  const auto found = variables_.find(name);
  if (found == variables_.end()) return std::nullopt;
  return found->second;
}

void FixedEnvironment::Unset(std::string_view name) {
  const auto found = variables_.find(name);
  if (found != variables_.end()) variables_.erase(found);
}

}  // namespace bf::platform
