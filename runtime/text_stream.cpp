// Stream state machine and the write and read steps.
#include "text_stream.h"

#include <algorithm>
#include <cstring>

#include "handle_driver.h"
#include "io_error.h"

namespace {

TextStream standard_input;
TextStream standard_output;

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kCtrlZ = 26;

bool IsOpen(const TextStream& stream) {
  return stream.mode == kModeReading || stream.mode == kModeWriting;
}

// Stores a failing routine's number; success leaves any pending number alone.
void StoreResult(std::uint16_t result) {
  if (result != 0) SetPendingIoError(result);
}

std::uint16_t Call(StreamRoutine routine, TextStream& stream) {
  return routine != nullptr ? routine(stream) : 0;
}

// Closes an open stream; the mode check is the caller's.
void CloseOpenStream(TextStream& stream) {
  if (stream.mode == kModeWriting) StoreResult(Call(stream.transfer_routine, stream));
  StoreResult(Call(stream.close_routine, stream));
  stream.mode = kModeClosed;
}

void Open(TextStream& stream, std::uint16_t mode) {
  if (IsOpen(stream)) {
    CloseOpenStream(stream);
  } else if (stream.mode != kModeClosed) {
    SetPendingIoError(kErrorNotNamed);
    return;
  }
  stream.mode = mode;
  stream.buffer_position = stream.buffer_end = 0;
  const std::uint16_t result = Call(stream.open_routine, stream);
  if (result != 0) {
    SetPendingIoError(result);
    stream.mode = kModeClosed;
  }
}

// The entry check of every write step and of EndWrite: true when the step may act.
bool MayWrite(const TextStream& stream) {
  if (stream.mode != kModeWriting) {
    SetPendingIoError(kErrorNotOpenForWriting);
    return false;
  }
  return PendingIoError() == 0;
}

bool MayRead(const TextStream& stream) {
  if (stream.mode != kModeReading) {
    SetPendingIoError(kErrorNotOpenForReading);
    return false;
  }
  return PendingIoError() == 0;
}

// Puts one byte; a full buffer is handed over at once. A failed hand-over
// stops only the following steps, so the rest of this step still lands in
// the emptied buffer.
void PutByte(TextStream& stream, char byte) {
  stream.buffer[stream.buffer_position++] = byte;
  if (stream.buffer_position >= stream.buffer_size) {
    StoreResult(Call(stream.transfer_routine, stream));
    stream.buffer_position = 0;
  }
}

// The next byte of a stream open for reading, refilling the buffer when it is
// used up; Ctrl-Z when there is no more data.
char PeekByte(TextStream& stream) {
  if (stream.buffer_position >= stream.buffer_end) {
    StoreResult(Call(stream.transfer_routine, stream));
    if (stream.buffer_position >= stream.buffer_end) return kCtrlZ;
  }
  return stream.buffer[stream.buffer_position];
}

}  // namespace

TextStream& StandardInput() {
  return standard_input;
}
TextStream& StandardOutput() {
  return standard_output;
}

void NameStream(TextStream& stream, std::string_view name) {
  stream.handle = 0;
  stream.mode = kModeClosed;
  stream.buffer_size = kInternalBufferSize;
  stream.buffer_position = stream.buffer_end = 0;
  stream.buffer = stream.internal_buffer;
  stream.open_routine = OpenHandleStream;
  stream.transfer_routine = stream.flush_routine = stream.close_routine = nullptr;
  stream.replacement = 0;
  const std::size_t length = std::min<std::size_t>(name.size(), kNameCapacity);
  std::memcpy(stream.name, name.data(), length);
  stream.name[length] = '\0';
}

void SetStreamBuffer(TextStream& stream, char* buffer, std::uint16_t size) {
  stream.buffer = buffer;
  stream.buffer_size = size;
  stream.buffer_position = stream.buffer_end = 0;
}

void OpenForReading(TextStream& stream) {
  Open(stream, kModeReading);
}
void OpenForWriting(TextStream& stream) {
  Open(stream, kModeWriting);
}

void CloseStream(TextStream& stream) {
  if (!IsOpen(stream)) {
    SetPendingIoError(kErrorNotOpen);
    return;
  }
  CloseOpenStream(stream);
}

void WriteString(TextStream& stream, std::string_view text, std::int16_t width) {
  if (!MayWrite(stream)) return;
  for (int blanks = width - static_cast<int>(text.size()); blanks > 0; --blanks) {
    PutByte(stream, ' ');
  }
  for (const char byte : text) PutByte(stream, byte);
}

void EndWrite(TextStream& stream) {
  if (!MayWrite(stream)) return;
  StoreResult(Call(stream.flush_routine, stream));
}

void EndWriteLine(TextStream& stream) {
  if (MayWrite(stream)) {
    PutByte(stream, kCarriageReturn);
    PutByte(stream, kLineFeed);
  }
  EndWrite(stream);
}

void ReadString(TextStream& stream, BoundedString& destination) {
  destination.Clear();
  if (!MayRead(stream)) return;
  while (!destination.Full()) {
    const char byte = PeekByte(stream);
    if (byte == kCarriageReturn || byte == kCtrlZ) break;
    ++stream.buffer_position;
    destination.Append(byte);
  }
}

void EndReadLine(TextStream& stream) {
  if (!MayRead(stream)) return;
  for (;;) {
    const char byte = PeekByte(stream);
    if (byte == kCtrlZ) break;
    ++stream.buffer_position;
    if (byte == kCarriageReturn) {
      if (PeekByte(stream) == kLineFeed) ++stream.buffer_position;
      break;
    }
  }
  if (PendingIoError() == 0) StoreResult(Call(stream.flush_routine, stream));
}
