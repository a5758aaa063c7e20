// Answers from a pipe or a file, where the keystrokes were written by a
// script rather than typed: where each key stands (line and character), LF
// and CR LF as line ends, the CR held while the key behind it is looked at,
// and the line as it came with the bytes that are no key. Every key the
// keyboard hands out passes here, typed or not; the keyboard keeps the
// break and the extended keys' scan codes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "key_code.h"
#include "keyboard_source.h"

// Forgets the held key, the place and the last line; `source` gives the keys.
void StartPipedInput(const KeyboardSource& source);

// False when the keystrokes come from a pipe or a file rather than being
// typed at a terminal. There answers may come one a line: LF and CR LF end a
// line as CR does, and a line end alone at a question is Enter.
[[nodiscard]] bool KeysTypedAtTerminal();

// The next key to be handed out (a held one first), without removing it;
// false when none waits. A plain look at what waits: never waits itself.
[[nodiscard]] bool PeekNextKey(KeyCode* key);
// Hands out `key`, the next key: removes it and moves the place of the next.
void HandOutKey(KeyCode key);
// Drops the held key, as a break discards what waits.
void DropHeldKey();

// The next keystroke, without removing it, if one waits or arrives within
// the source's short wait: typed, that of a lone Esc; from a pipe or a file,
// where nothing is decided by time, until it comes or the input ends. False
// otherwise. Never ends the program at the input's end. WaitKeyCode then
// takes it.
[[nodiscard]] bool LookAheadKeyCode(KeyCode& key);
// From a pipe or a file: consumes an LF that follows the CR just read, so that
// a CR LF line end is one. The key behind the CR decides, when it comes
// (LookAheadKeyCode).
void ConsumeLineFeedAfterReturn();
// From a pipe or a file: consumes the line end (LF or CR LF) that comes next
// and returns true. A CR without an LF behind it stays, as Enter.
bool ConsumeLineEnd();
// A one-key answer as a question takes it: from a pipe or a file an LF alone
// is Enter (0x1C0A, Enter's scan code with the LF character).
[[nodiscard]] KeyCode AnswerKeyOf(KeyCode key);

// Where a keystroke stands in the input: its line (an LF ends one) and its
// place in that line, both counted from 1. From a pipe or a file, that is
// where the script wrote it.
struct InputPlace {
  std::uint64_t line = 1;
  std::uint64_t character = 1;
};
// The place of the next keystroke to be handed out.
[[nodiscard]] InputPlace NextKeyPlace();

// The rest of the input line behind a refused answer, as far as it has come
// within the short wait: enough of it to be shown.
[[nodiscard]] std::string RestOfInputLine();
// The bytes of input that gives no keystroke (NoKeyCodes) that follow, as
// far as they have come within the short wait: the rest of what was refused.
[[nodiscard]] std::string RestOfNoKey();

// The line as it came, kept by the line editor as it reads one: the
// characters the line was given, before any erase or restore and without
// its line end (0 for a key without a character): the first 64 of them.
// From a pipe or a file, the line as the script wrote it.
void BeginLineAsItCame();
void NoteCharacterAsItCame(std::uint8_t character, bool no_key);
[[nodiscard]] std::string_view LineAsItCame();
// The last edited line held input that gives no keystroke (a NoKeyCode, from
// a pipe or a file only); LineAsItCame has its bytes, and the line no text
// of them.
[[nodiscard]] bool LineHeldNoKey();
