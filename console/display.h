// An in-memory text display: cells, a cursor, a bell. It offers both video
// paths over the same memory, hands out its frames with the whole-screen
// scrolls and the bells made since the last one (a FrameSource), and serves
// tests as the screen they look at.
#pragma once
#include <cstdint>
#include <string>

#include "frame.h"
#include "video.h"

// A display of `columns` x `rows` (each 1..255), every cell a blank in
// `attribute`, the cursor at the top-left cell.
void StartDisplay(std::uint16_t columns, std::uint16_t rows, TextAttribute attribute);
// The video services over the display; `present` and `teletype` are the
// caller's. The display's bell is counted.
VideoDevice DisplayDevice(void (*present)() = nullptr, void (*teletype)(std::uint8_t) = nullptr);

// The display as it is now, and the whole-screen scroll-ups and bells since
// the previous call (or the start). No copy: its cells are the display's,
// valid until the display changes, so that showing a frame costs the same
// on the largest display as on a small one.
const FrameUpdate& ConsumeDisplayUpdate();

// For tests: the display as they look at it.
std::uint16_t DisplayColumns();
std::uint16_t DisplayRows();
const Cell& DisplayCell(std::uint8_t column, std::uint8_t row);
const Cell* DisplayCells();
CursorPosition DisplayCursor();
// The text of a row, trailing blanks cut.
std::string DisplayRowText(std::uint8_t row);
// Every bell rung since the start.
int DisplayBellCount();
