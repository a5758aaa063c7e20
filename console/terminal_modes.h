// The terminal's modes: those found at start, the program's own (keys one
// at a time, no echo, Ctrl-C as the break), and a restore that a signal
// handler may call.
#pragma once
#include <cstdint>
#include <string>

// Saves the modes of standard input, when it is a terminal, and sets the
// program's. `emergency_reset` is what EmergencyRestore writes first (colours,
// cursor, autowrap); empty when nothing is to be written.
void TakeTerminalModes(const std::string& emergency_reset);
// Sets the program's modes again after the terminal was lent out.
void ReapplyProgramModes();
// Gives back the modes found at start once the output has drained; later
// calls do nothing.
void RestoreTerminalModes();
// Signal-safe: writes the emergency reset and gives back the modes at once.
void EmergencyRestore();
// The terminal's size, or 80x25 when it tells none.
void ReadTerminalSize(std::uint16_t& columns, std::uint16_t& rows);
