// The installer's main sequence: banner, batch file, dialog, closing message.
#pragma once
#include "text_stream.h"

// The continuation batch file "VNINSTAL.BAT", in the current directory.
extern TextStream BatchFile;
// True once the user has confirmed the summary.
extern bool Satisfied;
// True when the answer just read into a field was rejected.
extern bool RetryPrompt;

// Runs the whole installation and ends the program with exit code 0.
[[noreturn]] void StartUp();
