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
bool settling_size_read = false;  // the size was read at the last change
Clock::time_point last_window_change;

// The one re-take path: after a stop, a continue or a window change. The
// size is read again unless `size_read` at the change and none came since.
void TakeTerminalAgain(bool size_read) {
  // In the background the terminal is another job's: the program waits, stopped, until the
  // shell brings it forward.
  if (!AwaitForeground()) return;
  const bool changed = TakeWindowChange();  // the size read below is the newest
  window_settling = false;
  ReapplyProgramModes();
  if (changed || !size_read) {
    (void)TakeWindowSize();
  } else {
    RequestFullRepaint();
  }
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
  TakeTerminalAgain(false);
}

}  // namespace

void StartTerminalEvents() {
  window_settling = false;
  settling_size_read = false;
}

TerminalSize TakeWindowSize() {
  const TerminalSize size = ReadTerminalSize();
  SetTerminalSize(size);
  return size;
}

void ServeTerminalEvents() {
  for (;;) {
    const int stop = PendingStopSignal();
    if (stop != 0) {
      StopBy(stop);
    } else if (TakeContinue()) {
      window_settling = false;
      TakeTerminalAgain(false);
    } else {
      break;
    }
  }
  if (TakeWindowChange()) {
    window_settling = true;
    last_window_change = Clock::now();
    // What is drawn before the window is still (an echo typed meanwhile, the last frame)
    // must already fit it; the repaint itself waits.
    settling_size_read = TerminalInForeground();
    if (settling_size_read) (void)TakeWindowSize();
  }
  if (window_settling && Clock::now() - last_window_change >= kWindowSettle) {
    window_settling = false;
    TakeTerminalAgain(settling_size_read);
  }
}

int TerminalEventsWaitMilliseconds() {
  if (!window_settling) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(last_window_change +
                                                                 kWindowSettle - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}
