// Key decoder: turns the bytes a terminal sends for keystrokes into the
// KeyCodes of the PC BIOS keyboard service, US layout. The sequences of xterm,
// the vt220 and the Linux console are built in (key_sequence); the terminal's
// terminfo key strings are added to them; the PC codes come from key_tables.
#pragma once
#include <cstddef>

#include "key_code.h"

enum class DecodeStatus { kKey, kNeedMore, kNone };

// Looks up a string capability of a terminfo entry by its name ("kcuu1"); null when it has none.
using KeyStringLookup = const char* (*)(const char* name);

// Starts (or restarts, dropping what was buffered) the decoder for UTF-8 or single-byte input,
// with the key strings that `key_string` gives (null: the built-in sequences alone). A module
// that has the terminfo entry loaded passes a lookup over it, so the entry is read once.
void StartKeyDecoderWithKeyStrings(KeyStringLookup key_string, bool utf8);

// The same for terminal type `term` (may be null or unknown), whose terminfo entry is loaded for
// its key strings when the first Esc arrives, and given up again.
void StartKeyDecoder(const char* term, bool utf8);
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
