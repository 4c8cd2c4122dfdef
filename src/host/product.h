// The program's name and version as the screens, the replies and the
// command line show them; the board tool prints the same version.
#pragma once

#include <string_view>

namespace bf::host {

inline constexpr std::string_view kProductName = "Bramblefish v1.0";
inline constexpr std::string_view kProgramName = "bramblefish";
inline constexpr std::string_view kVersionNumber = "1.0";

}  // namespace bf::host
