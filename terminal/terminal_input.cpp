// Terminal input over poll, and what is pending for the main flow.
#include "terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <utility>

#include "key_decoder.h"
#include "run_end.h"
#include "terminal_clock.h"
#include "terminal_signals.h"

namespace {

constexpr int kInput = 0;

// The keys not yet taken; a break's keystroke follows its event, behind what was typed before.
std::deque<KeyCode> key_queue;
bool input_ended = false;
bool typed_at_terminal = true;
bool escape_pending = false;  // the decoder holds a possible start of a sequence
ClockTime escape_deadline;
// A break that ends the program, or a termination signal: what the program still writes is not
// worth a wait.
bool Ending() {
  return EndingBreakCame() || NotedRunEnd().Has(RunEndReason::kTerminationSignal);
}

bool EventWaits() {
  return PendingStopSignal() != 0 || ContinuePending() || WindowChangePending();
}

// After each wake-up, the one place the pipe is drained: each break leaves its keystroke behind
// the keys queued before it. The rest of what the signals noted stays in their stores.
void DrainWakeups() {
  DrainWakeupPipe();
  key_queue.insert(key_queue.end(), static_cast<std::size_t>(ConsumeBreaks()), KeyCode{0x0000});
}

// A Ctrl-C typed at a terminal that reaches the program as a key is the break, the same event as
// the SIGINT the terminal sends for it otherwise: the byte 0x03 from a terminal that is not the
// controlling one, and the sequences of terminals that report keys with their modifiers (CSI
// 99;5u, CSI 27;5;99~), which send no signal.
void QueueKey(KeyCode key) {
  constexpr KeyCode kCtrlC = 0x2E03;
  if (typed_at_terminal && key == kCtrlC) {
    (void)std::raise(SIGINT);
    DrainWakeups();  // its keystroke behind the keys typed before it
    return;
  }
  key_queue.push_back(key);
}

void QueueDecodedKeys() {
  KeyCode key = 0;
  for (;;) {
    const DecodeStatus status = NextKeyCode(&key);
    escape_pending = status == DecodeStatus::kNeedMore;
    if (status != DecodeStatus::kKey) return;
    QueueKey(key);
  }
}

void ReadInput() {
  char bytes[4096];
  const ssize_t count = ::read(kInput, bytes, sizeof bytes);
  if (count > 0) {
    PushInputBytes(bytes, static_cast<std::size_t>(count));
    QueueDecodedKeys();
    // A lone Esc waits for the rest of its sequence from its last byte on.
    escape_deadline = ClockNow() + std::chrono::milliseconds(EscapeWaitMilliseconds());
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    input_ended = true;  // end of file, or a terminal that hung up (EIO)
  }
}

// Waits up to `timeout_ms` (-1: no limit) for input or a wake-up and takes
// what came.
void Poll(int timeout_ms) {
  struct pollfd fds[2] = {{WakeupDescriptor(), POLLIN, 0}, {kInput, POLLIN, 0}};
  const nfds_t count = input_ended ? 1 : 2;
  const int ready = ::poll(fds, count, timeout_ms);
  if (ready < 0) {
    if (errno != EINTR) input_ended = true;  // polling again would fail again
    return;
  }
  if (ready == 0) return;
  if (fds[0].revents & POLLIN) DrainWakeups();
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
  if (ForceKeyCode(&key)) QueueKey(key);
  QueueDecodedKeys();
}

// Typed at a terminal, a lone Esc is a key once its wait has passed. From a pipe or a file nothing
// is decided by time: the next byte decides, however late it comes, or the input's end.
void ForceEscapeWhenDue() {
  if (escape_pending && typed_at_terminal && ClockNow() >= escape_deadline) ForceEscape();
}

// How long an unfinished sequence may still wait for its next byte, -1 meaning no limit.
int EscapeWaitLeft() {
  return escape_pending && typed_at_terminal ? MillisecondsUntil(escape_deadline) : -1;
}

// The shorter of two waits, -1 meaning none.
int ShorterWait(int one, int other) {
  if (one < 0) return other;
  if (other < 0) return one;
  return std::min(one, other);
}

bool PeekKey(KeyCode* key) {
  if (key_queue.empty()) {
    Poll(0);
    ForceEscapeWhenDue();
  }
  if (key_queue.empty()) return false;
  *key = key_queue.front();
  return true;
}

void RemoveKey() {
  if (!key_queue.empty()) key_queue.pop_front();
}

// What waits: the queue, and what one read without waiting brings. Never
// reads on, so endless input cannot hold a break.
void DiscardWaiting() {
  if (!input_ended) Poll(0);
  KeyCode key = 0;
  while (ForceKeyCode(&key)) {
  }
  escape_pending = false;
  key_queue.clear();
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
  // A terminal user expects what is no key to be skipped; a script's bytes are all answers.
  KeepInputThatIsNoKey(!typed_at_terminal);
  StartSignalNews();
}

bool TypedAtTerminal() {
  return typed_at_terminal;
}

void IdleBriefly() {
  if (!key_queue.empty() || input_ended) return;
  Poll(escape_pending ? MillisecondsUntil(escape_deadline) : EscapeWaitMilliseconds());
  ForceEscapeWhenDue();
}

KeyboardSource TerminalInputSource() {
  KeyboardSource source;
  source.peek = PeekKey;
  source.remove = RemoveKey;
  source.shift_state = NoShiftKeys;
  source.exchange_break_event = ExchangeBreakEventHandler;
  source.discard_waiting = DiscardWaiting;
  source.typed_at_terminal = TypedAtTerminal;
  source.idle_briefly = IdleBriefly;
  return source;
}

void WaitForInput(int timeout_ms) {
  // What the write loop took while the terminal did not read woke no poll: it is served first.
  Poll(EventWaits() ? 0 : ShorterWait(EscapeWaitLeft(), timeout_ms));
  ForceEscapeWhenDue();
}

bool KeyQueued() {
  return !key_queue.empty();
}

bool InputEnded() {
  while (input_ended && escape_pending) ForceEscape();
  return input_ended;
}

bool TerminalEventPending() {
  return EventWaits();
}

bool EndingSignalSeen() {
  return Ending();
}

WriteOutlook WaitToWrite(int descriptor, bool full) {
  if (Ending()) return WriteOutlook::kEnding;
  if (EventWaits()) return WriteOutlook::kEventWaits;
  if (!full) return WriteOutlook::kGoOn;
  struct pollfd fds[2] = {{descriptor, POLLOUT, 0}, {WakeupDescriptor(), POLLIN, 0}};
  const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
  if (::poll(fds, count, -1) < 0 && errno != EINTR) return WriteOutlook::kFailed;
  if (count == 2 && (fds[1].revents & POLLIN) != 0) DrainWakeups();
  return WriteOutlook::kGoOn;
}
