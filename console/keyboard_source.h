// Where keystrokes come from: what the PC's BIOS keyboard service offers.
// The terminal binding provides one over standard input; tests script one.
#pragma once
#include <cstdint>

#include "key_code.h"

// Handler of the break event (Ctrl-Break). It may run asynchronously, as a
// signal handler does, so it may only store a flag. True when the break is
// to end the program.
using BreakEventHandler = bool (*)();

struct KeyboardSource {
  // The first waiting keystroke, without removing it; false when none waits.
  bool (*peek)(KeyCode* key) = nullptr;
  // Removes the first waiting keystroke.
  void (*remove)() = nullptr;
  // Yields the processor until a keystroke may have arrived; never spins.
  // False when no further keystroke can come: the input has ended.
  bool (*idle)() = nullptr;
  std::uint8_t (*shift_state)() = nullptr;
  // Makes `handler` the break event's handler and returns the one it had.
  BreakEventHandler (*exchange_break_event)(BreakEventHandler handler) = nullptr;
  // Drops the waiting keystrokes and those that one read without waiting
  // brings; never reads on, so input that never stops cannot hold it.
  void (*discard_waiting)() = nullptr;
  // False when the keystrokes come from a pipe or a file rather than being
  // typed at a terminal; there an answer may end with a line end. Null: typed.
  bool (*typed_at_terminal)() = nullptr;
  // Yields until a keystroke may have arrived, the input has ended or the
  // short lone-Esc wait has passed, whichever comes first; never ends the
  // program at the input's end. From a pipe or a file, where nothing is
  // decided by time, the short wait lasts until a key or the input's end.
  void (*idle_briefly)() = nullptr;
};
