// Terminal binding: learns the terminal and starts the modules that hold it.
#include "terminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display.h"
#include "key_decoder.h"
#include "renderer.h"
#include "terminal_events.h"
#include "terminal_input.h"
#include "terminal_modes.h"
#include "terminal_output.h"
#include "terminal_signals.h"

namespace {

constexpr int kOutput = 1;
constexpr std::uint16_t kDefaultColumns = 80;
constexpr std::uint16_t kDefaultRows = 25;
constexpr TextAttribute kStartAttribute = 0x07;

bool transcript_mode = true;

}  // namespace

void StartTerminal() {
  (void)std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  const char* term = std::getenv("TERM");
  // The entry is read once: the output's capabilities and the keyboard's key strings.
  const TerminalCapabilities capabilities =
      LoadTerminalCapabilities(term, utf8, StartKeyDecoderWithKeyStrings);
  transcript_mode = !::isatty(kOutput) || !capabilities.can_address_cursor;

  std::uint16_t columns = kDefaultColumns;
  std::uint16_t rows = kDefaultRows;
  if (!transcript_mode) ReadTerminalSize(columns, rows);
  StartDisplay(columns, rows, kStartAttribute);
  StartTerminalOutput(capabilities, transcript_mode, utf8);
  if (!transcript_mode) SetTerminalSize(columns, rows);
  StartTerminalInput();
  StartTerminalEvents();

  std::string emergency_reset;
  if (!transcript_mode) RenderRelease(capabilities, emergency_reset);
  TakeTerminalModes(emergency_reset, TerminalOutputDescriptor());
  TakeTerminalSignals();
  // A window change before its signal was taken would go unseen: the terminal shows the
  // display at the size it has now.
  if (!transcript_mode) {
    std::uint16_t columns_now = columns;
    std::uint16_t rows_now = rows;
    ReadTerminalSize(columns_now, rows_now);
    if (columns_now != columns || rows_now != rows) SetTerminalSize(columns_now, rows_now);
  }
}

VideoDevice TerminalVideo() {
  return DisplayDevice(Present, transcript_mode ? TranscribeChar : nullptr, RingBell);
}

KeyboardSource TerminalKeyboard() {
  return TerminalInputSource();
}

void ReleaseTerminal() {
  ReleaseTerminalOutput();
  RestoreTerminalModes();
  GiveBackTerminalSignals();
}
