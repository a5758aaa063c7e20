// Key decoder: turns the bytes a terminal sends for keystrokes into the
// KeyCodes of the PC BIOS keyboard service, US layout. The sequences of xterm,
// the vt220 and the Linux console are built in (key_sequence); the terminal's
// terminfo key strings are added to them; the PC codes come from key_tables.
#pragma once
#include <cstddef>
#include <span>

#include "key_code.h"
#include "terminfo.h"

enum class DecodeStatus { kKey, kNeedMore, kNone };

// The terminfo names of the key strings the decoder takes ("kcuu1"), for the entry's loader.
[[nodiscard]] std::span<const char* const> TerminfoKeyNames();

// Starts (or restarts, dropping what was buffered) the decoder for UTF-8 or single-byte input,
// with the terminal's key strings (by terminfo name, from its entry; none: the built-in sequences
// alone).
void StartKeyDecoderWithKeyStrings(const EntryStrings& key_strings, bool utf8);

void StopKeyDecoder();

// From a pipe or a file nothing may vanish unseen: with `kept` on, the bytes of input that gives
// no PC keystroke (an unknown or over-long sequence, a report, a byte that is no UTF-8, a character
// without a code-page-437 byte) come in their place as NoKeyCode keystrokes, one a byte, so that
// they can be refused. Off, as after every start (a terminal), they are skipped.
void KeepInputThatIsNoKey(bool kept);

// Hands bytes read from the keyboard to the decoder.
void PushInputBytes(const char* bytes, std::size_t length);

// Next complete keystroke. kNeedMore: the buffered bytes may begin a longer sequence (a lone Esc),
// so the caller waits EscapeWaitMilliseconds() for more and then calls ForceKeyCode. kNone: nothing
// is buffered. Keys without a PC KeyCode are skipped, or kept as NoKeyCodes.
DecodeStatus NextKeyCode(KeyCode* key);

// Takes what is buffered as complete and gives its first keystroke; false when none is left.
bool ForceKeyCode(KeyCode* key);

// How long a lone Esc waits for the rest of a sequence.
int EscapeWaitMilliseconds();

// For tests and the fuzzer: the start for terminal type `term` (may be null or unknown), whose
// terminfo entry is loaded for its key strings and given up again.
void StartKeyDecoder(const char* term, bool utf8);
