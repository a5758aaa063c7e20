// Keystrokes, Ctrl-Break and the line editor.
#include "keyboard.h"

#include "screen.h"
#include "termination.h"
#include "text_stream.h"

bool BreakCheck = true;
bool EofKeyEnabled = false;
std::uint16_t LineLimit = kInternalBufferSize - 2;
std::atomic<std::uint8_t> BreakPending{0};
std::uint8_t PendingScanCode = 0;

namespace {

KeyboardSource keyboard;
BreakEventHandler previous_break_handler = nullptr;

constexpr std::uint8_t kCtrlA = 0x01;
constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kCtrlD = 0x04;
constexpr std::uint8_t kCtrlF = 0x06;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kCtrlS = 0x13;
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::uint8_t kEscape = 0x1B;
constexpr std::uint8_t kDelete = 0x7F;

KeyCode TakeKey() {
  KeyCode key = 0;
  while (!keyboard.peek(&key)) keyboard.idle();
  keyboard.remove();
  return key;
}

// One line being edited in the stream's buffer: n characters, the recall
// mark, and the limit of this line.
struct EditedLine {
  TextStream& stream;
  std::uint16_t length = 0;
  std::uint16_t recall_mark = 0;
  std::uint16_t limit = 0;

  [[nodiscard]] std::uint8_t ByteAt(std::uint16_t position) const {
    return static_cast<std::uint8_t>(stream.buffer[position]);
  }

  bool EraseOne() {
    if (length == 0) return false;
    PutChar(kBackspace);
    PutChar(' ');
    PutChar(kBackspace);
    --length;
    return true;
  }

  // Brings back the byte that stood at the end of the line, if it was text.
  // A lowered one-shot limit holds for restored characters too.
  bool RestoreOne() {
    if (length >= recall_mark || length >= limit || ByteAt(length) < 0x20) return false;
    PutChar(ByteAt(length));
    ++length;
    return true;
  }

  void Type(std::uint8_t character) {
    if (length == limit) return;
    stream.buffer[length++] = static_cast<char>(character);
    PutChar(character);
    if (length > recall_mark) recall_mark = length;
  }

  void Store(std::uint8_t byte) { stream.buffer[length++] = static_cast<char>(byte); }
};

}  // namespace

void StartKeyboard(const KeyboardSource& source) {
  keyboard = source;
  BreakCheck = true;
  EofKeyEnabled = false;
  PendingScanCode = 0;
  BreakPending = 0;
}

void TakeOverBreakEvent() {
  AddExitStep(ConsoleExitStep);
  previous_break_handler = keyboard.take_break_event(OnBreakKey);
}

KeyCode WaitKeyCode() {
  return TakeKey();
}

std::uint8_t ReadKeyChar() {
  std::uint8_t result = 0;
  if (PendingScanCode != 0) {
    result = PendingScanCode;
    PendingScanCode = 0;
  } else {
    const KeyCode key = TakeKey();
    if (CharacterOf(key) != 0) {
      result = CharacterOf(key);
    } else if (ScanCodeOf(key) != 0) {
      PendingScanCode = ScanCodeOf(key);
    } else {
      result = kCtrlC;  // the keystroke a Ctrl-Break leaves
    }
  }
  ActOnBreak();
  return result;
}

bool KeyWaiting() {
  KeyCode key = 0;
  return PendingScanCode != 0 || keyboard.peek(&key);
}

bool PeekKeyCode(KeyCode& key) {
  return keyboard.peek(&key);
}

std::uint8_t ShiftState() {
  return keyboard.shift_state != nullptr ? keyboard.shift_state() : 0;
}

void ActOnBreak() {
  ActOnTerminationSignal();
  if (BreakPending == 0) return;
  KeyCode key = 0;
  while (keyboard.peek(&key)) keyboard.remove();
  for (const std::uint8_t character :
       {std::uint8_t{'^'}, std::uint8_t{'C'}, kCarriageReturn, kLineFeed}) {
    PutChar(character);
  }
  OnBreakRequest();
}

void OnBreakKey() {
  BreakPending = BreakCheck ? 1 : 0;
}

void ConsoleExitStep() {
  BreakPending = 0;
  if (keyboard.take_break_event != nullptr) keyboard.take_break_event(previous_break_handler);
}

std::uint16_t ReadLineEdited(TextStream& stream) {
  const std::uint16_t largest = stream.buffer_size - 2;
  if (LineLimit == 0 || LineLimit > largest) LineLimit = largest;
  EditedLine line{stream, 0, stream.buffer_position, LineLimit};
  for (bool line_ended = false; !line_ended;) {
    PendingScanCode = 0;  // the scan code of an extended key never reaches the editor
    const std::uint8_t character = ReadKeyChar();
    switch (character) {
      case kBackspace:
      case kCtrlS:
        line.EraseOne();
        break;
      case kEscape:
      case kDelete:
      case kCtrlA:
        while (line.EraseOne()) {
        }
        break;
      case kCtrlD:
        line.RestoreOne();
        break;
      case kCtrlF:
        while (line.RestoreOne()) {
        }
        break;
      case kCtrlZ:
        if (EofKeyEnabled) {
          line.Store(kCtrlZ);
          line_ended = true;
        }
        break;
      case kCarriageReturn:
        PutChar(kCarriageReturn);
        PutChar(kLineFeed);
        line.Store(kCarriageReturn);
        line.Store(kLineFeed);
        line_ended = true;
        break;
      default:
        if (character >= 0x20) line.Type(character);  // other control characters are ignored
        break;
    }
  }
  LineLimit = largest;
  stream.buffer_position = 0;
  stream.buffer_end = line.length;
  return 0;
}
