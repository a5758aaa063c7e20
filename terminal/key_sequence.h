// Key sequences: finds the first keystroke in the bytes a terminal sent for
// its keys: a character, a control byte, an escape sequence (CSI, SS3, the
// terminal's own key strings), Alt as an Esc prefix. Pure: no state, no I/O.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "key_code.h"
#include "key_tables.h"

// A keystroke as the terminal names it, before the PC code is looked up.
struct TerminalKey {
  enum class Kind : std::uint8_t { kNone, kCharacter, kNamed, kFunction };
  Kind kind = Kind::kNone;  // kNone: a sequence that is no key (a report, an unknown sequence)
  char32_t character = 0;   // kCharacter: Unicode, or the byte itself in single-byte input
  NamedKey named = NamedKey::kEscape;  // kNamed
  int function = 0;                    // kFunction: F1 is 1
  int modifiers = 0;                   // kShiftModifier, kAltModifier, kCtrlModifier
};

// The keystrokes of each kind.
constexpr TerminalKey MakeCharacterKey(char32_t character, int modifiers = 0) {
  TerminalKey key;
  key.kind = TerminalKey::Kind::kCharacter;
  key.character = character;
  key.modifiers = modifiers;
  return key;
}

constexpr TerminalKey MakeNamedKey(NamedKey named, int modifiers = 0) {
  TerminalKey key;
  key.kind = TerminalKey::Kind::kNamed;
  key.named = named;
  key.modifiers = modifiers;
  return key;
}

constexpr TerminalKey MakeFunctionKey(int number, int modifiers = 0) {
  TerminalKey key;
  key.kind = TerminalKey::Kind::kFunction;
  key.function = number;
  key.modifiers = modifiers;
  return key;
}

// A key string of the terminal's terminfo entry (kcuu1 and the like) and the key it stands for.
struct KeyString {
  std::string bytes;
  TerminalKey key;
};

// What the bytes begin with.
struct KeyScan {
  bool complete = false;   // false: the bytes may begin a longer sequence; wait or force
  std::size_t length = 0;  // bytes the keystroke takes (complete only)
  TerminalKey key;         // the keystroke (complete only); kind kNone: skip `length` bytes
  bool drop_rest = false;  // an over-long sequence: drop what follows up to its final byte
};

// Scans the first keystroke of `bytes` (not empty). `force`: nothing more is coming (the Esc
// wait has passed), so a sequence cut short is taken as far as it goes and the result is always
// complete. `utf8`: characters are UTF-8; otherwise every byte 0x80-0xFF is a character. The
// terminfo `key_strings` come before the built-in sequences.
KeyScan ScanKey(std::string_view bytes, bool utf8, bool force,
                std::span<const KeyString> key_strings);

// Whether `byte` ends an over-long sequence that is being dropped: a final byte ends it and is
// dropped with it (*consumed true); a control byte ends it and stays (*consumed false).
bool EndsDroppedSequence(std::uint8_t byte, bool* consumed);

// The PC KeyCode of `key`, or nothing when the PC keyboard has none.
std::optional<KeyCode> KeyCodeOf(const TerminalKey& key, bool utf8);
