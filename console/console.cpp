#include "console.h"

#include "keyboard.h"
#include "screen.h"
#include "text_stream.h"

void StartConsole(const VideoDevice& video, const KeyboardSource& keyboard) {
  DirectVideoOutput = true;
  StartKeyboard(keyboard);
  StartScreen(video);
  TakeOverBreakEvent();
  // The run-time's own attachment to handles 0 and 1 is dropped without a
  // close: nothing has been written yet, and the handles stay open.
  AttachConsole(StandardInput());
  OpenForReading(StandardInput());
  AttachConsole(StandardOutput());
  OpenForWriting(StandardOutput());
}
