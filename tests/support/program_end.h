// Runs a piece of the program that may end it, for GoogleTest.
#pragma once
#include <functional>

#include "test_platform.h"

// How a piece of the program came out: it returned, it ended the program
// through the process end, or it waited for a key that the keyboard script
// does not have.
struct RunEnd {
  bool ended = false;
  bool waiting_for_key = false;
  int exit_code = -1;     // when ended
  int signal_number = 0;  // when ended: the signal it ends by, 0 for none
  bool Returned() const { return !ended && !waiting_for_key; }
};

inline RunEnd RunToEnd(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProcessEnded& end) {
    return {true, false, end.exit_code, end.signal_number};
  } catch (const KeyboardExhausted&) {
    return {false, true};
  }
  return {};
}
