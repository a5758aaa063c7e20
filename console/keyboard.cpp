// Keystrokes and Ctrl-Break.
#include "keyboard.h"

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
// A keystroke taken from the source only to look at the one behind it; it
// is the next to be handed out.
bool holding_key = false;
KeyCode held_key = 0;
// Where the next keystroke to be handed out stands in the input.
InputPlace next_place;
// The character ReadKeyChar gave last was a byte of input that is no key.
bool no_key_read = false;

constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;

// Enter with the LF character: what a line end alone answers with.
constexpr KeyCode kEnterByLineFeed = 0x1C0A;

bool PeekWaiting(KeyCode* key) {
  if (holding_key) {
    *key = held_key;
    return true;
  }
  return keyboard.peek(key);
}

bool IsLineFeed(KeyCode key) {
  return CharacterOf(key) == kLineFeed && !IsNoKey(key);
}

// Hands out `key`, the next keystroke.
void RemoveWaiting(KeyCode key) {
  if (holding_key) {
    holding_key = false;
  } else {
    keyboard.remove();
  }
  if (IsLineFeed(key)) {
    ++next_place.line;
    next_place.character = 1;
  } else {
    ++next_place.character;
  }
}

KeyCode TakeKey() {
  KeyCode key = 0;
  while (!PeekWaiting(&key)) {
    if (!keyboard.idle()) OnKeyboardInputEnd();
  }
  RemoveWaiting(key);
  return key;
}

// Only what waits now: a source that never runs dry must not hold the break.
void DiscardWaitingKeys() {
  holding_key = false;
  if (keyboard.discard_waiting != nullptr) keyboard.discard_waiting();
}

// The next keystroke, if one waits or arrives within the short wait.
bool LookAhead(KeyCode* key) {
  if (PeekWaiting(key)) return true;
  if (keyboard.idle_briefly != nullptr) keyboard.idle_briefly();
  return PeekWaiting(key);
}

// The keystroke behind the held one, if it waits or arrives within the
// short wait.
bool LookBehindHeld(KeyCode* key) {
  if (keyboard.peek(key)) return true;
  if (keyboard.idle_briefly != nullptr) keyboard.idle_briefly();
  return keyboard.peek(key);
}

// Removes an LF that comes next; from a pipe or a file only.
bool TakeLineFeed() {
  KeyCode key = 0;
  if (KeysTypedAtTerminal() || !LookAhead(&key) || !IsLineFeed(key)) return false;
  RemoveWaiting(key);
  return true;
}

}  // namespace

void StartKeyboard(const KeyboardSource& source) {
  keyboard = source;
  previous_break_handler = nullptr;
  break_check = true;
  break_pending = 0;
  pending_scan_code = 0;
  holding_key = false;
  held_key = 0;
  next_place = {};
  no_key_read = false;
}

void TakeOverBreakEvent() {
  AddExitStep(ConsoleExitStep);
  previous_break_handler = keyboard.take_break_event(OnBreakKey);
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
  return TakeKey();
}

std::uint8_t ReadKeyChar() {
  std::uint8_t result = 0;
  no_key_read = false;
  if (pending_scan_code != 0) {
    result = pending_scan_code;
    pending_scan_code = 0;
  } else {
    const KeyCode key = TakeKey();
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
  return pending_scan_code != 0 || PeekWaiting(&key);
}

bool PeekKeyCode(KeyCode& key) {
  return PeekWaiting(&key);
}

bool KeysTypedAtTerminal() {
  return keyboard.typed_at_terminal == nullptr || keyboard.typed_at_terminal();
}

void TakeLineFeedAfterReturn() {
  (void)TakeLineFeed();
}

KeyCode WaitAnswerKey() {
  const KeyCode key = TakeKey();
  return !KeysTypedAtTerminal() && IsLineFeed(key) ? kEnterByLineFeed : key;
}

bool LookAheadKeyCode(KeyCode& key) {
  return LookAhead(&key);
}

bool TakeLineEnd() {
  if (TakeLineFeed()) return true;
  KeyCode key = 0;
  if (KeysTypedAtTerminal() || !LookAhead(&key) || CharacterOf(key) != kCarriageReturn ||
      IsNoKey(key)) {
    return false;
  }
  // A CR with an LF behind it ends the line; a CR alone is Enter, as in
  // answers given as keystrokes. The CR is held while the key behind it is
  // looked at.
  if (!holding_key) {
    keyboard.remove();
    holding_key = true;
    held_key = key;
  }
  KeyCode behind = 0;
  if (!LookBehindHeld(&behind) || !IsLineFeed(behind)) return false;
  RemoveWaiting(key);
  RemoveWaiting(behind);
  return true;
}

InputPlace NextKeyPlace() {
  return next_place;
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
  if (keyboard.take_break_event != nullptr) keyboard.take_break_event(previous_break_handler);
  break_pending = 0;
}
