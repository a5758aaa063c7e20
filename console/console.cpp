// Console start-up: the screen and keyboard take over the standard streams.
#include "console.h"

#include "console_streams.h"
#include "keyboard.h"
#include "line_editor.h"
#include "screen.h"

void StartConsole(const VideoDevice& video, const KeyboardSource& keyboard) {
  StartLineEditor();
  StartKeyboard(keyboard);
  StartScreen(video);
  AcquireBreakEvent();
  StartConsoleStreams();
}
