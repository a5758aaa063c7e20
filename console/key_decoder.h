// Key decoder: turns the bytes a terminal sends for keystrokes into the
// KeyCodes of the PC BIOS keyboard service, US layout. libtermkey parses the
// escape sequences (it never touches the terminal here); the PC codes come
// from the tables in key_decoder.cpp.
#pragma once
#include <cstddef>
#include <optional>

#include "key_code.h"

enum class DecodeStatus { kKey, kNeedMore, kNone };

// Modifier bits of a keystroke as the terminal reports it (libtermkey's values).
inline constexpr int kShiftModifier = 1;
inline constexpr int kAltModifier = 2;
inline constexpr int kCtrlModifier = 4;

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

// KeyCode of `character` typed with `modifiers`, or nothing when the PC keyboard has no such
// keystroke. Printable ASCII follows the US layout; other characters become their code-page-437
// byte (`utf8`) or are taken as the byte they are (0x80-0xFF, not `utf8`), with scan code 0.
std::optional<KeyCode> CharacterKeyCode(char32_t character, int modifiers, bool utf8);

// KeyCode of function key F`number` with `modifiers`; F13-F20 are Shift-F3 to Shift-F10, as the
// Linux console and rxvt send them.
std::optional<KeyCode> FunctionKeyCode(int number, int modifiers);
