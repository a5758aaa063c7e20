// The terminal's modes: those found at start, the program's own (keys one
// at a time, no echo, Ctrl-C as the break), and a restore that a signal
// handler may call. Every change applies at once (TCSANOW): the modes differ
// in input handling only, so waiting for the output to drain gains nothing
// and would hold the program on a terminal that does not read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Saves the modes of standard input, when it is a terminal, else of standard
// output, when it is one (answers piped to a screen on a terminal: no echo
// there, Ctrl-C still the break), and sets the program's. `emergency_reset` is what
// EmergencyRestore writes to `output_descriptor` first (colours, cursor, autowrap); empty when
// nothing is to be written. One longer than kMostEmergencyResetBytes is not written at all,
// never cut short.
inline constexpr std::size_t kMostEmergencyResetBytes = 256;
void AcquireTerminalModes(const std::string& emergency_reset, int output_descriptor);
// Gives the modes found at start back for a while (a stop).
void LendTerminalModes();
// Sets the program's modes again after the terminal was lent out.
void ReapplyProgramModes();
// Gives back the modes found at start for good: later calls, and the
// emergency restore, do nothing.
void RestoreTerminalModes();
// Signal-safe: writes the emergency reset without blocking (in place of the
// screen output still queued, when the terminal takes no more) and gives back
// the modes.
void EmergencyRestore();
// The terminal whose modes are held, or -1 when neither standard input nor
// standard output is one.
[[nodiscard]] int ModesDescriptor();
// True unless that terminal's foreground is another process group (the
// program was put in the background).
[[nodiscard]] bool TerminalInForeground();
// A terminal's size in cells. The default is the PC's text screen, for a
// terminal that tells none.
struct TerminalSize {
  std::uint16_t columns = 80, rows = 25;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};
// The terminal's size (TIOCGWINSZ), or the default when it tells none.
[[nodiscard]] TerminalSize ReadTerminalSize();
