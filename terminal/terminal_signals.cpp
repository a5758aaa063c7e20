// Signal handlers, the table of the signals taken, and the wake-up pipe.
#include "terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <vector>

#include "run_end.h"
#include "terminal_modes.h"

namespace {

// What a signal is to the program, and so its handler.
enum class Role : std::uint8_t {
  kBreak,        // SIGINT: the keyboard's Ctrl-Break; always taken
  kTermination,  // from outside: ends the program the orderly way, then the process by it
  kStop,         // job control: noted, acted on in the main flow
  kContinue,
  kWindowChange,
  kCrash,  // a fault of the program itself: restore, then the default action at once
};

// One signal the program takes, with the action it had before. Those of job control get that
// action back at the end; a termination or stop signal ignored at start is not taken.
struct TakenSignal {
  int number;
  Role role;
  struct sigaction first {};
  bool first_saved = false;  // kept from the first take until the action is given back
};

int wake_pipe[2] = {-1, -1};
std::atomic<BreakEventHandler> break_event_handler{nullptr};
std::atomic<int> breaks{0};
std::atomic<bool> ending_break{false};
std::atomic<int> stop_signal{0};
std::atomic<bool> continued{false};
std::atomic<bool> window_changed{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

std::vector<TakenSignal> signal_table;
bool signals_taken = false;

void Wake() {
  const int saved_errno = errno;
  constexpr char kWakeup = 'W';
  if (wake_pipe[1] >= 0) (void)!::write(wake_pipe[1], &kWakeup, 1);
  errno = saved_errno;
}

void OnInterruptSignal(int /*signal_number*/) {
  const BreakEventHandler handler = break_event_handler.load();
  // Without a handler the program is past its exit chain, and a break ends what is left.
  if (handler == nullptr || handler()) ending_break = true;
  ++breaks;
  Wake();
}

void OnTerminationSignal(int signal_number) {
  NoteRunEnd(RunEndReason::kTerminationSignal, signal_number);
  Wake();
}

void OnStopSignal(int signal_number) {
  stop_signal = signal_number;
  Wake();
}

void OnContinueSignal(int /*signal_number*/) {
  continued = true;
  Wake();
}

void OnWindowChange(int /*signal_number*/) {
  window_changed = true;
  Wake();
}

void OnCrashSignal(int signal_number) {
  EmergencyRestore();
  (void)raise(signal_number);  // SA_RESETHAND: the default action ends the process
}

void (*HandlerOf(Role role))(int) {
  switch (role) {
    case Role::kBreak:
      return OnInterruptSignal;
    case Role::kTermination:
      return OnTerminationSignal;
    case Role::kStop:
      return OnStopSignal;
    case Role::kContinue:
      return OnContinueSignal;
    case Role::kWindowChange:
      return OnWindowChange;
    case Role::kCrash:
      return OnCrashSignal;
  }
  return SIG_DFL;
}

bool GivenBackAtEnd(Role role) {
  return role == Role::kStop || role == Role::kContinue || role == Role::kWindowChange;
}

// A parent may leave these ignored (nohup, a shell without job control): they stay so.
bool KeptIgnored(Role role) {
  return role == Role::kTermination || role == Role::kStop;
}

void SetSignalHandler(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// Every signal the program takes, in the order it takes them.
std::vector<TakenSignal> BuildSignalTable() {
  std::vector<TakenSignal> table;
  // Some 60 rows of saved actions: made once, not regrown.
  constexpr std::size_t kRowsAtMost = 64;
  table.reserve(kRowsAtMost);
  table.push_back({SIGINT, Role::kBreak});
  for (const int number : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                           SIGXCPU, SIGPOLL, SIGPWR, SIGSTKFLT}) {
    table.push_back({number, Role::kTermination});
  }
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    table.push_back({number, Role::kTermination});
  }
  for (const int number : {SIGTSTP, SIGTTIN, SIGTTOU}) table.push_back({number, Role::kStop});
  table.push_back({SIGCONT, Role::kContinue});
  table.push_back({SIGWINCH, Role::kWindowChange});
  for (const int number : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP}) {
    table.push_back({number, Role::kCrash});
  }
  return table;
}

// The row of a stop signal, or null.
TakenSignal* StopRow(int signal_number) {
  for (TakenSignal& row : signal_table) {
    if (row.role == Role::kStop && row.number == signal_number) return &row;
  }
  return nullptr;
}

}  // namespace

void AcquireTerminalSignals() {
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  StartSignalNews();
  if (signal_table.empty()) signal_table = BuildSignalTable();
  for (TakenSignal& row : signal_table) {
    // What job control had is kept from the first take until it is given back; for the others
    // only "ignored" counts, as the action stands now.
    if (!row.first_saved) {
      sigaction(row.number, nullptr, &row.first);
      row.first_saved = GivenBackAtEnd(row.role);
    }
    if (KeptIgnored(row.role) && row.first.sa_handler == SIG_IGN) continue;
    const int flags = row.role == Role::kCrash ? SA_RESETHAND | SA_NODEFER : 0;
    SetSignalHandler(row.number, HandlerOf(row.role), flags);
  }
  signals_taken = true;
}

void ReleaseTerminalSignals() {
  if (!signals_taken) return;
  for (TakenSignal& row : signal_table) {
    if (!row.first_saved) continue;
    sigaction(row.number, &row.first, nullptr);
    row.first_saved = false;
  }
  signals_taken = false;
}

int WakeupDescriptor() {
  return wake_pipe[0];
}

void DrainWakeupPipe() {
  if (wake_pipe[0] < 0) return;
  char bytes[64];
  while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

void StartSignalNews() {
  DrainWakeupPipe();
  breaks = 0;
  ending_break = false;
  stop_signal = 0;
  continued = false;
  window_changed = false;
}

int ConsumeBreaks() {
  return breaks.exchange(0);
}
bool EndingBreakCame() {
  return ending_break;
}
int PendingStopSignal() {
  return stop_signal;
}
int ConsumeStopSignal() {
  return stop_signal.exchange(0);
}
bool ContinuePending() {
  return continued;
}
bool ConsumeContinue() {
  return continued.exchange(false);
}
bool WindowChangePending() {
  return window_changed;
}
bool ConsumeWindowChange() {
  return window_changed.exchange(false);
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
  const TakenSignal* row = StopRow(signal_number);
  if (!signals_taken || row == nullptr || !row->first_saved || row->first.sa_handler == SIG_IGN) {
    return false;
  }
  SetSignalHandler(signal_number, SIG_DFL, 0);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  return true;
}

void AcquireStopSignalAgain(int signal_number) {
  SetSignalHandler(signal_number, OnStopSignal, 0);
}

BreakEventHandler ExchangeBreakEventHandler(BreakEventHandler handler) {
  return break_event_handler.exchange(handler);
}
