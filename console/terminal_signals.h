// The signals the program takes while it holds the terminal. A handler
// notes what came and writes one wake-up byte to a pipe that the input
// wait polls; the main flow acts on it.
#pragma once
#include "keyboard_source.h"

// Creates the wake-up pipe (once) and installs the handlers.
void TakeTerminalSignals();
// The pipe's reading end, or -1 when there is none.
[[nodiscard]] int WakeupDescriptor();
// Reads every waiting wake-up; returns how many of them were breaks.
[[nodiscard]] int TakeWakeups();
// True once after a signal asked for the terminal to be painted again.
[[nodiscard]] bool TakeRepaintRequest();
// Makes `handler` the break's handler (run by the Ctrl-C signal) and returns
// the one it had.
BreakEventHandler ExchangeBreakEventHandler(BreakEventHandler handler);
