// Little-endian integers and length-prefixed CP437 strings inside byte records.
//
// Every host and engine record is held as its bytes; these are the only
// encoders and decoders of fixed-width fields. Reads past the end of the
// buffer yield zero bytes (a short record is used as far as it goes); writes
// past the end are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bf {

using Bytes = std::span<std::uint8_t>;
using ConstBytes = std::span<const std::uint8_t>;

inline std::uint8_t LoadU8(ConstBytes b, std::size_t at) { return at < b.size() ? b[at] : 0; }

inline std::uint16_t LoadU16(ConstBytes b, std::size_t at) {
  return static_cast<std::uint16_t>(LoadU8(b, at) | (LoadU8(b, at + 1) << 8));
}

inline std::uint32_t LoadU32(ConstBytes b, std::size_t at) {
  return static_cast<std::uint32_t>(LoadU8(b, at)) | (static_cast<std::uint32_t>(LoadU8(b, at + 1)) << 8) |
         (static_cast<std::uint32_t>(LoadU8(b, at + 2)) << 16) | (static_cast<std::uint32_t>(LoadU8(b, at + 3)) << 24);
}

inline std::int32_t LoadI32(ConstBytes b, std::size_t at) { return static_cast<std::int32_t>(LoadU32(b, at)); }

inline void StoreU8(Bytes b, std::size_t at, std::uint8_t v) {
  if (at < b.size()) b[at] = v;
}

inline void StoreU16(Bytes b, std::size_t at, std::uint16_t v) {
  StoreU8(b, at, static_cast<std::uint8_t>(v));
  StoreU8(b, at + 1, static_cast<std::uint8_t>(v >> 8));
}

inline void StoreU32(Bytes b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) StoreU8(b, at + i, static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void StoreI32(Bytes b, std::size_t at, std::int32_t v) { StoreU32(b, at, static_cast<std::uint32_t>(v)); }

// A string field of capacity n: a length byte and up to n CP437 bytes. A
// length byte above the capacity (damaged or foreign data) is cut to it.
inline std::string LoadString(ConstBytes b, std::size_t at, std::size_t capacity) {
  std::size_t length = LoadU8(b, at);
  if (length > capacity) length = capacity;
  std::string s;
  s.reserve(length);
  for (std::size_t i = 0; i < length; ++i) s.push_back(static_cast<char>(LoadU8(b, at + 1 + i)));
  return s;
}

// Stores s cut to the capacity; bytes after the stored characters are left
// as they were.
inline void StoreString(Bytes b, std::size_t at, std::size_t capacity, std::string_view s) {
  const std::size_t length = s.size() < capacity ? s.size() : capacity;
  StoreU8(b, at, static_cast<std::uint8_t>(length));
  for (std::size_t i = 0; i < length; ++i) StoreU8(b, at + 1 + i, static_cast<std::uint8_t>(s[i]));
}

inline ConstBytes AsBytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

}  // namespace bf
