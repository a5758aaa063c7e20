// Screens as a terminal emulator (libvterm) holds them, and the shortest bytes that draw them:
// the floors the pty benchmark holds the program's output against. 0-based rows and columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VTerm;

namespace floors {

// A colour: kDefaultColour, a palette index 0-255, or kRgbColour | 0xRRGGBB.
inline constexpr std::int32_t kDefaultColour = -1;
inline constexpr std::int32_t kRgbColour = 0x1000000;

// Attribute bits of a pen.
inline constexpr std::uint8_t kBold = 1;
inline constexpr std::uint8_t kItalic = 2;
inline constexpr std::uint8_t kBlink = 4;
inline constexpr std::uint8_t kReverse = 8;
inline constexpr std::uint8_t kStrike = 16;
inline constexpr std::uint8_t kUnderlineShift = 5;  // two bits: off, single, double, curly

struct Pen {
  std::int32_t fg = kDefaultColour;
  std::int32_t bg = kDefaultColour;
  std::uint8_t attrs = 0;
  bool operator==(const Pen&) const = default;
};

// A cell as the eye sees it: blanks are " ", and a blank's foreground, bold, italic and blink
// are dropped (they show nothing).
struct ScreenCell {
  std::string text;  // UTF-8
  Pen pen;
  bool operator==(const ScreenCell&) const = default;
};

struct Screen {
  int rows = 0;
  int cols = 0;
  std::vector<ScreenCell> cells;  // row-major
  int cursor_row = 0;
  int cursor_col = 0;
  bool operator==(const Screen&) const = default;
  const ScreenCell& At(int row, int col) const {
    return cells[static_cast<std::size_t>(row * cols + col)];
  }
  // The text rows, for messages.
  std::string Text() const;
};

// What the emulator shows now. Throws std::runtime_error on a cell this model does not cover
// (wide characters, fonts, double-size lines).
Screen Capture(VTerm* vt);

// True when the emulator shows exactly `screen` (cells and cursor); stops at the first
// difference, so it is cheap to ask after every read.
bool Shows(VTerm* vt, const Screen& screen);

// The text of the cursor's row up to the cursor.
std::string TextBeforeCursor(const Screen& screen);

// First differences between two screens, for messages.
std::string Differences(const Screen& a, const Screen& b);

// A second emulator that is drawn only with shortest encodings. Each Draw finds the shortest
// bytes that turn what it shows into `target` (printing, rep, minimal SGR changes, el, ed, ech
// and the cheapest cursor moves), replays them into itself and checks that it then shows
// exactly `target`; a difference throws std::runtime_error.
class FloorTerminal {
 public:
  FloorTerminal(int rows, int cols);
  ~FloorTerminal();
  FloorTerminal(const FloorTerminal&) = delete;
  FloorTerminal& operator=(const FloorTerminal&) = delete;

  // Returns the number of bytes of the shortest encoding of the change.
  std::size_t Draw(const Screen& target);
  // The bytes of the last Draw.
  const std::string& LastBytes() const { return last_; }

 private:
  VTerm* vt_ = nullptr;
  Pen pen_;
  std::string last_;
};

}  // namespace floors
