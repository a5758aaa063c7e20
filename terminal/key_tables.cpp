// PC key tables. Where the Shift, Ctrl and Alt states meet on one key, Alt
// wins over Ctrl and Ctrl over Shift, as in the PC BIOS keyboard handler.
#include "key_tables.h"

#include <cstddef>
#include <iterator>

#include "glyphs.h"

namespace {

// A key of the main block: the characters it types, its scan code, and its
// codes with Ctrl (0: none) and with Alt.
struct CharacterKey {
  char normal;
  char shifted;
  std::uint8_t scan;
  KeyCode ctrl;
  KeyCode alt;
};

constexpr CharacterKey kCharacterKeys[] = {
    // Digit row: Alt gives the 0x78-0x83 codes; Ctrl only on 2 (NUL), 6 (RS) and - (US).
    {'1', '!', 0x02, 0, 0x7800},
    {'2', '@', 0x03, 0x0300, 0x7900},
    {'3', '#', 0x04, 0, 0x7A00},
    {'4', '$', 0x05, 0, 0x7B00},
    {'5', '%', 0x06, 0, 0x7C00},
    {'6', '^', 0x07, 0x071E, 0x7D00},
    {'7', '&', 0x08, 0, 0x7E00},
    {'8', '*', 0x09, 0, 0x7F00},
    {'9', '(', 0x0A, 0, 0x8000},
    {'0', ')', 0x0B, 0, 0x8100},
    {'-', '_', 0x0C, 0x0C1F, 0x8200},
    {'=', '+', 0x0D, 0, 0x8300},
    // Top letter row, Q to P, and the two bracket keys.
    {'q', 'Q', 0x10, 0x1011, 0x1000},
    {'w', 'W', 0x11, 0x1117, 0x1100},
    {'e', 'E', 0x12, 0x1205, 0x1200},
    {'r', 'R', 0x13, 0x1312, 0x1300},
    {'t', 'T', 0x14, 0x1414, 0x1400},
    {'y', 'Y', 0x15, 0x1519, 0x1500},
    {'u', 'U', 0x16, 0x1615, 0x1600},
    {'i', 'I', 0x17, 0x1709, 0x1700},
    {'o', 'O', 0x18, 0x180F, 0x1800},
    {'p', 'P', 0x19, 0x1910, 0x1900},
    {'[', '{', 0x1A, 0x1A1B, 0x1A00},
    {']', '}', 0x1B, 0x1B1D, 0x1B00},
    // Home row, A to L, semicolon and apostrophe, then the back-quote key left of 1.
    {'a', 'A', 0x1E, 0x1E01, 0x1E00},
    {'s', 'S', 0x1F, 0x1F13, 0x1F00},
    {'d', 'D', 0x20, 0x2004, 0x2000},
    {'f', 'F', 0x21, 0x2106, 0x2100},
    {'g', 'G', 0x22, 0x2207, 0x2200},
    {'h', 'H', 0x23, 0x2308, 0x2300},
    {'j', 'J', 0x24, 0x240A, 0x2400},
    {'k', 'K', 0x25, 0x250B, 0x2500},
    {'l', 'L', 0x26, 0x260C, 0x2600},
    {';', ':', 0x27, 0, 0x2700},
    {'\'', '"', 0x28, 0, 0x2800},
    {'`', '~', 0x29, 0, 0x2900},
    // Backslash key, then the bottom row, Z to M, comma, period and slash.
    {'\\', '|', 0x2B, 0x2B1C, 0x2B00},
    {'z', 'Z', 0x2C, 0x2C1A, 0x2C00},
    {'x', 'X', 0x2D, 0x2D18, 0x2D00},
    {'c', 'C', 0x2E, 0x2E03, 0x2E00},
    {'v', 'V', 0x2F, 0x2F16, 0x2F00},
    {'b', 'B', 0x30, 0x3002, 0x3000},
    {'n', 'N', 0x31, 0x310E, 0x3100},
    {'m', 'M', 0x32, 0x320D, 0x3200},
    {',', '<', 0x33, 0, 0x3300},
    {'.', '>', 0x34, 0, 0x3400},
    {'/', '?', 0x35, 0, 0x3500},
    // Space bar. A terminal sends NUL for Ctrl-Space, the byte of Ctrl-@.
    {' ', ' ', 0x39, 0x0300, 0x3920},
};

// A named key with its codes plain, with Shift, Ctrl and Alt (0: none), in the order of NamedKey.
struct NamedKeyRow {
  NamedKey key;
  KeyCode plain;
  KeyCode shift;
  KeyCode ctrl;
  KeyCode alt;
};

constexpr NamedKeyRow kNamedKeys[] = {
    // The terminal's Backspace key sends DEL (0x7F); Ctrl-Backspace is DEL to the PC.
    {NamedKey::kBackspace, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    // Tab, Enter, Esc: Shift-Tab is CSI Z (or ESC Tab on the Linux console).
    {NamedKey::kTab, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {NamedKey::kEnter, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {NamedKey::kEscape, 0x011B, 0x011B, 0x011B, 0x0100},
    {NamedKey::kSpace, 0x3920, 0x3920, 0x0300, 0x3920},
    // Cursor keys; Shift leaves them as they are.
    {NamedKey::kUp, 0x4800, 0x4800, 0x8D00, 0x9800},
    {NamedKey::kDown, 0x5000, 0x5000, 0x9100, 0xA000},
    {NamedKey::kLeft, 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {NamedKey::kRight, 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {NamedKey::kBegin, 0x4C00, 0x4C00, 0x8F00, 0},
    // Editing block.
    {NamedKey::kHome, 0x4700, 0x4700, 0x7700, 0x9700},
    {NamedKey::kEnd, 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {NamedKey::kPageUp, 0x4900, 0x4900, 0x8400, 0x9900},
    {NamedKey::kPageDown, 0x5100, 0x5100, 0x7600, 0xA100},
    {NamedKey::kInsert, 0x5200, 0x5200, 0x9200, 0xA200},
    {NamedKey::kDelete, 0x5300, 0x5300, 0x9300, 0xA300},
    // Keypad in application mode, read as the PC keypad with Num Lock on.
    {NamedKey::kKeypad0, 0x5230, 0x5230, 0, 0},
    {NamedKey::kKeypad1, 0x4F31, 0x4F31, 0, 0},
    {NamedKey::kKeypad2, 0x5032, 0x5032, 0, 0},
    {NamedKey::kKeypad3, 0x5133, 0x5133, 0, 0},
    {NamedKey::kKeypad4, 0x4B34, 0x4B34, 0, 0},
    {NamedKey::kKeypad5, 0x4C35, 0x4C35, 0, 0},
    {NamedKey::kKeypad6, 0x4D36, 0x4D36, 0, 0},
    {NamedKey::kKeypad7, 0x4737, 0x4737, 0, 0},
    {NamedKey::kKeypad8, 0x4838, 0x4838, 0, 0},
    {NamedKey::kKeypad9, 0x4939, 0x4939, 0, 0},
    {NamedKey::kKeypadEnter, 0x1C0D, 0x1C0D, 0x1C0A, 0},
    {NamedKey::kKeypadPlus, 0x4E2B, 0x4E2B, 0, 0},
    {NamedKey::kKeypadMinus, 0x4A2D, 0x4A2D, 0, 0},
    {NamedKey::kKeypadMultiply, 0x372A, 0x372A, 0, 0},
    {NamedKey::kKeypadDivide, 0x352F, 0x352F, 0, 0},
    {NamedKey::kKeypadPeriod, 0x532E, 0x532E, 0, 0},
    // Keys the PC keypad lacks, taken as the main-block key with that character.
    {NamedKey::kKeypadComma, 0x332C, 0x332C, 0, 0},
    {NamedKey::kKeypadEquals, 0x0D3D, 0x0D3D, 0, 0},
};

// F1 to F12: plain, Shift, Ctrl, Alt.
constexpr KeyCode kFunctionKeys[12][4] = {
    // F1 to F10: 0x3B-0x44, Shift 0x54-0x5D, Ctrl 0x5E-0x67, Alt 0x68-0x71.
    {0x3B00, 0x5400, 0x5E00, 0x6800},
    {0x3C00, 0x5500, 0x5F00, 0x6900},
    {0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E00, 0x5700, 0x6100, 0x6B00},
    {0x3F00, 0x5800, 0x6200, 0x6C00},
    {0x4000, 0x5900, 0x6300, 0x6D00},
    {0x4100, 0x5A00, 0x6400, 0x6E00},
    {0x4200, 0x5B00, 0x6500, 0x6F00},
    {0x4300, 0x5C00, 0x6600, 0x7000},
    {0x4400, 0x5D00, 0x6700, 0x7100},
    // F11 and F12 of the 101-key keyboard.
    {0x8500, 0x8700, 0x8900, 0x8B00},
    {0x8600, 0x8800, 0x8A00, 0x8C00},
};

constexpr bool NamedKeysInOrder() {
  for (std::size_t i = 0; i < std::size(kNamedKeys); ++i) {
    if (static_cast<std::size_t>(kNamedKeys[i].key) != i) return false;
  }
  return std::size(kNamedKeys) == static_cast<std::size_t>(NamedKey::kKeypadEquals) + 1;
}
static_assert(NamedKeysInOrder(), "kNamedKeys has one row per NamedKey, in its order");

// Picks the code for the modifiers held: Alt first, then Ctrl, then Shift.
KeyCode PickByModifiers(int modifiers, KeyCode plain, KeyCode shift, KeyCode ctrl, KeyCode alt) {
  if (modifiers & kAltModifier) return alt;
  if (modifiers & kCtrlModifier) return ctrl;
  if (modifiers & kShiftModifier) return shift;
  return plain;
}

const CharacterKey* FindCharacterKey(char32_t character) {
  for (const CharacterKey& key : kCharacterKeys) {
    if (static_cast<char32_t>(key.normal) == character ||
        static_cast<char32_t>(key.shifted) == character) {
      return &key;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<KeyCode> CharacterKeyCode(char32_t character, int modifiers, bool utf8) {
  if (character >= 0x20 && character < 0x7F) {
    const CharacterKey* row = FindCharacterKey(character);
    if (row == nullptr) return std::nullopt;
    char typed = static_cast<char>(character);
    // A terminal that reports Shift with the key (CSI u) may send the unshifted character.
    if ((modifiers & kShiftModifier) && typed == row->normal) typed = row->shifted;
    const KeyCode code = PickByModifiers(
        modifiers, MakeKeyCode(row->scan, static_cast<std::uint8_t>(typed)),
        MakeKeyCode(row->scan, static_cast<std::uint8_t>(typed)), row->ctrl, row->alt);
    if (code == 0) return std::nullopt;
    return code;
  }
  if (character < 0x80) return std::nullopt;  // control characters are keys, not characters
  // The PC has no Ctrl or Alt codes for characters outside the main block.
  if (modifiers & (kCtrlModifier | kAltModifier)) return std::nullopt;
  if (!utf8) {
    if (character > 0xFF) return std::nullopt;
    return MakeKeyCode(0, static_cast<std::uint8_t>(character));
  }
  const int byte = Cp437FromUnicode(character);
  if (byte < 0) return std::nullopt;
  if (byte < 0x80) return CharacterKeyCode(static_cast<char32_t>(byte), 0, utf8);
  return MakeKeyCode(0, static_cast<std::uint8_t>(byte));
}

std::optional<KeyCode> FunctionKeyCode(int number, int modifiers) {
  if (number >= 13 && number <= 20) return FunctionKeyCode(number - 10, modifiers | kShiftModifier);
  if (number < 1 || number > 12) return std::nullopt;
  const KeyCode* codes = kFunctionKeys[number - 1];
  return PickByModifiers(modifiers, codes[0], codes[1], codes[2], codes[3]);
}

std::optional<KeyCode> NamedKeyCode(NamedKey key, int modifiers) {
  const NamedKeyRow& row = kNamedKeys[static_cast<std::size_t>(key)];
  const KeyCode code = PickByModifiers(modifiers, row.plain, row.shift, row.ctrl, row.alt);
  if (code == 0) return std::nullopt;
  return code;
}
