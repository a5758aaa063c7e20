// The binding's clock.
#include "terminal_clock.h"

#include <algorithm>
#include <utility>

namespace {

ClockTime SteadyNow() {
  return std::chrono::steady_clock::now();
}

TerminalClock current_clock{SteadyNow};

}  // namespace

TerminalClock ExchangeTerminalClock(TerminalClock other) {
  return std::exchange(current_clock, other);
}

ClockTime ClockNow() {
  return current_clock.now();
}

int MillisecondsUntil(ClockTime deadline) {
  // Rounding down would turn 0.4 ms left into 0, and the waiting loop would spin until the
  // deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ClockNow()).count();
  // A deadline 5 ms past counts as -5, which poll would take as no limit.
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}
