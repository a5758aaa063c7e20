// The clock the binding's waits are timed by (a lone Esc, a window that
// settles): a seam, so that a test sets the time instead of sleeping.
#pragma once
#include <chrono>

using ClockTime = std::chrono::steady_clock::time_point;

struct TerminalClock {
  ClockTime (*now)() = nullptr;
};

// The binding's clock's time.
[[nodiscard]] ClockTime ClockNow();
// A poll's timeout for `deadline`: the milliseconds left, rounded up; 0 once it has passed.
[[nodiscard]] int MillisecondsUntil(ClockTime deadline);

// For tests: makes `clock` the binding's clock and returns the one it had; at start
// it is the steady clock.
TerminalClock ExchangeTerminalClock(TerminalClock clock);
