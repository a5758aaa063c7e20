// Terminal input over poll, and the event loop.
#include "terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>

#include "key_decoder.h"
#include "terminal_events.h"
#include "terminal_modes.h"
#include "terminal_output.h"
#include "terminal_signals.h"
#include "termination.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInput = 0;

std::deque<KeyCode> key_queue;
bool input_ended = false;
bool typed_at_terminal = true;
bool escape_pending = false;  // the decoder holds a possible start of a sequence
Clock::time_point escape_deadline;

void QueueDecodedKeys() {
  KeyCode key = 0;
  for (;;) {
    const DecodeStatus status = NextKeyCode(&key);
    escape_pending = status == DecodeStatus::kNeedMore;
    if (status != DecodeStatus::kKey) return;
    key_queue.push_back(key);
  }
}

void QueueBreakKeystrokes() {
  // The break's keystroke follows its event, behind what was typed before it.
  for (int breaks = TakeBreakKeystrokes(); breaks > 0; --breaks) key_queue.push_back(0x0000);
}

// Typed bytes to keys; on a terminal that is not the controlling one, a Ctrl-C among them is the
// break, the same event as the SIGINT that terminal does not send.
void TakeTypedBytes(const char* bytes, std::size_t count) {
  constexpr char kInterrupt = 0x03;
  const bool break_typed = typed_at_terminal && BreakTyped();
  while (count > 0) {
    const char* end = break_typed ? std::find(bytes, bytes + count, kInterrupt) : bytes + count;
    PushInputBytes(bytes, static_cast<std::size_t>(end - bytes));
    QueueDecodedKeys();
    if (end == bytes + count) return;
    (void)std::raise(SIGINT);
    TakeWakeups();
    QueueBreakKeystrokes();
    count -= static_cast<std::size_t>(end - bytes) + 1;
    bytes = end + 1;
  }
}

void ReadInput() {
  char bytes[4096];
  const ssize_t count = ::read(kInput, bytes, sizeof bytes);
  if (count > 0) {
    TakeTypedBytes(bytes, static_cast<std::size_t>(count));
    // A lone Esc waits for the rest of its sequence from its last byte on.
    escape_deadline = Clock::now() + std::chrono::milliseconds(EscapeWaitMilliseconds());
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    input_ended = true;  // end of file, or a terminal that hung up (EIO)
  }
}

// Waits up to `timeout_ms` (-1: no limit) for input or a wake-up and takes
// what came.
void Pump(int timeout_ms) {
  struct pollfd fds[2] = {{WakeupDescriptor(), POLLIN, 0}, {kInput, POLLIN, 0}};
  const nfds_t count = input_ended ? 1 : 2;
  const int ready = ::poll(fds, count, timeout_ms);
  if (ready < 0) {
    if (errno != EINTR) input_ended = true;  // polling again would fail again
    return;
  }
  if (ready == 0) return;
  if (fds[0].revents & POLLIN) TakeWakeups();
  QueueBreakKeystrokes();
  if (count == 2 && fds[1].revents != 0) {
    if (fds[1].revents & POLLNVAL) {
      input_ended = true;
    } else {
      ReadInput();
    }
  }
}

void ForceEscape() {
  KeyCode key = 0;
  if (ForceKeyCode(&key)) key_queue.push_back(key);
  QueueDecodedKeys();
}

// A lone Esc is a key once its wait has passed.
void ForceEscapeWhenDue() {
  if (escape_pending && Clock::now() >= escape_deadline) ForceEscape();
}

int EscapeWaitLeft() {
  if (!escape_pending) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(escape_deadline - Clock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// The shorter of two waits, -1 meaning none.
int ShorterWait(int one, int other) {
  if (one < 0) return other;
  if (other < 0) return one;
  return std::min(one, other);
}

bool PeekKey(KeyCode* key) {
  if (key_queue.empty()) {
    QueueBreakKeystrokes();
    Pump(0);
    ForceEscapeWhenDue();
  }
  if (key_queue.empty()) return false;
  *key = key_queue.front();
  return true;
}

void RemoveKey() {
  if (!key_queue.empty()) key_queue.pop_front();
}

// The event loop: shows the model, then serves signals and input until a
// key waits; false once the input has ended and no key is left. Ends the
// program on a termination signal.
bool WaitForKeyOrEnd() {
  ServeTerminalEvents();
  Present();
  for (;;) {
    QueueBreakKeystrokes();
    if (!key_queue.empty()) return true;
    ActOnTerminationSignal();
    if (input_ended) {
      if (!escape_pending) return false;  // nothing more can come from the keyboard
      ForceEscape();
      continue;
    }
    // An event whose wake-up a blocked write took is served without waiting for more.
    Pump(TerminalEventPending() ? 0
                                : ShorterWait(EscapeWaitLeft(), TerminalEventsWaitMilliseconds()));
    ForceEscapeWhenDue();
    ServeTerminalEvents();
  }
}

// What waits: the queue, and what one read without waiting brings. Never
// reads on, so endless input cannot hold a break.
void DiscardWaiting() {
  QueueBreakKeystrokes();
  if (!input_ended) Pump(0);
  KeyCode key = 0;
  while (ForceKeyCode(&key)) {
  }
  escape_pending = false;
  key_queue.clear();
}

bool TypedAtTerminal() {
  return typed_at_terminal;
}

void IdleBriefly() {
  QueueBreakKeystrokes();
  if (!key_queue.empty() || input_ended) return;
  Pump(escape_pending ? EscapeWaitLeft() : EscapeWaitMilliseconds());
  ForceEscapeWhenDue();
}

std::uint8_t NoShiftKeys() {
  return 0;
}  // a terminal cannot tell which keys are held

}  // namespace

void StartTerminalInput() {
  key_queue.clear();
  input_ended = false;
  escape_pending = false;
  typed_at_terminal = ::isatty(kInput) == 1;
  (void)TakeBreakKeystrokes();
}

KeyboardSource TerminalInputSource() {
  KeyboardSource source;
  source.peek = PeekKey;
  source.remove = RemoveKey;
  source.idle = WaitForKeyOrEnd;
  source.shift_state = NoShiftKeys;
  source.take_break_event = ExchangeBreakEventHandler;
  source.discard_waiting = DiscardWaiting;
  source.typed_at_terminal = TypedAtTerminal;
  source.idle_briefly = IdleBriefly;
  return source;
}
