// The terminal renderer: turns (what the terminal shows, what the screen model holds) into the
// bytes that bring the terminal there. Pure: no I/O, no globals; the caller writes the bytes.
// Coordinates are 0-based screen cells, row-major; the escape sequences come from terminfo.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cell.h"

// What the renderer may send. The strings are terminfo capabilities, named as in terminfo, with
// padding removed; an empty string means the terminal lacks it.
struct TerminalCapabilities {
  bool can_address_cursor =
      false;             // false: TERM unset, "dumb", or no cup -> caller writes a transcript
  bool colours = false;  // terminfo `colors` >= 8; without it no colour escapes at all
  bool back_colour_erase =
      false;                  // terminfo bce: erasing and scrolling fill with the SGR background
  bool utf8 = false;          // locale charset; glyphs of code page 437, else ASCII and '?'
  bool auto_margins = false;  // terminfo am: writing the bottom-right cell may scroll
  std::string cup;            // cursor address, a tiparm template (row, column)
  std::string cr;             // to column 0 of the same row
  std::string clear;          // erase the screen and home the cursor
  std::string el;             // erase to the end of the line
  std::string ind;            // scroll the screen up one line when the cursor is on the bottom row
  std::string civis;          // cursor invisible
  std::string cnorm;          // cursor normal
  std::string rmam;           // autowrap off
  std::string smam;           // autowrap on
  std::string ich1;           // insert one blank at the cursor (from ich1, or ich with 1)
  std::string sgr0;           // all attributes off
};

// Reads the terminfo entry for `term` (nullptr -> not addressable). Never prints, never exits:
// a missing entry gives a terminal that cannot address the cursor.
TerminalCapabilities LoadTerminalCapabilities(const char* term, bool utf8);

// What a terminal shows, or what the model holds.
struct Frame {
  std::uint16_t columns = 0, rows = 0;
  std::vector<Cell> cells;  // rows*columns, row-major
  std::uint16_t cursor_column = 0, cursor_row = 0;
};

// Appends the bytes that turn the terminal from `shown` into `target`, and sets `shown` to it
// (but for a bottom-right cell on a terminal with no safe way to write it: am, no rmam, no ich).
// `scrolled_up` is the number of whole-screen scroll-ups the model made since `shown` was taken;
// they become terminal scrolls when that is cheaper than repainting. Sends nothing at all when the
// terminal already looks like `target` (blanks that differ only in foreground look the same).
// A `shown` of another size is repainted as by RenderFirst. Sends nothing when the terminal cannot
// address the cursor. No SGR state is assumed from an earlier call: the first cell written sends
// a complete SGR.
void RenderUpdate(Frame& shown, const Frame& target, int scrolled_up,
                  const TerminalCapabilities& caps, std::string& out);

// The first frame (and the repaint after the terminal was lent out): clears the terminal, with the
// background of most blanks when the terminal erases in the SGR background, then paints.
void RenderFirst(Frame& shown, const Frame& target, const TerminalCapabilities& caps,
                 std::string& out);

// Sent at the end of the run: SGR reset, cursor visible, autowrap on; the text stays.
void RenderRelease(const TerminalCapabilities& caps, std::string& out);

// The transcript form of one character passed to PutChar: CR, LF, BS as they come, BEL dropped,
// NUL as a blank, other bytes as their code-page-437 glyph in UTF-8 or, when !utf8, printable
// ASCII as itself and others as '?'.
void AppendTranscriptChar(std::uint8_t ch, bool utf8, std::string& out);
