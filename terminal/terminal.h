// The terminal binding: the platform under the console on a Linux terminal.
// It shows the in-memory display on standard output (or writes a plain
// transcript when that is not a terminal), turns standard input into PC
// keystrokes, and owns the terminal's modes and the signals. The work is
// done by terminal_modes, terminal_signals, terminal_input and
// terminal_output; this is their face.
#pragma once
#include "keyboard_source.h"
#include "video.h"

// Learns the terminal (size, terminfo entry, character set), sets its input
// modes and takes the signals. Writes nothing to the terminal.
void StartTerminal();
VideoDevice TerminalVideo();
KeyboardSource TerminalKeyboard();
// Resets the colours, shows the cursor and restores the terminal's modes;
// the screen's text stays. Safe to call more than once.
void ReleaseTerminal();
