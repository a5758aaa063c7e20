// The terminal renderer: turns (what the terminal shows, what the screen model holds) into the
// bytes that bring the terminal there, as few as it can find. No I/O and no state of its own: the
// caller keeps what the terminal shows and writes the bytes. Cursor addresses and the other
// sequences come from the terminfo module. Coordinates are 0-based screen cells, row-major.
#pragma once
#include <string>

#include "frame.h"
#include "terminfo.h"

// The SGR state the terminal draws in.
struct Pen {
  bool known = false;   // false: anything may be set, so the next SGR starts with a reset
  int foreground = -1;  // PC colour 0-15, or -1 for the terminal's own default
  int background = -1;  // PC colour 0-7, or -1 for the terminal's own default
  bool blink = false;
};

// What the terminal shows, as far as the renderer knows. A default value knows nothing, and the
// next render paints everything.
struct Shown {
  Frame frame;                // cells and cursor; no cells before the first render
  bool cursor_known = false;  // the terminal's cursor stands at frame's cursor
  Pen pen;
  // The window's size in cells, when it is larger than the frame: the frame stands at its top
  // left, and the rest of the window is cleared and kept blank, never stored. 0: the frame's.
  std::uint16_t window_columns = 0, window_rows = 0;
};

// Appends the bytes that turn the terminal from `shown` into `target`, and sets `shown` to it
// (but for a bottom-right cell on a terminal with no safe way to write it: am, no rmam, no ich).
// `scrolled_up` is the number of whole-screen scroll-ups the model made since `shown` was taken;
// they become terminal scrolls when that is cheaper than repainting. Sends nothing at all when the
// terminal already looks like `target` (blanks that differ only in foreground look the same).
// A `shown` of another size is repainted as by RenderFirst. Sends nothing when the terminal cannot
// address the cursor. The pen and the cursor of `shown` are relied on when known; the cursor is
// hidden only while an update jumps about, never for text written at the cursor.
void RenderUpdate(Shown& shown, const Frame& target, int scrolled_up,
                  const TerminalCapabilities& caps, std::string& out);

// The first frame, and the repaint once something else may have drawn: resets the SGR, clears
// the terminal (in the model's blank, attribute 0x07, when the terminal erases in the SGR
// colours), then paints. Relies on nothing in `shown`.
void RenderFirst(Shown& shown, const Frame& target, const TerminalCapabilities& caps,
                 std::string& out);

// Sent at the end of the run: SGR reset, cursor visible, autowrap on; the text stays.
void RenderRelease(const TerminalCapabilities& caps, std::string& out);
// The same in the standard sequences (SGR 0, and DEC's modes 25 and 7 set), each where the
// terminal has the capability, whatever the entry's strings: short and bounded.
void RenderStandardRelease(const TerminalCapabilities& caps, std::string& out);

// What a terminal of `columns` x `rows` shows of `model`: the model's cells at the top left,
// clipped at the right edge; with fewer rows, those that keep the cursor's row in sight (from the
// top when it fits there, otherwise the rows ending at the cursor's row). Never larger than the
// model: the rest of a larger window is the renderer's to keep blank (Shown's window size).
// `first_row` gets the model row shown on the top row.
Frame TerminalView(const Frame& model, int columns, int rows, int* first_row = nullptr);
