// Signal handlers and the wake-up pipe.
#include "terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "terminal_modes.h"
#include "termination.h"

namespace {

// Wake-up bytes written by the signal handlers.
constexpr char kWakeBreak = 'B';
constexpr char kWakeOther = 'W';

// Both ends stay -1 without a pipe: Wake then writes nothing, and poll ignores a negative
// descriptor.
int wake_pipe[2] = {-1, -1};
std::atomic<BreakEventHandler> break_event_handler{nullptr};
volatile std::sig_atomic_t repaint_requested = 0;

void Wake(char reason) {
  // The interrupted code may be about to read errno after its own failed call, so the write must
  // not change it.
  const int saved_errno = errno;
  if (wake_pipe[1] >= 0) (void)!::write(wake_pipe[1], &reason, 1);
  errno = saved_errno;
}

void OnInterruptSignal(int /*signal_number*/) {
  const BreakEventHandler handler = break_event_handler.load();
  if (handler != nullptr) handler();
  Wake(kWakeBreak);
}

void OnTerminationSignal(int signal_number) {
  // Noted before the wake-up, so that the main flow finds the signal once the byte wakes it.
  NoteTerminationSignal(signal_number);
  Wake(kWakeOther);
}

// SA_RESTART resumes an interrupted read or write, but poll still returns with EINTR.
void InstallHandler(int signal_number, void (*handler)(int), int flags = SA_RESTART) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// A stop from outside: hand the terminal back, stop, and take it again
// when continued.
void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  EmergencyRestore();
  (void)signal(signal_number, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  // A signal is blocked while its handler runs, so without this the raise below would stay pending
  // until return, and the modes would be retaken before the stop.
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  (void)raise(signal_number);
  // Continued.
  InstallHandler(signal_number, OnStopSignal);
  ReapplyProgramModes();
  repaint_requested = 1;
  Wake(kWakeOther);
  errno = saved_errno;
}

// Also covers a stop by SIGSTOP, which no handler can catch.
void OnContinueSignal(int /*signal_number*/) {
  ReapplyProgramModes();
  repaint_requested = 1;
  Wake(kWakeOther);
}

void OnCrashSignal(int signal_number) {
  EmergencyRestore();
  (void)raise(signal_number);  // SA_RESETHAND: the default action ends the process
}

}  // namespace

void TakeTerminalSignals() {
  // A second call keeps the existing pipe. O_NONBLOCK keeps a full pipe from hanging a handler and
  // lets TakeWakeups end on an empty one.
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  repaint_requested = 0;
  InstallHandler(SIGINT, OnInterruptSignal);
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
    InstallHandler(signal_number, OnTerminationSignal);
  }
  for (const int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    InstallHandler(signal_number, OnStopSignal);
  }
  InstallHandler(SIGCONT, OnContinueSignal);
  for (const int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
    // SA_NODEFER leaves the signal unblocked, so the raise in OnCrashSignal acts at once.
    InstallHandler(signal_number, OnCrashSignal, SA_RESETHAND | SA_NODEFER);
  }
}

int WakeupDescriptor() {
  return wake_pipe[0];
}

int TakeWakeups() {
  int breaks = 0;
  char reasons[64];
  for (;;) {
    // Reads until the pipe is empty or fails: 70 waiting bytes come as 64, then 6, then -1. With
    // no pipe the first read fails and the count is 0.
    const ssize_t count = ::read(wake_pipe[0], reasons, sizeof reasons);
    if (count <= 0) return breaks;
    for (ssize_t i = 0; i < count; ++i) {
      if (reasons[i] == kWakeBreak) ++breaks;
    }
  }
}

bool TakeRepaintRequest() {
  if (repaint_requested == 0) return false;
  // Cleared before the caller paints, so a signal during the painting asks for another.
  repaint_requested = 0;
  return true;
}

BreakEventHandler ExchangeBreakEventHandler(BreakEventHandler handler) {
  // One atomic step, so a Ctrl-C meets either the old handler or the new one.
  return break_event_handler.exchange(handler);
}
