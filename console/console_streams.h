// Standard input and output served by the console: output goes to the
// screen through PutChar, input comes from the line editor.
#pragma once
#include <cstdint>

struct TextStream;

// Attaches standard input and opens it for reading, then standard output,
// opened for writing. The run-time's own attachment to handles 0 and 1 is
// dropped without a close: nothing has been written yet.
void StartConsoleStreams();

// Attaches `stream` to the console without opening it: its internal
// 128-byte buffer, no name, and the line limit that buffer allows.
void AttachConsole(TextStream& stream);
// The open routine of a console stream: the line editor serves reading,
// FlushToScreen writing.
[[nodiscard]] std::uint16_t OpenConsoleStream(TextStream& stream);
// Puts the buffered characters on the screen, then runs the break check.
[[nodiscard]] std::uint16_t FlushToScreen(TextStream& stream);
