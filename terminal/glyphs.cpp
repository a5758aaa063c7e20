// Code page 437 to Unicode, and back; the terminal's glyph of a byte.
#include "glyphs.h"

#include <array>

namespace {

// The glyph of every byte, in byte order. 0x00 shows as a blank like 0x20.
// clang-format off
constexpr std::array<std::string_view, 256> kGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 0x00
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 0x10
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",  // 0x20
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",  // 0x30
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",  // 0x40
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 0x50
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",  // 0x60
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",  // 0x70
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 0x80
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 0x90
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // 0xA0
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // 0xB0
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // 0xC0
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // 0xD0
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // 0xE0
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",  // 0xF0
};
// clang-format on

// Decodes the single UTF-8 character of a table entry.
constexpr char32_t CodePointOf(std::string_view utf8) {
  const auto b0 = static_cast<unsigned char>(utf8[0]);
  if (b0 < 0x80) return b0;
  if (b0 < 0xE0) return ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[1]) & 0x3Fu);
  return ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[1]) & 0x3Fu) << 6) |
         (static_cast<unsigned char>(utf8[2]) & 0x3Fu);
}

// One character of ASCII per byte, for the glyphs of a terminal without UTF-8.
constexpr std::array<char, 256> kAscii = [] {
  std::array<char, 256> ascii{};
  for (int byte = 0; byte < 256; ++byte) ascii[byte] = static_cast<char>(byte);
  return ascii;
}();

}  // namespace

int Cp437FromUnicode(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<int>(code_point);
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    if (CodePointOf(kGlyphs[byte]) == code_point) return byte;
  }
  return -1;
}

std::string_view TerminalGlyph(std::uint8_t byte, bool utf8) {
  const std::uint8_t shown = ShownByte(byte, utf8);
  if (utf8) return kGlyphs[shown];
  return {&kAscii[shown], 1};
}

void AppendTranscriptChar(std::uint8_t ch, bool utf8, std::string& out) {
  switch (ch) {
    case 0x07:
      return;
    case 0x08:
    case 0x0A:
    case 0x0D:
      out.push_back(static_cast<char>(ch));
      return;
    default:
      out += TerminalGlyph(ch, utf8);
  }
}
