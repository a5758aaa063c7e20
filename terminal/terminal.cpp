// Terminal binding: learns the terminal and starts the modules that hold it.
#include "terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "key_decoder.h"
#include "locale_charset.h"
#include "renderer.h"
#include "terminal_events.h"
#include "terminal_input.h"
#include "terminal_modes.h"
#include "terminal_output.h"
#include "terminal_signals.h"

namespace {

constexpr int kOutput = 1;
constexpr int kStandardError = 2;

// One line on standard error before the transcript, so that a missing entry does not pass for a
// program that draws no screen. TERM is shown with its bytes outside printable ASCII escaped.
void SayNoEntry(std::string_view term) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  constexpr std::size_t kShownBytes = 64;
  std::string line = "vninstal: no terminfo entry for TERM=";
  for (const char character : term.substr(0, kShownBytes)) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte >= 0x20 && byte < 0x7F && character != '\\') {
      line += character;
    } else {
      line.append("\\x").append(1, kHexDigits[byte >> 4]).append(1, kHexDigits[byte & 0x0F]);
    }
  }
  if (term.size() > kShownBytes) line += "...";
  line += "; a plain transcript follows\n";
  (void)::write(kStandardError, line.data(), line.size());
}

}  // namespace

TerminalSize StartTerminal(FrameSource take_frame) {
  const bool utf8 = LocaleIsUtf8();
  const char* term = std::getenv("TERM");
  // The entry is read once: the output's capabilities and the keyboard's key strings.
  const TerminalCapabilities capabilities =
      LoadTerminalCapabilities(term, utf8, StartKeyDecoderWithKeyStrings);
  const bool terminal_output = ::isatty(kOutput) != 0;
  const bool transcript = !terminal_output || !capabilities.can_address_cursor;
  if (terminal_output && capabilities.no_entry && term != nullptr) SayNoEntry(term);
  StartTerminalOutput(capabilities, take_frame, transcript);
  StartTerminalInput();
  StartTerminalEvents();

  std::string emergency_reset;
  if (!transcript) RenderRelease(capabilities, emergency_reset);
  // A crash writes it from a buffer of a bounded size: an entry's strings too long for it give
  // way to the standard sequences.
  if (emergency_reset.size() > kMostEmergencyResetBytes) {
    emergency_reset.clear();
    RenderStandardRelease(capabilities, emergency_reset);
  }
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

void ServeTerminalEventsWhileWaiting() {
  ServeTerminalEventsNow();
}

void ReleaseTerminal() {
  ReleaseTerminalOutput();
  RestoreTerminalModes();
  GiveBackTerminalSignals();
}
