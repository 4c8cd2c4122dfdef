// Key strings and the order of the items of an index.
//
// An item is ordered by its key bytes, compared as unsigned values, a key
// that is a prefix of another sorting first; when the index allows
// duplicates, equal keys are told apart by their RecordRef. Bytes are
// compared as stored: callers that want case-insensitive order store
// upper-cased keys.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace bf::isam {

using RecordRef = std::int32_t;

inline constexpr std::size_t kMaxKeyLength = 30;

// The key bytes of an item or a search key, without the length byte.
using KeyView = std::span<const std::uint8_t>;

// A key field of 30 bytes moved as four 8-byte words, at these offsets
// (the last two overlap), and for each key length n (0 to 30) the masks of
// those words that keep the first n bytes and clear the rest.
inline constexpr std::array<std::size_t, 4> kFieldWordOffsets{0, 8, 16, 22};
inline constexpr auto kKeepFieldMasks = [] {
  std::array<std::array<std::uint64_t, 4>, kMaxKeyLength + 1> masks{};
  for (std::size_t n = 0; n <= kMaxKeyLength; ++n) {
    for (std::size_t w = 0; w < kFieldWordOffsets.size(); ++w) {
      for (std::size_t b = 0; b < 8; ++b) {
        if (kFieldWordOffsets[w] + b >= n) continue;
        const std::size_t inWord = std::endian::native == std::endian::little ? b : 7 - b;
        masks[n][w] |= std::uint64_t{0xFF} << (8 * inWord);
      }
    }
  }
  return masks;
}();

// A key string held by value: a length byte and at most 30 key bytes. Used
// where a key is returned or carried, so that no operation allocates.
struct KeyString {
  std::uint8_t length = 0;
  std::array<std::uint8_t, kMaxKeyLength> bytes{};

  // The key cut to 30 bytes, as every key string parameter is.
  static KeyString From(KeyView key) {
    KeyString k;
    k.length = static_cast<std::uint8_t>(std::min(key.size(), kMaxKeyLength));
    std::copy_n(key.begin(), k.length, k.bytes.begin());
    return k;
  }
  static KeyString From(std::string_view key) {
    return From(KeyView(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
  }

  // The key whose length is stored in front of a key field of 30 bytes (an
  // item's), length cut to 30: the same key string as From gives, built
  // with fixed-size moves and masks straight from the field, as a step of a
  // walk returns one for each item.
  static void LoadField(KeyString& k, std::uint8_t length, std::span<const std::uint8_t, kMaxKeyLength> field) {
    const std::size_t n = std::min<std::size_t>(length, kMaxKeyLength);
    const std::array<std::uint64_t, 4>& keep = kKeepFieldMasks[n];
    const auto moveWord = [&](std::size_t w) {
      std::uint64_t word = 0;
      std::memcpy(&word, field.data() + kFieldWordOffsets[w], sizeof word);
      word &= keep[w];
      std::memcpy(k.bytes.data() + kFieldWordOffsets[w], &word, sizeof word);
    };
    moveWord(0);
    moveWord(1);
    moveWord(2);
    moveWord(3);
    k.length = static_cast<std::uint8_t>(n);
  }

  KeyView View() const { return {bytes.data(), length}; }
  std::string_view Text() const { return {reinterpret_cast<const char*>(bytes.data()), length}; }

  friend bool operator==(const KeyString& a, const KeyString& b) { return std::ranges::equal(a.View(), b.View()); }
};

// Eight key bytes as a number of the same order: the first byte the most
// significant.
inline std::uint64_t KeyChunk(const std::uint8_t* bytes) {
  std::uint64_t chunk = 0;
  std::memcpy(&chunk, bytes, sizeof chunk);
  if constexpr (std::endian::native == std::endian::little) chunk = __builtin_bswap64(chunk);
  return chunk;
}

// -1, 0 or +1 as (a, refA) is smaller than, equal to or greater than
// (b, refB). Without duplicates the RecordRefs are ignored. RecordRefs are
// compared as signed values (the same order as the sign of their 32-bit
// difference for every RecordRef of 0 and above, which is all a valid index
// holds). Inline, eight bytes at a time: every step of every page search
// makes one call, and the keys of one page mostly differ early.
inline int CompareKeys(KeyView a, KeyView b, RecordRef refA, RecordRef refB, bool duplicates) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= common; i += 8) {
    const std::uint64_t x = KeyChunk(a.data() + i);
    const std::uint64_t y = KeyChunk(b.data() + i);
    if (x != y) return x < y ? -1 : 1;
  }
  // The last bytes as the eight that end the common part: those before i
  // are equal, so the first difference in them decides as it would alone.
  if (i < common && common >= 8) {
    const std::uint64_t x = KeyChunk(a.data() + common - 8);
    const std::uint64_t y = KeyChunk(b.data() + common - 8);
    if (x != y) return x < y ? -1 : 1;
    i = common;
  }
  for (; i < common; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (!duplicates || refA == refB) return 0;
  return refA < refB ? -1 : 1;
}

}  // namespace bf::isam
