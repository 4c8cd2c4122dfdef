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
#include <cstdint>
#include <span>
#include <string_view>

namespace bf::isam {

using RecordRef = std::int32_t;

inline constexpr std::size_t kMaxKeyLength = 30;

// The key bytes of an item or a search key, without the length byte.
using KeyView = std::span<const std::uint8_t>;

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

  KeyView View() const { return {bytes.data(), length}; }
  std::string_view Text() const { return {reinterpret_cast<const char*>(bytes.data()), length}; }

  friend bool operator==(const KeyString& a, const KeyString& b) {
    return std::ranges::equal(a.View(), b.View());
  }
};

// -1, 0 or +1 as (a, refA) is smaller than, equal to or greater than
// (b, refB). Without duplicates the RecordRefs are ignored. RecordRefs are
// compared as signed values (the same order as the sign of their 32-bit
// difference for every RecordRef of 0 and above, which is all a valid index
// holds).
int CompareKeys(KeyView a, KeyView b, RecordRef refA, RecordRef refB, bool duplicates);

}  // namespace bf::isam
