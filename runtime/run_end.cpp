// The record of why the run ends: one word that a signal handler may change.
#include "run_end.h"

#include <atomic>

namespace {

// The reasons in the low byte, the first termination signal above them.
std::atomic<std::uint32_t> noted{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
constexpr unsigned kSignalShift = 8;
// Only the main flow begins the end.
bool end_begun = false;
int ending_signal = 0;

RunEndRecord RecordOf(std::uint32_t word) {
  return {static_cast<std::uint8_t>(word & 0xFFU), static_cast<int>(word >> kSignalShift)};
}

}  // namespace

void StartRunEnd() {
  noted = 0;
  end_begun = false;
  ending_signal = 0;
}

void NoteRunEnd(RunEndReason reason, int signal_number) {
  std::uint32_t word = noted.load();
  std::uint32_t wanted = 0;
  do {
    wanted = word | static_cast<std::uint32_t>(reason);
    if (signal_number > 0 && (word >> kSignalShift) == 0) {
      wanted |= static_cast<std::uint32_t>(signal_number) << kSignalShift;
    }
  } while (!noted.compare_exchange_weak(word, wanted));
}

RunEndRecord NotedRunEnd() {
  return RecordOf(noted.load());
}

RunEndRecord PendingRunEnd() {
  return end_begun ? RunEndRecord{} : NotedRunEnd();
}

RunEndRecord ConsumePendingRunEnd() {
  const RunEndRecord pending = PendingRunEnd();
  if (pending.Any()) {
    end_begun = true;
    ending_signal = pending.signal_number;
  }
  return pending;
}

int EndingSignal() {
  return ending_signal;
}
