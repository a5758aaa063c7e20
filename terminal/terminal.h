// The terminal binding: the platform under the console on a Linux terminal.
// It shows the model's frames on standard output (or writes a plain
// transcript when that is not a terminal), turns standard input into PC
// keystrokes, and owns the terminal's modes and the signals. The work is
// done by terminal_modes, terminal_signals, terminal_input, terminal_events
// and terminal_output; this is their face.
#pragma once
#include "frame.h"
#include "keyboard_source.h"
#include "terminal_modes.h"
#include "video.h"

// Learns the terminal (terminfo entry, character set, size), sets its input
// modes and takes the signals; the terminal is to show the frames that
// `consume_frame` hands out. Returns the size the model is to take: the
// window's, or the default without one. Writes nothing to the terminal.
TerminalSize StartTerminal(FrameSource consume_frame);
// The video services of `display` (a device over the model's memory), with
// the terminal's present and, for a transcript, teletype.
VideoDevice TerminalVideo(VideoDevice display);
KeyboardSource TerminalKeyboard();
// Shows what the model holds now, outside a wait for a key.
void ShowTerminalNow();
// The next showing paints the whole window again: something other than the
// program may have written on it.
void RepaintTerminalWhole();
// Acts on the stops, continues and window changes that came, for a wait
// that is not the wait for a key.
void ServeTerminalEventsWhileWaiting();
// Resets the colours, shows the cursor and restores the terminal's modes;
// the screen's text stays. Safe to call more than once.
void ReleaseTerminal();
