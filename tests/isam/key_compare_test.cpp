#include "isam/key_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "support/data_set_harness.h"

namespace bf::isam {
namespace {

using testing::View;

struct CompareCase {
  std::string a;
  std::string b;
  RecordRef refA;
  RecordRef refB;
  bool duplicates;
  int expected;
};

TEST(CompareKeys, OrdersByUnsignedBytesThenLengthThenRecordRef) {
  const CompareCase cases[] = {
      {"AB", "ABC", 1, 1, false, -1},                                      // a prefix sorts first
      {"ABC", "B", 1, 1, false, -1},                                       // first difference decides
      {"ABA", "AB", 1, 1, false, 1},      {"Z", "\x80", 1, 1, false, -1},  // bytes above 127 after ASCII
      {"\xFF", "\x7F", 1, 1, false, 1},   {"a", "A", 1, 1, false, 1},      // no case folding
      {"", "A", 1, 1, false, -1},                                          // the empty key is the smallest
      {"", "", 5, 9, false, 0},           {"X", "X", 9, 4, false, 0},      // without duplicates the ref is ignored
      {"X", "X", 4, 9, true, -1},                                          // with duplicates the smaller ref first
      {"X", "X", 9, 9, true, 0},          {"X", "X", 0, 1, true, -1},      // a search ref of 0 before every item
      {"X", "X", 0x7FFFFFFF, 1, true, 1}, {std::string(30, 'Q'), std::string(29, 'Q'), 1, 1, false, 1},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE("'" + c.a + "' vs '" + c.b + "'");
    EXPECT_EQ(CompareKeys(View(c.a), View(c.b), c.refA, c.refB, c.duplicates), c.expected);
    EXPECT_EQ(CompareKeys(View(c.b), View(c.a), c.refB, c.refA, c.duplicates), -c.expected);
  }
}

// Keys compared a word at a time, the last word overlapping the one before:
// a single differing byte at every place of every length (a byte above 127
// against one below, and a smaller one), and keys of other lengths sharing
// the same bytes, against the byte-by-byte order.
TEST(CompareKeys, AgreesWithTheByteOrderAtEveryPlaceOfEveryLength) {
  const auto expected = [](const std::string& a, const std::string& b) {
    const auto ua = [](unsigned char x, unsigned char y) { return x < y; };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), ua)) return -1;
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), ua) ? 1 : 0;
  };
  std::string base(kMaxKeyLength, '\0');
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<char>(0x41 + 7 * i);
  for (std::size_t length = 1; length <= kMaxKeyLength; ++length) {
    const std::string a = base.substr(0, length);
    for (std::size_t at = 0; at < length; ++at) {
      for (const char other : {'\x90', '\x01'}) {
        std::string b = a;
        b[at] = other;
        SCOPED_TRACE("length " + std::to_string(length) + ", difference at " + std::to_string(at));
        EXPECT_EQ(CompareKeys(View(a), View(b), 1, 1, false), expected(a, b));
        EXPECT_EQ(CompareKeys(View(b), View(a), 1, 1, false), expected(b, a));
      }
    }
    for (std::size_t otherLength = 0; otherLength <= kMaxKeyLength; ++otherLength) {
      const std::string b = base.substr(0, otherLength);
      SCOPED_TRACE("lengths " + std::to_string(length) + " and " + std::to_string(otherLength));
      EXPECT_EQ(CompareKeys(View(a), View(b), 1, 1, false), expected(a, b));
    }
  }
}

TEST(KeyString, CutsToThirtyBytesAndComparesByContent) {
  const KeyString k = KeyString::From(std::string(40, 'K'));
  EXPECT_EQ(k.length, 30);
  EXPECT_EQ(k.Text(), std::string(30, 'K'));
  KeyString a = KeyString::From(std::string_view("AB"));
  KeyString b = KeyString::From(std::string_view("ABC"));
  EXPECT_FALSE(a == b);
  b.length = 2;  // bytes beyond the length do not count
  EXPECT_TRUE(a == b);
}

// A key loaded from an item's length and key field, as a walk returns it, is
// the one From gives, bytes beyond the key cleared, for every length the
// field can hold and for lengths above 30 (cut).
TEST(KeyString, LoadedFromAFieldIsTheKeyFromGives) {
  std::array<std::uint8_t, kMaxKeyLength> field{};
  for (std::size_t i = 0; i < field.size(); ++i) field[i] = static_cast<std::uint8_t>(0xA0 + i);
  for (const int length : {0, 1, 7, 8, 9, 15, 16, 17, 21, 22, 23, 24, 29, 30, 31, 255}) {
    SCOPED_TRACE(length);
    KeyString loaded;
    loaded.bytes.fill(0xEE);
    KeyString::LoadField(loaded, static_cast<std::uint8_t>(length), field);
    const KeyString expected = KeyString::From(KeyView(field).first(std::min<std::size_t>(length, kMaxKeyLength)));
    EXPECT_EQ(loaded.length, expected.length);
    EXPECT_EQ(loaded.bytes, expected.bytes);
  }
}

}  // namespace
}  // namespace bf::isam
