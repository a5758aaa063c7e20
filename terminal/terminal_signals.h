// The signals the program takes while it holds the terminal. A handler
// notes what came (a termination signal in the run's end record) and writes
// one wake-up byte to a pipe that the waits poll; the main flow takes the news (terminal_input
// alone does) and acts on it. None restarts an interrupted call, so a blocked read, write or drain
// returns and the main flow sees the signal.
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

// What the signals brought since the previous call.
struct SignalNews {
  int breaks = 0;             // each leaves a 0x0000 keystroke
  bool ending_break = false;  // a break that ends the program
  int stop_signal = 0;        // SIGTSTP, SIGTTIN or SIGTTOU, or 0
  bool continued = false;
  bool window_changed = false;
};
// Reads every waiting wake-up byte and takes what the handlers noted.
[[nodiscard]] SignalNews TakeSignalNews();

// Stops the process by `signal_number` with its default action, and
// returns once the process is continued.
void StopProcess(int signal_number);

// Gives the stop signal `signal_number` its default action, unblocked, so
// that it stops the process (a terminal's SIGTTOU for a program in the
// background); false, changing nothing, when the signals are not taken or
// it was ignored at start. TakeStopSignalBack ends that.
[[nodiscard]] bool LetStopSignalStop(int signal_number);
void TakeStopSignalBack(int signal_number);

// Makes `handler` the break's handler (run by SIGINT) and returns the one
// it had.
BreakEventHandler ExchangeBreakEventHandler(BreakEventHandler handler);
