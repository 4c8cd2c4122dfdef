// DOS error codes in words, for the lines a sysop reads.
#pragma once

#include <string_view>

#include "platform/dos_error.h"

namespace bf::platform {

// "file not found", "access denied", ...; "DOS error" for a code without
// words here.
std::string_view DosErrorMeaning(DosError error);

}  // namespace bf::platform
