// Terminal output: shows the in-memory display on standard output through
// the renderer, or writes a plain transcript when the terminal cannot
// address the cursor.
#pragma once
#include <cstdint>

#include "renderer.h"

// Forgets what the terminal shows and any output not yet written. Output
// goes through a non-blocking descriptor of standard output when one can be
// had, so that a wait for a terminal that does not read can be broken off.
void StartTerminalOutput(const TerminalCapabilities& capabilities, bool transcript, bool utf8);
// The descriptor output is written to.
[[nodiscard]] int TerminalOutputDescriptor();
// Brings the terminal to what the display holds: all of it the first time
// and after RequestFullRepaint or SetTerminalSize, what changed otherwise.
// When the terminal takes nothing more and a termination signal or break
// has come, the rest is dropped, and so is all later output; when a stop or
// window change waits, the rest is dropped and the next Present repaints.
void Present();
// The next Present paints the whole terminal again.
void RequestFullRepaint();
// The terminal now has this size; the next Present paints all of it.
void SetTerminalSize(std::uint16_t columns, std::uint16_t rows);
// Teletype hook of the display in transcript mode.
void TranscribeChar(std::uint8_t character);
// Sends the reset of colours, cursor and autowrap when a frame was shown,
// and all output still pending.
void ReleaseTerminalOutput();
