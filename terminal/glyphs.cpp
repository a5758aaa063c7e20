// Code page 437 to Unicode, and back; the terminal's glyph of a byte.
#include "glyphs.h"

#include <array>

namespace {

// The glyph of every byte, in byte order. 0x00 shows as a blank like 0x20.
constexpr std::array<std::string_view, 256> kGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  "►",  "◄", "↕",
    "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼", " ", "!", "\"", "#",  "$", "%",
    "&", "'", "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3", "4", "5",  "6",  "7", "8",
    "9", ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F", "G", "H",  "I",  "J", "K",
    "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[",  "\\", "]", "^",
    "_", "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",  "o",  "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂", "Ç", "ü",  "é",  "â", "ä",
    "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ", "ô", "ö",  "ò",  "û", "ù",
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",  "¿",  "⌐", "¬",
    "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║",  "╗",  "╝", "╜",
    "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═",  "╬",  "╧", "╨",
    "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀", "α",  "ß",  "Γ", "π",
    "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±", "≥", "≤",  "⌠",  "⌡", "÷",
    "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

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

std::string_view Cp437Glyph(std::uint8_t byte) {
  return kGlyphs[byte];
}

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
