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

namespace {

// The last output is on the screen: it reaches the user before anything written after the
// console's own output (a run-time error report).
std::uint16_t PresentAtClose(TextStream& /*stream*/) {
  PresentScreen();
  return 0;
}

}  // namespace

std::uint16_t OpenConsoleStream(TextStream& stream) {
  if (stream.mode == kModeReading) {
    stream.transfer_routine = ReadLineEdited;
    stream.flush_routine = FlushNothing;
    stream.close_routine = FlushNothing;
  } else {
    stream.mode = kModeWriting;
    stream.transfer_routine = stream.flush_routine = FlushToScreen;
    stream.close_routine = PresentAtClose;
  }
  return 0;
}

// The screen is not presented here but when the program waits for a key or ends: a dialog's
// statements before a question reach the terminal in one write.
std::uint16_t FlushToScreen(TextStream& stream) {
  const std::uint16_t held = stream.buffer_position;
  stream.buffer_position = 0;
  for (std::uint16_t i = 0; i < held; ++i) PutChar(static_cast<std::uint8_t>(stream.buffer[i]));
  ActOnBreak();
  return 0;
}
