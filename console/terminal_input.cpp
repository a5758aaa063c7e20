// Terminal input over poll, and the event loop.
#include "terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "key_decoder.h"
#include "terminal_output.h"
#include "terminal_signals.h"
#include "termination.h"

namespace {

constexpr int kInput = 0;

std::deque<KeyCode> key_queue;
bool input_ended = false;
bool typed_at_terminal = true;
bool escape_pending = false;  // the decoder holds a possible start of a sequence

void QueueDecodedKeys() {
  KeyCode key = 0;
  for (;;) {
    const DecodeStatus status = NextKeyCode(&key);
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
  // The break's keystroke follows its event, behind what was typed before it.
  for (int breaks = TakeWakeups(); breaks > 0; --breaks) key_queue.push_back(0x0000);
}

// Waits up to `timeout_ms` (-1: no limit) for input or a wake-up and takes
// what came. Returns false on timeout.
bool Pump(int timeout_ms) {
  struct pollfd fds[2] = {{WakeupDescriptor(), POLLIN, 0}, {kInput, POLLIN, 0}};
  const nfds_t count = input_ended ? 1 : 2;
  const int ready = ::poll(fds, count, timeout_ms);
  if (ready < 0) return errno == EINTR;  // a signal came: look again
  if (ready == 0) return false;
  if (fds[0].revents & POLLIN) ReadWakeups();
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

void ServeRepaintRequest() {
  if (TakeRepaintRequest()) RequestFullRepaint();
}

bool PeekKey(KeyCode* key) {
  if (key_queue.empty()) Pump(0);
  if (key_queue.empty()) return false;
  *key = key_queue.front();
  return true;
}

void RemoveKey() {
  if (!key_queue.empty()) key_queue.pop_front();
}

// The event loop: shows the display, then serves signals and input until a
// key waits. Ends the program on a termination signal or, once the input has
// ended, as a break does.
void WaitForKeyOrEnd() {
  ServeRepaintRequest();
  Present();
  while (key_queue.empty()) {
    ActOnTerminationSignal();
    if (input_ended) {
      if (escape_pending) {
        ForceEscape();
        continue;
      }
      // Nothing more can come from the keyboard: end as a break does.
      OnBreakRequest();
    }
    const int timeout = escape_pending ? EscapeWaitMilliseconds() : -1;
    if (!Pump(timeout) && escape_pending) ForceEscape();
    if (TakeRepaintRequest()) {
      RequestFullRepaint();
      Present();
    }
  }
}

void DiscardWaiting() {
  key_queue.clear();
  if (!input_ended) Pump(0);
  key_queue.clear();
}

bool TypedAtTerminal() {
  return typed_at_terminal;
}

void IdleBriefly() {
  if (!key_queue.empty() || input_ended) return;
  if (!Pump(EscapeWaitMilliseconds()) && escape_pending) ForceEscape();
}

std::uint8_t ShiftState() {
  return 0;
}  // a terminal cannot tell which keys are held

}  // namespace

void StartTerminalInput() {
  key_queue.clear();
  input_ended = false;
  escape_pending = false;
  typed_at_terminal = ::isatty(kInput) == 1;
}

KeyboardSource TerminalInputSource() {
  KeyboardSource source;
  source.peek = PeekKey;
  source.remove = RemoveKey;
  source.idle = WaitForKeyOrEnd;
  source.shift_state = ShiftState;
  source.take_break_event = ExchangeBreakEventHandler;
  source.discard_waiting = DiscardWaiting;
  source.typed_at_terminal = TypedAtTerminal;
  source.idle_briefly = IdleBriefly;
  return source;
}
