// The installer's main sequence: banner, batch file, dialog, closing message.
#pragma once
#include <span>
#include <string_view>

// Runs the whole installation and ends the program with exit code 0.
[[noreturn]] void StartUp();

// For tests: the installer's source files that hold I/O checks, numbered from 1 in
// this order in the error location. The numbers are fixed: a location means
// the same place in every build.
[[nodiscard]] std::span<const std::string_view> CheckedSourceFiles();
