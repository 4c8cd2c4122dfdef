/*
 * Masks control bytes one for one, keeping the length.
 */
#include "driver/printable_text.h"

#include <cstdint>

namespace bf::driver {

std::string ReplaceControlBytes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Unsigned, or bytes above 7Fh could compare as negative.
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return out;
}

}  // namespace bf::driver
