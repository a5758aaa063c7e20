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

// The model's frame as it is now, with the whole-screen scroll-ups it made and the bells it rang
// since the previous one: whoever shows the frame needs all three of one moment.
struct FrameUpdate {
  Frame frame;
  int scrolled_up = 0;
  int bells = 0;
};

// Hands out the model's FrameUpdate, valid until the model next changes; each call starts
// counting afresh.
using FrameSource = const FrameUpdate& (*)();
