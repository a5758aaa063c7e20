// Buffered text streams with four driver routines (open, transfer, flush,
// close), and the write and read steps over them. A failed step leaves its
// number in PendingIoError; while one is pending, reads and writes do nothing.
#pragma once
#include <cstdint>
#include <string_view>

#include "bounded_string.h"
#include "stream_record.h"

// The process's standard input and output streams.
TextStream& StandardInput();
TextStream& StandardOutput();

// Makes `stream` a closed stream named `name` (cut to 79 characters) with its
// internal buffer and the handle driver's open routine. Touches no file.
void NameStream(TextStream& stream, std::string_view name);
// The stream uses `buffer` of `size` bytes from now on; it counts as empty.
void SetStreamBuffer(TextStream& stream, char* buffer, std::uint16_t size);
void OpenForReading(TextStream& stream);
void OpenForWriting(TextStream& stream);
// Hands over the bytes still held, then closes.
void CloseStream(TextStream& stream);

// Write steps: `text` right-aligned in a field of `width`.
void WriteString(TextStream& stream, std::string_view text, std::int16_t width = 0);
// Ends a write statement: calls the flush routine.
void EndWrite(TextStream& stream);
// Puts CR LF, then ends the write statement.
void EndWriteLine(TextStream& stream);

// Read step: up to destination's capacity characters of the current line.
void ReadString(TextStream& stream, BoundedString& destination);
// Skips the rest of the current line with its line end, then ends the read statement.
void EndReadLine(TextStream& stream);
