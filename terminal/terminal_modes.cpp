// Terminal modes over termios, and the signal-safe restore.
#include "terminal_modes.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;

// The terminal whose modes the program holds: standard input, or standard output when only it
// is a terminal (answers piped in, the screen on a terminal); -1 for none. Read by the handlers.
volatile std::sig_atomic_t terminal = -1;

// Read by the signal handlers.
volatile std::sig_atomic_t modes_held = 0;
struct termios saved_modes {};
struct termios program_modes {};

// Precomputed for the signal paths, which must not allocate.
char emergency_reset[kMostEmergencyResetBytes] = {};
volatile std::sig_atomic_t emergency_reset_length = 0;
int reset_descriptor = kOutput;

}  // namespace

void AcquireTerminalModes(const std::string& reset, int output_descriptor) {
  modes_held = 0;
  emergency_reset_length = 0;
  if (reset.size() <= sizeof emergency_reset) {
    std::copy(reset.begin(), reset.end(), emergency_reset);
    emergency_reset_length = static_cast<std::sig_atomic_t>(reset.size());
  }
  reset_descriptor = output_descriptor;
  terminal = ::isatty(kInput) ? kInput : ::isatty(kOutput) ? kOutput : -1;
  if (terminal < 0 || ::tcgetattr(terminal, &saved_modes) != 0) {
    terminal = -1;
    return;
  }
  program_modes = saved_modes;
  program_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  program_modes.c_lflag |= ISIG;  // Ctrl-C stays the break signal
  if (::tcgetpgrp(terminal) < 0) {
    // Not the controlling terminal (a session started without it): the tty would swallow
    // Ctrl-C and signal no one, so it is read as a byte instead (the key decoder's Ctrl-C is
    // the break).
    program_modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  }
  // ... but the kernel must not flush the queues with it: output on its way to the screen would
  // be lost while the renderer counts it as shown. The break discards waiting keys itself.
  program_modes.c_lflag |= NOFLSH;
  program_modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR);
  program_modes.c_cc[VMIN] = 1;
  program_modes.c_cc[VTIME] = 0;
  program_modes.c_cc[VQUIT] = _POSIX_VDISABLE;  // Ctrl-\ and Ctrl-Z arrive as keys
  program_modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  if (::tcsetattr(terminal, TCSANOW, &program_modes) == 0) modes_held = 1;
}

void LendTerminalModes() {
  if (modes_held != 0) ::tcsetattr(terminal, TCSANOW, &saved_modes);
}

void ReapplyProgramModes() {
  if (modes_held != 0) ::tcsetattr(terminal, TCSANOW, &program_modes);
}

void RestoreTerminalModes() {
  emergency_reset_length = 0;
  if (modes_held != 0) {
    ::tcsetattr(terminal, TCSANOW, &saved_modes);
    modes_held = 0;
  }
}

void EmergencyRestore() {
  const int saved_errno = errno;
  if (emergency_reset_length > 0) {
    // Non-blocking for this one write: a terminal that does not read must
    // not hold a crashing program.
    const int flags = ::fcntl(reset_descriptor, F_GETFL);
    const bool set_nonblocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
    if (set_nonblocking) ::fcntl(reset_descriptor, F_SETFL, flags | O_NONBLOCK);
    const auto length = static_cast<std::size_t>(emergency_reset_length);
    const ssize_t written = ::write(reset_descriptor, emergency_reset, length);
    // A terminal that does not read holds a queue of screen output, worthless now: it is
    // discarded, so that the reset goes in and is what the terminal gets once it reads again.
    if (written != static_cast<ssize_t>(length) && ::tcflush(reset_descriptor, TCOFLUSH) == 0) {
      (void)!::write(reset_descriptor, emergency_reset, length);
    }
    if (set_nonblocking) ::fcntl(reset_descriptor, F_SETFL, flags);
  }
  if (modes_held != 0) ::tcsetattr(terminal, TCSANOW, &saved_modes);
  errno = saved_errno;
}

int ModesDescriptor() {
  return terminal;
}

bool TerminalInForeground() {
  if (terminal < 0) return true;
  const pid_t foreground = ::tcgetpgrp(terminal);
  return foreground < 0 || foreground == ::getpgrp();
}

TerminalSize ReadTerminalSize() {
  struct winsize window {};
  if (::ioctl(kOutput, TIOCGWINSZ, &window) == 0 || ::ioctl(kInput, TIOCGWINSZ, &window) == 0) {
    if (window.ws_col > 0 && window.ws_row > 0) return {window.ws_col, window.ws_row};
  }
  return {};
}
