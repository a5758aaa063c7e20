// A keystroke as the PC BIOS keyboard service reports it.
#pragma once
#include <cstdint>

// Scan code in the high byte, character in the low byte (0 for keys
// without a character). 0x0000 is the keystroke a Ctrl-Break leaves.
using KeyCode = std::uint16_t;

constexpr std::uint8_t ScanCodeOf(KeyCode key) {
  return static_cast<std::uint8_t>(key >> 8);
}
constexpr std::uint8_t CharacterOf(KeyCode key) {
  return static_cast<std::uint8_t>(key & 0xFF);
}
constexpr KeyCode MakeKeyCode(std::uint8_t scan, std::uint8_t character) {
  return static_cast<KeyCode>((scan << 8) | character);
}

// A byte of input that gives no keystroke at all (an unknown escape
// sequence, a byte that is no character, a character the PC has no code
// for). Only input from a pipe or a file comes so, where nothing may vanish
// unseen; no PC keyboard gives scan code 0xFF.
constexpr std::uint8_t kNoKeyScanCode = 0xFF;
constexpr KeyCode NoKeyCode(std::uint8_t byte) {
  return MakeKeyCode(kNoKeyScanCode, byte);
}
constexpr bool IsNoKey(KeyCode key) {
  return ScanCodeOf(key) == kNoKeyScanCode;
}
