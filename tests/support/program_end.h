// Runs a piece of the program that must end it, for GoogleTest.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "test_platform.h"

// Runs `body`, which must end the program, and returns how it ended; a body
// that returns is a test failure.
inline ProcessEnded EndOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProcessEnded& end) {
    return end;
  }
  ADD_FAILURE() << "the program did not end";
  return {-1, -1};
}
