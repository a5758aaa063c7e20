// The line editor: its keys act on the character alone, and the previous
// line, still in the buffer, is what the restore keys bring back.
#include "line_editor.h"

#include "keyboard.h"
#include "piped_input.h"
#include "screen.h"
#include "text_stream.h"

namespace {

constexpr std::uint16_t kLongestLine = kInternalBufferSize - 2;

std::uint16_t line_limit = kLongestLine;
bool eof_key_enabled = false;

constexpr std::uint8_t kCtrlA = 0x01;
constexpr std::uint8_t kCtrlD = 0x04;
constexpr std::uint8_t kCtrlF = 0x06;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kCtrlS = 0x13;
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::uint8_t kEscape = 0x1B;
constexpr std::uint8_t kDelete = 0x7F;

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

  void End() {
    PutChar(kCarriageReturn);
    PutChar(kLineFeed);
    Store(kCarriageReturn);
    Store(kLineFeed);
  }
};

}  // namespace

void StartLineEditor() {
  line_limit = kLongestLine;
  eof_key_enabled = false;
}

std::uint16_t LineLimit() {
  return line_limit;
}
void SetLineLimit(std::uint16_t limit) {
  line_limit = limit;
}
bool EofKeyEnabled() {
  return eof_key_enabled;
}
void SetEofKeyEnabled(bool enabled) {
  eof_key_enabled = enabled;
}

std::uint16_t ReadLineEdited(TextStream& stream) {
  const std::uint16_t largest = stream.buffer_size - 2;
  if (line_limit == 0 || line_limit > largest) line_limit = largest;
  EditedLine line{stream, 0, stream.buffer_position, line_limit};
  BeginLineAsItCame();
  for (bool line_ended = false; !line_ended;) {
    DropPendingScanCode();  // the scan code of an extended key never reaches the editor
    const std::uint8_t character = ReadKeyChar();
    // Input that is no key edits nothing (as NUL, ignored); it is noted for the line as it came.
    const bool no_key = NoKeyRead();
    const std::uint8_t key = no_key ? 0 : character;
    switch (key) {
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
        if (eof_key_enabled) {
          line.Store(kCtrlZ);
          line_ended = true;
        }
        break;
      case kCarriageReturn:
        line.End();
        ConsumeLineFeedAfterReturn();  // a CR LF line end from a file is one
        line_ended = true;
        break;
      case kLineFeed:
        // Typed, it is Ctrl-J and ignored; from a pipe or a file, a line end.
        if (!KeysTypedAtTerminal()) {
          line.End();
          line_ended = true;
        }
        break;
      default:
        if (key >= 0x20) line.Type(key);  // other control characters are ignored
        break;
    }
    if (!line_ended) NoteCharacterAsItCame(character, no_key);
  }
  line_limit = largest;
  stream.buffer_position = 0;
  stream.buffer_end = line.length;
  return 0;
}
