// Terminal output: shows the in-memory display on standard output through
// the renderer, or writes a plain transcript when the terminal cannot
// address the cursor. The display keeps its size; the terminal may have
// another, and then shows the part of the display that TerminalView picks.
#pragma once
#include <cstdint>

#include "renderer.h"

// Forgets what the terminal shows and any output not yet written. Output
// goes through a non-blocking descriptor of standard output when one can be
// had, so that a wait for a terminal that does not read can be broken off.
// With NO_COLOR set and not empty, the terminal is drawn as one without
// colours.
void StartTerminalOutput(const TerminalCapabilities& capabilities, bool transcript, bool utf8);
// The descriptor output is written to.
[[nodiscard]] int TerminalOutputDescriptor();
// Brings the terminal to what the display holds: all of it the first time
// and after RequestFullRepaint or SetTerminalSize, what changed otherwise;
// then the bells rung since the last call.
// When the terminal takes nothing more and a termination signal or break
// has come, the rest is dropped, and so is all later output; when a stop or
// window change waits, the rest is dropped and the next Present repaints.
void Present();
// The next Present paints the whole terminal again.
void RequestFullRepaint();
// The terminal now has this size; the next Present paints all of it. Until
// the first call the terminal is taken to have the display's size.
void SetTerminalSize(std::uint16_t columns, std::uint16_t rows);
// Teletype hook of the display in transcript mode.
void TranscribeChar(std::uint8_t character);
// Bell hook of the display: the terminal's bell goes out with the next
// Present. A transcript leaves it out.
void RingBell();
// Sends the reset of colours, cursor and autowrap when a frame was shown,
// and all output still pending.
void ReleaseTerminalOutput();
