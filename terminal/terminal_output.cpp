// Present, repaint and transcript: the pending output and its write loop.
#include "terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "glyphs.h"
#include "run_end.h"
#include "terminal_input.h"

namespace {

constexpr int kOutput = 1;
// How long the end waits for a terminal that does not read to take the reset.
constexpr int kMostResetWaitMilliseconds = 1000;

TerminalCapabilities capabilities;
FrameSource frame_source = nullptr;
bool transcript_mode = true;
int output_descriptor = kOutput;
bool output_failed = false;  // a vanished terminal: nothing more to show

// The program ends and the terminal does not read: the run's end record has it.
bool OutputDropped() {
  return NotedRunEnd().Has(RunEndReason::kOutputGivenUp);
}

Shown shown;  // what the terminal shows, its pen and its cursor
bool first_frame_sent = false;
bool full_repaint = false;
std::uint16_t terminal_columns = 0;  // 0: the model's
std::uint16_t terminal_rows = 0;
int first_model_row = 0;  // the model row on the terminal's top row
std::string pending_output;

bool SameFile(int one, int other) {
  struct stat a {};
  struct stat b {};
  return ::fstat(one, &a) == 0 && ::fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

// A second opening of standard output's terminal or pipe, with its own
// non-blocking flag; the descriptor the program was given keeps its flags.
// A file never blocks: it keeps the descriptor and its offset.
int OpenNonBlockingOutput() {
  struct stat status {};
  if (::fstat(kOutput, &status) != 0) return kOutput;
  if (!S_ISFIFO(status.st_mode) && !(S_ISCHR(status.st_mode) && ::isatty(kOutput))) {
    return kOutput;
  }
  const int descriptor = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return kOutput;
  if (!SameFile(descriptor, kOutput)) {
    ::close(descriptor);
    return kOutput;
  }
  return descriptor;
}

WriteOutcome WriteAll(const char* bytes, std::size_t length) {
  while (length > 0) {
    if (output_failed || OutputDropped()) return WriteOutcome::kDropped;
    const ssize_t written = ::write(output_descriptor, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<std::size_t>(written);
      continue;
    }
    const bool full = written == 0 || errno == EAGAIN;
    if (!full && errno != EINTR) {
      output_failed = true;
      return WriteOutcome::kDropped;
    }
    // The terminal takes nothing more for now, or a signal came.
    switch (WaitToWrite(output_descriptor, full)) {
      case WriteOutlook::kGoOn:
        break;
      case WriteOutlook::kEnding:
        NoteRunEnd(RunEndReason::kOutputGivenUp);
        return WriteOutcome::kDropped;
      case WriteOutlook::kEventWaits:
        return WriteOutcome::kBrokenOff;
      case WriteOutlook::kFailed:
        output_failed = true;
        return WriteOutcome::kDropped;
    }
  }
  return WriteOutcome::kDone;
}

// Writes `bytes` as the terminal takes them, for `milliseconds` at most in all; signals do not
// break the wait off.
void WriteWithin(const std::string& bytes, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(output_descriptor, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) return;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    struct pollfd output = {output_descriptor, POLLOUT, 0};
    (void)::poll(&output, 1, static_cast<int>(left.count()));
  }
}

WriteOutcome FlushOutput() {
  const WriteOutcome outcome = WriteAll(pending_output.data(), pending_output.size());
  pending_output.clear();
  return outcome;
}

bool NoColourWanted() {
  const char* no_colour = std::getenv("NO_COLOR");
  return no_colour != nullptr && *no_colour != '\0';
}

// The tty's output modes may have changed while the terminal was lent out.
void ReadOutputModes() {
  struct termios modes {};
  capabilities.line_feed_returns = ::tcgetattr(kOutput, &modes) == 0 &&
                                   (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
}

void RenderFrame() {
  const FrameUpdate& update = frame_source();
  const int columns = terminal_columns > 0 ? terminal_columns : update.frame.columns;
  const int rows = terminal_rows > 0 ? terminal_rows : update.frame.rows;
  int first_row = 0;
  // A window as large as the model or larger shows all of it at the top left.
  const Frame* frame = &update.frame;
  Frame view;
  if (update.frame.columns > columns || update.frame.rows > rows) {
    view = TerminalView(update.frame, columns, rows, &first_row);
    frame = &view;
  }
  shown.window_columns = static_cast<std::uint16_t>(columns);
  shown.window_rows = static_cast<std::uint16_t>(rows);
  if (!first_frame_sent || full_repaint) {
    full_repaint = false;
    first_frame_sent = true;
    ReadOutputModes();
    RenderFirst(shown, *frame, capabilities, pending_output);
  } else {
    // The model's scrolls move the view as well, and so does a move of the view itself.
    const int scrolled_up = update.scrolled_up + first_row - first_model_row;
    RenderUpdate(shown, *frame, scrolled_up, capabilities, pending_output);
  }
  first_model_row = first_row;
  for (int bell = 0; bell < update.bells; ++bell) pending_output += capabilities.bel;
}

}  // namespace

void StartTerminalOutput(const TerminalCapabilities& terminal, FrameSource consume_frame,
                         bool transcript) {
  capabilities = terminal;
  if (NoColourWanted()) capabilities.colours = false;
  frame_source = consume_frame;
  transcript_mode = transcript;
  if (output_descriptor == kOutput) output_descriptor = OpenNonBlockingOutput();
  output_failed = false;
  shown = Shown{};
  first_frame_sent = false;
  full_repaint = false;
  terminal_columns = 0;
  terminal_rows = 0;
  first_model_row = 0;
  pending_output.clear();
}

bool TranscriptOutput() {
  return transcript_mode;
}

int TerminalOutputDescriptor() {
  return output_descriptor;
}

WriteOutcome Present() {
  if (!transcript_mode) RenderFrame();
  return FlushOutput();
}

void RequestFullRepaint() {
  full_repaint = true;
}

void SetTerminalSize(TerminalSize size) {
  terminal_columns = size.columns;
  terminal_rows = size.rows;
  full_repaint = true;
}

void TranscribeChar(std::uint8_t character) {
  AppendTranscriptChar(character, capabilities.utf8, pending_output);
}

void ReleaseTerminalOutput() {
  // The last frame went out when standard output was closed; a report
  // written after it stands below it, so the cursor is left where it is.
  if (!transcript_mode && first_frame_sent) RenderRelease(capabilities, pending_output);
  const bool dropped = OutputDropped();
  if (!dropped) (void)FlushOutput();
  pending_output.clear();
  if (dropped && !output_failed && !transcript_mode && first_frame_sent) {
    // Output was given up for a terminal that did not read. What it still holds of the screen
    // (a part of the reset too, perhaps) is discarded, and the reset alone offered.
    std::string reset;
    RenderRelease(capabilities, reset);
    (void)::tcflush(output_descriptor, TCOFLUSH);
    WriteWithin(reset, kMostResetWaitMilliseconds);
  }
}
