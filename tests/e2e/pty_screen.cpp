// The end-to-end harness: a child in a pseudo-terminal or on pipes, its
// output fed into libvterm, waits bounded by poll timeouts, a pidfd and the
// reports of the pty's job-control shell.
#include "pty_screen.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Serves as both the group id and the user id when ChildExec drops root; a harness that does not
// run as root leaves it unused.
constexpr uid_t kNobody = 65534;

// After this much time spent in waits that timed out, every later wait of the
// test process is cut short: a program that hangs everywhere must not make
// the suite run for minutes. Each ctest process starts with the full budget.
constexpr int kTimeoutBudgetMs = 9000;
// Only shortens a request. With the budget spent, a wait of 5000 ms becomes 150 ms, while one of
// 100 ms keeps its 100 ms.
constexpr int kShortTimeoutMs = 150;
// Shared by the waits of the whole process and only ever lowered. It may go below zero: a single
// timed-out wait of 10000 ms leaves -1000, which counts as spent.
int g_timeout_budget_ms = kTimeoutBudgetMs;

int EffectiveTimeout(int requested_ms) {
  if (g_timeout_budget_ms <= 0 && requested_ms > kShortTimeoutMs) return kShortTimeoutMs;
  return requested_ms;
}

// Called when a deadline has passed, with the length of that wait; a wait that succeeds costs
// nothing however long it took.
void ChargeTimeout(int spent_ms) {
  g_timeout_budget_ms -= spent_ms;
}

// Clamps at 0 because poll takes a negative timeout as "for ever". The cast drops fractions, so
// less than a full millisecond left already reads as 0, which the waiting loops take as the
// deadline reached.
int MsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Why a child could not start; written to the status pipe before _exit.
enum Stage : int {
  // Starts at 1 so that a zeroed ChildFailure names no stage.
  kStageSession = 1,
  kStageFork,
  kStageJob,
  kStageDup,
  kStageDrop,
  kStageChdir,
  kStageLimits,
  kStageExec
};

// Crosses the status pipe as raw bytes in one write. It is far below PIPE_BUF, so the reader gets
// it whole or not at all.
struct ChildFailure {
  int stage;
  int error;
};

// The stage arrives as a plain int from a pipe, so a value outside the enum falls through the
// switch to the general text at the end.
std::string StageName(int stage) {
  switch (stage) {
    case kStageSession:
      return "setsid/TIOCSCTTY";
    case kStageFork:
      return "fork of the program";
    case kStageJob:
      return "setpgid/tcsetpgrp";
    case kStageDup:
      return "dup2";
    case kStageDrop:
      return "drop to nobody";
    case kStageChdir:
      return "chdir";
    case kStageLimits:
      return "setrlimit";
    case kStageExec:
      return "exec";
  }
  return "child set-up";
}

// argv and envp built before fork, so the child allocates nothing.
struct ExecStrings {
  // Owns the characters that argv and envp point into. It must not change once the pointers are
  // taken: a short string keeps its characters inside the object, so even a move of the vector's
  // elements would leave them dangling.
  std::vector<std::string> storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

// Puts program, arguments and environment into one list and splits it by position. Program "p",
// argument "a" and variable "X=1" give argc 2, so argv is {p, a, null} and envp is {X=1, null}.
void BuildExecStrings(const ProgramOptions& options, ExecStrings* out) {
  out->storage.clear();
  out->storage.push_back(options.program);
  for (const auto& arg : options.args) out->storage.push_back(arg);
  size_t argc = out->storage.size();
  for (const auto& var : options.env) out->storage.push_back(var);
  out->argv.clear();
  out->envp.clear();
  // Pointers are taken in a second pass, after the last push_back, since growth of storage would
  // invalidate earlier ones.
  for (size_t i = 0; i < out->storage.size(); ++i) {
    (i < argc ? out->argv : out->envp).push_back(out->storage[i].data());
  }
  // execve finds the end of either array by its null entry.
  out->argv.push_back(nullptr);
  out->envp.push_back(nullptr);
}

// Where the child keeps its status pipe, above any limit a test sets.
constexpr int kStatusFdFloor = 200;

// Takes errno before anything else can overwrite it. Leaves with _exit, not exit, so that the
// forked copy neither flushes stdio buffers inherited from the test process nor runs its exit
// handlers.
[[noreturn]] void ChildFail(int status_fd, int stage) {
  ChildFailure failure{stage, errno};
  ssize_t ignored = write(status_fd, &failure, sizeof failure);
  (void)ignored;
  _exit(127);
}

// The child starts with default signal dispositions, nothing blocked, and no
// core files in the test directory.
void ResetChildProcessState() {
  // An ignored signal stays ignored across exec, and both the harness and the job shell ignore
  // several. Without this reset the program would inherit that, for example an ignored SIGTSTP
  // that makes it unstoppable from the keyboard.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    // The kernel refuses a new disposition for these two.
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &action, nullptr);
  }
  // The signal mask also survives exec, and the job shell has SIGCHLD blocked when it forks the
  // program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Zero for both the soft and the hard limit.
  struct rlimit no_core {};
  setrlimit(RLIMIT_CORE, &no_core);
}

// Last steps of every child: drop privileges, chdir, limits, ignored
// signals, closed descriptors, exec. Never returns. The moment of the exec
// goes to *exec_called unless it is null: in memory shared with the
// harness, since a write would count as the program's own.
[[noreturn]] void ChildExec(const ProgramOptions& options, const ExecStrings& strings,
                            int status_fd, Clock::rep* exec_called) {
  // The program gets 0, 1 and 2 only, as from a shell, so that a limit on
  // descriptors means what it says; the status pipe moves out of the way
  // (a descriptor above the limit stays usable).
  int high = fcntl(status_fd, F_DUPFD_CLOEXEC, kStatusFdFloor);
  // With high at 200, descriptors 3 to 199 and 201 upwards are closed, the original status
  // descriptor among them. The copy is close-on-exec, which is what ends the pipe and tells the
  // parent of success. If the copy fails, the original stays in use and nothing is closed here.
  if (high >= 0) {
    status_fd = high;
    close_range(3, static_cast<unsigned>(high) - 1, 0);
    close_range(static_cast<unsigned>(high) + 1, ~0u, 0);
  }
  ResetChildProcessState();
  // Does nothing for a harness without root, so the program then runs as the harness's own user.
  if (options.drop_to_nobody && geteuid() == 0) {
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
      ChildFail(status_fd, kStageDrop);
    }
  }
  // Comes after the drop, so the directory must be enterable by the user the program will run as.
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
    ChildFail(status_fd, kStageChdir);
  }
  // Sets soft and hard limit alike, so the program cannot raise the soft one again. Coming after
  // the reset, a core limit given by a test replaces the zero set there.
  for (const ResourceLimit& limit : options.limits) {
    rlimit value{limit.value, limit.value};
    if (setrlimit(limit.resource, &value) != 0) ChildFail(status_fd, kStageLimits);
  }
  // Must follow ResetChildProcessState, which would put these back to default; an ignored
  // disposition then lasts through the exec.
  for (int sig : options.ignored_signals) (void)signal(sig, SIG_IGN);
  // The status descriptor is spared so that a failed exec can still be reported.
  for (int fd : options.closed_fds) {
    if (fd != status_fd) close(fd);
  }
  // Has to be stored before the exec, because a successful one replaces this code and unmaps the
  // memory in the child. The parent still has its own mapping of the same page.
  if (exec_called != nullptr) *exec_called = Clock::now().time_since_epoch().count();
  execve(strings.argv[0], strings.argv.data(), strings.envp.data());
  // Reached only if execve failed, as it does not return otherwise.
  ChildFail(status_fd, kStageExec);
}

// What the job-control shell tells the harness: the program's pid once,
// then every status waitpid gives for it (stopped, continued, ended), and
// each command it has carried out; each with the moment the shell saw it,
// as the steady clock every process shares gives it.
enum ReportKind : int { kReportStarted, kReportStatus, kReportDone };

// Sent whole in a single write. The meaning of status depends on kind: 0 for the start, a waitpid
// status for a change of state, the command character for a command carried out.
struct ShellReport {
  pid_t pid;
  int status;
  ReportKind kind;
  Clock::time_point when;
};

// The shell's commands.
constexpr char kTakeTerminal = 'T';
// Hands the terminal to the job and continues it if it is stopped, as the shell builtin fg does.
constexpr char kBringToForeground = 'F';

// Has the one type the language lets a signal handler share with the code it interrupts. Zero
// means no job yet.
volatile sig_atomic_t g_job = 0;  // the shell's job, for its SIGHUP handler

// As a shell does on a hangup: the job gets SIGHUP, and SIGCONT so that a
// stopped job sees it.
void ForwardHangup(int) {
  // Without a job the negated value would be 0, and kill would then signal the shell's own group.
  // A negative pid addresses the job's whole process group.
  if (g_job > 0) {
    kill(-static_cast<pid_t>(g_job), SIGHUP);
    kill(-static_cast<pid_t>(g_job), SIGCONT);
  }
}

// Repeats the write only when a signal such as the forwarded hang-up interrupted it; on other
// errors the report is given up.
void Report(int fd, const ShellReport& report) {
  while (write(fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

// The pty's session leader: starts the program as a job in its own
// foreground process group, stays alive as its parent in the same session,
// reports its state until it ends, and moves the terminal between its own
// group and the job's when told. Never returns.
[[noreturn]] void RunJobShell(const PtyOptions& options, const ExecStrings& strings, int slave,
                              int status_fd, int report_fd, int command_fd, int input_fd,
                              Clock::rep* exec_called) {
  const bool controlling = options.controlling_terminal;
  // setsid leaves the shell without a controlling terminal, and TIOCSCTTY then makes the slave
  // that terminal. If a test asks for none, the program still has the pty on its descriptors but
  // no foreground group or keyboard signals from it.
  if (setsid() < 0 || (controlling && ioctl(slave, TIOCSCTTY, 0) != 0)) {
    ChildFail(status_fd, kStageSession);
  }
  // Like an interactive shell, it is not itself stopped or ended from the
  // keyboard, and may give the terminal to a group of its session.
  for (int sig : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT}) (void)signal(sig, SIG_IGN);
  // The job's changes of state are read from a signalfd; blocked from before
  // the fork so that none is lost (the program gets an empty mask).
  sigset_t child_signal;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child_signal, nullptr);
  pid_t pid = fork();
  if (pid < 0) ChildFail(status_fd, kStageFork);
  if (pid == 0) {
    close(report_fd);
    close(command_fd);
    // The group must exist before the terminal can be given to it. At this point the child is
    // still in the background, where tcsetpgrp would stop it with SIGTTOU. It goes through because
    // the ignore inherited from the shell is lifted only later, in ChildExec.
    if (setpgid(0, 0) != 0 || (controlling && tcsetpgrp(slave, getpid()) != 0)) {
      ChildFail(status_fd, kStageJob);
    }
    // Descriptor 0 comes from the input pipe when there is one; 1 and 2 go to the terminal, as
    // does 0 without a pipe.
    for (int fd = 0; fd <= 2; ++fd) {
      if (dup2(fd == 0 && input_fd >= 0 ? input_fd : slave, fd) < 0) {
        ChildFail(status_fd, kStageDup);
      }
    }
    const std::pair<int, const std::string*> redirects[] = {{1, &options.output_path},
                                                            {2, &options.error_path}};
    // Runs after the terminal was put on 1 and 2, so a given path replaces it for that descriptor
    // alone.
    for (const auto& [fd, path] : redirects) {
      if (path->empty()) continue;
      // Opened before ChildExec drops privileges and changes directory: the file is made with the
      // harness's rights, and a relative path counts from the harness's directory.
      const int file = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (file < 0 || dup2(file, fd) < 0) ChildFail(status_fd, kStageDup);
      close(file);
    }
    // If the slave was itself descriptor 0, 1 or 2, closing it would take away a standard
    // descriptor just set up.
    if (slave > 2) close(slave);
    if (input_fd > 2) close(input_fd);
    ChildExec(options, strings, status_fd, exec_called);
  }
  // A read end left open in the shell would keep the pipe alive after the program has gone, and
  // WriteInput would not learn of its end.
  if (input_fd >= 0) close(input_fd);
  // Both sides set the group, so neither the exec nor a signal sent at once
  // can come before it.
  setpgid(pid, pid);
  if (controlling) tcsetpgrp(slave, pid);
  // Set before the SIGHUP handler is installed, so the handler finds a job to forward to.
  g_job = pid;
  (void)signal(SIGHUP, ForwardHangup);
  // ChildStarted waits for the end of this pipe, which comes only when the shell's copy is closed
  // as well as the program's.
  close(status_fd);
  const int children = signalfd(-1, &child_signal, SFD_CLOEXEC);
  if (children < 0) _exit(1);
  // Goes out before any change of state is looked at, because PtyScreen::Start expects it as the
  // first report.
  Report(report_fd, {pid, 0, kReportStarted, Clock::now()});
  bool job_stopped = false;
  const auto drain_states = [&] {
    int status = 0;
    pid_t got;
    // Loops until waitpid has nothing more to give: several changes may stand behind one pending
    // SIGCHLD, and a single call would leave the later ones unreported.
    while ((got = waitpid(pid, &status, WNOHANG | WUNTRACED | WCONTINUED)) != 0) {
      if (got < 0) {
        if (errno == EINTR) continue;
        _exit(1);
      }
      Report(report_fd, {pid, status, kReportStatus, Clock::now()});
      // The last report is written first. The exit then closes the report pipe, so the harness
      // reads the final status before it sees the end of file.
      if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
      // A continued status is neither exited nor stopped, so it sets this back to false.
      job_stopped = WIFSTOPPED(status);
    }
  };
  // States are drained before each poll. A change after that leaves SIGCHLD pending, since it is
  // blocked, and makes the signalfd readable, so nothing slips in between.
  while (true) {
    drain_states();
    pollfd fds[] = {{children, POLLIN, 0}, {command_fd, POLLIN, 0}};
    if (poll(fds, command_fd >= 0 ? 2 : 1, -1) < 0) continue;  // EINTR: a hang-up forwarded
    // The contents do not matter, as waitpid tells what happened. They must be read all the same,
    // or poll would return at once for ever.
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      (void)!read(children, &info, sizeof info);
    }
    if (command_fd < 0 || fds[1].revents == 0) continue;
    char command = 0;
    // End of file: the harness has closed its side. The descriptor is taken out of the poll, where
    // its hang-up would make the loop spin, and the shell stays on to report the job's end.
    if (read(command_fd, &command, 1) != 1) {
      close(command_fd);
      command_fd = -1;
      continue;
    }
    drain_states();  // what the job does now decides whether fg continues it
    if (command == kTakeTerminal) {
      tcsetpgrp(slave, getpgrp());
    } else if (command == kBringToForeground) {
      // The terminal changes hands before SIGCONT, so that the job resumes in the foreground and
      // can set terminal modes without being stopped again.
      tcsetpgrp(slave, pid);
      if (job_stopped) kill(-pid, SIGCONT);
    }
    // Sent after the command has been carried out; ShellCommand counts these to know that its own
    // is done.
    Report(report_fd, {pid, command, kReportDone, Clock::now()});
  }
}

// Reads the status pipe after fork: empty means the exec succeeded.
bool ChildStarted(int status_fd, std::string* error) {
  // Blocks until a failure arrives or the last write end closes. In the pty case the failure may
  // come from the shell or from the program's child, since both hold the pipe.
  ChildFailure failure{};
  ssize_t got;
  do {
    got = read(status_fd, &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  // Zero bytes is the normal success: the close-on-exec descriptor vanished with the exec. *error
  // is written on failure only.
  if (got <= 0) return true;
  if (error != nullptr) {
    *error = StageName(failure.stage) + " failed: " + std::strerror(failure.error);
  }
  return false;
}

// A pidfd becomes readable when its process ends, so one poll can wait for output and for the end.
// The result is negative where the kernel or the headers lack the call, and callers then go by
// short slices.
int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
#else
  (void)pid;
  return -1;
#endif
}

// Waits up to timeout_ms for the fds and the child; without a pidfd the
// child is looked at in slices of 20 ms.
int PollWithChild(std::vector<pollfd>* fds, int pidfd, int timeout_ms) {
  // The pidfd is added for this call only and removed again, so the caller's vector keeps its
  // length and the revents of its own entries. The count returned may include the pidfd.
  if (pidfd >= 0) {
    fds->push_back({pidfd, POLLIN, 0});
  } else if (timeout_ms > 20) {
    // Without a pidfd the child's end wakes nobody, so callers must call again in a loop and look
    // with waitpid each time.
    timeout_ms = 20;
  }
  int result = poll(fds->data(), fds->size(), timeout_ms);
  if (pidfd >= 0) fds->pop_back();
  return result;
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void SetCloseOnExec(int fd) {
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Leaves -1 behind, which makes a second call harmless and lets the rest of the code test for
// "open" by the sign.
void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Only for a process that has ended. A stop or continue status would match neither branch and
// leave both flags as constructed.
ExitStatus StatusFromWait(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signaled = true;
    result.signal = WTERMSIG(status);
  }
  return result;
}

// Encodes in one to four bytes by size of the code point. 0xE9 gives C3 A9: 0xE9 >> 6 is 3, and
// 0xE9 & 0x3F is 0x29. 0x2500 gives E2 94 80.
void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

struct NamedIndex {
  int index;
  const char* name;
};

// The numbers behind these names differ between platforms, hence a table by macro. An index not
// listed here is shown as a number by CompareAttributes.
constexpr NamedIndex kControlChars[] = {
    {VINTR, "VINTR"},       {VQUIT, "VQUIT"},     {VERASE, "VERASE"}, {VKILL, "VKILL"},
    {VEOF, "VEOF"},         {VTIME, "VTIME"},     {VMIN, "VMIN"},     {VSTART, "VSTART"},
    {VSTOP, "VSTOP"},       {VSUSP, "VSUSP"},     {VEOL, "VEOL"},     {VREPRINT, "VREPRINT"},
    {VDISCARD, "VDISCARD"}, {VWERASE, "VWERASE"}, {VLNEXT, "VLNEXT"}, {VEOL2, "VEOL2"},
};

std::string Hex(unsigned long value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

// Adds nothing for equal flags. The exclusive or singles out what differs: before 0x5 and after
// 0x1 show changed bits 0x4.
void CompareFlags(const char* name, tcflag_t before, tcflag_t after, std::string* out) {
  if (before == after) return;
  *out += std::string(name) + ": before " + Hex(before) + ", after " + Hex(after) +
          " (bits changed " + Hex(before ^ after) + ")\n";
}

}  // namespace

// Terminal type and locale are fixed so that results do not depend on who runs the tests; PATH
// alone is taken over from the test process.
std::vector<std::string> DefaultEnvironment() {
  std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8"};
  const char* path = std::getenv("PATH");
  env.push_back(std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"));
  return env;
}

// A timed-out run gets both parts, such as "timed out and killed by the harness; signal 9
// (SIGKILL)". A signal number without a known abbreviation is shown as "SIG?".
std::string ExitStatus::Describe() const {
  std::string text;
  if (exited) text = "exit code " + std::to_string(code);
  if (signaled) {
    const char* name = sigabbrev_np(signal);
    text = "signal " + std::to_string(signal) + " (SIG" + (name != nullptr ? name : "?") + ")";
  }
  if (!exited && !signaled) text = "not ended";
  if (timed_out) text = "timed out and killed by the harness; " + text;
  return text;
}

// An empty result means equal, which is what the tests compare with. Covers the four flag words
// and the control characters, not the line speeds.
std::string CompareAttributes(const termios& before, const termios& after) {
  std::string out;
  CompareFlags("c_iflag", before.c_iflag, after.c_iflag, &out);
  CompareFlags("c_oflag", before.c_oflag, after.c_oflag, &out);
  CompareFlags("c_cflag", before.c_cflag, after.c_cflag, &out);
  CompareFlags("c_lflag", before.c_lflag, after.c_lflag, &out);
  for (int i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] == after.c_cc[i]) continue;
    std::string name = "c_cc[" + std::to_string(i) + "]";
    for (const auto& named : kControlChars) {
      if (named.index == i) name = std::string("c_cc[") + named.name + "]";
    }
    out += name + ": before " + Hex(before.c_cc[i]) + ", after " + Hex(after.c_cc[i]) + "\n";
  }
  return out;
}

// ---------------------------------------------------------------------------
// PtyScreen

PtyScreen::PtyScreen() = default;

// The program is killed first because the shell ends only after its job. In the other order
// EndShell would wait out its whole timeout.
PtyScreen::~PtyScreen() {
  if (pid_ > 0 && !reaped_) kill(pid_, SIGKILL);  // ends it even when stopped
  EndShell();
  CloseFd(&input_);
  CloseFd(&master_);
  CloseFd(&slave_);
  if (vterm_ != nullptr) vterm_free(vterm_);
}

// Static because libvterm takes plain function pointers; user is the PtyScreen given at
// registration. Returning 1 tells libvterm that the property was handled.
int PtyScreen::OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    static_cast<PtyScreen*>(user)->cursor_visible_ = value->boolean != 0;
  }
  return 1;
}

// Runs inside vterm_input_write, so it only collects the bytes; Feed sends them once the emulator
// has returned.
void PtyScreen::OnOutput(const char* bytes, size_t length, void* user) {
  static_cast<PtyScreen*>(user)->reply_.append(bytes, length);
}

// Goes from pty to emulator to pipes to fork, then waits for the exec and for the shell's first
// report. pid_ is set at the very end, so pid_ > 0 means the program did start. After a failure
// the pty and the emulator are left to the destructor.
bool PtyScreen::Start(const PtyOptions& options, std::string* error) {
  if (pid_ > 0) {
    if (error != nullptr) *error = "already started";
    return false;
  }
  // The emulated screen may differ from the size the program is told, which comes from rows and
  // cols alone.
  rows_ = options.screen_rows > 0 ? options.screen_rows : options.rows;
  cols_ = options.screen_cols > 0 ? options.screen_cols : options.cols;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    if (error != nullptr) *error = std::string("openpty failed: ") + std::strerror(errno);
    return false;
  }
  SetCloseOnExec(master_);
  SetCloseOnExec(slave_);
  // Drain reads until EAGAIN, so a blocking master would hang it once the output is used up.
  SetNonBlocking(master_);
  // Taken before the fork, when nothing can have changed the modes yet. after_ starts as a copy,
  // so it compares equal until OnStatus records the modes at the end.
  tcgetattr(slave_, &before_);
  after_ = before_;

  vterm_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &PtyScreen::OnOutput, this);
  screen_ = vterm_obtain_screen(vterm_);
  // With the alternate screen emulated, a program that restores the primary
  // screen at exit is seen to wipe what it showed.
  vterm_screen_enable_altscreen(screen_, 1);
  // Static because libvterm keeps the pointer rather than a copy of the table.
  static const VTermScreenCallbacks kCallbacks = [] {
    VTermScreenCallbacks callbacks{};
    callbacks.settermprop = &PtyScreen::OnTermProp;
    return callbacks;
  }();
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  cursor_visible_ = true;
  vterm_screen_reset(screen_, 1);

  ExecStrings strings;
  BuildExecStrings(options, &strings);
  // The status pipe carries a failed start to the harness, the report pipe the shell's reports to
  // it, and the command pipe single characters to the shell. They are close-on-exec so that the
  // program inherits none of them.
  int status_pipe[2];
  int report_pipe[2];
  int command_pipe[2];
  if (pipe2(status_pipe, O_CLOEXEC) != 0) {
    if (error != nullptr) *error = std::string("pipe failed: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(report_pipe, O_CLOEXEC) != 0) {
    if (error != nullptr) *error = std::string("pipe failed: ") + std::strerror(errno);
    close(status_pipe[0]);
    close(status_pipe[1]);
    return false;
  }
  if (pipe2(command_pipe, O_CLOEXEC) != 0) {
    if (error != nullptr) *error = std::string("pipe failed: ") + std::strerror(errno);
    for (int fd : {status_pipe[0], status_pipe[1], report_pipe[0], report_pipe[1]}) close(fd);
    return false;
  }
  // Stays -1 without piped input, which RunJobShell takes as "use the terminal".
  int input_pipe[2] = {-1, -1};
  if (options.piped_input && pipe2(input_pipe, O_CLOEXEC) != 0) {
    if (error != nullptr) *error = std::string("pipe failed: ") + std::strerror(errno);
    for (int fd : {status_pipe[0], status_pipe[1], report_pipe[0], report_pipe[1], command_pipe[0],
                   command_pipe[1]}) {
      close(fd);
    }
    return false;
  }
  // Where the program's child notes the moment of its exec (StartedAt).
  void* shared =
      mmap(nullptr, sizeof(Clock::rep), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  // Null if the mapping failed; the start goes on, only without a recorded exec time.
  auto* exec_called = shared == MAP_FAILED ? nullptr : static_cast<Clock::rep*>(shared);
  pid_t shell = fork();
  if (shell < 0) {
    if (error != nullptr) *error = std::string("fork failed: ") + std::strerror(errno);
    for (int fd : {status_pipe[0], status_pipe[1], report_pipe[0], report_pipe[1], command_pipe[0],
                   command_pipe[1], input_pipe[0], input_pipe[1]}) {
      if (fd >= 0) close(fd);
    }
    if (exec_called != nullptr) munmap(exec_called, sizeof *exec_called);
    return false;
  }
  if (shell == 0) {
    close(status_pipe[0]);
    close(report_pipe[0]);
    close(command_pipe[1]);
    if (input_pipe[1] >= 0) close(input_pipe[1]);  // its end comes from the test alone
    close(master_);
    RunJobShell(options, strings, slave_, status_pipe[1], report_pipe[1], command_pipe[0],
                input_pipe[0], exec_called);
  }
  // Must be closed before ChildStarted, which would otherwise wait for an end of file held back by
  // the harness's own copy.
  close(status_pipe[1]);
  close(report_pipe[1]);
  close(command_pipe[0]);
  if (input_pipe[0] >= 0) close(input_pipe[0]);
  input_ = input_pipe[1];
  shell_ = shell;
  shell_pidfd_ = OpenPidfd(shell_);
  reports_ = report_pipe[0];
  commands_ = command_pipe[1];
  // The status pipe ends when the shell has forked and the program has
  // exec'd; a failure of either comes first.
  bool started = ChildStarted(status_pipe[0], error);
  close(status_pipe[0]);
  // Read only after ChildStarted has returned, when the child has passed the point where it stores
  // the time or has failed.
  if (exec_called != nullptr) {
    started_at_ = Clock::time_point(Clock::duration(*exec_called));
    munmap(exec_called, sizeof *exec_called);
  }
  // ReadReports takes what is there and stops at EAGAIN.
  SetNonBlocking(reports_);
  ShellReport report{};
  if (started) {
    pollfd fds[] = {{reports_, POLLIN, 0}};
    started = poll(fds, 1, kDefaultTimeoutMs) == 1 &&
              read(reports_, &report, sizeof report) == sizeof report &&
              report.kind == kReportStarted;
    if (!started && error != nullptr) *error = "the job-control shell did not report the program";
  }
  if (!started) {
    // If the start failed before any report was read, the zeroed report also has the kind
    // kReportStarted, so the pid test is what keeps kill from being called with 0.
    if (report.kind == kReportStarted && report.pid > 0) kill(report.pid, SIGKILL);
    EndShell();
    reaped_ = true;
    return false;
  }
  pid_ = report.pid;
  return true;
}

// The shell ends on its own once the program has ended; a shell that does
// not is killed. Either way it is reaped.
void PtyScreen::EndShell() {
  // May be called repeatedly: from the destructor, from OnStatus and after a failed start. Only
  // the first call with a live shell does anything.
  if (shell_ <= 0) return;
  auto deadline = Clock::now() + std::chrono::milliseconds(kDefaultTimeoutMs);
  int status = 0;
  // Ends when the shell is reaped and also on an error, for instance if there is no such child.
  while (waitpid(shell_, &status, WNOHANG) == 0) {
    if (MsUntil(deadline) == 0) {
      kill(shell_, SIGKILL);
      while (waitpid(shell_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    // No descriptors of its own: the call sleeps until the shell ends, or for at most 20 ms
    // without a pidfd.
    std::vector<pollfd> none;
    PollWithChild(&none, shell_pidfd_, MsUntil(deadline));
  }
  shell_ = -1;
  CloseFd(&shell_pidfd_);
  CloseFd(&reports_);
  CloseFd(&commands_);
}

// Takes reports until the pipe is empty. The condition is tested anew each round because a final
// status goes through OnStatus to EndShell, which closes reports_ under this loop.
void PtyScreen::ReadReports() {
  ShellReport report{};
  while (reports_ >= 0) {
    ssize_t got = read(reports_, &report, sizeof report);
    if (got == sizeof report) {
      if (report.kind == kReportStatus) OnStatus(report.status, report.when);
      if (report.kind == kReportDone) ++commands_done_;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    // The shell is gone without a last report (it was killed): nothing more
    // can be known of the program.
    CloseFd(&reports_);
    // The shell was the program's parent and its only source of news, so the program is ended too
    // and the end entered by hand. Otherwise a wait on reaped_ could run to its timeout.
    if (!reaped_) {
      kill(pid_, SIGKILL);
      OnStatus(SIGKILL, Clock::now());  // wait status of an end by SIGKILL
    }
  }
}

// Stops and continues only update flags; anything else is the end of the program and settles the
// final state.
void PtyScreen::OnStatus(int status, Clock::time_point when) {
  if (WIFSTOPPED(status)) {
    stopped_ = true;
    stop_signal_ = WSTOPSIG(status);
    ++stops_;
    return;
  }
  if (WIFCONTINUED(status)) {
    stopped_ = false;
    return;
  }
  // Set before Drain, so that Feed sends no terminal replies to a program that is gone.
  reaped_ = true;
  stopped_ = false;
  status_ = StatusFromWait(status);
  ended_at_ = when;
  // Works after the program's end because the harness holds the slave open itself. That also keeps
  // the last output readable for the Drain below.
  tcgetattr(slave_, &after_);
  Drain();
  EndShell();
}

void PtyScreen::Pump(int timeout_ms) {
  if (master_ >= 0) PollOnce(timeout_ms);
}

// Counts what was typed and not yet taken: after "typed\r" arrives with line editing off it gives
// 6. A failed query also gives 0.
int PtyScreen::UnreadInput() const {
  int count = 0;
  if (slave_ < 0 || ioctl(slave_, FIONREAD, &count) != 0) return 0;
  return count;
}

long PtyScreen::PeakMemoryKb() const {
  if (!Running()) return -1;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the six characters of the label; atol passes over the blanks and stops before the
    // unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// One round of the waiting loops that read the screen. Output is fed before reports are handled,
// and a poll that was interrupted leaves revents at 0, so the caller just tries again.
void PtyScreen::PollOnce(int timeout_ms) {
  pollfd fds[] = {{master_, POLLIN, 0}, {reports_, POLLIN, 0}};
  // reports_ stands last, so it can be left out by count after it has been closed.
  poll(fds, reports_ >= 0 ? 2 : 1, timeout_ms);
  if (fds[0].revents & POLLIN) Drain();
  ReadReports();
}

// The log and the observer see the bytes before the emulator does. A screen the observer looks at
// is therefore the one before this chunk.
void PtyScreen::Feed(const char* bytes, size_t length) {
  raw_log_.append(bytes, length);
  if (observer_) observer_(std::string_view(bytes, length));
  vterm_input_write(vterm_, bytes, length);
  if (!reply_.empty()) {
    // Terminal replies (device attributes, cursor reports) go back as the
    // terminal would send them.
    std::string reply;
    // Emptied before sending, so that no reply is sent twice.
    reply.swap(reply_);
    if (!reaped_) {
      ssize_t ignored = write(master_, reply.data(), reply.size());
      (void)ignored;
    }
  }
}

// True while the terminal still has a user, false on an error such as EIO. Reads everything
// available, in chunks that may split an escape sequence; the emulator keeps its state between
// chunks.
bool PtyScreen::Drain() {
  char buffer[4096];
  while (true) {
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      Feed(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    return false;  // EIO: no slave left
  }
}

// Writes to the master, so the bytes arrive as if typed and pass through the line discipline: \x03
// becomes SIGINT while ISIG is on. Its deadline is not shortened by the timeout budget.
bool PtyScreen::Send(std::string_view bytes, int timeout_ms) {
  if (master_ < 0) return false;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!bytes.empty()) {
    ssize_t put = write(master_, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) return false;
    // The input queue is full: read output meanwhile so the child can go on.
    if (MsUntil(deadline) == 0) return false;
    // Waits for room or for output, whichever comes first.
    pollfd fds[] = {{master_, POLLIN | POLLOUT, 0}};
    poll(fds, 1, MsUntil(deadline));
    if (fds[0].revents & POLLIN) Drain();
  }
  return true;
}

// The pipe is blocking, so more bytes than it holds make this wait until the program reads. False
// means that there is no open input pipe or that the write failed.
bool PtyScreen::WriteInput(std::string_view bytes) {
  if (input_ < 0) return false;
  (void)signal(SIGPIPE, SIG_IGN);  // a program that has ended makes it a false
  while (!bytes.empty()) {
    ssize_t put = write(input_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// The program sees end of file once it has read what is left, because the test holds the only
// write end by then.
void PtyScreen::CloseInput() {
  CloseFd(&input_);
}

// Goes through the slave, so the bytes reach the screen through the same output processing as the
// program's own. The slave is blocking: a full queue holds the call up.
bool PtyScreen::WriteAsAnotherProgram(std::string_view bytes) {
  if (slave_ < 0) return false;
  while (!bytes.empty()) {
    ssize_t put = write(slave_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// Stops output as Ctrl-S would: a program that goes on writing blocks once the queue is full,
// until ResumeOutput.
bool PtyScreen::SuspendOutput() {
  return slave_ >= 0 && tcflow(slave_, TCOOFF) == 0;
}

bool PtyScreen::ResumeOutput() {
  return slave_ >= 0 && tcflow(slave_, TCOON) == 0;
}

// Gives the number of bytes that went in. The filler also reaches the emulated screen as soon as
// something reads the master.
size_t PtyScreen::FillOutputQueue() {
  if (master_ < 0) return 0;
  // A description of our own: the program's descriptors keep their flags.
  int fd = open(ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  const std::string filler(4096, '.');
  size_t total = 0;
  for (;;) {
    ssize_t put = write(fd, filler.data(), filler.size());
    if (put > 0) {
      total += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // The kernel moves queued output on in steps: full means no room for a while.
    pollfd fds[] = {{fd, POLLOUT, 0}};
    // A full queue has to stay without room for 50 ms before it counts as full.
    if (put < 0 && errno == EAGAIN && poll(fds, 1, 50) > 0) continue;
    break;
  }
  close(fd);
  return total;
}

// Polls the reports alone and leaves the master unread, so a program blocked on a full output
// queue stays blocked while this waits. Once the end is known, the closing WaitExit returns the
// status at once.
ExitStatus PtyScreen::WaitExitUnread(int timeout_ms) {
  if (pid_ <= 0) return status_;
  auto deadline = Clock::now() + std::chrono::milliseconds(EffectiveTimeout(timeout_ms));
  while (!reaped_ && reports_ >= 0) {
    int left = MsUntil(deadline);
    if (left == 0) {
      ChargeTimeout(timeout_ms);
      return WaitExit(0);  // kills and reaps, reading again
    }
    pollfd fds[] = {{reports_, POLLIN, 0}};
    poll(fds, 1, left);
    ReadReports();
  }
  return WaitExit();
}

// The first word of /proc/<pid>/syscall is the number of the call the process sleeps in, or
// "running". Where that cannot be read or is not a number the answer is true, so that callers do
// not wait in vain for something the system does not show.
bool ProcessWaitsForInput(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!file || !(file >> first)) return true;  // nothing to tell by
  if (first == "running") return false;
  long number = -1;
  try {
    number = std::stol(first);
  } catch (const std::exception&) {
    return true;
  }
#ifdef SYS_poll
  // Some architectures have no plain poll or select call, only the variants tested last.
  if (number == SYS_poll) return true;
#endif
#ifdef SYS_select
  if (number == SYS_select) return true;
#endif
  return number == SYS_ppoll || number == SYS_pselect6 || number == SYS_read;
}

bool PtyScreen::WaitsForInput() const {
  return pid_ > 0 && !reaped_ && ProcessWaitsForInput(pid_);
}

// Stricter than WaitsForInput: true only for a poll without a time limit, so nothing but new input
// or a signal will wake the program.
bool PtyScreen::WaitsWithNothingDue() const {
  if (pid_ <= 0 || reaped_) return false;
  std::ifstream file("/proc/" + std::to_string(pid_) + "/syscall");
  // The call number and its first three arguments, in hexadecimal after the number. The line "7
  // 0x7ffc 0x1 0xffffffff" is poll on x86-64 with timeout -1.
  std::string fields[4];
  for (std::string& field : fields) {
    if (!(file >> field)) return true;  // nothing to tell by
  }
  if (fields[0] == "running") return false;
  try {
    const long number = std::stol(fields[0]);
    // The third argument: poll's timeout (an int, -1 for none), ppoll's timespec (null for none).
    const unsigned long long third = std::stoull(fields[3], nullptr, 16);
#ifdef SYS_poll
    // The timeout is a 32-bit int in a 64-bit register, so only the low half counts; 0xffffffff
    // and 0xffffffffffffffff both mean -1.
    if (number == SYS_poll) return (third & 0xFFFFFFFFULL) == 0xFFFFFFFFULL;
#endif
    return number == SYS_ppoll && third == 0;
  } catch (const std::exception&) {
    return true;
  }
}

// A running total over the program's reads, whatever they read from. Only the difference between
// two calls tells how much was taken, so callers note a starting value first. -1 means not running
// or not readable.
long PtyScreen::CharactersRead() const {
  if (!Running()) return -1;
  const std::string io = ReadFile("/proc/" + std::to_string(pid_) + "/io");
  const std::size_t at = io.find("rchar:");
  return at == std::string::npos ? -1 : std::strtol(io.c_str() + at + 6, nullptr, 10);
}

// Needs both signs at once: the count alone could catch the program still working on the input,
// the sleep alone could be from before it read. With 100 read before and 12 written, characters is
// 112.
bool PtyScreen::WaitIdleAfterReading(long characters, int timeout_ms) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(EffectiveTimeout(timeout_ms));
  while (Running() && MsUntil(deadline) > 0) {
    if (CharactersRead() >= characters && WaitsWithNothingDue()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// An empty terminal queue alone would not do, since the program may have taken the bytes and still
// be handling them.
bool PtyScreen::WaitAsleepAfterInput(int timeout_ms) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(EffectiveTimeout(timeout_ms));
  while (Running() && MsUntil(deadline) > 0) {
    if (UnreadInput() == 0 && WaitsForInput()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Unlike the two waits above it keeps reading the screen, so the program cannot get stuck on a
// full output queue before it falls asleep.
bool PtyScreen::WaitUntilNothingDue(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(EffectiveTimeout(timeout_ms));
  while (Running() && MsUntil(deadline) > 0) {
    if (WaitsWithNothingDue()) {
      // What the program wrote just before it went to sleep is read too.
      Pump(0);
      return true;
    }
    Pump(1);
  }
  return false;
}

bool PtyScreen::Signal(int signal) {
  // After the reaping the pid may belong to another process, so no signal is sent.
  if (pid_ <= 0 || reaped_) return false;
  return kill(pid_, signal) == 0;
}

// Output written for the old size is fed first, while the emulator still has that size. The
// emulator is changed before the terminal, because the ioctl raises SIGWINCH and the repaint must
// find the new size.
bool PtyScreen::Resize(int rows, int cols) {
  if (master_ < 0 || rows <= 0 || cols <= 0) return false;
  Drain();
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vterm_, rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  return ioctl(master_, TIOCSWINSZ, &size) == 0;
}

// Returns at once if the program is already stopped; its end while waiting gives false without any
// charge to the budget.
bool PtyScreen::WaitStopped(int timeout_ms) {
  timeout_ms = EffectiveTimeout(timeout_ms);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!stopped_) {
    if (reaped_ || pid_ <= 0) return false;
    int left = MsUntil(deadline);
    if (left == 0) {
      ChargeTimeout(timeout_ms);
      return false;
    }
    PollOnce(left);
  }
  return true;
}

// As WaitStopped, but the master stays unread, so that a program which stops with its output queue
// full can be observed.
bool PtyScreen::WaitStoppedUnread(int timeout_ms) {
  timeout_ms = EffectiveTimeout(timeout_ms);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!stopped_) {
    if (reaped_ || pid_ <= 0 || reports_ < 0) return false;
    int left = MsUntil(deadline);
    if (left == 0) {
      ChargeTimeout(timeout_ms);
      return false;
    }
    pollfd fds[] = {{reports_, POLLIN, 0}};
    poll(fds, 1, left);
    ReadReports();
  }
  return true;
}

// Waits until the shell has reported the continuation, so that stopped_ is up to date on return. A
// program that was not stopped gets the signal and no wait.
bool PtyScreen::Continue(int timeout_ms) {
  if (!Signal(SIGCONT)) return false;
  timeout_ms = EffectiveTimeout(timeout_ms);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (stopped_) {
    if (reaped_) return false;
    int left = MsUntil(deadline);
    if (left == 0) {
      ChargeTimeout(timeout_ms);
      return false;
    }
    PollOnce(left);
  }
  return !reaped_;
}

// Sends one character and waits for the shell's confirmation, so terminal ownership has changed by
// the time it returns true.
bool PtyScreen::ShellCommand(char command, int timeout_ms) {
  if (commands_ < 0 || reaped_) return false;
  (void)signal(SIGPIPE, SIG_IGN);  // a shell gone is a false, not the end of the tests
  // Noted before the write; taken afterwards it could already include this command's confirmation
  // and the loop would run to the timeout.
  const int done = commands_done_;
  ssize_t put;
  do {
    put = write(commands_, &command, 1);
  } while (put < 0 && errno == EINTR);
  if (put != 1) return false;
  timeout_ms = EffectiveTimeout(timeout_ms);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (commands_done_ == done) {
    if (reaped_) return false;
    int left = MsUntil(deadline);
    if (left == 0) {
      ChargeTimeout(timeout_ms);
      return false;
    }
    PollOnce(left);
  }
  return true;
}

bool PtyScreen::ShellTakesTerminal(int timeout_ms) {
  return ShellCommand(kTakeTerminal, timeout_ms);
}

bool PtyScreen::ShellBringsToForeground(int timeout_ms) {
  return ShellCommand(kBringToForeground, timeout_ms);
}

// Tests before it polls, so a condition already met succeeds even with a timeout of 0.
bool PtyScreen::WaitFor(const std::function<bool(const PtyScreen&)>& predicate, int timeout_ms) {
  timeout_ms = EffectiveTimeout(timeout_ms);
  auto start = Clock::now();
  auto deadline = start + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // Comes before the look at reaped_: the program's end drains its last output, and the
    // condition gets one more chance on that final screen.
    if (predicate(*this)) return true;
    if (reaped_ || pid_ <= 0) return false;  // nothing more will come
    int left = MsUntil(deadline);
    if (left == 0) {
      ChargeTimeout(timeout_ms);
      return false;
    }
    PollOnce(left);
  }
}

ExitStatus PtyScreen::WaitExit(int timeout_ms) {
  // Nothing was started, so the initial status is returned.
  if (pid_ <= 0) return status_;
  timeout_ms = EffectiveTimeout(timeout_ms);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!reaped_) {
    int left = MsUntil(deadline);
    // A timeout of 0 gets here on the first round, which WaitExitUnread uses to kill at once.
    if (left == 0) {
      ChargeTimeout(timeout_ms);
      kill(pid_, SIGKILL);
      // The shell reports the end by SIGKILL at once; past that it is
      // killed itself, which ends the wait too.
      auto last = Clock::now() + std::chrono::milliseconds(kDefaultTimeoutMs);
      while (!reaped_ && MsUntil(last) > 0) PollOnce(MsUntil(last));
      if (!reaped_) {
        EndShell();
        OnStatus(SIGKILL, Clock::now());
      }
      // Set after OnStatus, which replaces status_ as a whole.
      status_.timed_out = true;
      break;
    }
    PollOnce(left);
  }
  return status_;
}

// An empty string means outside the screen or the right half of a wide character; a cell never
// written gives a blank, so columns stay filled.
std::string PtyScreen::CellText(int row, int col) const {
  std::string text;
  if (screen_ == nullptr || row < 0 || row >= rows_ || col < 0 || col >= cols_) return text;
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  if (cell.chars[0] == static_cast<uint32_t>(-1)) return text;  // right half of a wide glyph
  if (cell.chars[0] == 0) return " ";
  // A cell holds a base character and the combining marks on it, ended by 0 if the array is not
  // full.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    AppendUtf8(cell.chars[i], &text);
  }
  return text;
}

std::string PtyScreen::RowTextRaw(int row) const {
  std::string text;
  for (int col = 0; col < cols_; ++col) text += CellText(row, col);
  return text;
}

std::string PtyScreen::RowText(int row) const {
  return TrimRight(RowTextRaw(row));
}

namespace {

int PaletteIndex(VTerm* vterm, VTermColor colour, bool foreground) {
  // Asked first, because a default colour also carries a concrete value that could match a palette
  // entry.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return kDefaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  VTermState* state = vterm_obtain_state(vterm);
  // A colour given as RGB is matched with the first 16 palette entries. Equal entries yield the
  // lowest index, and no match gives kNoPaletteColour.
  for (int index = 0; index < 16; ++index) {
    VTermColor entry;
    vterm_state_get_palette_color(state, index, &entry);
    vterm_state_convert_color_to_rgb(state, &entry);
    if (entry.rgb.red == colour.rgb.red && entry.rgb.green == colour.rgb.green &&
        entry.rgb.blue == colour.rgb.blue) {
      return index;
    }
  }
  return kNoPaletteColour;
}

}  // namespace

int PtyScreen::ForegroundIndex(int row, int col) const {
  if (screen_ == nullptr) return kNoPaletteColour;
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  return PaletteIndex(vterm_, cell.fg, true);
}

int PtyScreen::BackgroundIndex(int row, int col) const {
  if (screen_ == nullptr) return kNoPaletteColour;
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  return PaletteIndex(vterm_, cell.bg, false);
}

bool PtyScreen::Bold(int row, int col) const {
  if (screen_ == nullptr) return false;
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  return cell.attrs.bold != 0;
}

bool PtyScreen::Reverse(int row, int col) const {
  if (screen_ == nullptr) return false;
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  return cell.attrs.reverse != 0;
}

Cursor PtyScreen::CursorPosition() const {
  if (vterm_ == nullptr) return {};
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return {pos.row, pos.col};
}

std::string PtyScreen::TextBeforeCursor() const {
  Cursor cursor = CursorPosition();
  std::string raw = RowTextRaw(cursor.row);
  // Only ASCII is compared this way; column and byte offsets then agree.
  return raw.substr(0, std::min<size_t>(raw.size(), static_cast<size_t>(cursor.col)));
}

std::string PtyScreen::Dump() const {
  std::ostringstream out;
  Cursor cursor = CursorPosition();
  out << "screen " << cols_ << "x" << rows_ << ", cursor row " << cursor.row << " col "
      << cursor.col << " (0-based); fg: hex palette index, '.' default, '?' other\n";
  for (int row = 0; row < rows_; ++row) {
    char label[16];
    (void)std::snprintf(label, sizeof label, "%2d", row);
    out << label << " |" << RowTextRaw(row) << "|\n";
    // A blank row gets no colour line, which keeps the dump short.
    if (RowText(row).empty()) continue;
    std::string colours;
    for (int col = 0; col < cols_; ++col) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
      if (cell.chars[0] == 0 || cell.chars[0] == ' ') {
        colours.push_back(' ');
        continue;
      }
      int index = ForegroundIndex(row, col);
      // One character per cell, so palette index 10 is shown as A.
      colours.push_back(index == kDefaultColour      ? '.'
                        : (index >= 0 && index < 16) ? "0123456789ABCDEF"[index]
                                                     : '?');
    }
    while (!colours.empty() && colours.back() == ' ') colours.pop_back();
    out << "fg |" << colours << "\n";
  }
  return out.str();
}

std::string PtyScreen::RawLogEscaped() const {
  return Escape(raw_log_);
}

// Asks the terminal itself through the harness's own descriptor, so it shows the modes in force
// now, whoever set them. Without a terminal all fields are zero.
termios PtyScreen::CurrentAttributes() const {
  termios now{};
  if (slave_ >= 0) tcgetattr(slave_, &now);
  return now;
}

// ---------------------------------------------------------------------------
// RunWithPipes

PipeRunResult RunWithPipes(const PipeRunOptions& options) {
  // Feeds the input and collects both outputs in one loop. Writing all the input first could
  // deadlock with a program that fills its output pipe meanwhile.
  PipeRunResult result;
  // A child that stops reading must not kill the test with SIGPIPE; the
  // child itself gets the default disposition back before exec.
  (void)signal(SIGPIPE, SIG_IGN);

  // Starting at -1 lets the error paths close whatever was opened without knowing how far things
  // got.
  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  int errors[2] = {-1, -1};
  int status_pipe[2] = {-1, -1};
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0 ||
      pipe2(status_pipe, O_CLOEXEC) != 0) {
    result.error = std::string("pipe failed: ") + std::strerror(errno);
    for (int* fd :
         {&input[0], &input[1], &errors[0], &errors[1], &status_pipe[0], &status_pipe[1]}) {
      CloseFd(fd);
    }
    return result;
  }
  if (options.output_path.empty()) {
    if (pipe2(output, O_CLOEXEC) != 0) output[0] = output[1] = -1;
  } else {
    output[1] = open(options.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  // One test for both cases above: a pipe or a file that could not be made leaves -1.
  if (output[1] < 0) {
    result.error = std::string("cannot make the output: ") + std::strerror(errno);
    for (int* fd : {&input[0], &input[1], &output[0], &errors[0], &errors[1], &status_pipe[0],
                    &status_pipe[1]}) {
      CloseFd(fd);
    }
    return result;
  }

  ExecStrings strings;
  BuildExecStrings(options, &strings);
  pid_t pid = fork();
  if (pid == 0) {
    close(status_pipe[0]);
    setsid();  // no controlling terminal: the test's own terminal stays out of it
    // dup2 clears close-on-exec on the copies, so 0, 1 and 2 survive the exec while the originals
    // are closed in ChildExec.
    if (dup2(input[0], 0) < 0 || dup2(output[1], 1) < 0 || dup2(errors[1], 2) < 0) {
      ChildFail(status_pipe[1], kStageDup);
    }
    ChildExec(options, strings, status_pipe[1], nullptr);
  }
  CloseFd(&input[0]);
  CloseFd(&output[1]);
  CloseFd(&errors[1]);
  CloseFd(&status_pipe[1]);
  // With the reader gone, the program's next write to standard output raises SIGPIPE or fails with
  // EPIPE.
  if (options.output_unread) CloseFd(&output[0]);
  if (pid < 0) {
    result.error = std::string("fork failed: ") + std::strerror(errno);
    for (int* fd : {&input[1], &output[0], &errors[0], &status_pipe[0]}) CloseFd(fd);
    return result;
  }
  bool started = ChildStarted(status_pipe[0], &result.error);
  CloseFd(&status_pipe[0]);
  result.started = started;

  int pidfd = OpenPidfd(pid);
  for (int fd : {input[1], output[0], errors[0]}) {
    if (fd >= 0) SetNonBlocking(fd);
  }
  std::string_view pending = options.input;
  // No input means end of file from the start, not a read that waits.
  if (pending.empty()) CloseFd(&input[1]);
  int timeout_ms = EffectiveTimeout(options.timeout_ms);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool reaped = false;
  int status = 0;
  // Reads until nothing is left for now. At end of file the descriptor becomes -1 and drops out of
  // later polls, where its hang-up would return at once each time.
  auto read_some = [](int* fd, std::string* into) {
    char buffer[4096];
    while (*fd >= 0) {
      ssize_t got = read(*fd, buffer, sizeof buffer);
      if (got > 0) {
        into->append(buffer, static_cast<size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else if (got < 0 && errno == EAGAIN) {
        return;
      } else {
        CloseFd(fd);  // end of file or error
      }
    }
  };
  while (true) {
    // Looked at before reading: once the child is reaped, all it wrote is in the pipes, so the
    // final reads miss nothing. They do not wait for end of file, which a surviving grandchild
    // could hold back. A child whose exec failed is reaped here too.
    if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    if (reaped) {
      read_some(&output[0], &result.output);
      read_some(&errors[0], &result.error_output);
      break;
    }
    int left = MsUntil(deadline);
    if (left == 0) {
      ChargeTimeout(timeout_ms);
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.status.timed_out = true;
      read_some(&output[0], &result.output);
      read_some(&errors[0], &result.error_output);
      break;
    }
    std::vector<pollfd> fds;
    if (input[1] >= 0) fds.push_back({input[1], POLLOUT, 0});
    if (output[0] >= 0) fds.push_back({output[0], POLLIN, 0});
    if (errors[0] >= 0) fds.push_back({errors[0], POLLIN, 0});
    PollWithChild(&fds, pidfd, left);
    // Tried without looking at revents; the pipe is non-blocking, so a full one just gives EAGAIN.
    if (input[1] >= 0 && !pending.empty()) {
      ssize_t put = write(input[1], pending.data(), pending.size());
      if (put > 0) {
        pending.remove_prefix(static_cast<size_t>(put));
      } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
        pending = {};  // the child closed its input
      }
      // The program sees end of file right after the last byte.
      if (pending.empty()) CloseFd(&input[1]);
    }
    read_some(&output[0], &result.output);
    read_some(&errors[0], &result.error_output);
  }
  // StatusFromWait builds a new object, so the flag is carried across the assignment.
  bool timed_out = result.status.timed_out;
  result.status = StatusFromWait(status);
  result.status.timed_out = timed_out;
  for (int* fd : {&input[1], &output[0], &errors[0], &pidfd}) CloseFd(fd);
  // Only a file is read back: a device such as /dev/full reads without end.
  struct stat output_file {};
  if (!options.output_path.empty() && stat(options.output_path.c_str(), &output_file) == 0 &&
      S_ISREG(output_file.st_mode)) {
    result.output = ReadFile(options.output_path);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Files and directories

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vninstal-e2e-XXXXXX";
  // mkdtemp replaces the X characters in place, hence the writable buffer. On failure path_ stays
  // empty, which is how the destructor knows there is nothing to remove.
  if (mkdtemp(pattern.data()) == nullptr) return;
  // mkdtemp makes the directory private to its owner, and a program dropped to nobody could not
  // enter it.
  chmod(pattern.c_str(), 0755);
  path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  namespace fs = std::filesystem;
  std::error_code ignored;
  // The top directory is opened up first, since a test may have taken its permissions away and the
  // walk could then not begin.
  chmod(path_.c_str(), 0755);
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are left alone because chmod follows them and would change a directory outside the
    // tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      chmod(it->path().c_str(), 0755);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string TempDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

// lstat does not follow links, so a dangling link counts as existing.
bool FileExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// A missing or unreadable file gives the empty string, the same as an empty file. Reads to the end
// instead of asking for the size, which /proc files report as 0.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

ProcStat ReadProcStat(pid_t pid) {
  ProcStat stat;
  std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The program name in parentheses may itself hold blanks and parentheses, so parsing starts
  // after the last one: in "42 (a) b) S 1" the state is still S.
  size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return stat;
  int tty = 0;
  unsigned long user = 0;
  unsigned long system = 0;
  // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime
  if (std::sscanf(text.c_str() + name_end + 1, " %c %d %d %d %d %d %*u %*u %*u %*u %*u %lu %lu",
                  &stat.state, &stat.ppid, &stat.pgrp, &stat.session, &tty, &stat.foreground, &user,
                  &system) == 8) {
    // Time in user and kernel mode together, filled in only if all eight values were parsed;
    // skipped fields do not count.
    stat.cpu_ticks = static_cast<long>(user + system);
  }
  return stat;
}

bool WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

std::string TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// Makes control bytes visible in failure messages: ESC becomes \x1B. The backslash is doubled so
// that a literal one cannot be taken for an escape. Bytes from 0x80 up pass unchanged, which keeps
// UTF-8 text readable.
std::string Escape(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char text[8];
          (void)std::snprintf(text, sizeof text, "\\x%02X", c);
          out += text;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

bool RunningAsRoot() {
  return geteuid() == 0;
}

// Returns the new path, or an empty string if the copy or the chmod failed. The mode lets a
// program running as nobody execute it.
std::string CopyExecutable(const std::string& from, const TempDir& into) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::string to = into.File(fs::path(from).filename().string());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error || chmod(to.c_str(), 0755) != 0) return "";
  return to;
}

// ---------------------------------------------------------------------------
// vninstal helpers

bool StartInstaller(PtyScreen* screen, const std::string& directory, std::string* error,
                    PtyOptions options) {
  // options is a copy, so the caller's object keeps its own directory.
  options.directory = directory;
  return screen->Start(options, error);
}

bool WaitForPrompt(PtyScreen* screen, std::string_view text, int timeout_ms) {
  // Covers both parts: what the wait for the text uses up is missing for the wait until the
  // program sleeps.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const bool shown = screen->WaitFor(
      [text](const PtyScreen& s) {
        // Compares the end of the row only, so text in front of the prompt does not matter.
        std::string before = s.TextBeforeCursor();
        return before.size() >= text.size() &&
               before.compare(before.size() - text.size(), text.size(), text) == 0;
      },
      timeout_ms);
  if (!shown) return false;
  // The prompt is out before the program has finished what it does after
  // writing it (such as its break check); a signal sent in between would
  // find it there. So wait, briefly, until it sleeps waiting for input.
  while (!screen->WaitsForInput() && screen->Running() && MsUntil(deadline) > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The text has been seen, so the result is true even if the time ran out before the program was
  // found asleep.
  return true;
}

// The whole row must equal the text. RowText drops trailing blanks, so a text that ends in one
// cannot match.
bool WaitForRow(PtyScreen* screen, int row, std::string_view text, int timeout_ms) {
  return screen->WaitFor([row, text](const PtyScreen& s) { return s.RowText(row) == text; },
                         timeout_ms);
}

// Lists each wrong cell on a line of its own; an empty result means that the row has the expected
// colour throughout its visible characters.
std::string ForegroundMismatch(const PtyScreen& screen, int row, int expected) {
  std::string out;
  for (int col = 0; col < screen.Cols(); ++col) {
    std::string cell = screen.CellText(row, col);
    if (cell.empty() || cell == " ") continue;  // a blank shows no foreground
    int got = screen.ForegroundIndex(row, col);
    if (got != expected) {
      out += "row " + std::to_string(row) + " col " + std::to_string(col) + " '" + cell + "': fg " +
             std::to_string(got) + ", expected " + std::to_string(expected) + "\n";
    }
  }
  return out;
}

}  // namespace e2e
