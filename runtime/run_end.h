// Why the run ends, for the reasons this program adds to the console's break
// on Linux: a termination signal, the end of the keyboard input, a refused
// answer, the output given up. One record, noted by one call that is safe in
// a signal handler; the exit chain's owner acts on it (ActOnRunEnd).
#pragma once
#include <cstdint>

enum class RunEndReason : std::uint8_t {
  kTerminationSignal = 1U << 0U,  // from outside; the process then ends by it
  kInputEnded = 1U << 1U,         // no further keystroke can come
  kAnswerRefused = 1U << 2U,      // an answer from a pipe or a file was refused
  kOutputGivenUp = 1U << 3U,      // the program ends and the terminal does not read
};

// What the record holds: the reasons noted, and the first termination signal.
struct RunEndRecord {
  std::uint8_t reasons = 0;
  int signal_number = 0;
  [[nodiscard]] bool Any() const { return reasons != 0; }
  [[nodiscard]] bool Has(RunEndReason reason) const {
    return (reasons & static_cast<std::uint8_t>(reason)) != 0;
  }
};

// Forgets every reason: the run goes on.
void StartRunEnd();
// Adds `reason` (with its signal for a termination signal) to the record.
// One lock-free store: safe in a signal handler.
void NoteRunEnd(RunEndReason reason, int signal_number = 0);
// Everything noted, whether or not the end has begun.
[[nodiscard]] RunEndRecord NotedRunEnd();
// What was noted while the end has not yet begun; empty afterwards.
[[nodiscard]] RunEndRecord PendingRunEnd();
// Consumes the pending end: returns it and marks the end as begun, so that
// the break checks of the exit chain's own output do not begin it again.
[[nodiscard]] RunEndRecord ConsumePendingRunEnd();
// The signal the process is to end by: that of the end begun, or 0.
[[nodiscard]] int EndingSignal();
