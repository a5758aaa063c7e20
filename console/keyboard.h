// The console's keyboard side: keystrokes, the line editor behind standard
// input, and Ctrl-Break, which is remembered in a flag and acted on at the
// break checks.
#pragma once
#include <atomic>
#include <cstdint>

#include "key_code.h"
#include "keyboard_source.h"

struct TextStream;

// Public settings.
extern bool BreakCheck;          // a break event arms BreakPending
extern bool EofKeyEnabled;       // Ctrl-Z ends an edited line as end of file
extern std::uint16_t LineLimit;  // most characters of the next edited line (0 or >126: 126)

// Set by the asynchronous break event; one byte, safe to store from a signal handler.
extern std::atomic<std::uint8_t> BreakPending;
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
// Scan code of an extended key that ReadKeyChar returns next; 0 for none.
extern std::uint8_t PendingScanCode;

// Resets the keyboard state and makes `source` the keyboard.
void StartKeyboard(const KeyboardSource& source);
// Adds ConsoleExitStep to the exit chain and takes over the break event.
void TakeOverBreakEvent();

// Waits for the next keystroke and returns it as it is; no break check, no echo.
[[nodiscard]] KeyCode WaitKeyCode();
// The next character for the editor: an extended key gives 0, then its scan
// code; the break keystroke gives 3. Runs ActOnBreak before it returns.
[[nodiscard]] std::uint8_t ReadKeyChar();
[[nodiscard]] bool KeyWaiting();
[[nodiscard]] bool PeekKeyCode(KeyCode& key);
[[nodiscard]] std::uint8_t ShiftState();

// The break check: when a break is pending, discards the waiting keys,
// echoes "^C" and a line end and raises the break request (does not return).
// A termination signal from outside is acted on here too.
void ActOnBreak();
// Handler of the break event.
void OnBreakKey();
// The console's step in the exit chain.
void ConsoleExitStep();

// Transfer routine of standard input: edits one line into its buffer.
[[nodiscard]] std::uint16_t ReadLineEdited(TextStream& stream);
