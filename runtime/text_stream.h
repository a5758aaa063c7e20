// Buffered text streams with four driver routines (open, transfer, flush,
// close), and the write and read steps over them. A failed step leaves its
// number in PendingIoError; while one is pending, reads and writes do nothing.
#pragma once
#include <cstdint>
#include <string_view>

#include "bounded_string.h"

struct TextStream;
// A driver routine: takes the stream, returns an error number (0 = success).
using StreamRoutine = std::uint16_t (*)(TextStream&);

constexpr std::uint16_t kModeClosed = 0xD7B0;
constexpr std::uint16_t kModeReading = 0xD7B1;
constexpr std::uint16_t kModeWriting = 0xD7B2;
constexpr std::uint16_t kInternalBufferSize = 128;
constexpr int kNameCapacity = 79;  // characters; the name field adds a zero byte

struct TextStream {
  std::uint16_t handle = 0;
  std::uint16_t mode = 0;  // any value but the three modes: never named
  std::uint16_t buffer_size = 0;
  std::uint16_t buffer_position = 0;  // reading: next byte; writing: bytes held
  std::uint16_t buffer_end = 0;       // reading: valid bytes
  char* buffer = nullptr;
  StreamRoutine open_routine = nullptr;
  StreamRoutine transfer_routine = nullptr;
  StreamRoutine flush_routine = nullptr;
  StreamRoutine close_routine = nullptr;
  char name[kNameCapacity + 1] = {};
  char internal_buffer[kInternalBufferSize] = {};
};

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
