// The console's start-up: the screen and the keyboard take over standard
// input and output.
#pragma once
#include "keyboard_source.h"
#include "video.h"

// Reads the screen state, joins the exit chain, acquires the break event
// and attaches standard input and output to the console. Writes nothing.
void StartConsole(const VideoDevice& video, const KeyboardSource& keyboard);
