// Terminal output: shows the model's frames on standard output through the
// renderer, or writes a plain transcript when the terminal cannot address
// the cursor. The model keeps its size; the terminal may have another, and
// then shows the part of the model that TerminalView picks.
#pragma once
#include <cstdint>

#include "frame.h"
#include "renderer.h"
#include "terminal_modes.h"

// Forgets what the terminal shows and any output not yet written. Output
// goes through a non-blocking descriptor of standard output when one can be
// had, so that a wait for a terminal that does not read can be broken off.
// With NO_COLOR set and not empty, the terminal is drawn as one without
// colours. `consume_frame` gives what is to be shown; `transcript`: a plain
// transcript instead, in the character set of `capabilities`.
void StartTerminalOutput(const TerminalCapabilities& capabilities, FrameSource consume_frame,
                         bool transcript);
// True when the output is a plain transcript.
[[nodiscard]] bool TranscriptOutput();
// The descriptor output is written to.
[[nodiscard]] int TerminalOutputDescriptor();
// How a write of pending output ended.
enum class WriteOutcome : std::uint8_t {
  kDone,       // all of it written
  kDropped,    // none of the rest written, nor later output: the terminal is gone, or the
               // program ends and the terminal does not read (the output given up)
  kBrokenOff,  // a stop or window change waits: the rest is dropped
};
// Brings the terminal to the model's frame: all of it the first time and
// after RequestFullRepaint or SetTerminalSize, what changed otherwise; then
// the frame's bells. When the terminal takes nothing more and a termination
// signal or a break that ends the program has come, the output is given up
// (noted in the run's end record); when a stop or window change waits, the
// write is broken off, and the event loop decides on the repaint.
[[nodiscard]] WriteOutcome Present();
// The next Present paints the whole terminal again.
void RequestFullRepaint();
// The terminal now has this size; the next Present paints all of it. Until
// the first call the terminal is taken to have the model's size.
void SetTerminalSize(TerminalSize size);
// Teletype hook of the video device in transcript mode.
void TranscribeChar(std::uint8_t character);
// Sends the reset of colours, cursor and autowrap when a frame was shown,
// and all output still pending. When output was given up for a terminal
// that does not read, the screen output it still holds is discarded and the
// reset alone is written, waiting a second at most for the terminal to take it.
void ReleaseTerminalOutput();
