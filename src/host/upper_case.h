// The one case folding of the host data layer: every name comparison of the
// program goes through it, so it must fold exactly as the host does.
#pragma once

#include <string>
#include <string_view>

namespace bf::host {

// A copy of s in which the bytes a..z are replaced by A..Z. Every other byte
// (digits, punctuation, CP437 letters above 7Fh) is left as it is.
std::string UpperCase(std::string_view s);

}  // namespace bf::host
