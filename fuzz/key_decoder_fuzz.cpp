// Fuzz target for the key decoder. Input: one mode byte (terminal type,
// UTF-8 or not, input that is no key kept or not), one byte for the read
// size, then the terminal's bytes. Whatever the bytes, the decoder gives
// only keys a PC keyboard can give, the same keys however the bytes are cut
// into reads, and never stalls. Kept (input from a pipe or a file), what is
// no key comes as NoKeyCodes of the input's own bytes, in their order, and
// nothing vanishes: some key comes of any bytes, and where no NoKeyCode
// comes the keys are those of the decoder that skips.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "key_decoder.h"
#include "key_tables.h"

namespace {

const char* const kTerms[] = {"xterm-256color", "linux", "vt100", nullptr};

void Fail(const char* why, KeyCode key) {
  std::fprintf(stderr, "key decoder invariant broken: %s (key %04X)\n", why, key);
  std::abort();
}

void CheckKey(KeyCode key, bool kept) {
  if (IsNoKey(key)) {
    if (!kept) Fail("a NoKeyCode where input that is no key is skipped", key);
    return;
  }
  const std::uint8_t scan = ScanCodeOf(key);
  const std::uint8_t character = CharacterOf(key);
  // 0x0000 is reserved for the Ctrl-Break keystroke.
  if (key == 0) Fail("null key", key);
  // Scan code 0 only carries a character beyond ASCII.
  if (scan == 0 && character < 0x80) Fail("scan code 0 with an ASCII character", key);
  // A printable ASCII character comes from its own main-block key or from the keypad.
  if (character >= 0x20 && character < 0x7F) {
    const std::optional<KeyCode> own = CharacterKeyCode(character, 0, true);
    const bool keypad = scan == 0x37 || (scan >= 0x47 && scan <= 0x53);
    if (!own || (ScanCodeOf(*own) != scan && !keypad)) Fail("character on a foreign key", key);
  }
}

// Decodes `data` in reads of `chunk` bytes, waiting only after the last read.
std::vector<KeyCode> Decode(const char* term, bool utf8, bool kept, const std::uint8_t* data,
                            std::size_t size, std::size_t chunk) {
  StartKeyDecoder(term, utf8);
  KeepInputThatIsNoKey(kept);
  std::vector<KeyCode> keys;
  KeyCode key = 0;
  const std::size_t step_limit = 2 * size + 16;
  std::size_t steps = 0;
  for (std::size_t start = 0; start < size; start += chunk) {
    const std::size_t length = size - start < chunk ? size - start : chunk;
    PushInputBytes(reinterpret_cast<const char*>(data + start), length);
    while (NextKeyCode(&key) == DecodeStatus::kKey) {
      keys.push_back(key);
      if (++steps > step_limit) Fail("endless keys", key);
    }
  }
  for (;;) {
    if (++steps > step_limit) Fail("endless keys after the wait", key);
    const DecodeStatus status = NextKeyCode(&key);
    if (status == DecodeStatus::kNone) break;
    if (status == DecodeStatus::kKey) {
      keys.push_back(key);
    } else if (ForceKeyCode(&key)) {
      keys.push_back(key);
    }
  }
  if (ForceKeyCode(&key)) Fail("a key after the decoder said none", key);
  StopKeyDecoder();
  // Every key uses up at least one byte.
  if (keys.size() > size) Fail("more keys than bytes", 0);
  for (KeyCode each : keys) CheckKey(each, kept);
  return keys;
}

// The rules of kept input that is no key, against the keys of the decoder that skips it.
void CheckKept(const std::vector<KeyCode>& kept, const std::vector<KeyCode>& skipped,
               const std::uint8_t* data, std::size_t size) {
  if (size > 0 && kept.empty()) Fail("bytes vanished without a key", 0);
  std::size_t next = 0;  // NoKeyCodes are the input's bytes, in order
  bool any = false;
  for (KeyCode key : kept) {
    if (!IsNoKey(key)) continue;
    any = true;
    while (next < size && data[next] != CharacterOf(key)) ++next;
    if (next == size) Fail("a NoKeyCode of a byte not in the input, or out of order", key);
    ++next;
  }
  // Kept input is piped input, where an LF ends the line an Esc stands in: Esc LF is Esc and
  // the line end there, and Alt with Ctrl-J on a terminal.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool esc_before_lf = bytes.find("\x1b\n") != std::string_view::npos;
  if (!any && !esc_before_lf && kept != skipped) Fail("keys differ though nothing was kept", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char* term = kTerms[data[0] & 3];
  const bool utf8 = (data[0] & 4) != 0;
  const bool kept = (data[0] & 8) != 0;
  const std::size_t chunk = 1 + data[1] % 16;
  data += 2;
  size -= 2;
  const std::vector<KeyCode> whole = Decode(term, utf8, kept, data, size, size + 1);
  const std::vector<KeyCode> pieces = Decode(term, utf8, kept, data, size, chunk);
  if (kept) CheckKept(whole, Decode(term, utf8, false, data, size, size + 1), data, size);
  if (whole != pieces) {
    for (const std::vector<KeyCode>* keys : {&whole, &pieces}) {
      for (KeyCode key : *keys) std::fprintf(stderr, " %04X", key);
      std::fprintf(stderr, "\n");
    }
    Fail("keys depend on how the bytes were cut into reads", 0);
  }
  return 0;
}
