// The wait for a key; stops, continues and window changes in the main flow.
#include "terminal_events.h"

#include <termios.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>

#include "terminal_clock.h"
#include "terminal_input.h"
#include "terminal_modes.h"
#include "terminal_output.h"
#include "terminal_signals.h"
#include "termination.h"

namespace {

// A window being dragged changes its size every few milliseconds; the
// repaint waits until it has been still this long.
constexpr std::chrono::milliseconds kWindowSettle{40};

bool window_settling = false;
bool settling_size_read = false;  // the size was read at the last change
ClockTime last_window_change;

// Waits, stopped, while the program is in the background of its terminal: a change of modes
// there with SIGTTOU at its default action stops the process until the shell brings it forward
// (`fg`), as it would any program that wants the terminal. Returns whether the program is in the
// foreground; false as well when a termination signal or an ending break came meanwhile, or when
// it cannot be stopped (SIGTTOU ignored from the start, an orphaned process group).
bool AwaitForeground() {
  if (TerminalInForeground()) return true;
  if (!LetStopSignalStop(SIGTTOU)) return false;
  const int terminal = ModesDescriptor();
  bool stopped = false;
  for (;;) {
    // The modes as they are: in the foreground the call changes nothing.
    struct termios now {};
    if (::tcgetattr(terminal, &now) != 0 || ::tcsetattr(terminal, TCSANOW, &now) == 0) break;
    if (errno != EINTR) break;  // EIO: an orphaned group is not stopped
    // Continued: in the foreground now, or stopped again by the next try.
    stopped = true;
    if (EndingSignalSeen()) break;
  }
  AcquireStopSignalAgain(SIGTTOU);
  if (stopped) (void)ConsumeContinue();  // the continue that woke it is this wait's
  return !EndingSignalSeen() && TerminalInForeground();
}

// The one re-acquire path: after a stop, a continue or a window change. The
// size is read again unless `size_read` at the change and none came since.
void AcquireTerminalAgain(bool size_read) {
  // In the background the terminal is another job's: the program waits, stopped, until the
  // shell brings it forward.
  if (!AwaitForeground()) return;
  const bool changed = ConsumeWindowChange();  // the size read below is the newest
  window_settling = false;
  ReapplyProgramModes();
  if (changed || !size_read) {
    (void)ApplyWindowSize();
  } else {
    RequestFullRepaint();
  }
  ShowModel();
}

// The stop is still pending while the terminal is brought up to date, so
// that a terminal that does not read cannot hold it.
void StopBy(int signal_number) {
  if (TerminalInForeground()) {
    ShowModel();
    ReleaseTerminalOutput();
    LendTerminalModes();
  }
  (void)ConsumeStopSignal();
  StopProcess(signal_number);
  (void)ConsumeContinue();  // the continue that woke us is this re-acquire
  AcquireTerminalAgain(false);
}

// Acts on the stops, continues and window changes that came.
void ServeTerminalEvents() {
  for (;;) {
    const int stop = PendingStopSignal();
    if (stop != 0) {
      StopBy(stop);
    } else if (ConsumeContinue()) {
      window_settling = false;
      AcquireTerminalAgain(false);
    } else {
      break;
    }
  }
  if (ConsumeWindowChange()) {
    window_settling = true;
    last_window_change = ClockNow();
    // What is drawn before the window is still (an echo typed meanwhile, the last frame)
    // must already fit it; the repaint itself waits.
    settling_size_read = TerminalInForeground();
    if (settling_size_read) (void)ApplyWindowSize();
  }
  if (window_settling && ClockNow() - last_window_change >= kWindowSettle) {
    window_settling = false;
    AcquireTerminalAgain(settling_size_read);
  }
}

// How long the wait may last before ServeTerminalEvents has work again (a
// window change settling), in milliseconds; -1 when nothing is due.
int TerminalEventsWaitMilliseconds() {
  return window_settling ? MillisecondsUntil(last_window_change + kWindowSettle) : -1;
}

}  // namespace

void StartTerminalEvents() {
  window_settling = false;
  settling_size_read = false;
}

TerminalSize ApplyWindowSize() {
  const TerminalSize size = ReadTerminalSize();
  SetTerminalSize(size);
  return size;
}

void ServeTerminalEventsNow() {
  ServeTerminalEvents();
}

// The event loop alone decides on a repaint: after a write broken off by a stop or a window change
// the whole terminal is painted again.
void ShowModel() {
  if (Present() == WriteOutcome::kBrokenOff) RequestFullRepaint();
}

bool WaitForKey() {
  ServeTerminalEvents();
  ShowModel();
  // The screen is shown when the program waits, not after each write: a break that came while a
  // terminal that does not read held it gave the output up, and the run ends here, as the break
  // check after a write would have ended it; nothing can be shown any more.
  ActOnRunEnd();
  for (;;) {
    if (KeyQueued()) return true;
    ActOnRunEnd();
    // Nothing more can come from the keyboard: what it left unfinished is its keys now.
    if (InputEnded()) return KeyQueued();
    WaitForInput(TerminalEventsWaitMilliseconds());
    ServeTerminalEvents();
  }
}

void WaitToLookAhead() {
  if (TypedAtTerminal()) {
    IdleBriefly();
  } else {
    (void)WaitForKey();
  }
}
