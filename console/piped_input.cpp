// Piped input: the keys between the keyboard source and the keyboard, the
// places they stand at, and the line ends of a script.
#include "piped_input.h"

#include <array>

namespace {

KeyboardSource source;
// A keystroke taken from the source only to look at the one behind it; it
// is the next to be handed out.
bool holding_key = false;
KeyCode held_key = 0;
// Where the next keystroke to be handed out stands in the input.
InputPlace next_place;
// The last line as it came; enough of it to tell and show any answer.
std::array<char, 64> as_it_came{};
std::size_t as_it_came_length = 0;
bool held_no_key = false;

constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
// Enter with the LF character: what a line end alone answers with.
constexpr KeyCode kEnterByLineFeed = 0x1C0A;
// As much of a refused answer's rest as is shown, and one more to tell that there was more.
constexpr std::size_t kShownCharacters = 40;

bool IsLineFeed(KeyCode key) {
  return CharacterOf(key) == kLineFeed && !IsNoKey(key);
}

// The next keystroke, if one waits or arrives within the short wait.
bool LookAhead(KeyCode* key) {
  if (PeekNextKey(key)) return true;
  if (source.idle_briefly != nullptr) source.idle_briefly();
  return PeekNextKey(key);
}

// The keystroke behind the held one, if it waits or arrives within the
// short wait.
bool LookBehindHeld(KeyCode* key) {
  if (source.peek(key)) return true;
  if (source.idle_briefly != nullptr) source.idle_briefly();
  return source.peek(key);
}

// Consumes an LF that comes next; from a pipe or a file only.
bool ConsumeLineFeed() {
  KeyCode key = 0;
  if (KeysTypedAtTerminal() || !LookAhead(&key) || !IsLineFeed(key)) return false;
  HandOutKey(key);
  return true;
}

}  // namespace

void StartPipedInput(const KeyboardSource& keyboard) {
  source = keyboard;
  holding_key = false;
  held_key = 0;
  next_place = {};
  as_it_came_length = 0;
  held_no_key = false;
}

bool KeysTypedAtTerminal() {
  return source.typed_at_terminal == nullptr || source.typed_at_terminal();
}

bool PeekNextKey(KeyCode* key) {
  if (holding_key) {
    *key = held_key;
    return true;
  }
  return source.peek(key);
}

void HandOutKey(KeyCode key) {
  if (holding_key) {
    holding_key = false;
  } else {
    source.remove();
  }
  if (IsLineFeed(key)) {
    ++next_place.line;
    next_place.character = 1;
  } else {
    ++next_place.character;
  }
}

void DropHeldKey() {
  holding_key = false;
}

bool LookAheadKeyCode(KeyCode& key) {
  return LookAhead(&key);
}

void ConsumeLineFeedAfterReturn() {
  (void)ConsumeLineFeed();
}

bool ConsumeLineEnd() {
  if (ConsumeLineFeed()) return true;
  KeyCode key = 0;
  if (KeysTypedAtTerminal() || !LookAhead(&key) || CharacterOf(key) != kCarriageReturn ||
      IsNoKey(key)) {
    return false;
  }
  // A CR with an LF behind it ends the line; a CR alone is Enter, as in
  // answers given as keystrokes. The CR is held while the key behind it is
  // looked at.
  if (!holding_key) {
    source.remove();
    holding_key = true;
    held_key = key;
  }
  KeyCode behind = 0;
  if (!LookBehindHeld(&behind) || !IsLineFeed(behind)) return false;
  HandOutKey(key);
  HandOutKey(behind);
  return true;
}

KeyCode AnswerKeyOf(KeyCode key) {
  return !KeysTypedAtTerminal() && IsLineFeed(key) ? kEnterByLineFeed : key;
}

InputPlace NextKeyPlace() {
  return next_place;
}

std::string RestOfInputLine() {
  std::string rest;
  KeyCode key = 0;
  while (rest.size() <= kShownCharacters && LookAheadKeyCode(key)) {
    const std::uint8_t character = CharacterOf(key);
    if (!IsNoKey(key) && (character == kLineFeed || character == kCarriageReturn)) break;
    rest += static_cast<char>(character);
    HandOutKey(key);
  }
  return rest;
}

std::string RestOfNoKey() {
  std::string rest;
  KeyCode key = 0;
  while (rest.size() <= kShownCharacters && LookAheadKeyCode(key) && IsNoKey(key)) {
    rest += static_cast<char>(CharacterOf(key));
    HandOutKey(key);
  }
  return rest;
}

void BeginLineAsItCame() {
  as_it_came_length = 0;
  held_no_key = false;
}

void NoteCharacterAsItCame(std::uint8_t character, bool no_key) {
  held_no_key = held_no_key || no_key;
  if (as_it_came_length < as_it_came.size()) {
    as_it_came[as_it_came_length++] = static_cast<char>(character);
  }
}

std::string_view LineAsItCame() {
  return {as_it_came.data(), as_it_came_length};
}

bool LineHeldNoKey() {
  return held_no_key;
}
