// Terminal output: shows the in-memory display on standard output through
// the renderer, or writes a plain transcript when the terminal cannot
// address the cursor.
#pragma once
#include <cstdint>

#include "renderer.h"

// Forgets what the terminal shows and any output not yet written.
void StartTerminalOutput(const TerminalCapabilities& capabilities, bool transcript, bool utf8);
// Brings the terminal to what the display holds: all of it the first time
// and after RequestFullRepaint, what changed otherwise.
void Present();
// The next Present paints the whole terminal again.
void RequestFullRepaint();
// Teletype hook of the display in transcript mode.
void TranscribeChar(std::uint8_t character);
// Sends the reset of colours, cursor and autowrap when a frame was shown,
// and all output still pending.
void ReleaseTerminalOutput();
