// Screen output: the character rules, scrolling and attributes.
#include "screen.h"

#include <chrono>
#include <thread>

namespace {

// Turns characters and screen operations into cell writes, cursor moves and rectangle scrolls on a
// VideoDevice. StartScreen must run first, because it stores the device whose memory, cursor
// record and hooks the other routines use. Text comes in through PutChar, which applies the
// window's edges and hands scrolling to ScrollRect; clearing, line insertion and line deletion go
// through that same call. Window, attributes and output path are shared state, so a change to one
// takes effect from the next call on.
VideoDevice video;
// Picks between storing straight into the device's memory and cursor record and calling its hooks;
// scrolling uses the hook on both paths.
bool direct_video_output = true;
ScreenRect active_window;
TextAttribute current_attribute = 0x07;
TextAttribute normal_attribute = 0x07;

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kBell = 7;
constexpr TextAttribute kBlinkBit = 0x80;

CursorPosition GetCursor() {
  return direct_video_output ? *video.cursor_record : video.get_cursor();
}

void SetCursor(CursorPosition position) {
  if (direct_video_output) {
    *video.cursor_record = position;
  } else {
    video.set_cursor(position);
  }
}

// The rows of the window from the cursor's row down, for line insertion and deletion.
ScreenRect WindowFromCursorRow() {
  ScreenRect rect = active_window;
  rect.top = GetCursor().row;
  return rect;
}

}  // namespace

void StartScreen(const VideoDevice& device) {
  video = device;
  direct_video_output = true;
  // Edges are inclusive, so an 80 by 25 screen gives 0, 0, 79, 24.
  active_window = {0, 0, static_cast<std::uint8_t>(video.columns - 1),
                   static_cast<std::uint8_t>(video.rows - 1)};
  const CursorPosition cursor = *video.cursor_record;
  const TextAttribute under_cursor =
      video.memory[cursor.row * video.columns + cursor.column].attribute;
  // Without clearing blink, starting on a blinking cell would make later text blink too: 0x87
  // becomes 0x07.
  current_attribute = normal_attribute = under_cursor & ~kBlinkBit;
}

bool DirectVideoOutput() {
  return direct_video_output;
}
void SetDirectVideoOutput(bool direct) {
  direct_video_output = direct;
}

ScreenRect ActiveWindow() {
  return active_window;
}
TextAttribute CurrentAttribute() {
  return current_attribute;
}
TextAttribute NormalAttribute() {
  return normal_attribute;
}
std::uint16_t ScreenColumns() {
  return video.columns;
}
std::uint16_t ScreenRows() {
  return video.rows;
}

void PutCell(std::uint8_t character) {
  if (direct_video_output) {
    const CursorPosition cursor = *video.cursor_record;
    // Cells are row-major: row 2, column 5 on 80 columns is cell 165.
    video.memory[cursor.row * video.columns + cursor.column] = {character, current_attribute};
  } else {
    video.write_cell(character, current_attribute);
  }
}

void PutChar(std::uint8_t character) {
  // Runs before the switch, so the hook also sees a bell and a backspace that moves nothing.
  if (video.teletype != nullptr) video.teletype(character);
  CursorPosition cursor = GetCursor();
  bool line_advance = false;
  switch (character) {
    case kCarriageReturn:
      cursor.column = active_window.left;
      break;
    case kLineFeed:
      line_advance = true;
      break;
    case kBackspace:
      // At or left of the window's left edge (a cursor placed on the screen
      // outside the window): nothing, so the column cannot wrap below 0.
      if (cursor.column <= active_window.left) return;
      --cursor.column;
      break;
    case kBell:
      video.bell();
      return;
    default:
      // PutCell reads the device's cursor, not the local copy, so it has to run before the copy is
      // advanced and stored.
      PutCell(character);
      if (cursor.column >= active_window.right) {
        // No pending-wrap state: the last column moves the cursor on at once.
        cursor.column = active_window.left;
        line_advance = true;
      } else {
        ++cursor.column;
      }
      break;
  }
  if (line_advance) {
    // The comparison also catches a cursor placed below the window, which is pulled back to the
    // bottom row.
    if (cursor.row >= active_window.bottom) {
      cursor.row = active_window.bottom;
      ScrollRect(active_window, 1, true, current_attribute);
    } else {
      ++cursor.row;
    }
  }
  SetCursor(cursor);
}

void ScrollRect(ScreenRect rect, std::uint8_t lines, bool up, TextAttribute fill) {
  video.scroll(rect, lines, up, fill);
}

void SetForeground(std::uint8_t colour) {
  const TextAttribute background = current_attribute & 0x70;
  // The mask 0x70 drops blink, so colours 0 to 15 turn it off and higher ones turn it on: 20 over
  // background 0x10 gives 0x94.
  current_attribute = colour <= 15 ? background | colour : background | (colour & 0x0F) | kBlinkBit;
}

void SetBackground(std::uint8_t colour) {
  // Blink and foreground are kept, and just three bits of the colour count: 9 sets background 1.
  current_attribute = (current_attribute & 0x8F) | ((colour & 0x07) << 4);
}

void HighIntensity() {
  current_attribute |= 0x08;
}
void LowIntensity() {
  // Clears blink together with intensity: 0x9F becomes 0x17.
  current_attribute &= 0x77;
}
void NormalVideo() {
  current_attribute = normal_attribute;
}

void ClearWindow() {
  // A line count of 0 blanks the rectangle instead of moving it.
  ScrollRect(active_window, 0, true, current_attribute);
  SetCursor({active_window.left, active_window.top});
}

void ClearLineTail() {
  const CursorPosition cursor = GetCursor();
  ScrollRect({cursor.column, cursor.row, active_window.right, cursor.row}, 0, true,
             current_attribute);
}

void InsertLine() {
  ScrollRect(WindowFromCursorRow(), 1, false, current_attribute);
}
void DeleteLine() {
  ScrollRect(WindowFromCursorRow(), 1, true, current_attribute);
}

void SetWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom) {
  // Zero is refused before the subtractions below, where it would wrap to 255. Refused corners
  // leave window and cursor unchanged.
  if (left < 1 || top < 1 || left > right || top > bottom || right > video.columns ||
      bottom > video.rows) {
    return;
  }
  active_window = {static_cast<std::uint8_t>(left - 1), static_cast<std::uint8_t>(top - 1),
                   static_cast<std::uint8_t>(right - 1), static_cast<std::uint8_t>(bottom - 1)};
  SetCursor({active_window.left, active_window.top});
}

void GotoWindowXY(std::uint8_t column, std::uint8_t row) {
  // Computed as int, so a large column cannot wrap around in 8 bits and pass the edge test.
  const int x = active_window.left + column - 1;
  const int y = active_window.top + row - 1;
  if (column < 1 || row < 1 || x > active_window.right || y > active_window.bottom) return;
  SetCursor({static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)});
}

void GotoScreenXY(std::uint8_t column, std::uint8_t row) {
  // Checked against the screen, not the window, so the cursor may land outside the active window.
  if (column < 1 || row < 1 || column > video.columns || row > video.rows) return;
  SetCursor({static_cast<std::uint8_t>(column - 1), static_cast<std::uint8_t>(row - 1)});
}

std::uint8_t WhereWindowX() {
  return GetCursor().column - active_window.left + 1;
}
std::uint8_t WhereWindowY() {
  return GetCursor().row - active_window.top + 1;
}
std::uint8_t WhereScreenX() {
  return GetCursor().column + 1;
}
std::uint8_t WhereScreenY() {
  return GetCursor().row + 1;
}

std::uint8_t CharUnderCursor() {
  const CursorPosition cursor = GetCursor();
  return video.memory[cursor.row * video.columns + cursor.column].character;
}

void Delay(std::uint16_t milliseconds) {
  PresentScreen();  // a wait: what was written shows meanwhile
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void PresentScreen() {
  if (video.present != nullptr) video.present();
}
