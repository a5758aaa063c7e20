// The record of one buffered text stream and its driver routines. The
// stream operations (text_stream.h) and every driver (the handle driver,
// the console) work on this record.
#pragma once
#include <cstdint>

struct TextStream;
// A driver routine: takes the stream, returns an error number (0 = success).
using StreamRoutine = std::uint16_t (*)(TextStream&);

constexpr std::uint16_t kModeClosed = 0xD7B0;
constexpr std::uint16_t kModeReading = 0xD7B1;
constexpr std::uint16_t kModeWriting = 0xD7B2;
constexpr std::uint16_t kInternalBufferSize = 128;
constexpr int kNameCapacity = 79;  // characters; the name field adds a zero byte

// What the handle driver writes through the stream's handle, which decides its close: nothing
// that is a file (input, a character device), a file (its new content takes the name at the
// close), or a file whose write failed (it takes no more bytes and its close leaves it empty).
enum class WrittenFile : std::uint8_t { kNone, kWriting, kWriteFailed };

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
  // A file being written: the handle of the new file that takes its name at
  // the close, 0 while nothing has been written.
  std::uint16_t replacement = 0;
  WrittenFile written_file = WrittenFile::kNone;
  char name[kNameCapacity + 1] = {};
  char internal_buffer[kInternalBufferSize] = {};
};

// The driver routine for a step with nothing to do (the flush of a file or
// of input, a close that gives nothing back): always succeeds.
std::uint16_t FlushNothing(TextStream& stream);
