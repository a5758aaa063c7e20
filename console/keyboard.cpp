// Keystrokes and Ctrl-Break.
#include "keyboard.h"

#include "piped_input.h"
#include "screen.h"
#include "termination.h"

namespace {

KeyboardSource keyboard;
BreakEventHandler previous_break_handler = nullptr;
bool break_check = true;
// Stored by the asynchronous break event, so one lock-free byte.
std::atomic<std::uint8_t> break_pending{0};
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
std::uint8_t pending_scan_code = 0;
// The character ReadKeyChar gave last was a byte of input that is no key.
bool no_key_read = false;

constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;

KeyCode ConsumeKey() {
  KeyCode key = 0;
  while (!PeekNextKey(&key)) {
    if (!keyboard.idle()) OnKeyboardInputEnd();
  }
  HandOutKey(key);
  return key;
}

// Only what waits now: a source that never runs dry must not hold the break.
void DiscardWaitingKeys() {
  DropHeldKey();
  if (keyboard.discard_waiting != nullptr) keyboard.discard_waiting();
}

}  // namespace

void StartKeyboard(const KeyboardSource& source) {
  keyboard = source;
  previous_break_handler = nullptr;
  break_check = true;
  break_pending = 0;
  pending_scan_code = 0;
  no_key_read = false;
  StartPipedInput(source);
}

void AcquireBreakEvent() {
  AddExitStep(ConsoleExitStep);
  previous_break_handler = keyboard.exchange_break_event(OnBreakKey);
}

bool BreakCheck() {
  return break_check;
}
void SetBreakCheck(bool on) {
  break_check = on;
}
bool BreakPending() {
  return break_pending != 0;
}
std::uint8_t PendingScanCode() {
  return pending_scan_code;
}
void DropPendingScanCode() {
  pending_scan_code = 0;
}

KeyCode WaitKeyCode() {
  return ConsumeKey();
}

std::uint8_t ReadKeyChar() {
  std::uint8_t result = 0;
  no_key_read = false;
  if (pending_scan_code != 0) {
    result = pending_scan_code;
    pending_scan_code = 0;
  } else {
    const KeyCode key = ConsumeKey();
    no_key_read = IsNoKey(key);
    if (no_key_read || CharacterOf(key) != 0) {
      result = CharacterOf(key);
    } else if (ScanCodeOf(key) != 0) {
      pending_scan_code = ScanCodeOf(key);
    } else {
      result = kCtrlC;  // the keystroke a Ctrl-Break leaves
    }
  }
  ActOnBreak();
  return result;
}

bool NoKeyRead() {
  return no_key_read;
}

bool KeyWaiting() {
  KeyCode key = 0;
  return pending_scan_code != 0 || PeekNextKey(&key);
}

bool PeekKeyCode(KeyCode& key) {
  return PeekNextKey(&key);
}

void OnKeyboardInputEnd() {
  EndRun(RunEndReason::kInputEnded);
}

std::uint8_t ShiftState() {
  return keyboard.shift_state != nullptr ? keyboard.shift_state() : 0;
}

void ActOnBreak() {
  ActOnRunEnd();
  if (break_pending == 0) return;
  DiscardWaitingKeys();
  for (const std::uint8_t character :
       {std::uint8_t{'^'}, std::uint8_t{'C'}, kCarriageReturn, kLineFeed}) {
    PutChar(character);
  }
  OnBreakRequest();
}

bool OnBreakKey() {
  break_pending = break_check ? 1 : 0;
  return break_check;
}

void ConsoleExitStep() {
  // The event goes back first: a break in between must find the flag still
  // set and be cleared with it, or closing standard output would end the
  // program a second time.
  if (keyboard.exchange_break_event != nullptr) {
    keyboard.exchange_break_event(previous_break_handler);
  }
  break_pending = 0;
}
