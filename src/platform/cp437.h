// Code page 437 as the PC text screen shows it.
//
// Every byte has a glyph, control bytes included: 01h is a smiling face,
// 1Bh (ESC) a left arrow, 7Fh a house, as direct video output draws them.
// This is what keeps text taken from callers and host records from acting on
// a Linux terminal: a byte on the screen is only ever shown as its glyph.
// 00h shows as a blank (as on the PC screen) and FFh as a no-break space.
// No glyph is a control character (C0 or C1), so the UTF-8 form of any byte
// string is safe to send to a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bf::platform {

// The Unicode code point of the glyph of a CP437 byte.
char32_t Cp437Glyph(std::uint8_t byte);

// Appends the UTF-8 form of the glyph of a CP437 byte to out.
void AppendCp437Glyph(std::string& out, std::uint8_t byte);

// The glyphs of a CP437 byte string, in UTF-8.
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace bf::platform
