// The console's keyboard side: keystrokes, and Ctrl-Break, which is
// remembered in a flag and acted on at the break checks. The flags are the
// keyboard's; others read them and change them by routine. What answers from
// a pipe or a file add (places, line ends, the held key) is piped_input's.
#pragma once
#include <atomic>
#include <cstdint>

#include "key_code.h"
#include "keyboard_source.h"

// Resets the keyboard state (break check on, nothing pending) and makes
// `source` the keyboard.
void StartKeyboard(const KeyboardSource& source);
// Adds ConsoleExitStep to the exit chain and acquires the break event.
void AcquireBreakEvent();

// A break event arms BreakPending only while this is on.
[[nodiscard]] bool BreakCheck();
void SetBreakCheck(bool on);
// A break has come and not yet been acted on.
[[nodiscard]] bool BreakPending();
// Scan code of an extended key that ReadKeyChar returns next; 0 for none.
[[nodiscard]] std::uint8_t PendingScanCode();
void DropPendingScanCode();

// Waits for the next keystroke and returns it as it is; no break check, no echo.
[[nodiscard]] KeyCode WaitKeyCode();
// The next character for the editor: an extended key gives 0, then its scan
// code; the break keystroke gives 3. Runs ActOnBreak before it returns.
[[nodiscard]] std::uint8_t ReadKeyChar();
// True when the character ReadKeyChar returned last is the byte of a
// NoKeyCode: input from a pipe or a file that gives no keystroke at all.
[[nodiscard]] bool NoKeyRead();
[[nodiscard]] bool KeyWaiting();
[[nodiscard]] bool PeekKeyCode(KeyCode& key);
[[nodiscard]] std::uint8_t ShiftState();

// What a wait for a key does when the keyboard source can deliver no further
// keystroke: ends the run for that reason (EndRun), exit status 255; the
// run's end notice may say so.
[[noreturn]] void OnKeyboardInputEnd();

// The break check: when a break is pending, discards the waiting keys,
// echoes "^C" and a line end and raises the break request (does not return).
// An end of the run that is pending (ActOnRunEnd) is acted on first.
void ActOnBreak();
// Handler of the break event; one store, safe in a signal handler. True
// when the break check is on, so that the break ends the program.
bool OnBreakKey();
// The console's step in the exit chain.
void ConsoleExitStep();
