// Keyboard input and the waits of the main flow: the poll over standard
// input and the wake-up pipe, which it alone drains (after each wake-up),
// and the queue of decoded keys (a break's 0x0000 keystroke among them).
// The stops, continues and window changes stay in terminal_signals' stores,
// read there. The key wait (terminal_events) and the write loop
// (terminal_output) ask it. Its waits are timed by the binding's clock.
#pragma once
#include "keyboard_source.h"

// Forgets every key and event; the input has not ended.
void StartTerminalInput();
// The keyboard source over standard input; its `idle` is the key wait's.
KeyboardSource TerminalInputSource();
// False when standard input is a pipe or a file rather than a terminal.
[[nodiscard]] bool TypedAtTerminal();
// The source's short wait: until a key, the input's end, or the lone Esc's wait has passed.
void IdleBriefly();

// Waits until a key, a signal, the end of a lone Esc's wait, or
// `timeout_ms` (-1: no limit) has passed, and takes what came; at once
// when a stop, continue or window change already waits.
void WaitForInput(int timeout_ms);
// A key waits in the queue.
[[nodiscard]] bool KeyQueued();
// True when no further key can come from standard input; an unfinished
// sequence it left is queued first, as its keys.
[[nodiscard]] bool InputEnded();

// True once a termination signal, or a break that ends the program, has come; a plain read.
[[nodiscard]] bool EndingSignalSeen();

// What the write loop does when the terminal took nothing more (`full`) or
// a signal broke a write off.
enum class WriteOutlook {
  kGoOn,        // write again: the terminal takes more, or a signal came and changes nothing
  kEnding,      // the program ends: drop the rest and all later output
  kEventWaits,  // a stop or window change waits: drop the rest, repaint after it
  kFailed,      // the wait itself failed
};
// When nothing waits for the main flow and `full`, waits until `descriptor`
// takes more or a signal comes.
[[nodiscard]] WriteOutlook WaitToWrite(int descriptor, bool full);

// For tests: a stop, continue or window change is waiting for the main flow; a plain read.
[[nodiscard]] bool TerminalEventPending();
