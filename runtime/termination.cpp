// Termination: the exit chain, the run-time error report, the end of the run acted on.
#include "termination.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"
#include "io_error.h"
#include "text_stream.h"

namespace {

std::vector<ExitStep> exit_chain;

std::uint16_t exit_code = 0;
bool error_location_set = false;
ErrorLocation error_location;
RunEndNotice run_end_notice = nullptr;

ProcessEnd process_end = {HostEndProcess};

// The caller's source files that hold I/O checks, numbered from 1 in this
// order for the error location.
std::span<const std::string_view> checked_source_files;

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void IgnoreSignal(int signal_number) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(signal_number, &ignore, nullptr);
}

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// "Runtime error NNN at SSSS:OOOO." CR LF, one byte at a time to handle 1.
// When handle 1 is no terminal (a file, a pipe, the null device) the line
// goes to standard error as well, ended there by LF alone, so that it is
// seen wherever the output went; once only when both are the same file.
void WriteErrorReport() {
  std::string report = "Runtime error ";
  const unsigned number = exit_code & 0xFFu;
  report += static_cast<char>('0' + number / 100);
  report += static_cast<char>('0' + number / 10 % 10);
  report += static_cast<char>('0' + number % 10);
  report += " at ";
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  const auto append_hex = [&](std::uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) report += kHexDigits[(value >> shift) & 0xF];
  };
  append_hex(error_location.file_number);
  report += ':';
  append_hex(error_location.line);
  report += '.';
  const FileSystem& fs = CurrentFileSystem();
  for (const char byte : report + "\r\n") (void)fs.write(kStandardOutput, &byte, 1);
  if (!fs.is_terminal(kStandardOutput) && !fs.same_file(kStandardOutput, kStandardError)) {
    report += '\n';
    (void)fs.write(kStandardError, report.data(), report.size());
  }
}

[[noreturn]] void RunExitChainAndEnd() {
  while (!exit_chain.empty()) {
    const ExitStep step = exit_chain.back();
    exit_chain.pop_back();
    SetPendingIoError(0);
    step();
  }
  process_end.end(exit_code & 0xFF, EndingSignal());
  std::abort();  // a process end that returns is a broken seam
}

}  // namespace

void StartRuntime() {
  SetPendingIoError(0);
  exit_code = 0;
  error_location_set = false;
  error_location = {};
  StartRunEnd();
  run_end_notice = nullptr;
  checked_source_files = {};
  exit_chain.clear();
  AddExitStep(RuntimeExitStep);
  // A vanished reader must not kill the program before it restores the
  // terminal, and a file-size limit must show as a short write. Both stay
  // ignored to the end: the report and the terminal's restore come after
  // the exit chain, and a failed write of them must not change the status.
  IgnoreSignal(SIGPIPE);
  IgnoreSignal(SIGXFSZ);
  NameStream(StandardInput(), "");
  OpenForReading(StandardInput());
  NameStream(StandardOutput(), "");
  OpenForWriting(StandardOutput());
}

void AddExitStep(ExitStep step) {
  exit_chain.push_back(step);
}

void SetCheckedSourceFiles(std::span<const std::string_view> files) {
  checked_source_files = files;
}

void Terminate(std::uint16_t code) {
  exit_code = code;
  // Only a run-time error has a location: a break during the exit chain of
  // one ends with 255 and no report.
  error_location_set = false;
  RunExitChainAndEnd();
}

ErrorLocation LocationOf(const CallSite& where) {
  const std::string_view file = BaseName(where.file);
  std::uint16_t number = 0;
  for (std::size_t i = 0; i < checked_source_files.size(); ++i) {
    if (checked_source_files[i] == file) number = static_cast<std::uint16_t>(i + 1);
  }
  return {number, static_cast<std::uint16_t>(where.line)};
}

void RaiseRunTimeError(std::uint16_t number, ErrorLocation location) {
  exit_code = number;
  error_location_set = true;
  error_location = location;
  RunExitChainAndEnd();
}

void CheckIo(CallSite where) {
  if (PendingIoError() != 0) RaiseRunTimeError(PendingIoError(), LocationOf(where));
}

void RuntimeExitStep() {
  CloseStream(StandardInput());
  CloseStream(StandardOutput());
  if (error_location_set) WriteErrorReport();
}

void OnBreakRequest() {
  Terminate(255);
}

void ActOnRunEnd() {
  const RunEndRecord end = ConsumePendingRunEnd();
  if (!end.Any()) return;
  if (run_end_notice != nullptr) run_end_notice(end);
  Terminate(255);
}

void EndRun(RunEndReason reason) {
  NoteRunEnd(reason);
  ActOnRunEnd();
  // Begun already: this end is part of the one under way.
  Terminate(255);
}

RunEndNotice ExchangeRunEndNotice(RunEndNotice notice) {
  const RunEndNotice previous = run_end_notice;
  run_end_notice = notice;
  return previous;
}

ProcessEnd ExchangeProcessEnd(const ProcessEnd& end) {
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
