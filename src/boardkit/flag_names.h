// The names a board description and a dump give the bits of the host's
// flag words (file flags, message flags).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "host/file_record.h"
#include "host/message_header.h"

namespace bf::boardkit {

struct FlagName {
  std::string_view name;
  std::uint16_t bit;
};

inline constexpr std::array<FlagName, 6> kFileFlagNames = {{
    {"free", host::kFileFreeDownload},
    {"password", host::kFilePasswordProtected},
    {"uploading", host::kFileBeingUploaded},
    {"cd", host::kFileOnCd},
    {"offline", host::kFileOffline},
    {"failedScan", host::kFileFailedScan},
}};

inline constexpr std::array<FlagName, 5> kMessageFlagNames = {{
    {"private", host::kMessagePrivate},
    {"posted", host::kMessagePosted},
    {"received", host::kMessageReceived},
    {"protected", host::kMessageProtected},
    {"inactive", host::kMessageInactive},
}};

}  // namespace bf::boardkit
