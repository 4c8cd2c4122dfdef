// Host text in JSON. The host's strings are code page 437 bytes; JSON
// strings are Unicode. Bytes below 80h are the same code points (control
// bytes such as the CR of message lines included, which JSON escapes);
// bytes 80h..FFh are the glyphs the PC screen shows for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bf::boardkit {

// The UTF-8 form of CP437 bytes, as described above.
std::string Utf8FromCp437(std::string_view bytes);

// The CP437 bytes of UTF-8 text; nullopt when the text is not valid UTF-8
// or holds a character code page 437 has no byte for.
std::optional<std::string> Cp437FromUtf8(std::string_view text);

}  // namespace bf::boardkit
