// Key decoder: terminal bytes -> libtermkey keys -> PC BIOS KeyCodes.
// Where the Shift, Ctrl and Alt states meet on one key, Alt wins over Ctrl
// and Ctrl over Shift, as in the PC BIOS keyboard handler.
#include "key_decoder.h"

#include <termkey.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "glyphs.h"

namespace {

constexpr int kDefaultEscapeWaitMilliseconds = 50;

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

// A key that libtermkey names, with its codes plain, with Shift, Ctrl and Alt (0: none).
struct NamedKey {
  TermKeySym sym;
  KeyCode plain;
  KeyCode shift;
  KeyCode ctrl;
  KeyCode alt;
};

constexpr NamedKey kNamedKeys[] = {
    // The terminal's Backspace key sends DEL (0x7F); Ctrl-Backspace is DEL to the PC.
    {TERMKEY_SYM_DEL, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {TERMKEY_SYM_BACKSPACE, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    // Tab, Enter, Esc: Shift-Tab is CSI Z (or ESC Tab on the Linux console).
    {TERMKEY_SYM_TAB, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {TERMKEY_SYM_ENTER, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {TERMKEY_SYM_ESCAPE, 0x011B, 0x011B, 0x011B, 0x0100},
    {TERMKEY_SYM_SPACE, 0x3920, 0x3920, 0x0300, 0x3920},
    // Cursor keys; Shift leaves them as they are.
    {TERMKEY_SYM_UP, 0x4800, 0x4800, 0x8D00, 0x9800},
    {TERMKEY_SYM_DOWN, 0x5000, 0x5000, 0x9100, 0xA000},
    {TERMKEY_SYM_LEFT, 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {TERMKEY_SYM_RIGHT, 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {TERMKEY_SYM_BEGIN, 0x4C00, 0x4C00, 0x8F00, 0},
    // Editing block. Find and Select are the vt220 names of Home and End (CSI 1 ~, CSI 4 ~).
    {TERMKEY_SYM_HOME, 0x4700, 0x4700, 0x7700, 0x9700},
    {TERMKEY_SYM_FIND, 0x4700, 0x4700, 0x7700, 0x9700},
    {TERMKEY_SYM_END, 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {TERMKEY_SYM_SELECT, 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {TERMKEY_SYM_PAGEUP, 0x4900, 0x4900, 0x8400, 0x9900},
    {TERMKEY_SYM_PAGEDOWN, 0x5100, 0x5100, 0x7600, 0xA100},
    {TERMKEY_SYM_INSERT, 0x5200, 0x5200, 0x9200, 0xA200},
    {TERMKEY_SYM_DELETE, 0x5300, 0x5300, 0x9300, 0xA300},
    // Keypad in application mode, read as the PC keypad with Num Lock on.
    {TERMKEY_SYM_KP0, 0x5230, 0x5230, 0, 0},
    {TERMKEY_SYM_KP1, 0x4F31, 0x4F31, 0, 0},
    {TERMKEY_SYM_KP2, 0x5032, 0x5032, 0, 0},
    {TERMKEY_SYM_KP3, 0x5133, 0x5133, 0, 0},
    {TERMKEY_SYM_KP4, 0x4B34, 0x4B34, 0, 0},
    {TERMKEY_SYM_KP5, 0x4C35, 0x4C35, 0, 0},
    {TERMKEY_SYM_KP6, 0x4D36, 0x4D36, 0, 0},
    {TERMKEY_SYM_KP7, 0x4737, 0x4737, 0, 0},
    {TERMKEY_SYM_KP8, 0x4838, 0x4838, 0, 0},
    {TERMKEY_SYM_KP9, 0x4939, 0x4939, 0, 0},
    {TERMKEY_SYM_KPENTER, 0x1C0D, 0x1C0D, 0x1C0A, 0},
    {TERMKEY_SYM_KPPLUS, 0x4E2B, 0x4E2B, 0, 0},
    {TERMKEY_SYM_KPMINUS, 0x4A2D, 0x4A2D, 0, 0},
    {TERMKEY_SYM_KPMULT, 0x372A, 0x372A, 0, 0},
    {TERMKEY_SYM_KPDIV, 0x352F, 0x352F, 0, 0},
    {TERMKEY_SYM_KPPERIOD, 0x532E, 0x532E, 0, 0},
    // Keys the PC keypad lacks, taken as the main-block key with that character.
    {TERMKEY_SYM_KPCOMMA, 0x332C, 0x332C, 0, 0},
    {TERMKEY_SYM_KPEQUALS, 0x0D3D, 0x0D3D, 0, 0},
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
      for (const NamedKey& named : kNamedKeys) {
        if (named.sym != key.code.sym) continue;
        const KeyCode code =
            PickByModifiers(key.modifiers, named.plain, named.shift, named.ctrl, named.alt);
        if (code == 0) return std::nullopt;
        return code;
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
// intermediate byte (0x20-0x2F) before a cursor-key final (CSI ) F), reads missing arguments of
// CSI u and CSI 27 ; m ; c ~ from uninitialised memory, and has room for 16 arguments only. Such
// a sequence is cut short with a final that makes it unknown, so it is skipped. X10 mouse reports
// are dropped here too: their raw bytes would be read as keys by this scan, not by libtermkey.
CsiByte CheckCsiByte(const CsiScan& scan, std::uint8_t byte) {
  if (BreaksCsi(byte)) return CsiByte::kCutBefore;  // a control byte is a key of its own
  if (IsFinalByte(byte)) {
    const int arguments = scan.argument + (scan.digits > 0 ? 1 : 0);
    if (byte == 'M' && !scan.initial && arguments < 3) return CsiByte::kMouseReport;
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
