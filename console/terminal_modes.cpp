// Terminal modes over termios, and the signal-safe restore.
#include "terminal_modes.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;
constexpr std::uint16_t kDefaultColumns = 80;
constexpr std::uint16_t kDefaultRows = 25;

// Set once the program's modes took hold; while false, the functions below change no terminal
// modes, since saved_modes may hold nothing worth giving back.
bool terminal_modes_set = false;
struct termios saved_modes {};
struct termios program_modes {};

// Precomputed for the signal paths, which must not allocate.
char emergency_reset[64] = {};
std::size_t emergency_reset_length = 0;

}  // namespace

void TakeTerminalModes(const std::string& reset) {
  // A reset longer than the buffer is cut: 70 bytes would leave the first 64.
  emergency_reset_length = std::min(reset.size(), sizeof emergency_reset);
  std::memcpy(emergency_reset, reset.data(), emergency_reset_length);
  terminal_modes_set = false;
  if (!::isatty(kInput) || ::tcgetattr(kInput, &saved_modes) != 0) return;
  program_modes = saved_modes;
  program_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  program_modes.c_lflag |= ISIG;  // Ctrl-C stays the break signal
  // Without ICRNL, Enter arrives as CR and stays distinct from Ctrl-J; without IXON, Ctrl-S and
  // Ctrl-Q arrive as keys instead of holding the output.
  program_modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR);
  // A blocking read returns as soon as one byte is there, with no timer.
  program_modes.c_cc[VMIN] = 1;
  program_modes.c_cc[VTIME] = 0;
  program_modes.c_cc[VQUIT] = _POSIX_VDISABLE;  // Ctrl-\ and Ctrl-Z arrive as keys
  program_modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  if (::tcsetattr(kInput, TCSANOW, &program_modes) == 0) terminal_modes_set = true;
}

void ReapplyProgramModes() {
  if (terminal_modes_set) ::tcsetattr(kInput, TCSANOW, &program_modes);
}

void RestoreTerminalModes() {
  if (terminal_modes_set) {
    ::tcsetattr(kInput, TCSADRAIN, &saved_modes);
    terminal_modes_set = false;
  }
}

void EmergencyRestore() {
  if (emergency_reset_length > 0) {
    (void)!::write(kOutput, emergency_reset, emergency_reset_length);
  }
  // TCSANOW does not wait for output to drain, which could hang a handler. The flag stays set so
  // that ReapplyProgramModes can take the terminal back after a stop.
  if (terminal_modes_set) ::tcsetattr(kInput, TCSANOW, &saved_modes);
}

void ReadTerminalSize(std::uint16_t& columns, std::uint16_t& rows) {
  struct winsize size {};
  columns = kDefaultColumns;
  rows = kDefaultRows;
  // Standard input is asked second, for when output is redirected.
  if (::ioctl(kOutput, TIOCGWINSZ, &size) == 0 || ::ioctl(kInput, TIOCGWINSZ, &size) == 0) {
    // A zero in either dimension keeps both defaults: 0x50 gives 80x25.
    if (size.ws_col > 0 && size.ws_row > 0) {
      columns = size.ws_col;
      rows = size.ws_row;
    }
  }
}
