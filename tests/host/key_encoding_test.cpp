/*
 * Checks how numbers and text become index keys whose bytes sort in the wanted order. NumberKey
 * writes a 16-bit number high byte first and KeyNumber reads it back. CharCode6 reduces a
 * character to six bits, PackText strings those codes together into exactly the requested number
 * of bytes, and PackName does the same for names, with 19 bytes and at most 25 characters.
 */
#include "host/key_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bf::host {
namespace {

// Takes ints so that values above 0x7F need no cast at the call, and zero bytes are kept where a C
// string literal would end.
KeyString Bytes(const std::vector<int>& v) {
  KeyString k;
  for (int b : v) k.push_back(static_cast<char>(b));
  return k;
}

TEST(NumberKey, IsBigEndianAndKeyNumberInvertsIt) {
  struct Case {
    std::uint16_t n;
    KeyString key;
  };
  const Case cases[] = {{0, Bytes({0, 0})},   {1, Bytes({0x00, 0x01})},   {255, Bytes({0x00, 0xFF})},
                        {256, Bytes({1, 0})}, {258, Bytes({0x01, 0x02})}, {65535, Bytes({0xFF, 0xFF})}};
  for (const Case& c : cases) {
    EXPECT_EQ(NumberKey(c.n), c.key) << c.n;
    EXPECT_EQ(KeyNumber(c.key), c.n) << c.n;
  }
}

TEST(NumberKey, OrdersNumbersAsTheEngineComparesBytes) {
  // The odd step takes the low byte through all 256 values, so carries such as 00FFh to 0100h are
  // met. Stopping below 65535 keeps n + 1 from wrapping to 0.
  for (unsigned n = 0; n < 65535; n += 97) {
    const auto a = NumberKey(static_cast<std::uint16_t>(n));
    const auto b = NumberKey(static_cast<std::uint16_t>(n + 1));
    EXPECT_LT(std::basic_string<unsigned char>(a.begin(), a.end()),
              std::basic_string<unsigned char>(b.begin(), b.end()));
  }
}

TEST(KeyNumber, ReadsMissingBytesOfAShortKeyAsZero) {
  EXPECT_EQ(KeyNumber(""), 0);
  // The one byte present is the high byte, so 01h reads as 0100h.
  EXPECT_EQ(KeyNumber(Bytes({0x01})), 256);
}

TEST(CharCode6, MapsPrintableAsciiAndFoldsLetters) {
  struct Case {
    int c, code;
  };
  // Codes are the character less 20h, from 20h to 5Fh. 60h would give 64, which no longer fits six
  // bits, and has code 0; small letters take the code of their capitals.
  const Case cases[] = {{0x00, 0}, {0x1F, 0},   {0x20, 0},   {0x21, 1}, {'A', 0x21}, {'Z', 0x3A}, {0x5F, 63},
                        {0x60, 0}, {'a', 0x21}, {'z', 0x3A}, {0x7B, 0}, {0x7F, 0},   {0x80, 0},   {0xFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(CharCode6(static_cast<std::uint8_t>(c.c)), c.code) << c.c;
}

TEST(PackText, WorkedExamples) {
  struct Case {
    std::string text;
    std::uint8_t n;
    KeyString key;
  };
  // Codes are packed from the top bit down: A is 100001 and B is 100010, so the bits 10000110 0010
  // give 86h 20h, and zeros fill the rest.
  const Case cases[] = {
      {"AB", 3, Bytes({0x86, 0x20, 0x00})},
      {"ab", 3, Bytes({0x86, 0x20, 0x00})},
      {"a b", 3, Bytes({0x84, 0x08, 0x80})},
      {"", 5, Bytes({0, 0, 0, 0, 0})},
      {"", 0, Bytes({})},
      {"ABCD", 3, Bytes({0x86, 0x28, 0xE4})},   // four characters fill three bytes exactly
      {"ABCD", 2, Bytes({0x86, 0x28})},         // the rest is dropped
      {"\x7F\x80 `{", 4, Bytes({0, 0, 0, 0})},  // characters of code 0
  };
  for (const Case& c : cases) EXPECT_EQ(PackText(c.text, c.n), c.key) << c.text << " n=" << int(c.n);
}

TEST(PackText, ResultHasExactlyNBytesWhereverTheTextEnds) {
  // An 11-character file name ends inside byte 9 of an 8-byte key: the first
  // ten characters and the top four bits of the eleventh are kept.
  const KeyString eleven = PackText("ABCDEFGH.ZI", 8);
  ASSERT_EQ(eleven.size(), 8u);
  // Ten characters are 60 bits: seven whole bytes and the top half of the eighth, so the eleventh
  // can alter only the low half.
  EXPECT_EQ(eleven.substr(0, 7), PackText("ABCDEFGH.Z", 8).substr(0, 7));
  // 'I' is 29h: its top four bits 1010 fill the low half of byte 8.
  const unsigned last = static_cast<unsigned char>(eleven[7]);
  const unsigned tenth = static_cast<unsigned char>(PackText("ABCDEFGH.Z", 8)[7]);
  EXPECT_EQ(last, (tenth & 0xF0u) | 0x0Au);
  // Forty characters are 240 bits, exactly 30 bytes, so the lengths run from empty to filling the
  // largest key.
  for (std::size_t len = 0; len <= 40; ++len) {
    for (std::uint8_t n : {std::uint8_t{1}, std::uint8_t{8}, std::uint8_t{19}, std::uint8_t{30}}) {
      EXPECT_EQ(PackText(std::string(len, 'Q'), n).size(), n) << len;
    }
  }
}

TEST(PackText, TwentySixthCharacterPutsItsTopBitsInByteNineteen) {
  const std::string name25(25, '?');  // code 1Fh = 011111
  const KeyString k25 = PackText(name25, 19);
  // Byte 19 starts at bit 144, where the 25th character begins. It takes six of the eight bits,
  // leaving two for a 26th.
  EXPECT_EQ(static_cast<unsigned char>(k25[18]), 0x7Cu);  // 011111 then 00
  const KeyString k26 = PackText(name25 + "_", 19);       // '_' is 111111
  EXPECT_EQ(static_cast<unsigned char>(k26[18]), 0x7Fu);
  EXPECT_EQ(k26.substr(0, 18), k25.substr(0, 18));
}

TEST(PackName, WorkedExampleAndCutAtTwentyFiveCharacters) {
  EXPECT_EQ(PackName("FILE REQUEST"),
            Bytes({0x9A, 0x9B, 0x25, 0x03, 0x29, 0x71, 0xD6, 0x5C, 0xF4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const std::string name25(25, '?');
  EXPECT_EQ(PackName(name25 + "_____"), PackText(name25, 19));
  // PackText would put the top bits of a 26th character here; PackName drops that character, so
  // both bits stay zero.
  EXPECT_EQ(static_cast<unsigned char>(PackName(name25 + "_")[18]) & 0x03u, 0u);
}

TEST(PackName, FoldsCaseAndCharactersOfCodeZero) {
  EXPECT_EQ(PackName("file request"), PackName("FILE REQUEST"));
  EXPECT_EQ(PackName("M\x81LLER"), PackName("M LLER"));  // an accented letter packs like a blank
  EXPECT_EQ(PackName("A\tB`C{D"), PackName("A B C D"));
  // A blank has code 0 but still takes its six bits, so it shifts the letters after it.
  EXPECT_NE(PackName("AB"), PackName("A B"));
}

}  // namespace
}  // namespace bf::host
