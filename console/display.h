// An in-memory text display: cells, a cursor, a bell. It offers both video
// paths over the same memory, counts whole-screen scrolls for the renderer,
// and serves tests as the screen they look at.
#pragma once
#include <cstdint>
#include <string>

#include "video.h"

// A display of `columns` x `rows` (each 1..255), every cell a blank in
// `attribute`, the cursor at the top-left cell.
void StartDisplay(std::uint16_t columns, std::uint16_t rows, TextAttribute attribute);
// The video services over the display; `present` and `teletype` are the caller's.
VideoDevice DisplayDevice(void (*present)() = nullptr, void (*teletype)(std::uint8_t) = nullptr);

std::uint16_t DisplayColumns();
std::uint16_t DisplayRows();
const Cell& DisplayCell(std::uint8_t column, std::uint8_t row);
const Cell* DisplayCells();
CursorPosition DisplayCursor();
// The text of a row, trailing blanks cut.
std::string DisplayRowText(std::uint8_t row);
// Whole-screen scroll-ups since the last call.
int TakeDisplayScrolls();
int DisplayBellCount();
