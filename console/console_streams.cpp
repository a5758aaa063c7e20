// The console's side of the standard streams. Console routines never fail:
// each returns 0.
#include "console_streams.h"

#include "keyboard.h"
#include "line_editor.h"
#include "screen.h"
#include "stream_record.h"
#include "text_stream.h"

void StartConsoleStreams() {
  AttachConsole(StandardInput());
  OpenForReading(StandardInput());
  AttachConsole(StandardOutput());
  OpenForWriting(StandardOutput());
}

void AttachConsole(TextStream& stream) {
  stream.open_routine = OpenConsoleStream;
  stream.mode = kModeClosed;
  stream.name[0] = '\0';
  stream.buffer = stream.internal_buffer;
  stream.buffer_size = kInternalBufferSize;
  SetLineLimit(stream.buffer_size - 2);
}

std::uint16_t OpenConsoleStream(TextStream& stream) {
  if (stream.mode == kModeReading) {
    stream.transfer_routine = ReadLineEdited;
    stream.flush_routine = FlushNothing;
  } else {
    stream.mode = kModeWriting;
    stream.transfer_routine = stream.flush_routine = FlushToScreen;
  }
  stream.close_routine = FlushNothing;
  return 0;
}

std::uint16_t FlushToScreen(TextStream& stream) {
  const std::uint16_t held = stream.buffer_position;
  stream.buffer_position = 0;
  for (std::uint16_t i = 0; i < held; ++i) PutChar(static_cast<std::uint8_t>(stream.buffer[i]));
  PresentScreen();
  ActOnBreak();
  return 0;
}
