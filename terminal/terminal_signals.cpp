// Signal handlers and the wake-up pipe.
#include "terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "run_end.h"
#include "terminal_modes.h"

namespace {

// Wake-up bytes: what the handler was for.
constexpr char kWakeBreak = 'B';
constexpr char kWakeEndingBreak = 'X';  // a break that ends the program
constexpr char kWakeOther = 'W';        // the news is in a store (or the run's end record)

// Signals whose default action ends the process and that come from outside:
// each ends the program the orderly way, then the process ends by it.
constexpr int kTerminationSignals[] = {
    SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR,  SIGSTKFLT,
};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Faults of the program itself: restore, then the default action at once.
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};

int wake_pipe[2] = {-1, -1};
std::atomic<BreakEventHandler> break_event_handler{nullptr};
std::atomic<int> stop_signal{0};
std::atomic<bool> continued{false};
std::atomic<bool> window_changed{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

struct sigaction first_stop_actions[3];
struct sigaction first_continue_action;
struct sigaction first_window_action;
bool job_control_taken = false;

void Wake(char reason) {
  const int saved_errno = errno;
  if (wake_pipe[1] >= 0) (void)!::write(wake_pipe[1], &reason, 1);
  errno = saved_errno;
}

void OnInterruptSignal(int /*signal_number*/) {
  const BreakEventHandler handler = break_event_handler.load();
  // Without a handler the program is past its exit chain, and a break ends what is left.
  Wake(handler == nullptr || handler() ? kWakeEndingBreak : kWakeBreak);
}

void OnTerminationSignal(int signal_number) {
  NoteRunEnd(RunEndReason::kTerminationSignal, signal_number);
  Wake(kWakeOther);
}

void OnStopSignal(int signal_number) {
  stop_signal = signal_number;
  Wake(kWakeOther);
}

void OnContinueSignal(int /*signal_number*/) {
  continued = true;
  Wake(kWakeOther);
}

void OnWindowChange(int /*signal_number*/) {
  window_changed = true;
  Wake(kWakeOther);
}

void OnCrashSignal(int signal_number) {
  EmergencyRestore();
  (void)raise(signal_number);  // SA_RESETHAND: the default action ends the process
}

void InstallHandler(int signal_number, void (*handler)(int), int flags,
                    struct sigaction* first = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, first);
}

// The place of `signal_number` in kStopSignals, or -1.
int StopIndex(int signal_number) {
  for (int i = 0; i < 3; ++i) {
    if (kStopSignals[i] == signal_number) return i;
  }
  return -1;
}

bool IgnoredAtStart(int signal_number) {
  struct sigaction now {};
  return sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace

void TakeTerminalSignals() {
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  stop_signal = 0;
  continued = false;
  window_changed = false;

  // The break is the keyboard's Ctrl-Break: always taken.
  InstallHandler(SIGINT, OnInterruptSignal, 0);
  for (const int signal_number : kTerminationSignals) {
    if (!IgnoredAtStart(signal_number)) InstallHandler(signal_number, OnTerminationSignal, 0);
  }
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    if (!IgnoredAtStart(signal_number)) InstallHandler(signal_number, OnTerminationSignal, 0);
  }
  if (!job_control_taken) {
    for (int i = 0; i < 3; ++i) {
      sigaction(kStopSignals[i], nullptr, &first_stop_actions[i]);
    }
    sigaction(SIGCONT, nullptr, &first_continue_action);
    sigaction(SIGWINCH, nullptr, &first_window_action);
    job_control_taken = true;
  }
  for (int i = 0; i < 3; ++i) {
    // A parent without job control may have the stops ignored.
    if (first_stop_actions[i].sa_handler != SIG_IGN) {
      InstallHandler(kStopSignals[i], OnStopSignal, 0);
    }
  }
  InstallHandler(SIGCONT, OnContinueSignal, 0);
  InstallHandler(SIGWINCH, OnWindowChange, 0);
  for (const int signal_number : kCrashSignals) {
    InstallHandler(signal_number, OnCrashSignal, SA_RESETHAND | SA_NODEFER);
  }
}

void GiveBackTerminalSignals() {
  if (!job_control_taken) return;
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &first_stop_actions[i], nullptr);
  sigaction(SIGCONT, &first_continue_action, nullptr);
  sigaction(SIGWINCH, &first_window_action, nullptr);
  job_control_taken = false;
}

int WakeupDescriptor() {
  return wake_pipe[0];
}

SignalNews TakeSignalNews() {
  SignalNews news;
  if (wake_pipe[0] >= 0) {
    char reasons[64];
    for (ssize_t count; (count = ::read(wake_pipe[0], reasons, sizeof reasons)) > 0;) {
      for (ssize_t i = 0; i < count; ++i) {
        if (reasons[i] == kWakeBreak || reasons[i] == kWakeEndingBreak) ++news.breaks;
        if (reasons[i] == kWakeEndingBreak) news.ending_break = true;
      }
    }
  }
  news.stop_signal = stop_signal.exchange(0);
  news.continued = continued.exchange(false);
  news.window_changed = window_changed.exchange(false);
  return news;
}

void StopProcess(int signal_number) {
  struct sigaction ours {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signal_number, &stop, &ours);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  (void)raise(signal_number);
  // Continued (or the stop was dropped, as for an orphaned process group).
  sigaction(signal_number, &ours, nullptr);
}

bool LetStopSignalStop(int signal_number) {
  const int index = StopIndex(signal_number);
  if (!job_control_taken || index < 0 || first_stop_actions[index].sa_handler == SIG_IGN) {
    return false;
  }
  InstallHandler(signal_number, SIG_DFL, 0);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  return true;
}

void TakeStopSignalBack(int signal_number) {
  InstallHandler(signal_number, OnStopSignal, 0);
}

BreakEventHandler ExchangeBreakEventHandler(BreakEventHandler handler) {
  return break_event_handler.exchange(handler);
}
