// The signals the program takes while it holds the terminal. A handler
// makes one store (a termination signal in the run's end record, the rest
// here) and writes one wake-up byte to a pipe that the waits poll; the main
// flow drains the pipe after each wake-up (terminal_input alone does) and
// reads the stores. None restarts an interrupted call, so a blocked read,
// write or drain returns and the main flow sees the signal.
#pragma once
#include "keyboard_source.h"

// Creates the wake-up pipe (once) and installs the handlers. A termination
// or stop signal that was ignored at start stays ignored.
void AcquireTerminalSignals();
// After the terminal was handed back at exit: stops, continues and window
// changes take their first dispositions again.
void ReleaseTerminalSignals();

// The pipe's reading end, or -1 when there is none.
[[nodiscard]] int WakeupDescriptor();
// Reads every waiting wake-up byte; what the handlers noted stays in the
// stores below.
void DrainWakeupPipe();
// Forgets what the handlers noted: no break, stop, continue or window change.
void StartSignalNews();

// The breaks since the last call; each leaves a 0x0000 keystroke.
[[nodiscard]] int ConsumeBreaks();
// True once a break that ends the program has come.
[[nodiscard]] bool EndingBreakCame();
// The stop signal that came (SIGTSTP, SIGTTIN or SIGTTOU), or 0.
[[nodiscard]] int PendingStopSignal();
// The same, and clears it.
[[nodiscard]] int ConsumeStopSignal();
// A SIGCONT came.
[[nodiscard]] bool ContinuePending();
// True once after a SIGCONT.
[[nodiscard]] bool ConsumeContinue();
// One or more window changes came.
[[nodiscard]] bool WindowChangePending();
// True once after one or more window changes.
[[nodiscard]] bool ConsumeWindowChange();

// Stops the process by `signal_number` with its default action, and
// returns once the process is continued.
void StopProcess(int signal_number);

// Gives the stop signal `signal_number` its default action, unblocked, so
// that it stops the process (a terminal's SIGTTOU for a program in the
// background); false, changing nothing, when the signals are not taken or
// it was ignored at start. AcquireStopSignalAgain ends that.
[[nodiscard]] bool LetStopSignalStop(int signal_number);
void AcquireStopSignalAgain(int signal_number);

// Makes `handler` the break's handler (run by SIGINT) and returns the one
// it had.
BreakEventHandler ExchangeBreakEventHandler(BreakEventHandler handler);
