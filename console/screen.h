// The console's screen side: a text screen of cells, the cursor the screen
// keeps, the window all output is confined to, and the attribute new text
// is written in. Coordinates are 0-based screen coordinates with inclusive
// window edges unless a routine says 1-based.
#pragma once
#include <cstdint>

#include "video.h"

// Reads the screen state from `device`: size, the whole screen as window,
// the attribute under the cursor (blink cleared) as current and normal;
// the direct output path.
void StartScreen(const VideoDevice& device);

// Selects the output path; the screen looks the same either way.
[[nodiscard]] bool DirectVideoOutput();
void SetDirectVideoOutput(bool direct);

[[nodiscard]] ScreenRect ActiveWindow();
[[nodiscard]] TextAttribute CurrentAttribute();
[[nodiscard]] TextAttribute NormalAttribute();
[[nodiscard]] std::uint16_t ScreenColumns();
[[nodiscard]] std::uint16_t ScreenRows();

// Stores `character` in CurrentAttribute under the cursor; the cursor stays.
void PutCell(std::uint8_t character);
// Writes one character at the cursor: CR, LF, BS and BEL act, every other
// code takes a cell; the window wraps and scrolls at once.
void PutChar(std::uint8_t character);
// Scrolls `rect` by `lines` (0 or more than its height blanks it).
void ScrollRect(ScreenRect rect, std::uint8_t lines, bool up, TextAttribute fill);

void SetForeground(std::uint8_t colour);
void SetBackground(std::uint8_t colour);
void HighIntensity();
void LowIntensity();
void NormalVideo();

void ClearWindow();
void ClearLineTail();
void InsertLine();
void DeleteLine();

// Further operations, 1-based: a window by its corners, the cursor
// relative to the window or to the screen.
void SetWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
void GotoWindowXY(std::uint8_t column, std::uint8_t row);
void GotoScreenXY(std::uint8_t column, std::uint8_t row);
[[nodiscard]] std::uint8_t WhereWindowX();
[[nodiscard]] std::uint8_t WhereWindowY();
[[nodiscard]] std::uint8_t WhereScreenX();
[[nodiscard]] std::uint8_t WhereScreenY();
[[nodiscard]] std::uint8_t CharUnderCursor();
// Presents the screen, then waits `milliseconds` by the clock.
void Delay(std::uint16_t milliseconds);

// What the screen holds should now reach the user. Called before the waits and at the end, not
// after every write: the keyboard's source presents before it waits for a key.
void PresentScreen();
