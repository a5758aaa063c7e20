// A whole text screen as cells and a cursor: what the model holds, or what a terminal shows.
// 0-based screen coordinates, cells row-major.
#pragma once
#include <cstdint>
#include <vector>

#include "cell.h"

struct Frame {
  std::uint16_t columns = 0, rows = 0;
  std::vector<Cell> cells;  // rows*columns, row-major
  std::uint16_t cursor_column = 0, cursor_row = 0;
};
