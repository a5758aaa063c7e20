// Run-time start-up, checked I/O, the exit chain and the run-time error
// report. The program always ends through Terminate.
#pragma once
#include <csignal>
#include <cstdint>
#include <span>
#include <string_view>

#include "run_end.h"

// Starts run-time support: no error pending, the exit chain holding
// RuntimeExitStep alone, standard input and output open on handles 0 and 1.
void StartRuntime();

using ExitStep = void (*)();
// `step` runs at termination, before every step added earlier. The chain
// holds every step added.
void AddExitStep(ExitStep step);

// Runs the exit chain, newest first, and ends the process with the low 8
// bits of `exit_code`.
[[noreturn]] void Terminate(std::uint16_t exit_code);

// Where a run-time error was found: four hex digits, a colon, four hex digits.
struct ErrorLocation {
  std::uint16_t file_number = 0;  // the checked source file's place in the caller's table
  std::uint16_t line = 0;         // the line of the check
};
// The caller's source files that hold I/O checks, by base name: the file
// number of a location is the file's place in this table, from 1; a file
// not in it is 0. The table must outlive the run; start-up empties it.
void SetCheckedSourceFiles(std::span<const std::string_view> files);
// A place in the caller's source: the file as the compiler names it, and the
// line. As a default argument, Here() gives the place of the call. It stands
// in for std::source_location, which clang 14 lacks and which clang 15, as a
// default argument, places at the declaration.
struct CallSite {
  const char* file = "";
  unsigned line = 0;
  [[nodiscard]] static constexpr CallSite Here(const char* file = __builtin_FILE(),
                                               unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};
[[nodiscard]] ErrorLocation LocationOf(const CallSite& where);
// Terminate with `number` as exit code and the run-time error report.
[[noreturn]] void RaiseRunTimeError(std::uint16_t number, ErrorLocation location);
// Ends the program with the report when an I/O error is pending.
void CheckIo(CallSite where = CallSite::Here());

// The last step of the exit chain: closes standard input and output and
// writes the report when one is due, to standard error too when standard
// output is no terminal. SIGPIPE and SIGXFSZ, ignored at
// start-up, stay ignored until the process ends.
void RuntimeExitStep();

// The break request: Terminate with 255, no report.
[[noreturn]] void OnBreakRequest();

// The end of the run that run_end records, acted on in the main flow: the
// notice says why (the layers above set it), then the exit chain runs as
// for a break request, and the process ends by the termination signal when
// one came. Returns when no end is pending.
void ActOnRunEnd();
// Notes `reason` and acts on it.
[[noreturn]] void EndRun(RunEndReason reason);
// What the layers above say when the run ends (a line on standard error),
// before the exit chain runs. Start-up sets none.
using RunEndNotice = void (*)(const RunEndRecord& record);
// Makes `notice` current and returns the one that was.
RunEndNotice ExchangeRunEndNotice(RunEndNotice notice);

// How the process ends: with an exit code, or by re-raising `signal_number`
// when it is not 0. Tests put in one that does not end the test program.
struct ProcessEnd {
  void (*end)(int exit_code, int signal_number);
};
// Makes `process_end` current and returns the one that was.
ProcessEnd ExchangeProcessEnd(const ProcessEnd& process_end);
[[noreturn]] void HostEndProcess(int exit_code, int signal_number);
