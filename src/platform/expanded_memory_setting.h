// BRAMBLEFISH_EMS_PAGES: how many 16 KB pages the emulated expanded-memory
// manager has. Unset, there is no manager (as with 0). Its value must be a
// whole number of pages, decimal digits only, at most 65535 (what the
// manager's page count can say); anything else is a configuration error
// that names the variable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace bf::platform {

inline constexpr std::string_view kEmsPagesVariable = "BRAMBLEFISH_EMS_PAGES";
inline constexpr std::uint32_t kMaxEmsPages = 65535;

struct EmsPagesSetting {
  std::uint32_t pages = 0;
  std::optional<std::string> error;  // why the value is refused, naming the variable
};

EmsPagesSetting ParseEmsPages(std::optional<std::string_view> value);
inline EmsPagesSetting ReadEmsPagesSetting(Environment& environment) {
  const std::optional<std::string> value = environment.Get(kEmsPagesVariable);
  return ParseEmsPages(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

}  // namespace bf::platform
