// The packed keys of the host's indexes. The engine compares keys as
// unsigned bytes, so numbers are stored big-endian, and names are packed six
// bits a character (letters folded to upper case, anything outside "!".."_"
// and "a".."z" as 0). The keys built here must be byte for byte the ones the
// host wrote, or lookups miss.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bf::host {

// A key as the engine stores it: its bytes (at most 30 for the host's keys).
using KeyString = std::string;

// The six-bit code of one character: 21h..5Fh give c - 20h, 61h..7Ah the
// code of the upper-case letter, every other byte 0.
std::uint8_t CharCode6(std::uint8_t c);

// Two bytes: the high byte of n, then the low byte.
KeyString NumberKey(std::uint16_t n);

// The inverse of NumberKey: first byte * 256 + second byte. A key shorter
// than two bytes reads its missing bytes as 0.
std::uint16_t KeyNumber(std::string_view key);

// s packed at six bits a character, most significant bit first, into exactly
// n bytes: a last partial byte is padded with zero bits, a short text with
// zero bytes, and what does not fit in n bytes is dropped.
KeyString PackText(std::string_view s, std::uint8_t n);

// PackText of the first 25 characters of s into 19 bytes.
KeyString PackName(std::string_view s);

}  // namespace bf::host
