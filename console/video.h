// The video services the console's screen side stands on: what the PC's
// BIOS and text-screen memory offer. The terminal binding provides them
// over an in-memory display; tests use that display directly.
#pragma once
#include <cstdint>

#include "cell.h"

// 0-based screen coordinates, all four edges inclusive.
struct ScreenRect {
  std::uint8_t left = 0, top = 0, right = 0, bottom = 0;
};

struct CursorPosition {
  std::uint8_t column = 0, row = 0;
};

struct VideoDevice {
  std::uint16_t columns = 0, rows = 0;
  // The direct path: the screen's cell memory (row-major) and the record
  // of the cursor position that the display shows.
  Cell* memory = nullptr;
  CursorPosition* cursor_record = nullptr;
  // The service path: a character with an attribute at the cursor (the
  // cursor does not move), and the cursor services.
  void (*write_cell)(std::uint8_t character, TextAttribute attribute) = nullptr;
  void (*set_cursor)(CursorPosition position) = nullptr;
  CursorPosition (*get_cursor)() = nullptr;
  // Both paths: blank or scroll a rectangle, sound the bell.
  void (*scroll)(ScreenRect rect, std::uint8_t lines, bool up, TextAttribute fill) = nullptr;
  void (*bell)() = nullptr;
  // What the screen holds should now reach the user.
  void (*present)() = nullptr;
  // Sees every character given to PutChar, for a plain transcript; may be null.
  void (*teletype)(std::uint8_t character) = nullptr;
};
