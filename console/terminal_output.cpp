// Present and transcript: the pending output and its write loop.
#include "terminal_output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "display.h"
#include "glyphs.h"

namespace {

constexpr int kOutput = 1;

TerminalCapabilities capabilities;
bool transcript_mode = true;
bool utf8 = false;
bool output_failed = false;

Frame shown;  // what the terminal shows
bool first_frame_sent = false;
bool full_repaint = false;
std::string pending_output;

void WriteAll(const char* bytes, std::size_t length) {
  while (length > 0 && !output_failed) {
    const ssize_t written = ::write(kOutput, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      output_failed = true;  // a vanished terminal: nothing more to show
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void FlushOutput() {
  WriteAll(pending_output.data(), pending_output.size());
  pending_output.clear();
}

}  // namespace

void StartTerminalOutput(const TerminalCapabilities& terminal, bool transcript, bool is_utf8) {
  capabilities = terminal;
  transcript_mode = transcript;
  utf8 = is_utf8;
  output_failed = false;
  shown = Frame{};
  first_frame_sent = false;
  full_repaint = false;
  pending_output.clear();
}

void Present() {
  if (!transcript_mode) {
    const DisplayUpdate update = TakeDisplayUpdate();
    if (!first_frame_sent || full_repaint) {
      full_repaint = false;
      first_frame_sent = true;
      RenderFirst(shown, update.frame, capabilities, pending_output);
    } else {
      RenderUpdate(shown, update.frame, update.scrolled_up, capabilities, pending_output);
    }
  }
  FlushOutput();
}

void RequestFullRepaint() {
  full_repaint = true;
}

void TranscribeChar(std::uint8_t character) {
  AppendTranscriptChar(character, utf8, pending_output);
}

void ReleaseTerminalOutput() {
  // The last frame went out when standard output was closed; a report
  // written after it stands below it, so the cursor is left where it is.
  if (!transcript_mode && first_frame_sent) RenderRelease(capabilities, pending_output);
  FlushOutput();
}
