// The terminal renderer: turns (what the terminal shows, what the screen model holds) into the
// bytes that bring the terminal there. No I/O and no state of its own: the caller keeps what the
// terminal shows and writes the bytes. Cursor addresses come from the terminfo module.
// Coordinates are 0-based screen cells, row-major.
#pragma once
#include <string>

#include "frame.h"
#include "terminfo.h"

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
