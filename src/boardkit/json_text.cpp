/*
 * Converts strings between code page 437 and UTF-8, one character at a time. Going to UTF-8
 * succeeds for any byte; coming back, DecodeUtf8 checks and measures a sequence, ByteOfGlyph finds
 * its byte, and the first character that fails either step rejects the whole text.
 */
#include "boardkit/json_text.h"

#include <cstdint>

#include "platform/cp437.h"

namespace bf::boardkit {
namespace {

constexpr std::uint8_t kFirstGlyphByte = 0x80;

// The code point at text[i] and its length in bytes; 0 when malformed.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& codePoint) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  std::size_t length = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
  // is malformed.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 29h = E9h, which
    // ByteOfGlyph turns into byte 82h.
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
  }
  // An over-long form (C1 A3 for "c", C0 80 for NUL) would let a byte
  // through in a disguise; surrogates and code points beyond U+10FFFF are no
  // characters.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // Indexed by sequence length, which is 2 to 4 here; single bytes have already returned.
  if (codePoint < kLeast[length] || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) return 0;
  return length;
}

std::optional<std::uint8_t> ByteOfGlyph(char32_t codePoint) {
  if (codePoint < kFirstGlyphByte) return static_cast<std::uint8_t>(codePoint);
  // Searches the same table that Utf8FromCp437 writes from, which keeps the two directions in
  // step.
  for (unsigned b = kFirstGlyphByte; b <= 0xFF; ++b) {
    if (platform::Cp437Glyph(static_cast<std::uint8_t>(b)) == codePoint) return static_cast<std::uint8_t>(b);
  }
  return std::nullopt;
}

}  // namespace

std::string Utf8FromCp437(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < kFirstGlyphByte) {
      text.push_back(c);
    } else {
      platform::AppendCp437Glyph(text, b);
    }
  }
  return text;
}

std::optional<std::string> Cp437FromUtf8(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = DecodeUtf8(text, i, codePoint);
    if (length == 0) return std::nullopt;
    const std::optional<std::uint8_t> b = ByteOfGlyph(codePoint);
    if (!b) return std::nullopt;
    bytes.push_back(static_cast<char>(*b));
    i += length;
  }
  return bytes;
}

}  // namespace bf::boardkit
