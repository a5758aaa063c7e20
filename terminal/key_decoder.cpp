// Key decoder: terminal bytes -> keystrokes (key_sequence) -> PC BIOS KeyCodes
// (key_tables). Holds the bytes of a sequence that has not yet ended, and the
// terminal's key strings read once from its terminfo entry.
#include "key_decoder.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "key_sequence.h"
#include "key_tables.h"
#include "terminfo.h"

namespace {

constexpr int kEscapeWaitMilliseconds = 50;

// The terminfo key strings read, by capability name. F13 and above are left out: terminals
// number them differently (xterm's F13 is Shift-F1, the Linux console's Shift-F3), and the
// built-in sequences read the modifier from the sequence itself.
struct TerminfoKey {
  const char* name;
  TerminalKey key;
};

constexpr TerminfoKey kTerminfoKeys[] = {
    {"kcuu1", MakeNamedKey(NamedKey::kUp)},
    {"kcud1", MakeNamedKey(NamedKey::kDown)},
    {"kcuf1", MakeNamedKey(NamedKey::kRight)},
    {"kcub1", MakeNamedKey(NamedKey::kLeft)},
    {"khome", MakeNamedKey(NamedKey::kHome)},
    {"kend", MakeNamedKey(NamedKey::kEnd)},
    {"kich1", MakeNamedKey(NamedKey::kInsert)},
    {"kdch1", MakeNamedKey(NamedKey::kDelete)},
    {"kpp", MakeNamedKey(NamedKey::kPageUp)},
    {"knp", MakeNamedKey(NamedKey::kPageDown)},
    {"kbeg", MakeNamedKey(NamedKey::kBegin)},
    {"kfnd", MakeNamedKey(NamedKey::kHome)},  // vt220 Find, where the PC has Home
    {"kslt", MakeNamedKey(NamedKey::kEnd)},   // vt220 Select, where the PC has End
    {"kent", MakeNamedKey(NamedKey::kKeypadEnter)},
    {"kcbt", MakeNamedKey(NamedKey::kTab, kShiftModifier)},
    {"kLFT", MakeNamedKey(NamedKey::kLeft, kShiftModifier)},
    {"kRIT", MakeNamedKey(NamedKey::kRight, kShiftModifier)},
    {"kHOM", MakeNamedKey(NamedKey::kHome, kShiftModifier)},
    {"kEND", MakeNamedKey(NamedKey::kEnd, kShiftModifier)},
    {"kIC", MakeNamedKey(NamedKey::kInsert, kShiftModifier)},
    {"kDC", MakeNamedKey(NamedKey::kDelete, kShiftModifier)},
    {"kPRV", MakeNamedKey(NamedKey::kPageUp, kShiftModifier)},
    {"kNXT", MakeNamedKey(NamedKey::kPageDown, kShiftModifier)},
    {"kf1", MakeFunctionKey(1)},
    {"kf2", MakeFunctionKey(2)},
    {"kf3", MakeFunctionKey(3)},
    {"kf4", MakeFunctionKey(4)},
    {"kf5", MakeFunctionKey(5)},
    {"kf6", MakeFunctionKey(6)},
    {"kf7", MakeFunctionKey(7)},
    {"kf8", MakeFunctionKey(8)},
    {"kf9", MakeFunctionKey(9)},
    {"kf10", MakeFunctionKey(10)},
    {"kf11", MakeFunctionKey(11)},
    {"kf12", MakeFunctionKey(12)},
};

// The names alone, for the entry's loader.
constexpr auto kTerminfoKeyNames = [] {
  std::array<const char*, std::size(kTerminfoKeys)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kTerminfoKeys[i].name;
  return names;
}();

bool started = false;
bool utf8_input = false;
std::string pending;         // bytes not yet decoded, from `head` on
std::size_t head = 0;        // first byte of `pending` not yet decoded
int continuation_bytes = 0;  // UTF-8 continuation bytes the last lead byte still expects
bool dropping = false;       // dropping the rest of an over-long sequence up to its final byte
std::vector<KeyString> key_strings;
bool keep_no_key = false;  // input that gives no key comes as NoKeyCodes
std::string no_key_bytes;  // their bytes not yet handed out, from `no_key_head` on
std::size_t no_key_head = 0;

std::string_view Undecoded() {
  return std::string_view(pending).substr(head);
}

void Consume(std::size_t count) {
  head += count;
  if (head == pending.size()) {
    pending.clear();
    head = 0;
  } else if (head > 4096 && head > pending.size() / 2) {
    pending.erase(0, head);  // a long paste: keep the buffer from growing by what is done
    head = 0;
  }
}

void ReadKeyStrings(const EntryStrings& entry) {
  key_strings.clear();
  // The loader gives the strings in the order of the names asked for, which is this table's:
  // the next one is looked at first, and the whole list only when it is another.
  std::size_t next = 0;
  for (const TerminfoKey& each : kTerminfoKeys) {
    const std::string* found = nullptr;
    if (next < entry.size() && entry[next].name == each.name) {
      found = &entry[next++].value;
    } else {
      found = FindEntryString(entry, each.name);
    }
    if (found == nullptr) continue;
    const std::string& value = *found;
    // Only escape sequences: a one-byte key string (kbs=^?, kcub1=^H) would give a control byte
    // a meaning that depends on TERM; the bytes keep their fixed PC meaning instead.
    if (value.size() < 2 || value[0] != '\x1b') continue;
    key_strings.push_back(KeyString{value, each.key});
  }
}

void KeepNoKey(std::string_view bytes) {
  if (keep_no_key) no_key_bytes.append(bytes);
}

bool ConsumeNoKeyByte(KeyCode* key) {
  if (no_key_head == no_key_bytes.size()) return false;
  *key = NoKeyCode(static_cast<std::uint8_t>(no_key_bytes[no_key_head++]));
  if (no_key_head == no_key_bytes.size()) {
    no_key_bytes.clear();
    no_key_head = 0;
  }
  return true;
}

// Appends bytes to `pending`. In UTF-8 a byte 0x80-0xBF may only continue a character: a stray
// one is dropped here, so that it can neither join nor break the character behind it. Kept, it
// stays in its place; the scan takes it alone, as no key.
void QueueBytes(const char* bytes, std::size_t length) {
  if (!utf8_input || keep_no_key) {
    pending.append(bytes, length);
    return;
  }
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte < 0x80) {
      continuation_bytes = 0;
    } else if (byte < 0xC0) {
      if (continuation_bytes == 0) continue;
      --continuation_bytes;
    } else if (byte >= 0xC2 && byte <= 0xF4) {
      continuation_bytes = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    } else {
      continuation_bytes = 0;  // 0xC0, 0xC1 and 0xF5-0xFF begin no character
      continue;
    }
    pending.push_back(static_cast<char>(byte));
  }
}

void DropSequenceRest() {
  while (dropping && head < pending.size()) {
    bool consumed = false;
    if (EndsDroppedSequence(static_cast<std::uint8_t>(pending[head]), &consumed)) {
      dropping = false;
      if (!consumed) break;
    }
    KeepNoKey(Undecoded().substr(0, 1));
    Consume(1);
  }
}

// From a pipe or a file (input that is no key kept) an LF ends a line and is never part of a key:
// an Esc before it is alone, not Alt with Ctrl-J.
KeyScan ScanKeyOf(std::string_view bytes, bool force) {
  if (keep_no_key && bytes.starts_with("\x1b\n")) {
    KeyScan scan;
    scan.complete = true;
    scan.length = 1;
    scan.key = MakeNamedKey(NamedKey::kEscape);
    return scan;
  }
  return ScanKey(bytes, utf8_input, force, key_strings);
}

// Decodes keystrokes until one has a PC code, or a kept byte of no key waits. kNeedMore only when
// not `force`.
DecodeStatus Decode(bool force, KeyCode* key) {
  for (;;) {
    if (ConsumeNoKeyByte(key)) return DecodeStatus::kKey;
    DropSequenceRest();
    if (ConsumeNoKeyByte(key)) return DecodeStatus::kKey;
    if (head == pending.size()) return DecodeStatus::kNone;
    const KeyScan scan = ScanKeyOf(Undecoded(), force);
    if (!scan.complete) return DecodeStatus::kNeedMore;
    const std::optional<KeyCode> code = KeyCodeOf(scan.key, utf8_input);
    if (!code) KeepNoKey(Undecoded().substr(0, scan.length));
    Consume(scan.length);
    dropping = scan.drop_rest;
    if (code) {
      *key = *code;
      return DecodeStatus::kKey;
    }
  }
}

}  // namespace

std::span<const char* const> TerminfoKeyNames() {
  return kTerminfoKeyNames;
}

void StartKeyDecoderWithKeyStrings(const EntryStrings& entry, bool utf8) {
  StopKeyDecoder();
  started = true;
  utf8_input = utf8;
  ReadKeyStrings(entry);
}

void StartKeyDecoder(const char* term, bool utf8) {
  StartKeyDecoderWithKeyStrings(LoadTerminalEntry(term, utf8, TerminfoKeyNames()).key_strings,
                                utf8);
}

void StopKeyDecoder() {
  started = false;
  pending.clear();
  head = 0;
  continuation_bytes = 0;
  dropping = false;
  key_strings.clear();
  keep_no_key = false;
  no_key_bytes.clear();
  no_key_head = 0;
}

void KeepInputThatIsNoKey(bool kept) {
  keep_no_key = kept;
}

void PushInputBytes(const char* bytes, std::size_t length) {
  if (!started) return;
  QueueBytes(bytes, length);
}

DecodeStatus NextKeyCode(KeyCode* key) {
  if (!started) return DecodeStatus::kNone;
  return Decode(false, key);
}

bool ForceKeyCode(KeyCode* key) {
  if (!started) return false;
  if (Decode(true, key) == DecodeStatus::kKey) return true;
  // A character cut short ends here: continuation bytes that arrive later are strays.
  continuation_bytes = 0;
  return false;
}

int EscapeWaitMilliseconds() {
  return kEscapeWaitMilliseconds;
}
