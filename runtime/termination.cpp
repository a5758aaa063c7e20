// Termination: the exit chain, the run-time error report, termination signals.
#include "termination.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "file_system.h"
#include "io_error.h"
#include "text_stream.h"

namespace {

constexpr std::size_t kMaxExitSteps = 32;
std::array<ExitStep, kMaxExitSteps> exit_chain{};
std::size_t exit_chain_length = 0;

std::uint16_t exit_code = 0;
bool error_location_set = false;
ErrorLocation error_location;
int ending_signal = 0;

volatile std::sig_atomic_t termination_signal = 0;

struct sigaction saved_pipe_action;
struct sigaction saved_file_size_action;
// True while the handlers above are ours: a second start-up must not save
// our own ones as the host's.
bool handlers_taken = false;

ProcessEnd process_end = {HostEndProcess};

// Source files that hold I/O checks, numbered for the error location. The
// numbers are fixed: a location means the same place in every build.
constexpr std::array<std::string_view, 5> kCheckedSourceFiles = {
    "", "startup.cpp", "dialog.cpp", "yes_no.cpp", "batch_file.cpp",
};

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void IgnoreSignal(int signal_number, struct sigaction* saved) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(signal_number, &ignore, saved);
}

void WriteReportByte(char byte) {
  (void)CurrentFileSystem().write(1, &byte, 1);
}

// "Runtime error NNN at SSSS:OOOO." CR LF, one byte at a time to handle 1.
void WriteErrorReport() {
  for (const char byte : std::string_view("Runtime error ")) WriteReportByte(byte);
  const unsigned number = exit_code & 0xFFu;
  WriteReportByte(static_cast<char>('0' + number / 100));
  WriteReportByte(static_cast<char>('0' + number / 10 % 10));
  WriteReportByte(static_cast<char>('0' + number % 10));
  for (const char byte : std::string_view(" at ")) WriteReportByte(byte);
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  const auto write_hex = [&](std::uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4)
      WriteReportByte(kHexDigits[(value >> shift) & 0xF]);
  };
  write_hex(error_location.segment);
  WriteReportByte(':');
  write_hex(error_location.offset);
  for (const char byte : std::string_view(".\r\n")) WriteReportByte(byte);
}

[[noreturn]] void RunExitChainAndEnd() {
  while (exit_chain_length > 0) {
    const ExitStep step = exit_chain[--exit_chain_length];
    SetPendingIoError(0);
    step();
  }
  process_end.end(exit_code & 0xFF, ending_signal);
  std::abort();  // a process end that returns is a broken seam
}

}  // namespace

void StartRuntime() {
  SetPendingIoError(0);
  exit_code = 0;
  error_location_set = false;
  error_location = {};
  ending_signal = 0;
  termination_signal = 0;
  exit_chain_length = 0;
  AddExitStep(RuntimeExitStep);
  // A vanished reader must not kill the program before it restores the
  // terminal, and a file-size limit must show as a short write.
  if (!handlers_taken) {
    IgnoreSignal(SIGPIPE, &saved_pipe_action);
    IgnoreSignal(SIGXFSZ, &saved_file_size_action);
    handlers_taken = true;
  }
  NameStream(StandardInput(), "");
  OpenForReading(StandardInput());
  NameStream(StandardOutput(), "");
  OpenForWriting(StandardOutput());
}

void AddExitStep(ExitStep step) {
  if (exit_chain_length < kMaxExitSteps) exit_chain[exit_chain_length++] = step;
}

void Terminate(std::uint16_t code) {
  exit_code = code;
  // Only a run-time error has a location: a break during the exit chain of
  // one ends with 255 and no report.
  error_location_set = false;
  RunExitChainAndEnd();
}

ErrorLocation LocationOf(const std::source_location& where) {
  const std::string_view file = BaseName(where.file_name());
  std::uint16_t number = 0;
  for (std::size_t i = 1; i < kCheckedSourceFiles.size(); ++i) {
    if (kCheckedSourceFiles[i] == file) number = static_cast<std::uint16_t>(i);
  }
  return {number, static_cast<std::uint16_t>(where.line())};
}

void RaiseRunTimeError(std::uint16_t number, ErrorLocation location) {
  exit_code = number;
  error_location_set = true;
  error_location = location;
  RunExitChainAndEnd();
}

void CheckIo(std::source_location where) {
  if (PendingIoError() != 0) RaiseRunTimeError(PendingIoError(), LocationOf(where));
}

void RuntimeExitStep() {
  CloseStream(StandardInput());
  CloseStream(StandardOutput());
  if (handlers_taken) {
    sigaction(SIGPIPE, &saved_pipe_action, nullptr);
    sigaction(SIGXFSZ, &saved_file_size_action, nullptr);
    handlers_taken = false;
  }
  if (error_location_set) WriteErrorReport();
}

void OnBreakRequest() {
  Terminate(255);
}

std::uint16_t OnDeviceFault(std::uint16_t fault_code) {
  return static_cast<std::uint16_t>(150 + fault_code);
}

void NoteTerminationSignal(int signal_number) {
  termination_signal = signal_number;
}
int PendingTerminationSignal() {
  return termination_signal;
}

void ActOnTerminationSignal() {
  if (termination_signal == 0) return;
  ending_signal = termination_signal;
  // Cleared first: the break checks of the exit chain's own output must not
  // start the chain a second time.
  termination_signal = 0;
  Terminate(255);
}

ProcessEnd InstallProcessEnd(const ProcessEnd& end) {
  const ProcessEnd previous = process_end;
  process_end = end;
  return previous;
}

void HostEndProcess(int code, int signal_number) {
  if (signal_number != 0) {
    // End by the same signal, so that the parent sees what ended us.
    (void)std::signal(signal_number, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    (void)std::raise(signal_number);
  }
  std::exit(code);
}
