// Key decoder: terminal bytes -> libtermkey keys -> PC BIOS KeyCodes (key_tables).
// A guard checks every escape sequence before libtermkey sees it.
#include "key_decoder.h"

#include <termkey.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "key_tables.h"

namespace {

constexpr int kDefaultEscapeWaitMilliseconds = 50;

// The keys libtermkey names that have a PC code. Find and Select are the vt220 names of Home and
// End (CSI 1 ~, CSI 4 ~); DEL is the terminal's Backspace key.
struct SymKey {
  TermKeySym sym;
  NamedKey key;
};

constexpr SymKey kSymKeys[] = {
    {TERMKEY_SYM_DEL, NamedKey::kBackspace},
    {TERMKEY_SYM_BACKSPACE, NamedKey::kBackspace},
    {TERMKEY_SYM_TAB, NamedKey::kTab},
    {TERMKEY_SYM_ENTER, NamedKey::kEnter},
    {TERMKEY_SYM_ESCAPE, NamedKey::kEscape},
    {TERMKEY_SYM_SPACE, NamedKey::kSpace},
    {TERMKEY_SYM_UP, NamedKey::kUp},
    {TERMKEY_SYM_DOWN, NamedKey::kDown},
    {TERMKEY_SYM_LEFT, NamedKey::kLeft},
    {TERMKEY_SYM_RIGHT, NamedKey::kRight},
    {TERMKEY_SYM_BEGIN, NamedKey::kBegin},
    {TERMKEY_SYM_HOME, NamedKey::kHome},
    {TERMKEY_SYM_FIND, NamedKey::kHome},
    {TERMKEY_SYM_END, NamedKey::kEnd},
    {TERMKEY_SYM_SELECT, NamedKey::kEnd},
    {TERMKEY_SYM_PAGEUP, NamedKey::kPageUp},
    {TERMKEY_SYM_PAGEDOWN, NamedKey::kPageDown},
    {TERMKEY_SYM_INSERT, NamedKey::kInsert},
    {TERMKEY_SYM_DELETE, NamedKey::kDelete},
    {TERMKEY_SYM_KP0, NamedKey::kKeypad0},
    {TERMKEY_SYM_KP1, NamedKey::kKeypad1},
    {TERMKEY_SYM_KP2, NamedKey::kKeypad2},
    {TERMKEY_SYM_KP3, NamedKey::kKeypad3},
    {TERMKEY_SYM_KP4, NamedKey::kKeypad4},
    {TERMKEY_SYM_KP5, NamedKey::kKeypad5},
    {TERMKEY_SYM_KP6, NamedKey::kKeypad6},
    {TERMKEY_SYM_KP7, NamedKey::kKeypad7},
    {TERMKEY_SYM_KP8, NamedKey::kKeypad8},
    {TERMKEY_SYM_KP9, NamedKey::kKeypad9},
    {TERMKEY_SYM_KPENTER, NamedKey::kKeypadEnter},
    {TERMKEY_SYM_KPPLUS, NamedKey::kKeypadPlus},
    {TERMKEY_SYM_KPMINUS, NamedKey::kKeypadMinus},
    {TERMKEY_SYM_KPMULT, NamedKey::kKeypadMultiply},
    {TERMKEY_SYM_KPDIV, NamedKey::kKeypadDivide},
    {TERMKEY_SYM_KPPERIOD, NamedKey::kKeypadPeriod},
    {TERMKEY_SYM_KPCOMMA, NamedKey::kKeypadComma},
    {TERMKEY_SYM_KPEQUALS, NamedKey::kKeypadEquals},
};

// Where the bytes given to libtermkey stand in the escape syntax its CSI parser follows: a CSI
// runs from ESC [ to the first byte 0x40-0x7F. Counts what the checks before the final need.
struct CsiScan {
  enum { kGround, kEscape, kCsiStart, kCsi } syntax = kGround;
  int argument = 0;      // index of the argument being read
  int digits = 0;        // digits of that argument so far
  long first = 0;        // value of the first argument
  bool present[3] = {};  // whether the first three arguments have digits
  bool initial = false;  // began with one of < = > ?
};

// What to do with a byte that comes inside a CSI.
enum class CsiByte { kTake, kReplaceFinal, kCutAndDrop, kCutBefore, kMouseReport };

// Arguments and digits beyond what any key sequence uses; libtermkey keeps 16 arguments.
constexpr int kMaxCsiArguments = 8;
constexpr int kMaxCsiDigits = 9;

// A final byte that no CSI handler knows: the sequence it ends is reported unknown and skipped.
constexpr char kHarmlessFinal = 'z';

// The raw bytes of button and position behind an X10 mouse report, CSI M.
constexpr int kMouseReportBytes = 3;

TermKey* decoder = nullptr;
bool utf8_input = false;
std::string terminal_name;    // libtermkey may keep the pointer it was given
std::string pending;          // bytes not yet handed to libtermkey
std::string fed;              // the bytes in libtermkey's buffer, in step with it
int continuation_bytes = 0;   // UTF-8 continuation bytes the last lead byte still expects
bool dropping_csi = false;    // dropping the rest of a cut CSI up to its final byte
int mouse_bytes_to_drop = 0;  // raw bytes of an X10 mouse report still to come

bool AllDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// Filters the terminfo key strings libtermkey loads.
const char* FilterTerminfoKey(const char* name, const char* value, void* /*data*/) {
  if (value == nullptr) return nullptr;
  // A one-byte key string (kbs=^? in most entries, kcub1=^H in old ones) would give a control
  // byte a meaning that depends on TERM; the bytes keep their fixed PC meaning instead.
  if (value[0] != '\0' && value[1] == '\0') return nullptr;
  // xterm's kmous is the bare prefix CSI <, which swallows only the head of an SGR mouse report
  // and lets its tail through as keys; the CSI parser reads whole reports.
  if (std::strcmp(name, "key_mouse") == 0) return nullptr;
  // xterm numbers Shift-F1 as F13 and Ctrl-F1 as F25; the CSI parser reads the modifier from the
  // sequence itself, which also holds where the numbering differs.
  if (std::strncmp(name, "key_f", 5) == 0 && AllDigits(name + 5) && std::atoi(name + 5) > 12) {
    return nullptr;
  }
  return value;
}

TermKey* OpenDecoder(const char* term, int flags) {
  TermKey* handle = termkey_new_abstract(term, flags | TERMKEY_FLAG_NOSTART);
  if (handle == nullptr) return nullptr;
  termkey_hook_terminfo_getstr(handle, FilterTerminfoKey, nullptr);
  // DEL stays DEL (the Backspace key), so it is not confused with the BS byte (Ctrl-H).
  termkey_set_canonflags(handle, 0);
  if (!termkey_start(handle)) {
    termkey_destroy(handle);
    return nullptr;
  }
  return handle;
}

std::optional<KeyCode> MapKey(const TermKeyKey& key) {
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE:
      return CharacterKeyCode(static_cast<char32_t>(key.code.codepoint), key.modifiers, utf8_input);
    case TERMKEY_TYPE_FUNCTION:
      return FunctionKeyCode(key.code.number, key.modifiers);
    case TERMKEY_TYPE_KEYSYM:
      for (const SymKey& named : kSymKeys) {
        if (named.sym == key.code.sym) return NamedKeyCode(named.key, key.modifiers);
      }
      return std::nullopt;
    default:  // mouse reports, answers to queries, unknown sequences
      return std::nullopt;
  }
}

// Appends bytes to `pending`. In UTF-8 a byte 0x80-0x9F may only continue a character: were a
// stray one given to libtermkey, it would take it for a C1 control (0x9B starts a CSI).
void QueueBytes(const char* bytes, std::size_t length) {
  if (!utf8_input) {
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

bool IsFinalByte(std::uint8_t byte) {
  return byte >= 0x40 && byte < 0x7F;
}
bool BreaksCsi(std::uint8_t byte) {
  return byte < 0x20 || byte >= 0x7F;
}
bool InCsi(const CsiScan& scan) {
  return scan.syntax == CsiScan::kCsiStart || scan.syntax == CsiScan::kCsi;
}

// Steps the scan over a byte that libtermkey is given.
void AdvanceScan(CsiScan& scan, std::uint8_t byte) {
  switch (scan.syntax) {
    case CsiScan::kGround:
      if (byte == 0x1B) scan.syntax = CsiScan::kEscape;
      return;
    case CsiScan::kEscape:
      if (byte == '[') {
        scan = CsiScan{};
        scan.syntax = CsiScan::kCsiStart;
      } else if (byte != 0x1B) {
        scan.syntax = CsiScan::kGround;
      }
      return;
    case CsiScan::kCsiStart:
    case CsiScan::kCsi:
      if (byte >= '0' && byte <= '9') {
        if (scan.argument < 3) scan.present[scan.argument] = true;
        if (scan.argument == 0) scan.first = scan.first * 10 + (byte - '0');
        ++scan.digits;
        scan.syntax = CsiScan::kCsi;
      } else if (byte == ';') {
        ++scan.argument;
        scan.digits = 0;
        scan.syntax = CsiScan::kCsi;
      } else if (byte >= '<' && byte <= '?' && scan.syntax == CsiScan::kCsiStart) {
        scan.initial = true;
        scan.syntax = CsiScan::kCsi;
      } else {
        scan.syntax = byte == 0x1B ? CsiScan::kEscape : CsiScan::kGround;
      }
      return;
  }
}

// libtermkey 0.22 misparses some CSIs that no terminal sends for a key: it crashes on an
// intermediate byte (0x20-0x2F) before a cursor-key final (CSI ) F), gives a key of no valid type
// for a private initial byte (< = > ?) before one (CSI ? H), reads missing arguments of CSI u and
// CSI 27 ; m ; c ~ from uninitialised memory, and has room for 16 arguments only. Such a sequence
// is cut short with a final that makes it unknown, so it is skipped. A private initial marks a
// report or an answer (mouse, mode, device attributes), never a key, so all of them go. X10 mouse
// reports are dropped here too: their raw bytes would be read as keys by this scan, not by
// libtermkey.
CsiByte CheckCsiByte(const CsiScan& scan, std::uint8_t byte) {
  if (BreaksCsi(byte)) return CsiByte::kCutBefore;  // a control byte is a key of its own
  if (IsFinalByte(byte)) {
    if (scan.initial) return CsiByte::kReplaceFinal;
    const int arguments = scan.argument + (scan.digits > 0 ? 1 : 0);
    if (byte == 'M' && arguments < 3) return CsiByte::kMouseReport;
    if (byte == 'u' && !scan.present[0]) return CsiByte::kReplaceFinal;
    if (byte == '~' && (!scan.present[0] || (scan.first == 27 && !scan.present[2]))) {
      return CsiByte::kReplaceFinal;
    }
    return CsiByte::kTake;
  }
  if (byte >= '0' && byte <= '9') {
    return scan.digits < kMaxCsiDigits ? CsiByte::kTake : CsiByte::kCutAndDrop;
  }
  if (byte == ';') {
    return scan.argument + 1 < kMaxCsiArguments ? CsiByte::kTake : CsiByte::kCutAndDrop;
  }
  if (byte >= '<' && byte <= '?' && scan.syntax == CsiScan::kCsiStart) return CsiByte::kTake;
  return CsiByte::kCutAndDrop;  // intermediate bytes, ':' and late '<'-'?'
}

// Moves pending bytes into libtermkey's buffer as far as it has room, checking every CSI on the
// way (CheckCsiByte). The Linux console's F1-F5 are ESC [ [ A-E; given ESC [ [ alone, libtermkey
// reports an unknown CSI at once instead of waiting, so the second [ waits for its letter
// (unless `force`). Single-byte input keeps bytes 0x80-0xFF away from libtermkey, which would
// read 0x80-0x9F as C1 controls; TakeHighByte takes them one by one.
void FeedDecoder(bool force) {
  const std::size_t room = termkey_get_buffer_remaining(decoder);
  CsiScan scan;
  for (char byte : fed) AdvanceScan(scan, static_cast<std::uint8_t>(byte));
  std::string bytes;
  std::size_t used = 0;
  while (used < pending.size() && bytes.size() < room) {
    const auto byte = static_cast<std::uint8_t>(pending[used]);
    if (mouse_bytes_to_drop > 0) {
      --mouse_bytes_to_drop;
      ++used;
      continue;
    }
    if (!utf8_input && byte >= 0x80) {
      dropping_csi = false;
      break;
    }
    if (dropping_csi) {
      if (BreaksCsi(byte)) {
        dropping_csi = false;
        continue;
      }
      ++used;
      if (IsFinalByte(byte)) dropping_csi = false;
      continue;
    }
    if (InCsi(scan)) {
      if (scan.syntax == CsiScan::kCsiStart && byte == '[' && used + 1 == pending.size() &&
          !force) {
        break;
      }
      const CsiByte check = CheckCsiByte(scan, byte);
      if (check != CsiByte::kTake) {
        bytes.push_back(kHarmlessFinal);
        scan.syntax = CsiScan::kGround;
        if (check != CsiByte::kCutBefore) ++used;
        dropping_csi = check == CsiByte::kCutAndDrop;
        if (check == CsiByte::kMouseReport) mouse_bytes_to_drop = kMouseReportBytes;
        continue;
      }
    }
    AdvanceScan(scan, byte);
    bytes.push_back(static_cast<char>(byte));
    ++used;
  }
  pending.erase(0, used);
  if (bytes.empty()) return;
  termkey_push_bytes(decoder, bytes.data(), bytes.size());
  fed += bytes;
}

// A single-byte character 0x80-0xFF at the head of the pending bytes, once libtermkey is empty.
bool TakeHighByte(KeyCode* key) {
  if (utf8_input || pending.empty()) return false;
  const auto byte = static_cast<std::uint8_t>(pending.front());
  if (byte < 0x80) return false;
  pending.erase(0, 1);
  *key = MakeKeyCode(0, byte);
  return true;
}

// True when the sequence libtermkey holds can grow no more: its buffer is full, or a byte
// 0x80-0xFF follows, which no sequence contains.
bool DecoderBlocked() {
  if (pending.empty()) return false;
  if (termkey_get_buffer_remaining(decoder) == 0) return true;
  return !utf8_input && static_cast<std::uint8_t>(pending.front()) >= 0x80;
}

enum class Step { kKey, kSkipped, kAgain, kEmpty };

Step DecodeStep(bool force, KeyCode* key) {
  TermKeyKey event{};
  const std::size_t room_before = termkey_get_buffer_remaining(decoder);
  const TermKeyResult result =
      force ? termkey_getkey_force(decoder, &event) : termkey_getkey(decoder, &event);
  fed.erase(0, termkey_get_buffer_remaining(decoder) - room_before);
  if (result == TERMKEY_RES_AGAIN) return Step::kAgain;
  if (result != TERMKEY_RES_KEY) return Step::kEmpty;
  const std::optional<KeyCode> code = MapKey(event);
  if (!code) return Step::kSkipped;
  *key = *code;
  return Step::kKey;
}

}  // namespace

void StartKeyDecoder(const char* term, bool utf8) {
  StopKeyDecoder();
  utf8_input = utf8;
  // Without a terminal type xterm's sequences are the likeliest; terminfo cannot load a null name.
  terminal_name = term != nullptr && *term != '\0' ? term : "xterm";
  const int flags = TERMKEY_FLAG_NOTERMIOS | (utf8 ? TERMKEY_FLAG_UTF8 : TERMKEY_FLAG_RAW);
  decoder = OpenDecoder(terminal_name.c_str(), flags);
  if (decoder == nullptr) {
    terminal_name = "xterm";
    decoder = OpenDecoder(terminal_name.c_str(), flags);
  }
}

void StopKeyDecoder() {
  if (decoder != nullptr) termkey_destroy(decoder);
  decoder = nullptr;
  pending.clear();
  fed.clear();
  continuation_bytes = 0;
  dropping_csi = false;
  mouse_bytes_to_drop = 0;
}

void PushInputBytes(const char* bytes, std::size_t length) {
  if (decoder == nullptr) return;
  QueueBytes(bytes, length);
}

DecodeStatus NextKeyCode(KeyCode* key) {
  if (decoder == nullptr) return DecodeStatus::kNone;
  for (;;) {
    FeedDecoder(false);
    Step step = DecodeStep(false, key);
    if (step == Step::kAgain && DecoderBlocked()) {
      step = DecodeStep(true, key);
      if (step == Step::kAgain) return DecodeStatus::kNeedMore;
    }
    switch (step) {
      case Step::kKey:
        return DecodeStatus::kKey;
      case Step::kSkipped:
        continue;
      case Step::kAgain:
        return DecodeStatus::kNeedMore;
      case Step::kEmpty:
        if (TakeHighByte(key)) return DecodeStatus::kKey;
        // Bytes held back for the Linux console's F keys, and the rest of a mouse report, wait
        // like a lone Esc.
        if (pending.empty() && mouse_bytes_to_drop == 0) return DecodeStatus::kNone;
        return DecodeStatus::kNeedMore;
    }
  }
}

bool ForceKeyCode(KeyCode* key) {
  if (decoder == nullptr) return false;
  // A character or mouse report cut short ends here: what arrives later is new.
  if (pending.empty()) {
    continuation_bytes = 0;
    mouse_bytes_to_drop = 0;
  }
  for (;;) {
    FeedDecoder(true);
    switch (DecodeStep(true, key)) {
      case Step::kKey:
        return true;
      case Step::kSkipped:
        continue;
      case Step::kAgain:
        return false;
      case Step::kEmpty:
        return TakeHighByte(key);
    }
  }
}

int EscapeWaitMilliseconds() {
  if (decoder == nullptr) return kDefaultEscapeWaitMilliseconds;
  return termkey_get_waittime(decoder);
}
