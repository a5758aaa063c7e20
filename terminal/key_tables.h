// PC key tables: the KeyCodes the PC BIOS keyboard service reports for a key
// of the US layout, plain and with Shift, Ctrl or Alt. Pure lookups; the key
// decoder finds the key in the terminal's bytes and asks here for its code.
#pragma once
#include <cstdint>
#include <optional>

#include "key_code.h"

// Modifier bits of a keystroke as the terminal reports it: the xterm modifier
// parameter minus one (CSI 1 ; 5 A is Ctrl-Up).
inline constexpr int kShiftModifier = 1;
inline constexpr int kAltModifier = 2;
inline constexpr int kCtrlModifier = 4;

// Keys without a character of their own, or whose code does not follow from
// their character.
enum class NamedKey : std::uint8_t {
  kBackspace,
  kTab,
  kEnter,
  kEscape,
  kSpace,
  kUp,
  kDown,
  kLeft,
  kRight,
  kBegin,  // the keypad's middle key, 5 without Num Lock
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kKeypad0,
  kKeypad1,
  kKeypad2,
  kKeypad3,
  kKeypad4,
  kKeypad5,
  kKeypad6,
  kKeypad7,
  kKeypad8,
  kKeypad9,
  kKeypadEnter,
  kKeypadPlus,
  kKeypadMinus,
  kKeypadMultiply,
  kKeypadDivide,
  kKeypadPeriod,
  kKeypadComma,
  kKeypadEquals,
};

// KeyCode of `character` typed with `modifiers`, or nothing when the PC keyboard has no such
// keystroke. Printable ASCII follows the US layout; other characters become their code-page-437
// byte (`utf8`) or are taken as the byte they are (0x80-0xFF, not `utf8`), with scan code 0.
std::optional<KeyCode> CharacterKeyCode(char32_t character, int modifiers, bool utf8);

// KeyCode of function key F`number` with `modifiers`; F13-F20 are Shift-F3 to Shift-F10, as the
// Linux console and rxvt send them.
std::optional<KeyCode> FunctionKeyCode(int number, int modifiers);

// KeyCode of `key` with `modifiers`, or nothing when the PC has no code for that combination.
std::optional<KeyCode> NamedKeyCode(NamedKey key, int modifiers);
