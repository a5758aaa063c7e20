// Code page 437: the PC's built-in character set, mapped to Unicode.
#pragma once
#include <cstdint>
#include <string_view>

// The UTF-8 text of the glyph the PC shows for `byte`; 0x00 and 0x20 are a blank.
std::string_view Cp437Glyph(std::uint8_t byte);

// The code-page-437 byte whose glyph is `code_point`, or -1 when there is none.
// Printable ASCII maps to itself; the control range 0x01-0x1F, 0x7F has no
// reverse, since typed control characters are keys, not glyphs.
int Cp437FromUnicode(char32_t code_point);
