// Key decoder: turns the bytes a terminal sends for keystrokes into the
// KeyCodes of the PC BIOS keyboard service, US layout. libtermkey parses the
// escape sequences (it never touches the terminal here); the PC codes come
// from key_tables.
#pragma once
#include <cstddef>

#include "key_code.h"

enum class DecodeStatus { kKey, kNeedMore, kNone };

// Starts (or restarts, dropping what was buffered) the decoder for terminal type `term`, which
// may be null or unknown, and for UTF-8 or single-byte input.
void StartKeyDecoder(const char* term, bool utf8);
void StopKeyDecoder();

// Hands bytes read from the keyboard to the decoder.
void PushInputBytes(const char* bytes, std::size_t length);

// Next complete keystroke. kNeedMore: the buffered bytes may begin a longer sequence (a lone Esc),
// so the caller waits EscapeWaitMilliseconds() for more and then calls ForceKeyCode. kNone: nothing
// is buffered. Keys without a PC KeyCode are skipped.
DecodeStatus NextKeyCode(KeyCode* key);

// Takes what is buffered as complete and gives its first keystroke; false when none is left.
bool ForceKeyCode(KeyCode* key);

// How long a lone Esc waits for the rest of a sequence.
int EscapeWaitMilliseconds();
