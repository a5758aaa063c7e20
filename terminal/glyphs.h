// Code page 437: the PC's built-in character set, mapped to Unicode; and how a cell byte and a
// character written to a transcript show on the terminal.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The code-page-437 byte whose glyph is `code_point`, or -1 when there is none.
// Printable ASCII maps to itself; the control range 0x01-0x1F, 0x7F has no
// reverse, since typed control characters are keys, not glyphs.
int Cp437FromUnicode(char32_t code_point);

// The byte whose glyph the terminal shows for `byte`: 0x00 shows as a blank, and without UTF-8
// every byte that is not printable ASCII shows as '?'. Bytes with the same answer look the same.
// Inline: the renderer asks it of every cell.
inline std::uint8_t ShownByte(std::uint8_t byte, bool utf8) {
  if (byte == 0x00) return ' ';
  if (!utf8 && (byte < 0x20 || byte >= 0x7F)) return '?';
  return byte;
}

// The bytes that show `byte` on the terminal: its code-page-437 glyph in UTF-8, otherwise the
// ASCII of ShownByte. Never a control byte.
std::string_view TerminalGlyph(std::uint8_t byte, bool utf8);

// The transcript form of one character passed to PutChar: CR, LF and BS as they come, BEL
// dropped, every other byte as its TerminalGlyph.
void AppendTranscriptChar(std::uint8_t ch, bool utf8, std::string& out);
