// The exit chain, checked I/O, the run-time error report, termination
// signals, and how the host process ends.
#include "termination.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "file_system.h"
#include "io_error.h"
#include "program_end.h"
#include "runtime_fixture.h"
#include "test_platform.h"
#include "text_stream.h"

namespace {

// CheckIo calls placed at fixed source locations; defined at the end of this
// file under #line directives.
void CheckIoInStartupAtLine10();
// Each definition must stand directly under its #line directive, since that directive numbers the
// very next line; a line put between them would shift the reported location by one. Here 43981 is
// 0xABCD, and dialog.cpp is second in kCallerFiles, so the report reads 0002:ABCD.
void CheckIoInDialogAtLineABCD();
void CheckIoInOtherDialogAtLine0FFF();
// Its file name is not in kCallerFiles, so the location carries file number 0 while the line
// number is kept.
void CheckIoInUnlistedFileAtLine7();
// These two return the call site without checking anything. They share file name and line but not
// directory, so equal locations show that only the last part of the path counts.
CallSite WhereInDialogAtLineABCD();
CallSite WhereInOtherDialogAtLineABCD();

// Exit steps take no arguments and return nothing, so they leave their trace in these shared logs.
// SetUp empties them before each test; a loop that compares steps_run for every row must clear it
// again itself.
std::vector<std::string> steps_run;
std::vector<std::uint16_t> pending_seen;
std::vector<std::uint16_t> output_mode_seen;

// Leaves 9 pending on purpose: the step that runs next must still see 0, which shows that the
// chain clears the number between steps.
void StepC() {
  steps_run.push_back("C");
  pending_seen.push_back(PendingIoError());
  SetPendingIoError(9);
}
// Adds StepC while the chain is already running. StepC is then the newest step, so it runs before
// the older StepA.
void StepB() {
  steps_run.push_back("B");
  pending_seen.push_back(PendingIoError());
  SetPendingIoError(7);
  AddExitStep(StepC);
}
// The mode of standard output tells whether RuntimeExitStep has run: it is kModeWriting before
// that step and kModeClosed after it.
void StepA() {
  steps_run.push_back("A");
  pending_seen.push_back(PendingIoError());
  output_mode_seen.push_back(StandardOutput().mode);
}
void StepBreak() {
  steps_run.push_back("break");
  OnBreakRequest();
}
// The second entry is reached only if ActOnRunEnd comes back to the step instead of ending the
// program or starting the chain again.
void StepActOnSignal() {
  steps_run.push_back("act");
  ActOnRunEnd();
  steps_run.push_back("act returned");
}

// The table a caller of the run-time installs, as the installer does.
constexpr std::string_view kCallerFiles[] = {"startup.cpp", "dialog.cpp"};

class TerminationTest : public RuntimeFixture {
 protected:
  // The base SetUp has to come first: it calls StartRuntime, which forgets the table of source
  // files. Installed before that, the table would be lost and every location would show file
  // number 0.
  void SetUp() override {
    RuntimeFixture::SetUp();
    SetCheckedSourceFiles(kCallerFiles);
    steps_run.clear();
    pending_seen.clear();
    output_mode_seen.clear();
  }
};

// ---- The exit chain --------------------------------------------------------

TEST_F(TerminationTest, TheChainRunsNewestFirstWithNoErrorPendingInEachStep) {
  AddExitStep(StepA);
  AddExitStep(StepB);  // adds StepC while the chain runs
  // The number is pending before the chain starts, so the first 0 in pending_seen covers the
  // clearing before the first step, and the later zeros cover what StepB and StepC leave behind.
  SetPendingIoError(5);
  const auto ended = RunToEnd([] { Terminate(0); });
  ASSERT_TRUE(ended.ended);
  EXPECT_EQ(steps_run, (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(pending_seen, (std::vector<std::uint16_t>{0, 0, 0}));
  EXPECT_EQ(output_mode_seen, std::vector<std::uint16_t>{kModeWriting})
      << "RuntimeExitStep, added first, runs last";
  EXPECT_EQ(StandardOutput().mode, kModeClosed);
}

TEST_F(TerminationTest, TheExitCodeIsTheLow8Bits) {
  struct Row {
    std::uint16_t code;
    int expected;
  };
  // 256 is 0x100, whose low byte is 0, so a nonzero code can end as success; 0x1234 leaves 0x34,
  // which is 52.
  const Row rows[] = {{0, 0}, {1, 1}, {255, 255}, {256, 0}, {0x1234, 0x34}, {0xFFFF, 0xFF}};
  for (const Row& row : rows) {
    SCOPED_TRACE("Terminate(" + std::to_string(row.code) + ")");
    // The end of the previous row closed the standard streams, so every row needs a fresh start.
    StartRuntime();
    const auto ended = RunToEnd([&] { Terminate(row.code); });
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exit_code, row.expected);
    EXPECT_EQ(ended.signal_number, 0);
  }
}

TEST_F(TerminationTest, RuntimeExitStepClosesTheStandardStreamsButNotTheirHandles) {
  WriteString(StandardOutput(), "held");
  // The text is still in the stream's buffer and no byte has reached handle 1. The exit step has
  // to hand it over, or it would be lost.
  EXPECT_EQ(StandardOutputBytes(), "");
  const auto ended = RunToEnd([] { Terminate(0); });
  ASSERT_TRUE(ended.ended);
  EXPECT_EQ(StandardInput().mode, kModeClosed);
  EXPECT_EQ(StandardOutput().mode, kModeClosed);
  EXPECT_EQ(StandardOutputBytes(), "held") << "what standard output holds is handed over";
  EXPECT_TRUE(FakeClosedHandles().empty());
}

TEST_F(TerminationTest, TheChainHoldsEveryStepAdded) {
  // Static, so that the lambda below can use it without a capture. Statics outlive one run of the
  // test, hence the explicit resets for a repeated run.
  static std::vector<int> order;
  order.clear();
  // Far more steps than any fixed table would hold; each notes its place.
  constexpr int kSteps = 200;
  static int next = 0;
  next = 0;
  for (int i = 0; i < kSteps; ++i) AddExitStep([] { order.push_back(next++); });
  ASSERT_TRUE(RunToEnd([] { Terminate(0); }).ended);
  EXPECT_EQ(order.size(), static_cast<std::size_t>(kSteps)) << "no step is dropped";
  // StepA is not in this chain, so nothing may have been noted here.
  EXPECT_EQ(output_mode_seen.size(), 0u);
  EXPECT_EQ(StandardOutput().mode, kModeClosed) << "RuntimeExitStep still runs, last";
}

// A vanished reader or a file-size limit must not kill the program while it
// writes the report or restores the terminal after the chain.
TEST_F(TerminationTest, PipeAndFileSizeSignalsStayIgnoredToTheEnd) {
  // Signal dispositions belong to the whole process, so the ones in force are saved here and put
  // back at the end for the tests that follow.
  struct sigaction saved_pipe {};
  struct sigaction saved_file_size {};
  sigaction(SIGPIPE, nullptr, &saved_pipe);
  sigaction(SIGXFSZ, nullptr, &saved_file_size);
  // The test begins with the default action, under which either signal kills the process. Any
  // SIG_IGN seen later must therefore have been set by the run-time, from StartRuntime onwards.
  std::signal(SIGPIPE, SIG_DFL);
  std::signal(SIGXFSZ, SIG_DFL);
  StartRuntime();
  // Static, because the write function below captures nothing and still has to pass on what it saw
  // at the moment of the report.
  static struct sigaction pipe_during_report {};
  static struct sigaction file_size_during_report {};
  // A copy of the table in use with only its write function replaced. TearDown puts back the table
  // from before the fixture, so this one needs no undoing here.
  FileSystem file_system = CurrentFileSystem();
  // Handle 1 has no reader: every byte of the report fails with EPIPE.
  file_system.write = [](int handle, const void* bytes, std::size_t size) -> long {
    if (handle != 1) return HostFileSystem().write(handle, bytes, size);
    sigaction(SIGPIPE, nullptr, &pipe_during_report);
    sigaction(SIGXFSZ, nullptr, &file_size_during_report);
    return -EPIPE;
  };
  ExchangeFileSystem(file_system);
  SetPendingIoError(5);
  const auto ended = RunToEnd(CheckIoInDialogAtLineABCD);
  ASSERT_TRUE(ended.ended);
  EXPECT_EQ(ended.exit_code, 5) << "a failed report write leaves the error number";
  EXPECT_EQ(pipe_during_report.sa_handler, SIG_IGN);
  EXPECT_EQ(file_size_during_report.sa_handler, SIG_IGN);
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN) << "still ignored after the chain";
  sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGPIPE, &saved_pipe, nullptr);
  sigaction(SIGXFSZ, &saved_file_size, nullptr);
}

// ---- Checked I/O and the report --------------------------------------------

TEST_F(TerminationTest, CheckIoWithNothingPendingReturns) {
  // Called outside RunToEnd: if it did end the program, the exception of the throwing process end
  // would leave the test body and fail the test.
  CheckIo();
  EXPECT_EQ(StandardOutputBytes(), "");
  const auto ended = RunToEnd([] { Terminate(0); });
  ASSERT_TRUE(ended.ended) << "the chain is still in place";
  EXPECT_EQ(ended.exit_code, 0);
}

TEST_F(TerminationTest, CheckIoEndsWithTheNumberAndTheReport) {
  struct Row {
    const char* name;
    std::uint16_t number;
    void (*check)();
    std::string report;
  };
  const Row rows[] = {
      {"access denied", 5, CheckIoInDialogAtLineABCD, "Runtime error 005 at 0002:ABCD.\r\n"},
      {"short write", 101, CheckIoInStartupAtLine10, "Runtime error 101 at 0001:000A.\r\n"},
      {"write-protected", 150, CheckIoInOtherDialogAtLine0FFF,
       "Runtime error 150 at 0002:0FFF.\r\n"},
      {"path not found, in a file without a number", 2, CheckIoInUnlistedFileAtLine7,
       "Runtime error 002 at 0000:0007.\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFakeFileSystem();
    StartRuntime();
    // Has to follow StartRuntime, which drops the table set by SetUp or by the previous row.
    SetCheckedSourceFiles(kCallerFiles);
    AddExitStep(StepA);
    steps_run.clear();
    SetPendingIoError(row.number);
    const auto ended = RunToEnd(row.check);
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exit_code, row.number);
    EXPECT_EQ(ended.signal_number, 0);
    EXPECT_EQ(StandardOutputBytes(), row.report);
    EXPECT_EQ(steps_run, std::vector<std::string>{"A"});
    // Straight to handle 1, one character at a time.
    ASSERT_EQ(FakeWriteLog().size(), row.report.size());
    // Equal totals alone would also allow an empty write beside a longer one, so each record is
    // checked for exactly one byte.
    for (const FakeWriteRecord& write : FakeWriteLog()) {
      EXPECT_EQ(write.handle, 1);
      EXPECT_EQ(write.bytes.size(), 1u);
    }
  }
}

TEST_F(TerminationTest, TheReportComesAfterWhatStandardOutputHeld) {
  // These bytes are still buffered when the error is raised. They come out first because the
  // report is written only after the chain, whose RuntimeExitStep empties the buffer.
  WriteString(StandardOutput(), "held");
  SetPendingIoError(5);
  const auto ended = RunToEnd(CheckIoInDialogAtLineABCD);
  ASSERT_TRUE(ended.ended);
  EXPECT_EQ(StandardOutputBytes(), "heldRuntime error 005 at 0002:ABCD.\r\n");
}

// Standard output that is no terminal may be a file nobody reads now or the
// null device: the report is then on standard error too, a line of its
// own, unless standard error is that same file.
TEST_F(TerminationTest, TheReportIsOnStandardErrorWhenStandardOutputIsNoTerminal) {
  struct Row {
    const char* name;
    bool output_is_terminal;
    bool error_is_output;
    std::string on_standard_error;
  };
  // The line on standard error ends in a bare newline, while the report on standard output ends in
  // carriage return and newline.
  const Row rows[] = {
      {"output on a terminal: the report is seen there", true, false, ""},
      {"output elsewhere", false, false, "Runtime error 005 at 0002:ABCD.\n"},
      {"output elsewhere, standard error the same file", false, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFakeFileSystem();
    FakeStandardHandleKinds() = {row.output_is_terminal, row.error_is_output};
    StartRuntime();
    SetCheckedSourceFiles(kCallerFiles);
    SetPendingIoError(5);
    const auto ended = RunToEnd(CheckIoInDialogAtLineABCD);
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exit_code, 5) << "the status stays the number";
    EXPECT_EQ(StandardOutputBytes(), "Runtime error 005 at 0002:ABCD.\r\n");
    std::string on_standard_error;
    int error_writes = 0;
    for (const FakeWriteRecord& write : FakeWriteLog()) {
      // Writes to handle 1 are left out here; StandardOutputBytes has already checked them.
      if (write.handle != 2) continue;
      on_standard_error += write.bytes;
      ++error_writes;
    }
    EXPECT_EQ(on_standard_error, row.on_standard_error);
    // An upper bound rather than an exact count, because two of the rows expect no write to
    // standard error at all.
    EXPECT_LE(error_writes, 1) << "one write, so that other output cannot cut into it";
  }
  // No report, no line on standard error.
  ResetFakeFileSystem();
  FakeStandardHandleKinds().output_is_terminal = false;
  StartRuntime();
  // The fake file system is reset once for the two runs that follow, so the loop at the end looks
  // at the writes of the normal end and of the break request together.
  ASSERT_TRUE(RunToEnd([] { Terminate(0); }).ended);
  StartRuntime();
  ASSERT_TRUE(RunToEnd([] { OnBreakRequest(); }).ended);
  for (const FakeWriteRecord& write : FakeWriteLog()) EXPECT_NE(write.handle, 2);
}

// At namespace scope because the rows hold plain function pointers, so the statements cannot
// capture a stream of the test's own.
TextStream batch_file;

// A create that fails, then a write statement to standard output and its check.
void FailedCreateThenWriteAndCheck() {
  // The refused create leaves 5 pending. While a number is pending the write statement does
  // nothing, so "Proceed?" never appears and the check still finds 5 and not a later failure.
  FakeFileSystemFailures().create_error = EACCES;
  NameStream(batch_file, "VNINSTAL.BAT");
  OpenForWriting(batch_file);
  WriteString(StandardOutput(), "Proceed?");
  EndWriteLine(StandardOutput());
  CheckIoInDialogAtLineABCD();
}

// A write statement to a stream that was never opened, over a pending number.
void WriteToClosedStreamThenCheck() {
  NameStream(batch_file, "VNINSTAL.BAT");
  // The stream has a name but is not opened. Unlike a write to an open stream, which leaves a
  // pending number alone, this write stores 105 over the 5.
  SetPendingIoError(5);
  WriteString(batch_file, "install");
  EndWriteLine(batch_file);
  CheckIoInDialogAtLineABCD();
}

TEST_F(TerminationTest, TheFailureOfAStatementReachesTheReport) {
  struct Row {
    const char* name;
    void (*statements)();
    int exit_code;
    std::string output;
  };
  const Row rows[] = {
      {"a failed create: the next write statement shows nothing, its check reports 005",
       FailedCreateThenWriteAndCheck, 5, "Runtime error 005 at 0002:ABCD.\r\n"},
      {"a write to a closed stream replaces the pending 5 with 105", WriteToClosedStreamThenCheck,
       105, "Runtime error 105 at 0002:ABCD.\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFakeFileSystem();
    StartRuntime();
    SetCheckedSourceFiles(kCallerFiles);
    const auto ended = RunToEnd(row.statements);
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exit_code, row.exit_code);
    EXPECT_EQ(StandardOutputBytes(), row.output);
  }
}

TEST_F(TerminationTest, TheReportShowsTheLow8BitsAndUpperCaseHex) {
  struct Row {
    std::uint16_t number;
    ErrorLocation location;
    int exit_code;
    std::string report;
  };
  // 300 is 0x12C, whose low byte 0x2C is 44, so the text and the exit code both show 44. The other
  // numbers fit in 8 bits and stay as they are.
  const Row rows[] = {
      {300, {0xBEEF, 0xCAFE}, 44, "Runtime error 044 at BEEF:CAFE.\r\n"},
      {162, {0x00A0, 0xF00D}, 162, "Runtime error 162 at 00A0:F00D.\r\n"},
      {104, {0, 0}, 104, "Runtime error 104 at 0000:0000.\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.report);
    ResetFakeFileSystem();
    StartRuntime();
    // The location is handed over directly, so neither the table of files nor a call site has a
    // part in it.
    const auto ended = RunToEnd([&] { RaiseRunTimeError(row.number, row.location); });
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exit_code, row.exit_code);
    EXPECT_EQ(StandardOutputBytes(), row.report);
  }
}

TEST_F(TerminationTest, LocationIsTheFilesNumberAndTheLine) {
  const ErrorLocation dialog = LocationOf(WhereInDialogAtLineABCD());
  EXPECT_EQ(dialog.line, 0xABCD);
  EXPECT_EQ(dialog.file_number, 2) << "dialog.cpp stands second in the table";
  const ErrorLocation other = LocationOf(WhereInOtherDialogAtLineABCD());
  EXPECT_EQ(other.file_number, dialog.file_number) << "the directory of the build does not count";
  EXPECT_EQ(other.line, dialog.line);

  // A second start without installing the table again: the same call site now finds no entry and
  // gets number 0.
  StartRuntime();
  EXPECT_EQ(LocationOf(WhereInDialogAtLineABCD()).file_number, 0)
      << "start-up forgets the caller's table";
}

TEST_F(TerminationTest, NormalEndWithAnErrorPendingWritesNoReport) {
  // A pending number alone ends nothing; CheckIo turns it into a run-time error. Terminate(0)
  // without that check keeps its own code.
  SetPendingIoError(5);
  const auto ended = RunToEnd([] { Terminate(0); });
  ASSERT_TRUE(ended.ended);
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_EQ(StandardOutputBytes(), "");
}

TEST_F(TerminationTest, BreakRequestEnds255WithoutAReport) {
  AddExitStep(StepA);
  SetPendingIoError(5);
  // The pending 5 must not show through: the code is 255 and there is no report, yet the chain
  // runs as for any other end.
  const auto ended = RunToEnd(OnBreakRequest);
  ASSERT_TRUE(ended.ended);
  EXPECT_EQ(ended.exit_code, 255);
  EXPECT_EQ(ended.signal_number, 0);
  EXPECT_EQ(steps_run, std::vector<std::string>{"A"});
  EXPECT_EQ(StandardOutputBytes(), "");
  EXPECT_EQ(StandardOutput().mode, kModeClosed);
}

TEST_F(TerminationTest, ABreakDuringTheChainOfARunTimeErrorEndsWithoutAReport) {
  AddExitStep(StepBreak);
  SetPendingIoError(5);
  const auto ended = RunToEnd(CheckIoInDialogAtLineABCD);
  ASSERT_TRUE(ended.ended);
  // A single entry shows that the break goes on with the rest of the chain and does not run this
  // step a second time.
  EXPECT_EQ(steps_run, std::vector<std::string>{"break"});
  // The break replaces both the code 5 and the location of the error that started the chain, which
  // is why no report follows.
  EXPECT_EQ(ended.exit_code, 255);
  EXPECT_EQ(StandardOutputBytes(), "");
}

TEST_F(TerminationTest, TakeIoErrorReturnsTheNumberOnce) {
  SetPendingIoError(5);
  EXPECT_EQ(TakeIoError(), 5);
  // Taking the number also clears it, whereas PendingIoError only looks at it.
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(PendingIoError(), 0);
  CheckIo();  // nothing left to end the program
}

TEST_F(TerminationTest, StartUpClearsAPendingNumberAndOpensTheStandardStreams) {
  SetPendingIoError(9);
  StartRuntime();
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(StandardInput().mode, kModeReading);
  EXPECT_EQ(StandardInput().handle, 0);
  EXPECT_EQ(StandardOutput().mode, kModeWriting);
  EXPECT_EQ(StandardOutput().handle, 1);
  // Handles 0 and 1 are used as the process received them, so start-up must not open any file.
  EXPECT_EQ(FakeFileOpenCalls(), 0);
}

// ---- Termination signals ---------------------------------------------------

TEST_F(TerminationTest, ActOnRunEndWithNothingNotedReturns) {
  // Outside RunToEnd, so an unwanted end would fail the test by its exception. The open standard
  // output shows that the chain has not run either.
  ActOnRunEnd();
  EXPECT_EQ(PendingRunEnd().signal_number, 0);
  EXPECT_EQ(StandardOutput().mode, kModeWriting);
}

TEST_F(TerminationTest, ATerminationSignalRunsTheChainOnceAndEndsByThatSignal) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    ResetFakeFileSystem();
    StartRuntime();
    steps_run.clear();
    AddExitStep(StepActOnSignal);
    // Noting the signal only records it; the program goes on until ActOnRunEnd is called and
    // starts the chain.
    NoteRunEnd(RunEndReason::kTerminationSignal, signal_number);
    EXPECT_EQ(PendingRunEnd().signal_number, signal_number);
    const auto ended = RunToEnd(ActOnRunEnd);
    ASSERT_TRUE(ended.ended);
    // Both values are handed to the process end. The 255 matches a break request, and the nonzero
    // signal number is what tells the two apart.
    EXPECT_EQ(ended.exit_code, 255);
    EXPECT_EQ(ended.signal_number, signal_number);
    EXPECT_EQ(steps_run, (std::vector<std::string>{"act", "act returned"}))
        << "a break check inside the chain must not start it again";
    // The note is used up by the end it caused, so it cannot end the next start of the run-time.
    EXPECT_EQ(PendingRunEnd().signal_number, 0);
    EXPECT_EQ(StandardOutputBytes(), "");
    EXPECT_EQ(StandardOutput().mode, kModeClosed);
  }
}

// ---- The host's process end, in a child process ----------------------------

// Runs `body` in a child and returns its wait status. The child is killed
// when it has not ended within ten seconds.
int StatusOfChild(void (*body)()) {
  // Output still buffered by stdio would be copied into the child by fork and could then be
  // written twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return -1;
  }
  if (pid == 0) {
    ::alarm(10);
    // The child inherits the throwing process end from the fixture. Without this exchange the end
    // would be an exception inside a copy of the test runner, not a real exit or signal.
    ExchangeProcessEnd({HostEndProcess});
    StartRuntime();
    // If the body returns, the child leaves with 97, a code that no row expects, and _exit skips
    // the exit handlers and buffers inherited from the test runner.
    body();
    ::_exit(97);
  }
  int status = 0;
  // 2000 rounds of 5 ms make up the ten seconds. WNOHANG keeps each look from blocking, so a stuck
  // child cannot hang the tests.
  for (int round = 0; round < 2000; ++round) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    ::usleep(5000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  // By now the child has been killed and reaped, so no zombie is left, and the status returned is
  // that of the kill.
  ADD_FAILURE() << "the child did not end";
  return status;
}

// Catching a signal with this handler keeps its default action, ending the process, from
// happening.
void NoOpHandler(int /*signal_number*/) {}

TEST_F(TerminationTest, TheHostProcessEndsWithTheCodeOrBySignal) {
  struct Row {
    const char* name;
    void (*body)();
    int exit_code;      // when it exits
    int signal_number;  // when a signal ends it
  };
  // Rows that end by a signal carry exit code 0 only as a filler; the loop below does not look at
  // it for them.
  const Row rows[] = {
      {"Terminate(0x1234) exits with 0x34", [] { Terminate(0x1234); }, 0x34, 0},
      {"a break request exits with 255", [] { OnBreakRequest(); }, 255, 0},
      {"a run-time error exits with its number", [] { RaiseRunTimeError(150, {}); }, 150, 0},
      {"SIGTERM ends it by SIGTERM",
       [] {
         NoteRunEnd(RunEndReason::kTerminationSignal, SIGTERM);
         ActOnRunEnd();
       },
       0, SIGTERM},
      {"SIGHUP, blocked and caught while the program ran, still ends it by SIGHUP",
       [] {
         // With a handler set and the signal blocked, sending SIGHUP would not end the child. The
         // end by SIGHUP requires the default action to be restored and the signal unblocked
         // first.
         std::signal(SIGHUP, NoOpHandler);
         sigset_t blocked;
         sigemptyset(&blocked);
         sigaddset(&blocked, SIGHUP);
         sigprocmask(SIG_BLOCK, &blocked, nullptr);
         NoteRunEnd(RunEndReason::kTerminationSignal, SIGHUP);
         ActOnRunEnd();
       },
       0, SIGHUP},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int status = StatusOfChild(row.body);
    // An exit code means something only after a normal exit, and a signal number only after a
    // death by signal, so the kind of end is asserted before the value is read.
    if (row.signal_number != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), row.signal_number);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
      EXPECT_EQ(WEXITSTATUS(status), row.exit_code);
    }
  }
}

}  // namespace

// The helpers below pretend to sit in the installer's sources.
namespace {
// clang-format off
#line 10 "installer/startup.cpp"
void CheckIoInStartupAtLine10() { CheckIo(); }
#line 43981 "/home/builder/vninstal/installer/dialog.cpp"
void CheckIoInDialogAtLineABCD() { CheckIo(); }
#line 43981 "/home/builder/vninstal/installer/dialog.cpp"
CallSite WhereInDialogAtLineABCD() { return CallSite::Here(); }
#line 43981 "elsewhere/dialog.cpp"
CallSite WhereInOtherDialogAtLineABCD() { return CallSite::Here(); }
#line 4095 "elsewhere/dialog.cpp"
void CheckIoInOtherDialogAtLine0FFF() { CheckIo(); }
#line 7 "tests/runtime/unlisted.cpp"
void CheckIoInUnlistedFileAtLine7() { CheckIo(); }
// clang-format on
}  // namespace
