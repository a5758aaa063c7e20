// Terminal binding: learns the terminal and starts the modules that hold it.
#include "terminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "key_decoder.h"
#include "renderer.h"
#include "terminal_events.h"
#include "terminal_input.h"
#include "terminal_modes.h"
#include "terminal_output.h"
#include "terminal_signals.h"

namespace {

constexpr int kOutput = 1;

}  // namespace

TerminalSize StartTerminal(FrameSource take_frame) {
  (void)std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  const char* term = std::getenv("TERM");
  // The entry is read once: the output's capabilities and the keyboard's key strings.
  const TerminalCapabilities capabilities =
      LoadTerminalCapabilities(term, utf8, StartKeyDecoderWithKeyStrings);
  const bool transcript = !::isatty(kOutput) || !capabilities.can_address_cursor;
  StartTerminalOutput(capabilities, take_frame, transcript);
  StartTerminalInput();
  StartTerminalEvents();

  std::string emergency_reset;
  if (!transcript) RenderRelease(capabilities, emergency_reset);
  TakeTerminalModes(emergency_reset, TerminalOutputDescriptor());
  TakeTerminalSignals();
  // Read once its signal is taken, so that no window change goes unseen.
  return transcript ? TerminalSize{} : TakeWindowSize();
}

VideoDevice TerminalVideo(VideoDevice display) {
  display.present = Present;
  display.teletype = TranscriptOutput() ? TranscribeChar : nullptr;
  return display;
}

KeyboardSource TerminalKeyboard() {
  KeyboardSource source = TerminalInputSource();
  source.idle = WaitForKey;
  source.idle_briefly = WaitToLookAhead;
  return source;
}

void ShowTerminalNow() {
  Present();
}

void RepaintTerminalWhole() {
  RequestFullRepaint();
}

void ReleaseTerminal() {
  ReleaseTerminalOutput();
  RestoreTerminalModes();
  GiveBackTerminalSignals();
}
