// The in-memory text display behind both video paths, and the frames it hands out.
#include "display.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Keeps one text screen in memory that the video services write to and the frame hand-out reads
// from, without copying cells. StartDisplay sizes and blanks it and must run before DisplayDevice,
// which captures the dimensions and the cell pointer. Writes and scrolls then change the cells in
// place, while scrolls and bells are also counted until ConsumeDisplayUpdate reports them with the
// frame.
std::uint16_t columns = 0;
std::uint16_t rows = 0;
FrameUpdate taken;  // handed out as it is: its frame's cells are the display's memory
std::vector<Cell>& cells = taken.frame.cells;
CursorPosition cursor;
int whole_screen_scrolls = 0;
int bells = 0;
int bells_taken = 0;  // those handed out with a frame

Cell& CellAt(int column, int row) {
  return cells[static_cast<std::size_t>(row) * columns + column];
}

// A cursor outside the screen makes the write a no-op, since SetCursor stores positions unchecked.
// The cursor does not advance here.
void WriteCell(std::uint8_t character, TextAttribute attribute) {
  if (cursor.column < columns && cursor.row < rows)
    CellAt(cursor.column, cursor.row) = {character, attribute};
}

void SetCursor(CursorPosition position) {
  cursor = position;
}
CursorPosition GetCursor() {
  return cursor;
}

void Scroll(ScreenRect rect, std::uint8_t lines, bool up, TextAttribute fill) {
  rect.right = std::min<int>(rect.right, columns - 1);
  rect.bottom = std::min<int>(rect.bottom, rows - 1);
  if (rect.left > rect.right || rect.top > rect.bottom) return;
  const int height = rect.bottom - rect.top + 1;
  // Zero lines, or more than the rectangle holds, blanks all of it.
  const int shift = (lines == 0 || lines > height) ? height : lines;
  const Cell blank{' ', fill};
  for (int i = 0; i < height; ++i) {
    // Rows are visited in the direction of the shift so that each source is read before it is
    // overwritten. Scrolling 25 rows up by 1 copies rows 1-24 to 0-23 from the top, then blanks
    // row 24.
    const int row = up ? rect.top + i : rect.bottom - i;
    const int source = up ? row + shift : row - shift;
    const bool from_inside = i < height - shift;
    for (int column = rect.left; column <= rect.right; ++column) {
      CellAt(column, row) = from_inside ? CellAt(column, source) : blank;
    }
  }
  const bool whole_screen =
      rect.left == 0 && rect.top == 0 && rect.right == columns - 1 && rect.bottom == rows - 1;
  // A scroll that leaves no old row is not counted, because nothing moved that a terminal could
  // scroll.
  if (whole_screen && up && shift < height) whole_screen_scrolls += shift;
}

void Bell() {
  ++bells;
}

}  // namespace

void StartDisplay(std::uint16_t new_columns, std::uint16_t new_rows, TextAttribute attribute) {
  columns = std::clamp<std::uint16_t>(new_columns, 1, 255);
  rows = std::clamp<std::uint16_t>(new_rows, 1, 255);
  // May reallocate, which invalidates cell pointers handed out earlier.
  cells.assign(static_cast<std::size_t>(columns) * rows, Cell{' ', attribute});
  cursor = {};
  whole_screen_scrolls = 0;
  bells = 0;
  bells_taken = 0;
}

VideoDevice DisplayDevice(void (*present)(), void (*teletype)(std::uint8_t)) {
  VideoDevice device;
  device.columns = columns;
  device.rows = rows;
  device.memory = cells.data();
  device.cursor_record = &cursor;
  device.write_cell = WriteCell;
  device.set_cursor = SetCursor;
  device.get_cursor = GetCursor;
  device.scroll = Scroll;
  device.bell = Bell;
  device.present = present;
  device.teletype = teletype;
  return device;
}

std::uint16_t DisplayColumns() {
  return columns;
}
std::uint16_t DisplayRows() {
  return rows;
}
const Cell& DisplayCell(std::uint8_t column, std::uint8_t row) {
  return CellAt(column, row);
}
const Cell* DisplayCells() {
  return cells.data();
}
CursorPosition DisplayCursor() {
  return cursor;
}

std::string DisplayRowText(std::uint8_t row) {
  std::string text;
  for (int column = 0; column < columns; ++column)
    text += static_cast<char>(CellAt(column, row).character);
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

const FrameUpdate& ConsumeDisplayUpdate() {
  taken.frame.columns = columns;
  taken.frame.rows = rows;
  taken.frame.cursor_column = cursor.column;
  taken.frame.cursor_row = cursor.row;
  taken.scrolled_up = std::exchange(whole_screen_scrolls, 0);
  // The running total stays intact for DisplayBellCount: with 5 rung and 3 already taken, this
  // reports 2.
  taken.bells = bells - std::exchange(bells_taken, bells);
  return taken;
}
int DisplayBellCount() {
  return bells;
}
