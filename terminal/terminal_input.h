// Keyboard input from standard input: the poll over the input and the
// wake-up pipe, the queue of decoded keys, and the wait for a key, which is
// the program's event loop.
#pragma once
#include "keyboard_source.h"

// Empties the key queue; the input has not ended.
void StartTerminalInput();
// The keyboard source over standard input.
KeyboardSource TerminalInputSource();
