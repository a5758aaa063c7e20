// The signals the program takes while it holds the terminal. A handler
// notes what came and writes one wake-up byte to a pipe that the waits
// poll; the main flow acts on it. None restarts an interrupted call, so a
// blocked read, write or drain returns and the main flow sees the signal.
#pragma once
#include "keyboard_source.h"

// Creates the wake-up pipe (once) and installs the handlers. A termination
// or stop signal that was ignored at start stays ignored.
void TakeTerminalSignals();
// After the terminal was handed back at exit: stops, continues and window
// changes take their first dispositions again.
void GiveBackTerminalSignals();

// The pipe's reading end, or -1 when there is none.
[[nodiscard]] int WakeupDescriptor();
// Reads every waiting wake-up byte and notes what they were for.
void TakeWakeups();
// How many breaks came since the last call; each leaves a 0x0000 keystroke.
[[nodiscard]] int TakeBreakKeystrokes();
// True once a termination signal, or a break that ends the program, has
// come: output the terminal does not take may then be dropped.
[[nodiscard]] bool EndingSignalSeen();

// The stop signal that came (SIGTSTP, SIGTTIN or SIGTTOU), or 0.
[[nodiscard]] int PendingStopSignal();
// The same, and clears it.
[[nodiscard]] int TakeStopSignal();
// True once after a SIGCONT.
[[nodiscard]] bool TakeContinue();
// True once after one or more window changes.
[[nodiscard]] bool TakeWindowChange();
// A stop, continue or window change is waiting for the main flow.
[[nodiscard]] bool TerminalEventPending();

// Stops the process by `signal_number` with its default action, and
// returns once the process is continued.
void StopProcess(int signal_number);

// Waits, stopped, while the program is in the background of its terminal: a change of modes
// there with SIGTTOU at its default action stops the process until the shell brings it forward
// (`fg`), as it would any program that wants the terminal. Returns whether the program is in the
// foreground; false as well when a termination signal or an ending break came meanwhile, or when
// it cannot be stopped (SIGTTOU ignored from the start, an orphaned process group).
[[nodiscard]] bool AwaitForeground();

// Makes `handler` the break's handler (run by SIGINT) and returns the one
// it had.
BreakEventHandler ExchangeBreakEventHandler(BreakEventHandler handler);
