// Stops, continues and window changes in the main flow.
#include "terminal_events.h"

#include <chrono>
#include <cstdint>

#include "terminal_modes.h"
#include "terminal_output.h"
#include "terminal_signals.h"

namespace {

using Clock = std::chrono::steady_clock;

// A window being dragged changes its size every few milliseconds; the
// repaint waits until it has been still this long.
constexpr std::chrono::milliseconds kWindowSettle{40};

bool window_settling = false;
Clock::time_point last_window_change;

// The one re-take path: after a stop, a continue or a window change.
void TakeTerminalAgain() {
  // In the background the terminal is another job's; a SIGCONT comes when
  // the program is brought back, and a read before it stops the program.
  if (!TerminalInForeground()) return;
  (void)TakeWindowChange();  // the size read below is the newest
  window_settling = false;
  ReapplyProgramModes();
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  ReadTerminalSize(columns, rows);
  SetTerminalSize(columns, rows);
  Present();
}

// The stop is still pending while the terminal is brought up to date, so
// that a terminal that does not read cannot hold it.
void StopBy(int signal_number) {
  if (TerminalInForeground()) {
    Present();
    ReleaseTerminalOutput();
    LendTerminalModes();
  }
  (void)TakeStopSignal();
  StopProcess(signal_number);
  (void)TakeContinue();  // the continue that woke us is this re-take
  TakeTerminalAgain();
}

}  // namespace

void StartTerminalEvents() {
  window_settling = false;
}

void ServeTerminalEvents() {
  for (;;) {
    const int stop = PendingStopSignal();
    if (stop != 0) {
      StopBy(stop);
    } else if (TakeContinue()) {
      window_settling = false;
      TakeTerminalAgain();
    } else {
      break;
    }
  }
  if (TakeWindowChange()) {
    window_settling = true;
    last_window_change = Clock::now();
    // What is drawn before the window is still (an echo typed meanwhile, the last frame)
    // must already fit it; the repaint itself waits.
    if (TerminalInForeground()) {
      std::uint16_t columns = 0;
      std::uint16_t rows = 0;
      ReadTerminalSize(columns, rows);
      SetTerminalSize(columns, rows);
    }
  }
  if (window_settling && Clock::now() - last_window_change >= kWindowSettle) {
    window_settling = false;
    TakeTerminalAgain();
  }
}

int TerminalEventsWaitMilliseconds() {
  if (!window_settling) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(last_window_change +
                                                                 kWindowSettle - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}
