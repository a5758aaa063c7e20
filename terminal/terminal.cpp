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
#include "terminfo.h"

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

// What a crash writes before the modes go back: the release of colours, cursor and autowrap. It
// is written from a buffer of a bounded size: an entry's strings too long for it give way to the
// standard sequences.
std::string EmergencyReset(const TerminalCapabilities& capabilities, bool transcript) {
  std::string reset;
  if (!transcript) RenderRelease(capabilities, reset);
  if (reset.size() > kMostEmergencyResetBytes) {
    reset.clear();
    RenderStandardRelease(capabilities, reset);
  }
  return reset;
}

}  // namespace

// The steps in their order, each with why it stands there.
TerminalSize StartTerminal(FrameSource consume_frame) {
  // The character set first: both the capabilities and the key decoder depend on it.
  const bool utf8 = LocaleIsUtf8();
  // The entry is read once: the output's capabilities and the keyboard's key strings.
  const char* term = std::getenv("TERM");
  const TerminalEntry entry = LoadTerminalEntry(term, utf8, TerminfoKeyNames());
  const TerminalCapabilities& capabilities = entry.capabilities;
  // The keys the terminal sends, decoded with the entry's strings besides the built-in ones.
  StartKeyDecoderWithKeyStrings(entry.key_strings, utf8);
  // A transcript where there is no terminal to draw on or no cursor to address.
  const bool terminal_output = ::isatty(kOutput) != 0;
  const bool transcript = !terminal_output || !capabilities.can_address_cursor;
  // One line on standard error, before anything else is written, for a TERM without an entry.
  if (terminal_output && capabilities.no_entry && term != nullptr) SayNoEntry(term);
  // The output first among the modules: the modes' emergency restore writes to its descriptor.
  StartTerminalOutput(capabilities, consume_frame, transcript);
  // The input after the decoder: it tells the decoder whether bytes that are no key are kept.
  StartTerminalInput();
  StartTerminalEvents();
  // The program's modes, with the reset a crash writes before it gives them back.
  AcquireTerminalModes(EmergencyReset(capabilities, transcript), TerminalOutputDescriptor());
  // The signals once the modes are held: a stop before that stops the program as any other.
  AcquireTerminalSignals();
  // The size once its signal is taken, so that no window change goes unseen.
  return transcript ? TerminalSize{} : ApplyWindowSize();
}

VideoDevice TerminalVideo(VideoDevice display) {
  display.present = ShowModel;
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
  ShowModel();
}

void RepaintTerminalWhole() {
  RequestFullRepaint();
}

void ServeTerminalEventsWhileWaiting() {
  ServeTerminalEventsNow();
}

// The give-backs in their order, each with why it stands there.
void ReleaseTerminal() {
  // The last output and the reset first, while the program still holds the terminal.
  ReleaseTerminalOutput();
  // The modes found at start, before the signals go back: a stop then finds the terminal as the
  // shell left it.
  RestoreTerminalModes();
  // Stops, continues and window changes last: their first dispositions again.
  ReleaseTerminalSignals();
}
