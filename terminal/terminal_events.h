// The event loop: the wait for a key, and what the signal handlers noted,
// acted on in the main flow: a stop, a continue, a window change. Stop and
// window change share one re-acquire path: the program's modes again, the
// terminal's size read, the whole terminal painted from the model. What is
// pending is terminal_input's; this module acts on it.
#pragma once
#include "terminal_modes.h"

// Forgets a window change that waits to settle.
void StartTerminalEvents();
// Reads the window's size, once per change, and shows the model at that
// size from now on.
TerminalSize ApplyWindowSize();
// The keyboard source's wait: shows the model, then serves signals and
// input until a key waits; false once the input has ended and no key is
// left. Ends the program on a termination signal.
// A stop presents, hands the terminal back, stops the process by the same
// signal and, once continued, takes the terminal again. A window change is
// acted on once the window has been still for a moment, so that a burst of
// changes gives one repaint after the last of them.
[[nodiscard]] bool WaitForKey();
// The same service outside the key wait (a wait for a file's lock): the
// stops, continues and window changes that came are acted on now, so that
// Ctrl-Z stops the program at once there too.
void ServeTerminalEventsNow();
// The video device's present: shows the model now. A write that a stop or
// window change broke off has the whole terminal painted again after it.
void ShowModel();
// The keyboard source's short wait, before a look at the next key. Typed at a terminal it is
// IdleBriefly; from a pipe or a file nothing is decided by time, so it is the key wait itself:
// the next key decides however late it comes, and only the input's end means none.
void WaitToLookAhead();
