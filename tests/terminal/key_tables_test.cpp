// PC key tables: characters, function keys and named keys with their modifiers.
#include "key_tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Checks the three lookups that turn a character, a function key number or a named key, plus
// modifier bits, into an optional key code. A code holds the scan code in its high byte and the
// character, if there is one, in its low byte. Some tests compare a table of single cases, others
// loop over a range of keys and check one rule for all of them. Results and expectations both pass
// through Hex before being compared, so a failure shows 0x1E01 as "1E01". The tests share no state
// and can run in any order.
std::string Hex(std::optional<KeyCode> key) {
  // No hexadecimal output can spell "none", so a missing code never compares equal to a code of
  // zero, which prints as "0000".
  if (!key) return "none";
  // Room for four digits and the terminator; the zero padding keeps a small code at full width, so
  // 0x0082 reads "0082".
  char word[8];
  (void)std::snprintf(word, sizeof word, "%04X", *key);
  return word;
}

TEST(KeyTables, CharacterKeyCode) {
  struct Case {
    const char* name;
    char32_t character;
    int modifiers;
    // True reads the character as a Unicode code point, false as a single byte.
    bool utf8;
    std::optional<KeyCode> expected;
  };
  // Ctrl keeps the scan code and reduces the character: 'y' is 0x79, its low five bits are 0x19,
  // hence 0x1519. Alt clears the low byte, as in 0x3100 for 'n', but Alt-space keeps its 0x20.
  // Characters outside ASCII have scan code zero: U+00E9 becomes 0x0082 in UTF-8 mode, while byte
  // 0xE9 in single-byte mode passes through as 0x00E9.
  const Case cases[] = {
      {"Ctrl-Y", 'y', kCtrlModifier, true, 0x1519},
      {"Ctrl-Shift-A as Ctrl-A", 'A', kCtrlModifier, true, 0x1E01},
      {"Alt-N", 'n', kAltModifier, true, 0x3100},
      {"Alt beats Ctrl", 'a', kCtrlModifier | kAltModifier, true, 0x1E00},
      {"Shift with the unshifted letter", 'a', kShiftModifier, true, 0x1E41},
      {"Shift with the unshifted digit", '1', kShiftModifier, true, 0x0221},
      {"Alt-Shift-1 is Alt-1", '!', kAltModifier, true, 0x7800},
      {"Alt-space", ' ', kAltModifier, true, 0x3920},
      {"Alt-semicolon", ';', kAltModifier, true, 0x2700},
      {"Ctrl-@", '@', kCtrlModifier, true, 0x0300},
      {"Ctrl-6", '6', kCtrlModifier, true, 0x071E},
      {"Ctrl-1 has no code", '1', kCtrlModifier, true, std::nullopt},
      {"Ctrl-comma has no code", ',', kCtrlModifier, true, std::nullopt},
      {"e acute in UTF-8", U'\u00e9', 0, true, 0x0082},
      {"e acute with Shift", U'\u00e9', kShiftModifier, true, 0x0082},
      {"e acute with Alt", U'\u00e9', kAltModifier, true, std::nullopt},
      {"euro in UTF-8", U'\u20ac', 0, true, std::nullopt},
      {"byte 0xE9 single-byte", 0xE9, 0, false, 0x00E9},
      {"above 0xFF single-byte", 0x100, 0, false, std::nullopt},
      {"DEL is a key, not a character", 0x7F, 0, true, std::nullopt},
      {"C0 is a key, not a character", 0x01, 0, true, std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(CharacterKeyCode(row.character, row.modifiers, row.utf8)), Hex(row.expected));
  }
}

TEST(KeyTables, FunctionKeyCode) {
  struct Case {
    int number;
    int modifiers;
    std::optional<KeyCode> expected;
  };
  // F11 and F12 lie outside the run of F1 to F10: F10 is 0x4400 but F11 is 0x8500. With several
  // modifiers Alt wins over Ctrl and Ctrl over Shift. Numbers 13 and 20 without modifiers give the
  // codes of Shift-F3 and Shift-F10, 0x5600 and 0x5D00; 0 and 21 are just out of range.
  const Case cases[] = {
      {1, 0, 0x3B00},
      {10, 0, 0x4400},
      {11, 0, 0x8500},
      {12, 0, 0x8600},
      {1, kShiftModifier, 0x5400},
      {10, kShiftModifier, 0x5D00},
      {11, kShiftModifier, 0x8700},
      {1, kCtrlModifier, 0x5E00},
      {10, kCtrlModifier, 0x6700},
      {12, kCtrlModifier, 0x8A00},
      {1, kAltModifier, 0x6800},
      {10, kAltModifier, 0x7100},
      {12, kAltModifier, 0x8C00},
      {1, kCtrlModifier | kAltModifier, 0x6800},
      {1, kCtrlModifier | kShiftModifier, 0x5E00},
      {13, 0, 0x5600},
      {20, 0, 0x5D00},
      {21, 0, std::nullopt},
      {0, 0, std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::Message() << "F" << row.number << " modifiers " << row.modifiers);
    EXPECT_EQ(Hex(FunctionKeyCode(row.number, row.modifiers)), Hex(row.expected));
  }
}

// F1 to F10 have consecutive scan codes in each shift state: 3B-44, Shift 54-5D, Ctrl 5E-67,
// Alt 68-71; none has a character.
TEST(KeyTables, F1ToF10RunThroughConsecutiveScanCodes) {
  const struct {
    int modifiers;
    KeyCode f1;
  } kStates[] = {
      {0, 0x3B00}, {kShiftModifier, 0x5400}, {kCtrlModifier, 0x5E00}, {kAltModifier, 0x6800}};
  for (const auto& state : kStates) {
    for (int number = 1; number <= 10; ++number) {
      SCOPED_TRACE(testing::Message() << "F" << number << " modifiers " << state.modifiers);
      // The step is shifted by eight because the scan code is the high byte: Ctrl-F10 is 0x5E00 +
      // (9 << 8) = 0x6700.
      EXPECT_EQ(Hex(FunctionKeyCode(number, state.modifiers)),
                Hex(static_cast<KeyCode>(state.f1 + ((number - 1) << 8))));
    }
  }
}

// Alt with the digits 1 to 9 and 0 gives the consecutive codes 7800 to 8100, as the digit row
// runs.
TEST(KeyTables, AltDigitsRunThroughConsecutiveCodes) {
  // The order matters, since the index gives the expected code: '0' comes last, at index 9, so it
  // expects 0x7800 + 0x0900 = 0x8100.
  const std::string digits = "1234567890";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "Alt-" << digits[i]);
    EXPECT_EQ(Hex(CharacterKeyCode(static_cast<char32_t>(digits[i]), kAltModifier, true)),
              Hex(static_cast<KeyCode>(0x7800 + (i << 8))));
  }
}

// Alt with a key of the main block outside the digit row gives the key's scan code and no
// character, whichever of the key's two characters the terminal reports.
TEST(KeyTables, AltWithAMainBlockKeyIsItsScanCodeAlone) {
  // Covers printable ASCII without space, whose Alt code keeps its character and would break the
  // rule.
  for (char32_t character = 0x21; character < 0x7F; ++character) {
    const std::optional<KeyCode> plain = CharacterKeyCode(character, 0, true);
    // Stops the test before an empty result is dereferenced. The character goes in the message
    // because the trace is only set further down.
    ASSERT_TRUE(plain) << "character " << static_cast<int>(character);
    const KeyCode scan = *plain & 0xFF00;
    // The bound includes scan code 0D, the equals key, as in 0x0D3D.
    if (scan <= 0x0D00) continue;  // the digit row has its own Alt codes
    SCOPED_TRACE(testing::Message() << "Alt-" << static_cast<char>(character));
    EXPECT_EQ(Hex(CharacterKeyCode(character, kAltModifier, true)), Hex(scan));
  }
}

// Alt with a key of the editing block or a cursor key gives the key's scan code plus 0x50.
TEST(KeyTables, AltWithAnEditingKeyIsItsScanCodePlus50) {
  // NamedKey::kBegin is left out because it has no code with Alt.
  const NamedKey kKeys[] = {
      NamedKey::kHome, NamedKey::kUp,   NamedKey::kPageUp,   NamedKey::kLeft,   NamedKey::kRight,
      NamedKey::kEnd,  NamedKey::kDown, NamedKey::kPageDown, NamedKey::kInsert, NamedKey::kDelete};
  for (const NamedKey key : kKeys) {
    SCOPED_TRACE(testing::Message() << "named key " << static_cast<int>(key));
    const std::optional<KeyCode> plain = NamedKeyCode(key, 0);
    ASSERT_TRUE(plain);
    // The offset applies to the high byte, so 0x50 is added as 0x5000: Up goes from 0x4800 to
    // 0x9800.
    EXPECT_EQ(Hex(NamedKeyCode(key, kAltModifier)), Hex(static_cast<KeyCode>(*plain + 0x5000)));
  }
}

// The application keypad reads as the PC keypad with Num Lock on: Shift changes nothing, and
// Alt with a keypad key gives no code.
TEST(KeyTables, KeypadKeysIgnoreShiftAndHaveNoAltCode) {
  // Relies on the keypad enumerators being contiguous. An enumerator inserted between these two is
  // tested as a keypad key and must follow the same rules.
  for (int k = static_cast<int>(NamedKey::kKeypad0); k <= static_cast<int>(NamedKey::kKeypadEquals);
       ++k) {
    const auto key = static_cast<NamedKey>(k);
    SCOPED_TRACE(testing::Message() << "named key " << k);
    // Without this check, a key with no code at all would pass the Shift comparison as "none"
    // against "none".
    EXPECT_TRUE(NamedKeyCode(key, 0));
    EXPECT_EQ(Hex(NamedKeyCode(key, kShiftModifier)), Hex(NamedKeyCode(key, 0)));
    EXPECT_EQ(Hex(NamedKeyCode(key, kAltModifier)), "none");
  }
}

TEST(KeyTables, NamedKeyCode) {
  struct Case {
    const char* name;
    NamedKey key;
    int modifiers;
    std::optional<KeyCode> expected;
  };
  // Ctrl changes the character of Backspace and Enter, 08 to 7F and to 0A, but leaves Esc alone.
  // On cursor keys it selects another scan code with no fixed offset: Up goes from 0x4800 to
  // 0x8D00, so such codes are listed singly. Keypad 7 joins scan code 47 with the digit's 0x37,
  // and Ctrl with keypad Enter gives the same code as with the main Enter.
  const Case cases[] = {
      {"Backspace", NamedKey::kBackspace, 0, 0x0E08},
      {"Ctrl-Backspace is DEL", NamedKey::kBackspace, kCtrlModifier, 0x0E7F},
      {"Alt-Backspace", NamedKey::kBackspace, kAltModifier, 0x0E00},
      {"Shift-Tab", NamedKey::kTab, kShiftModifier, 0x0F00},
      {"Ctrl-Enter is LF", NamedKey::kEnter, kCtrlModifier, 0x1C0A},
      {"Esc with Ctrl stays Esc", NamedKey::kEscape, kCtrlModifier, 0x011B},
      {"Alt-Esc", NamedKey::kEscape, kAltModifier, 0x0100},
      {"Up", NamedKey::kUp, 0, 0x4800},
      {"Shift-Up is Up", NamedKey::kUp, kShiftModifier, 0x4800},
      {"Ctrl-Up", NamedKey::kUp, kCtrlModifier, 0x8D00},
      {"Alt-Up", NamedKey::kUp, kAltModifier, 0x9800},
      {"Alt beats Ctrl on Left", NamedKey::kLeft, kCtrlModifier | kAltModifier, 0x9B00},
      {"Ctrl-Right", NamedKey::kRight, kCtrlModifier, 0x7400},
      {"Ctrl-Home", NamedKey::kHome, kCtrlModifier, 0x7700},
      {"End", NamedKey::kEnd, 0, 0x4F00},
      {"Ctrl-PgUp", NamedKey::kPageUp, kCtrlModifier, 0x8400},
      {"Ctrl-PgDn", NamedKey::kPageDown, kCtrlModifier, 0x7600},
      {"Insert", NamedKey::kInsert, 0, 0x5200},
      {"Alt-Delete", NamedKey::kDelete, kAltModifier, 0xA300},
      {"Alt with the keypad middle key has no code", NamedKey::kBegin, kAltModifier, std::nullopt},
      {"keypad 7", NamedKey::kKeypad7, 0, 0x4737},
      {"keypad star", NamedKey::kKeypadMultiply, 0, 0x372A},
      {"Ctrl with keypad 1 has no code", NamedKey::kKeypad1, kCtrlModifier, std::nullopt},
      {"keypad Enter with Ctrl", NamedKey::kKeypadEnter, kCtrlModifier, 0x1C0A},
      {"keypad equals as the main-block key", NamedKey::kKeypadEquals, 0, 0x0D3D},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(NamedKeyCode(row.key, row.modifiers)), Hex(row.expected));
  }
}

}  // namespace
