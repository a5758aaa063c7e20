// One cell of the PC-style text screen, and the colour attribute it carries.
#pragma once
#include <cstdint>

// Bits 0-3 foreground colour (0-15), bits 4-6 background colour (0-7),
// bit 7 blink. Colour numbers follow the PC's 16-colour text palette.
using TextAttribute = std::uint8_t;

struct Cell {
  std::uint8_t character = ' ';  // a code-page-437 byte
  TextAttribute attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};
