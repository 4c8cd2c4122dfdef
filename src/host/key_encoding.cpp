/*
 * Builds index key bytes: numbers as two bytes, high byte first, and text as a stream of six-bit
 * codes cut or zero-filled to a fixed length.
 */
#include "host/key_encoding.h"

namespace bf::host {
namespace {

constexpr std::size_t kNameCharacters = 25;
// 25 characters of 6 bits make 150 bits, which take 19 bytes with the last 2 bits zero.
constexpr std::uint8_t kNameKeyLength = 19;

}  // namespace

std::uint8_t CharCode6(std::uint8_t c) {
  if (c >= 0x21 && c <= 0x5F) return static_cast<std::uint8_t>(c - 0x20);
  if (c >= 0x61 && c <= 0x7A) return static_cast<std::uint8_t>(c - 0x40);
  return 0;
}

KeyString NumberKey(std::uint16_t n) { return {static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)}; }

std::uint16_t KeyNumber(std::string_view key) {
  const auto byte = [&](std::size_t i) { return i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0u; };
  return static_cast<std::uint16_t>(byte(0) * 256 + byte(1));
}

KeyString PackText(std::string_view s, std::uint8_t n) {
  KeyString out;
  out.reserve(n);
  unsigned accumulator = 0;
  int bits = 0;
  for (const char c : s) {
    if (out.size() >= n) break;  // full: the rest of the text is dropped
    const std::uint8_t code = CharCode6(static_cast<std::uint8_t>(c));
    for (int bit = 5; bit >= 0; --bit) {
      // A full byte is stored only when another bit arrives, so after four characters (24 bits)
      // the third byte is still pending when the loop ends.
      if (bits == 8) {
        if (out.size() < n) out.push_back(static_cast<char>(accumulator));
        accumulator = 0;
        bits = 0;
      }
      accumulator = (accumulator << 1) | ((code >> bit) & 1u);
      ++bits;
    }
  }
  // For "AB" and n = 2, codes 33 and 34 gave 86h and leave 0010, shifted here to 20h.
  if (out.size() < n && bits > 0) out.push_back(static_cast<char>(accumulator << (8 - bits)));
  out.resize(n, '\0');
  return out;
}

KeyString PackName(std::string_view s) { return PackText(s.substr(0, kNameCharacters), kNameKeyLength); }

}  // namespace bf::host
