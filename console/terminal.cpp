// Terminal binding: termios, signals, the wake-up pipe, the renderer and the
// keyboard source over poll.
#include "terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "display.h"
#include "key_decoder.h"
#include "renderer.h"
#include "termination.h"

namespace {

// Connects the screen and keyboard sides to a terminal on standard input and output. Present
// renders the difference between the shown frame and the display model into pending_output and
// flushes it; in transcript mode that buffer holds plain text instead. Input bytes pass through
// the key decoder into key_queue, which the peek and remove hooks serve. Signal handlers that let
// the program go on write to wake_pipe, which ends the poll in Pump so that KeyboardIdle can act.
// StartTerminal comes before TerminalVideo, whose character hook depends on the mode found there,
// and ReleaseTerminal comes last.
constexpr int kInput = 0;
constexpr int kOutput = 1;
constexpr std::uint16_t kDefaultColumns = 80;
constexpr std::uint16_t kDefaultRows = 25;
constexpr TextAttribute kStartAttribute = 0x07;

// Wake-up bytes written by the signal handlers.
constexpr char kWakeBreak = 'B';
constexpr char kWakeOther = 'W';

TerminalCapabilities capabilities;
bool transcript_mode = true;
bool utf8 = false;

bool input_is_terminal = false;
// True only while program_modes are in force, so saved_modes are not applied before they have been
// read.
bool terminal_modes_set = false;
struct termios saved_modes {};
struct termios program_modes {};

// -1 means no pipe: Wake then skips its write, and poll ignores a negative descriptor.
int wake_pipe[2] = {-1, -1};
bool input_ended = false;
// Set by the first failed write; later output is dropped until StartTerminal clears it.
bool output_failed = false;

std::deque<KeyCode> key_queue;
bool escape_pending = false;  // the decoder holds a possible start of a sequence

Frame shown;  // what the terminal shows
bool first_frame_sent = false;
std::string pending_output;

// Precomputed for the signal paths, which must not allocate.
char emergency_reset[64] = {};
std::size_t emergency_reset_length = 0;

std::atomic<BreakEventHandler> break_event_handler{nullptr};
volatile std::sig_atomic_t repaint_requested = 0;

void WriteAll(const char* bytes, std::size_t length) {
  // A write may take only part of the bytes, so the loop goes on with the rest.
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

void Wake(char reason) {
  // A handler can run between a failed call and the test of its errno, so the value is put back.
  // The pipe does not block, so a full one cannot hang the handler.
  const int saved_errno = errno;
  if (wake_pipe[1] >= 0) (void)!::write(wake_pipe[1], &reason, 1);
  errno = saved_errno;
}

// Signal-safe: colours reset, cursor shown, modes as they were.
void EmergencyRestore() {
  if (!transcript_mode && emergency_reset_length > 0) {
    (void)!::write(kOutput, emergency_reset, emergency_reset_length);
  }
  if (terminal_modes_set) ::tcsetattr(kInput, TCSANOW, &saved_modes);
}

void OnInterruptSignal(int /*signal_number*/) {
  const BreakEventHandler handler = break_event_handler.load();
  // Runs in signal context, so the installed handler may do only what is allowed there.
  if (handler != nullptr) handler();
  Wake(kWakeBreak);
}

void OnTerminationSignal(int signal_number) {
  // The signal is only noted here; KeyboardIdle acts on it after the wake-up.
  NoteTerminationSignal(signal_number);
  Wake(kWakeOther);
}

// SA_RESTART resumes interrupted reads and writes, but poll still returns with EINTR.
void InstallHandler(int signal_number, void (*handler)(int), int flags = SA_RESTART) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// A stop from outside: hand the terminal back, stop, and take it again
// when continued.
void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  EmergencyRestore();
  (void)signal(signal_number, SIG_DFL);
  // A signal is blocked while its own handler runs, so raise would leave it pending. Once it is
  // unblocked with the default action, the process stops inside raise and goes on from there when
  // continued.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  (void)raise(signal_number);
  // Continued.
  InstallHandler(signal_number, OnStopSignal);
  if (terminal_modes_set) ::tcsetattr(kInput, TCSANOW, &program_modes);
  repaint_requested = 1;
  Wake(kWakeOther);
  errno = saved_errno;
}

// Also covers SIGSTOP, which cannot be caught and so never passes through OnStopSignal.
void OnContinueSignal(int /*signal_number*/) {
  if (terminal_modes_set) ::tcsetattr(kInput, TCSANOW, &program_modes);
  repaint_requested = 1;
  Wake(kWakeOther);
}

void OnCrashSignal(int signal_number) {
  EmergencyRestore();
  (void)raise(signal_number);  // SA_RESETHAND: the default action ends the process
}

void TakeSignals() {
  InstallHandler(SIGINT, OnInterruptSignal);
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
    InstallHandler(signal_number, OnTerminationSignal);
  }
  for (const int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    InstallHandler(signal_number, OnStopSignal);
  }
  InstallHandler(SIGCONT, OnContinueSignal);
  for (const int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
    // SA_NODEFER leaves the signal unblocked in its handler, so the second raise takes effect at
    // once.
    InstallHandler(signal_number, OnCrashSignal, SA_RESETHAND | SA_NODEFER);
  }
}

void SetTerminalModes() {
  if (!input_is_terminal || ::tcgetattr(kInput, &saved_modes) != 0) return;
  program_modes = saved_modes;
  // Without ICANON, bytes arrive as typed instead of a line at a time.
  program_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  program_modes.c_lflag |= ISIG;  // Ctrl-C stays the break signal
  // With flow control off, Ctrl-S and Ctrl-Q arrive as keys; with the translations off, CR and LF
  // stay distinct.
  program_modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR);
  // A read returns as soon as one byte is there; time limits come from poll instead.
  program_modes.c_cc[VMIN] = 1;
  program_modes.c_cc[VTIME] = 0;
  program_modes.c_cc[VQUIT] = _POSIX_VDISABLE;  // Ctrl-\ and Ctrl-Z arrive as keys
  program_modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  if (::tcsetattr(kInput, TCSANOW, &program_modes) == 0) terminal_modes_set = true;
}

void ReadScreenSize(std::uint16_t& columns, std::uint16_t& rows) {
  struct winsize size {};
  columns = kDefaultColumns;
  rows = kDefaultRows;
  if (::ioctl(kOutput, TIOCGWINSZ, &size) == 0 || ::ioctl(kInput, TIOCGWINSZ, &size) == 0) {
    // A terminal may report a size of zero; the defaults then stand.
    if (size.ws_col > 0 && size.ws_row > 0) {
      columns = size.ws_col;
      rows = size.ws_row;
    }
  }
}

void FlushOutput() {
  WriteAll(pending_output.data(), pending_output.size());
  pending_output.clear();
}

void TranscribeChar(std::uint8_t character) {
  AppendTranscriptChar(character, utf8, pending_output);
}

Frame DisplayFrame() {
  Frame frame;
  frame.columns = DisplayColumns();
  frame.rows = DisplayRows();
  const Cell* cells = DisplayCells();
  frame.cells.assign(cells, cells + static_cast<std::size_t>(frame.columns) * frame.rows);
  frame.cursor_column = DisplayCursor().column;
  frame.cursor_row = DisplayCursor().row;
  return frame;
}

void Present() {
  if (!transcript_mode) {
    const int scrolls = TakeDisplayScrolls();
    const Frame target = DisplayFrame();
    if (!first_frame_sent || repaint_requested) {
      // Cleared before rendering, so a request that arrives during the rendering causes another
      // repaint instead of being lost.
      repaint_requested = 0;
      first_frame_sent = true;
      RenderFirst(shown, target, capabilities, pending_output);
    } else {
      RenderUpdate(shown, target, scrolls, capabilities, pending_output);
    }
  }
  FlushOutput();
}

void QueueDecodedKeys() {
  KeyCode key = 0;
  for (;;) {
    const DecodeStatus status = NextKeyCode(&key);
    // Updated on each result, so after the loop it tells whether the decoder stopped in the middle
    // of a sequence.
    escape_pending = status == DecodeStatus::kNeedMore;
    if (status != DecodeStatus::kKey) return;
    key_queue.push_back(key);
  }
}

void ReadInput() {
  char bytes[4096];
  const ssize_t count = ::read(kInput, bytes, sizeof bytes);
  if (count > 0) {
    PushInputBytes(bytes, static_cast<std::size_t>(count));
    QueueDecodedKeys();
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    input_ended = true;  // end of file, or a terminal that hung up (EIO)
  }
}

void ReadWakeups() {
  char reasons[64];
  // Drains the pipe until the non-blocking read finds nothing; leftover bytes would make the next
  // poll return at once.
  for (;;) {
    const ssize_t count = ::read(wake_pipe[0], reasons, sizeof reasons);
    if (count <= 0) return;
    for (ssize_t i = 0; i < count; ++i) {
      // The break's keystroke follows its event, behind what was typed before it.
      if (reasons[i] == kWakeBreak) key_queue.push_back(0x0000);
    }
  }
}

// Waits up to `timeout_ms` (-1: no limit) for input or a wake-up and takes
// what came. Returns false on timeout.
bool Pump(int timeout_ms) {
  struct pollfd fds[2] = {{wake_pipe[0], POLLIN, 0}, {kInput, POLLIN, 0}};
  // Ended input stays ready for ever, so polling it would turn the wait into a busy loop. The pipe
  // comes first in the array so that a count of 1 keeps it.
  const nfds_t count = input_ended ? 1 : 2;
  const int ready = ::poll(fds, count, timeout_ms);
  if (ready < 0) return errno == EINTR;  // a signal came: look again
  if (ready == 0) return false;
  if (fds[0].revents & POLLIN) ReadWakeups();
  // Any event counts, not just POLLIN: after a hang-up or error, the read in ReadInput finds out
  // that input has ended.
  if (count == 2 && fds[1].revents != 0) {
    if (fds[1].revents & POLLNVAL) {
      input_ended = true;
    } else {
      ReadInput();
    }
  }
  return true;
}

void ForceEscape() {
  KeyCode key = 0;
  if (ForceKeyCode(&key)) key_queue.push_back(key);
  QueueDecodedKeys();
}

bool KeyboardPeek(KeyCode* key) {
  // A zero timeout keeps peek from blocking, and keys already queued are served without a poll.
  if (key_queue.empty()) Pump(0);
  if (key_queue.empty()) return false;
  *key = key_queue.front();
  return true;
}

void KeyboardRemove() {
  if (!key_queue.empty()) key_queue.pop_front();
}

// Blocks until a key is queued, presenting first so that the user sees what was written before the
// wait.
void KeyboardIdle() {
  Present();
  while (key_queue.empty()) {
    // Checked on each round, because a wake-up may stand for a termination signal. One that
    // arrives just after this check has left a byte in the pipe, so the poll does not sleep
    // through it.
    ActOnTerminationSignal();
    if (input_ended) {
      // A sequence cut off by the end of input is still resolved into keys before the break is
      // requested.
      if (escape_pending) {
        ForceEscape();
        continue;
      }
      // Nothing more can come from the keyboard: end as a break does.
      OnBreakRequest();
    }
    // Only an unfinished sequence limits the wait: an Escape byte alone may be the key itself or
    // the start of a longer sequence.
    const int timeout = escape_pending ? EscapeWaitMilliseconds() : -1;
    if (!Pump(timeout) && escape_pending) ForceEscape();
    if (repaint_requested) Present();
  }
}

std::uint8_t KeyboardShiftState() {
  return 0;
}  // a terminal cannot tell which keys are held

BreakEventHandler TakeBreakEvent(BreakEventHandler handler) {
  // The exchange is one atomic step, so a signal meets either the old handler or the new one.
  return break_event_handler.exchange(handler);
}

void PrepareEmergencyReset() {
  std::string reset;
  RenderRelease(capabilities, reset);
  emergency_reset_length = std::min(reset.size(), sizeof emergency_reset);
  std::memcpy(emergency_reset, reset.data(), emergency_reset_length);
}

}  // namespace

void StartTerminal() {
  (void)std::setlocale(LC_CTYPE, "");
  // The codeset follows the locale, so setlocale has to come first.
  utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  const char* term = std::getenv("TERM");
  capabilities = LoadTerminalCapabilities(term, utf8);
  transcript_mode = !::isatty(kOutput) || !capabilities.can_address_cursor;
  input_is_terminal = ::isatty(kInput);

  std::uint16_t columns = kDefaultColumns;
  std::uint16_t rows = kDefaultRows;
  // A transcript keeps the 80 by 25 default, whatever the size of the terminal.
  if (!transcript_mode) ReadScreenSize(columns, rows);
  StartDisplay(columns, rows, kStartAttribute);
  shown = Frame{};
  first_frame_sent = false;
  pending_output.clear();
  key_queue.clear();
  input_ended = false;
  output_failed = false;
  escape_pending = false;

  StartKeyDecoder(term, utf8);
  // A pipe from an earlier start is reused. If none can be made, the program runs without wake-ups
  // through it.
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  // Bytes and modes are ready before TakeSignals, because the handlers use both.
  PrepareEmergencyReset();
  SetTerminalModes();
  TakeSignals();
}

VideoDevice TerminalVideo() {
  return DisplayDevice(Present, transcript_mode ? TranscribeChar : nullptr);
}

KeyboardSource TerminalKeyboard() {
  KeyboardSource source;
  source.peek = KeyboardPeek;
  source.remove = KeyboardRemove;
  source.idle = KeyboardIdle;
  source.shift_state = KeyboardShiftState;
  source.take_break_event = TakeBreakEvent;
  return source;
}

void ReleaseTerminal() {
  // The last frame went out when standard output was closed; a report
  // written after it stands below it, so the cursor is left where it is.
  if (!transcript_mode && first_frame_sent) RenderRelease(capabilities, pending_output);
  FlushOutput();
  // The modes go back after the flush, and TCSADRAIN waits until that output has been sent.
  if (terminal_modes_set) {
    ::tcsetattr(kInput, TCSADRAIN, &saved_modes);
    // Keeps a later signal or a second release from applying the modes again.
    terminal_modes_set = false;
  }
}
