// Key sequences. The forms read here: CSI (ESC [) with xterm's modifier
// parameter, its vt220 "number ~" keys, CSI u and modifyOtherKeys
// (CSI 27 ; m ; c ~); SS3 (ESC O); the Linux console's ESC [ [ A-E; Esc as
// the Alt prefix. Reports and answers (mouse, DCS, OSC, CSI with a private
// byte) are recognised whole so that none of their bytes turns into keys.
#include "key_sequence.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// No key sends a longer CSI or SS3; anything longer is dropped up to its final byte, so that the
// decoder never holds more than this for one sequence.
constexpr std::size_t kMaxSequenceBytes = 64;
constexpr int kMaxArguments = 8;
constexpr int kMaxDigits = 9;
// A DCS or OSC answer without its end within this many bytes was Alt-P or Alt-] after all.
constexpr std::size_t kMaxStringBytes = 512;
// The raw bytes of button and position behind an X10 mouse report, CSI M.
constexpr std::size_t kMouseReportBytes = 3;

// The finals that CSI and SS3 share: the cursor keys, Begin, End, Home and F1 to F4.
std::optional<TerminalKey> CursorOrFunctionKey(std::uint8_t final_byte, int modifiers) {
  switch (final_byte) {
    case 'A':
      return MakeNamedKey(NamedKey::kUp, modifiers);
    case 'B':
      return MakeNamedKey(NamedKey::kDown, modifiers);
    case 'C':
      return MakeNamedKey(NamedKey::kRight, modifiers);
    case 'D':
      return MakeNamedKey(NamedKey::kLeft, modifiers);
    case 'E':
      return MakeNamedKey(NamedKey::kBegin, modifiers);
    case 'F':
      return MakeNamedKey(NamedKey::kEnd, modifiers);
    case 'H':
      return MakeNamedKey(NamedKey::kHome, modifiers);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return MakeFunctionKey(final_byte - 'P' + 1, modifiers);
    default:
      return std::nullopt;
  }
}

KeyScan Complete(std::size_t length, TerminalKey key = {}) {
  KeyScan scan;
  scan.complete = true;
  scan.length = length;
  scan.key = key;
  return scan;
}

KeyScan Incomplete() {
  return KeyScan{};
}

bool IsControl(std::uint8_t byte) {
  return byte < 0x20 || byte == 0x7F;
}
bool IsFinal(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}
bool IsDigit(std::uint8_t byte) {
  return byte >= '0' && byte <= '9';
}
std::uint8_t At(std::string_view bytes, std::size_t index) {
  return static_cast<std::uint8_t>(bytes[index]);
}

// A control byte as a key: Enter, Tab, Esc, Backspace (DEL), or Ctrl with the character whose
// low five bits it has (0x01 Ctrl-A, 0x08 Ctrl-H, 0x00 Ctrl-@, 0x1C Ctrl-\).
TerminalKey ControlKey(std::uint8_t byte, int modifiers) {
  switch (byte) {
    case 0x09:
      return MakeNamedKey(NamedKey::kTab, modifiers);
    case 0x0D:
      return MakeNamedKey(NamedKey::kEnter, modifiers);
    case kEsc:
      return MakeNamedKey(NamedKey::kEscape, modifiers);
    case 0x7F:
      return MakeNamedKey(NamedKey::kBackspace, modifiers);
    case 0x00:
      return MakeCharacterKey('@', modifiers | kCtrlModifier);
    default:
      if (byte <= 0x1A) return MakeCharacterKey(U'a' + byte - 1, modifiers | kCtrlModifier);
      return MakeCharacterKey(U"\\]^_"[byte - 0x1C], modifiers | kCtrlModifier);
  }
}

// The key of a code point that CSI u or modifyOtherKeys reports.
TerminalKey CodePointKey(long code_point, int modifiers) {
  switch (code_point) {
    case 0x08:
    case 0x7F:
      return MakeNamedKey(NamedKey::kBackspace, modifiers);
    case 0x09:
      return MakeNamedKey(NamedKey::kTab, modifiers);
    case 0x0D:
      return MakeNamedKey(NamedKey::kEnter, modifiers);
    case kEsc:
      return MakeNamedKey(NamedKey::kEscape, modifiers);
    default:
      if (code_point < 0x20 || code_point > 0x10FFFF) return {};
      return MakeCharacterKey(static_cast<char32_t>(code_point), modifiers);
  }
}

// The UTF-8 character that starts at `start` (after an Esc prefix when `start` is 1). A character
// that breaks off is dropped up to the byte that broke it.
KeyScan ScanUtf8(std::string_view bytes, std::size_t start, bool force, int modifiers) {
  // A byte that starts no character (a continuation byte, 0xC0, 0xC1, 0xF5-0xFF) is no key by
  // itself; it must not join the bytes behind it into one (0xBF 0xBF, 0xF8 0x90 0x80 0x80).
  const std::uint8_t lead = At(bytes, start);
  if (lead < 0xC2 || lead > 0xF4) return Complete(start + 1);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t code_point = lead & (lead >= 0xF0 ? 0x07 : lead >= 0xE0 ? 0x0F : 0x1F);
  for (std::size_t i = 1; i < length; ++i) {
    if (start + i >= bytes.size()) return force ? Complete(bytes.size()) : Incomplete();
    const std::uint8_t next = At(bytes, start + i);
    if ((next & 0xC0) != 0x80) return Complete(start + i);
    code_point = (code_point << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond Unicode are no characters.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kLeast[length] || (code_point >= 0xD800 && code_point <= 0xDFFF) ||
      code_point > 0x10FFFF) {
    return Complete(start + length);
  }
  return Complete(start + length, MakeCharacterKey(code_point, modifiers));
}

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4 (and Meta 8, which the PC lacks).
int ModifiersOf(long parameter) {
  return parameter >= 1 ? static_cast<int>((parameter - 1) & 7) : 0;
}

// The vt220 keys CSI number ~ (and rxvt's CSI number ^ with Ctrl, @ with Ctrl and Shift).
TerminalKey TildeKey(long number, int modifiers) {
  switch (number) {
    case 1:  // Find
    case 7:  // rxvt's Home
      return MakeNamedKey(NamedKey::kHome, modifiers);
    case 2:
      return MakeNamedKey(NamedKey::kInsert, modifiers);
    case 3:
      return MakeNamedKey(NamedKey::kDelete, modifiers);
    case 4:  // Select
    case 8:  // rxvt's End
      return MakeNamedKey(NamedKey::kEnd, modifiers);
    case 5:
      return MakeNamedKey(NamedKey::kPageUp, modifiers);
    case 6:
      return MakeNamedKey(NamedKey::kPageDown, modifiers);
    default:
      break;
  }
  // F1-F5 are 11-15, F6-F10 17-21, F11-F14 23-26, F15-F16 28-29, F17-F20 31-34.
  constexpr int kFunctionOf[35] = {0, 0, 0, 0,  0, 0,  0,  0,  0,  0, 0,  1,  2, 3,  4,  5,  0, 6,
                                   7, 8, 9, 10, 0, 11, 12, 13, 14, 0, 15, 16, 0, 17, 18, 19, 20};
  if (number < 0 || number >= 35 || kFunctionOf[number] == 0) return {};
  return MakeFunctionKey(kFunctionOf[number], modifiers);
}

// The arguments of a CSI or SS3: decimal numbers separated by ';'. False for anything else
// (sub-parameters, private bytes after the start) and for more than a key ever has.
struct Arguments {
  int count = 0;
  long value[kMaxArguments] = {};
  bool present[kMaxArguments] = {};
};

bool ParseArguments(std::string_view text, Arguments* arguments) {
  if (text.empty()) return true;
  int digits = 0;
  arguments->count = 1;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == ';') {
      if (arguments->count == kMaxArguments) return false;
      ++arguments->count;
      digits = 0;
    } else if (IsDigit(byte)) {
      if (++digits > kMaxDigits) return false;
      const int index = arguments->count - 1;
      arguments->value[index] = arguments->value[index] * 10 + (byte - '0');
      arguments->present[index] = true;
    } else {
      return false;
    }
  }
  return true;
}

KeyScan OverLong() {
  KeyScan scan = Complete(kMaxSequenceBytes);
  scan.drop_rest = true;
  return scan;
}

// ESC [ ...: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E.
// A control byte before the final cuts the sequence short; it is a key of its own.
KeyScan ScanCsi(std::string_view bytes, bool force) {
  const std::size_t size = bytes.size();
  auto cut_short = [&] {
    // ESC [ alone was Alt-[; more of a sequence than that is dropped.
    return size == 2 ? Complete(2, MakeCharacterKey('[', kAltModifier)) : Complete(size);
  };
  if (size > 2 && bytes[2] == '[') {  // the Linux console's F1-F5, ESC [ [ A to E
    if (size == 3) return force ? cut_short() : Incomplete();
    const std::uint8_t letter = At(bytes, 3);
    if (letter >= 'A' && letter <= 'E') return Complete(4, MakeFunctionKey(letter - 'A' + 1, 0));
    return Complete(3);  // a CSI with the final [, which is no key
  }
  std::size_t i = 2;
  while (i < size && i < kMaxSequenceBytes && At(bytes, i) >= 0x30 && At(bytes, i) <= 0x3F) ++i;
  const std::size_t parameters_end = i;
  while (i < size && i < kMaxSequenceBytes && At(bytes, i) >= 0x20 && At(bytes, i) <= 0x2F) ++i;
  if (i == kMaxSequenceBytes) return OverLong();
  if (i == size) return force ? cut_short() : Incomplete();
  const std::uint8_t final_byte = At(bytes, i);
  if (!IsFinal(final_byte)) return Complete(i);
  const std::size_t length = i + 1;
  const std::string_view parameters = bytes.substr(2, parameters_end - 2);
  // A private byte (< = > ?) first marks a report or an answer, never a key; so do intermediates.
  if (parameters_end != i) return Complete(length);
  if (!parameters.empty() && parameters[0] >= '<' && parameters[0] <= '?') return Complete(length);
  Arguments arguments;
  if (!ParseArguments(parameters, &arguments)) return Complete(length);
  if (final_byte == 'M' && arguments.count < 3) {  // X10 mouse: three raw bytes follow
    if (size < length + kMouseReportBytes) return force ? Complete(size) : Incomplete();
    return Complete(length + kMouseReportBytes);
  }
  const int modifiers = ModifiersOf(arguments.value[1]);
  if (const std::optional<TerminalKey> key = CursorOrFunctionKey(final_byte, modifiers)) {
    return Complete(length, *key);
  }
  switch (final_byte) {
    case 'Z':
      return Complete(length, MakeNamedKey(NamedKey::kTab, modifiers | kShiftModifier));
    case 'u':  // CSI code point ; modifiers u
      if (!arguments.present[0]) return Complete(length);
      return Complete(length, CodePointKey(arguments.value[0], modifiers));
    case '~':
    case '^':
    case '@': {
      if (!arguments.present[0]) return Complete(length);
      const int added = final_byte == '^'   ? kCtrlModifier
                        : final_byte == '@' ? kCtrlModifier | kShiftModifier
                                            : 0;
      if (arguments.value[0] == 27) {  // modifyOtherKeys: CSI 27 ; modifiers ; code point ~
        if (!arguments.present[2]) return Complete(length);
        return Complete(length, CodePointKey(arguments.value[2], modifiers | added));
      }
      return Complete(length, TildeKey(arguments.value[0], modifiers | added));
    }
    default:
      return Complete(length);
  }
}

// ESC O ...: the keys of xterm's application modes, optionally with a modifier (ESC O 5 P).
KeyScan ScanSs3(std::string_view bytes, bool force) {
  const std::size_t size = bytes.size();
  std::size_t i = 2;
  while (i < size && i < kMaxSequenceBytes && (IsDigit(At(bytes, i)) || bytes[i] == ';')) ++i;
  if (i == kMaxSequenceBytes) return OverLong();
  if (i == size) {
    if (!force) return Incomplete();
    return size == 2 ? Complete(2, MakeCharacterKey('O', kAltModifier)) : Complete(size);
  }
  const std::uint8_t final_byte = At(bytes, i);
  if (!IsFinal(final_byte)) return Complete(i);
  const std::size_t length = i + 1;
  Arguments arguments;
  if (!ParseArguments(bytes.substr(2, i - 2), &arguments)) return Complete(length);
  const int modifiers = ModifiersOf(arguments.value[arguments.count > 1 ? 1 : 0]);
  if (const std::optional<TerminalKey> key = CursorOrFunctionKey(final_byte, modifiers)) {
    return Complete(length, *key);
  }
  switch (final_byte) {
    case 'M':
      return Complete(length, MakeNamedKey(NamedKey::kKeypadEnter, modifiers));
    case 'X':
      return Complete(length, MakeNamedKey(NamedKey::kKeypadEquals, modifiers));
    case 'j':
      return Complete(length, MakeNamedKey(NamedKey::kKeypadMultiply, modifiers));
    case 'k':
      return Complete(length, MakeNamedKey(NamedKey::kKeypadPlus, modifiers));
    case 'l':
      return Complete(length, MakeNamedKey(NamedKey::kKeypadComma, modifiers));
    case 'm':
      return Complete(length, MakeNamedKey(NamedKey::kKeypadMinus, modifiers));
    case 'n':
      return Complete(length, MakeNamedKey(NamedKey::kKeypadPeriod, modifiers));
    case 'o':
      return Complete(length, MakeNamedKey(NamedKey::kKeypadDivide, modifiers));
    default:
      if (final_byte >= 'p' && final_byte <= 'y') {
        const auto digit = static_cast<int>(NamedKey::kKeypad0) + (final_byte - 'p');
        return Complete(length, MakeNamedKey(static_cast<NamedKey>(digit), modifiers));
      }
      return Complete(length);
  }
}

// ESC P (DCS) and ESC ] (OSC): answers to queries, up to ST (ESC \) or BEL.
KeyScan ScanString(std::string_view bytes, bool force) {
  const std::size_t size = bytes.size();
  const TerminalKey alt_key = MakeCharacterKey(At(bytes, 1), kAltModifier);
  std::size_t i = 2;
  for (; i < size && i < kMaxStringBytes; ++i) {
    const std::uint8_t byte = At(bytes, i);
    if (byte == 0x07) return Complete(i + 1);
    if (byte != kEsc) continue;
    if (i + 1 == size) break;
    // An Esc that starts no ST ends the string; it starts the next key.
    return bytes[i + 1] == '\\' ? Complete(i + 2) : Complete(i);
  }
  if (i == kMaxStringBytes || force) return Complete(2, alt_key);
  return Incomplete();
}

// The terminal's own key strings, longest first; a string that the bytes may still grow into
// makes them wait.
bool ScanKeyStrings(std::string_view bytes, bool force, std::span<const KeyString> key_strings,
                    KeyScan* result) {
  const KeyString* match = nullptr;
  bool longer_possible = false;
  for (const KeyString& each : key_strings) {
    if (each.bytes.size() <= bytes.size()) {
      if (bytes.starts_with(each.bytes) &&
          (match == nullptr || each.bytes.size() > match->bytes.size())) {
        match = &each;
      }
    } else if (std::string_view(each.bytes).starts_with(bytes)) {
      longer_possible = true;
    }
  }
  if (longer_possible && !force) {
    *result = Incomplete();
    return true;
  }
  if (match == nullptr) return false;
  *result = Complete(match->bytes.size(), match->key);
  return true;
}

KeyScan ScanEscape(std::string_view bytes, bool utf8, bool force,
                   std::span<const KeyString> key_strings, bool alt_prefix_allowed) {
  KeyScan scan;
  if (ScanKeyStrings(bytes, force, key_strings, &scan)) return scan;
  if (bytes.size() == 1)
    return force ? Complete(1, MakeNamedKey(NamedKey::kEscape, 0)) : Incomplete();
  const std::uint8_t next = At(bytes, 1);
  switch (next) {
    case '[':
      return ScanCsi(bytes, force);
    case 'O':
      return ScanSs3(bytes, force);
    case 'P':
    case ']':
      return ScanString(bytes, force);
    case kEsc: {
      // Esc before a sequence is Alt with its key; only one Esc counts as the prefix.
      if (!alt_prefix_allowed) return Complete(1, MakeNamedKey(NamedKey::kEscape, 0));
      scan = ScanEscape(bytes.substr(1), utf8, force, key_strings, false);
      if (!scan.complete) return scan;
      ++scan.length;
      scan.key.modifiers |= kAltModifier;
      return scan;
    }
    default:
      if (next < 0x80) {
        return Complete(2, IsControl(next) ? ControlKey(next, kAltModifier)
                                           : MakeCharacterKey(next, kAltModifier));
      }
      // In single-byte input no sequence holds a byte 0x80-0xFF: the Esc is alone.
      if (!utf8) return Complete(1, MakeNamedKey(NamedKey::kEscape, 0));
      return ScanUtf8(bytes, 1, force, kAltModifier);
  }
}

}  // namespace

KeyScan ScanKey(std::string_view bytes, bool utf8, bool force,
                std::span<const KeyString> key_strings) {
  const std::uint8_t first = At(bytes, 0);
  if (first == kEsc) return ScanEscape(bytes, utf8, force, key_strings, true);
  if (IsControl(first)) return Complete(1, ControlKey(first, 0));
  if (first < 0x80 || !utf8) return Complete(1, MakeCharacterKey(first, 0));
  return ScanUtf8(bytes, 0, force, 0);
}

bool EndsDroppedSequence(std::uint8_t byte, bool* consumed) {
  *consumed = IsFinal(byte);
  return *consumed || IsControl(byte) || byte >= 0x80;
}

std::optional<KeyCode> KeyCodeOf(const TerminalKey& key, bool utf8) {
  switch (key.kind) {
    case TerminalKey::Kind::kCharacter:
      return CharacterKeyCode(key.character, key.modifiers, utf8);
    case TerminalKey::Kind::kNamed:
      return NamedKeyCode(key.named, key.modifiers);
    case TerminalKey::Kind::kFunction:
      return FunctionKeyCode(key.function, key.modifiers);
    case TerminalKey::Kind::kNone:
      break;
  }
  return std::nullopt;
}
