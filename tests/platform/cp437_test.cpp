/*
 * Checks the code page 437 conversion at two levels: single bytes against expected code points,
 * and whole strings against their UTF-8 form. The glyph tests pin chosen bytes and then sweep all
 * 256, so the string test can take Cp437Glyph as its reference. That test reads the converter's
 * output back with a small decoder of its own, while the last test compares raw bytes without it,
 * so a mistake shared by converter and decoder would still show.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace bf::platform {
namespace {

// Decodes well-formed UTF-8 of one to three bytes; 0xFFFFFFFF on bad input.
std::u32string DecodeUtf8(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0x41 is one byte, 0xC3 >> 5 is 6 for two, 0xE2 >> 4 is 14
    // for three. A stray continuation byte or a four-byte lead gives 0 and is refused.
    const std::size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 0;
    if (length == 0 || i + length > text.size()) return U"\xFFFFFFFF";
    char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : (b & 0x0F);
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c >> 6) != 2) return U"\xFFFFFFFF";
      // Each continuation byte adds six bits: E2 86 90 starts as 0x2, becomes 0x86 and ends as
      // 0x2190.
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

TEST(Cp437Test, GlyphsOfSelectedBytes) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, U' '},   {0x01, 0x263A}, {0x07, 0x2022}, {0x08, 0x25D8}, {0x0A, 0x25D9}, {0x0D, 0x266A}, {0x1A, 0x2192},
      {0x1B, 0x2190}, {0x1F, 0x25BC}, {0x20, U' '},   {0x41, U'A'},   {0x7E, U'~'},   {0x7F, 0x2302}, {0x80, 0x00C7},
      {0x9B, 0x00A2}, {0x9E, 0x20A7}, {0xA9, 0x2310}, {0xB0, 0x2591}, {0xB3, 0x2502}, {0xBA, 0x2551}, {0xBB, 0x2557},
      {0xC9, 0x2554}, {0xCD, 0x2550}, {0xD1, 0x2564}, {0xD8, 0x256A}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE6, 0x00B5},
      {0xFB, 0x221A}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << "byte " << int{c.byte};
}

TEST(Cp437Test, EveryGlyphIsPrintableAndAsciiIsItself) {
  std::set<char32_t> glyphs;
  for (int b = 0; b < 256; ++b) {
    const char32_t g = Cp437Glyph(static_cast<std::uint8_t>(b));
    EXPECT_FALSE(g < 0x20 || g == 0x7F || (g >= 0x80 && g <= 0x9F)) << "byte " << b << " is a control";
    if (b >= 0x20 && b <= 0x7E) {
      EXPECT_EQ(g, static_cast<char32_t>(b));
    }
    glyphs.insert(g);
  }
  // Only 00h and 20h share a glyph (the blank).
  EXPECT_EQ(glyphs.size(), 255u);
}

TEST(Cp437Test, Utf8FormOfAllBytesDecodesToTheGlyphs) {
  // Byte 0 is part of the input, so the conversion has to go by the string's length and not stop
  // at a NUL.
  std::string all;
  std::u32string expected;
  for (int b = 0; b < 256; ++b) {
    all.push_back(static_cast<char>(b));
    expected.push_back(Cp437Glyph(static_cast<std::uint8_t>(b)));
  }
  EXPECT_EQ(DecodeUtf8(Cp437ToUtf8(all)), expected);
}

TEST(Cp437Test, Utf8BytesOfOneTwoAndThreeByteGlyphs) {
  EXPECT_EQ(Cp437ToUtf8("A"), "A");
  EXPECT_EQ(Cp437ToUtf8("\x80"), "\xC3\x87");      // Ç
  EXPECT_EQ(Cp437ToUtf8("\x1B"), "\xE2\x86\x90");  // ←
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB"), "╔═╗");
  EXPECT_EQ(Cp437ToUtf8(""), "");
}

}  // namespace
}  // namespace bf::platform
