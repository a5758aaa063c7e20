// The harness proven on ordinary programs: what libvterm shows for known
// output, the pty's size and attributes, keys and signals through the pty,
// bounded waits that kill what hangs, and the piped runner.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "pty_screen.h"

namespace e2e {
namespace {

// Runs the script as one argument of sh -c, so no quoting is added on the way and a doubled
// backslash in a test's literal reaches the child's printf as a single one. Size, directory and
// the other fields keep their defaults; tests change them on the returned value before Start.
PtyOptions Shell(const std::string& script) {
  PtyOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", script};
  return options;
}

TEST(PtyScreenHarness, ShowsTextAndCursorOfPrintf) {
  PtyScreen screen;
  std::string error;
  // The cursor sequence counts from one while the harness counts from zero: row 2, column 10 puts
  // x at row 1, column 9 and y at column 10, leaving the cursor at column 11. The row then reads
  // as ab, seven blanks and xy.
  ASSERT_TRUE(screen.Start(Shell("printf 'first line   \\r\\nab\\033[2;10Hxy'"), &error)) << error;
  ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe();
  EXPECT_EQ(status.code, 0);
  // RowText drops the trailing blanks, including the three that were printed, while RowTextRaw
  // keeps the full width of the screen.
  EXPECT_EQ(screen.RowText(0), "first line");
  EXPECT_EQ(screen.RowTextRaw(0).size(), 80u);
  EXPECT_EQ(screen.RowText(1), "ab       xy");
  EXPECT_EQ(screen.RowText(2), "");
  EXPECT_EQ(screen.CursorPosition().row, 1);
  EXPECT_EQ(screen.CursorPosition().col, 11);
  EXPECT_NE(screen.RawLog().find("first line"), std::string::npos);
}

// How SGR colours arrive as palette indices; the installer tests rely on
// the bright colours being 8-15 and on ANSI cyan being 6.
TEST(PtyScreenHarness, ReportsForegroundAndBackgroundPaletteIndex) {
  struct Case {
    const char* sgr;
    int foreground;
    int background;
  };
  // Codes 30-37 give indices 0-7 and 90-97 give 8-15; 40-47 do the same as 30-37 for the
  // background. So 90;44 is foreground 8 on background 4, while 38;5;11 names index 11 directly.
  const Case kCases[] = {
      {"0", kDefaultColour, kDefaultColour},
      {"97", 15, kDefaultColour},
      {"93", 11, kDefaultColour},
      {"33", 3, kDefaultColour},
      {"92", 10, kDefaultColour},
      {"36", 6, kDefaultColour},
      {"37;40", 7, 0},
      {"90;44", 8, 4},
      {"30;47", 0, 7},
      {"38;5;11", 11, kDefaultColour},
  };
  std::string script = "printf '";
  // Each case draws one X, so the case's index is also its column in row 0. The reset after it
  // keeps a colour from leaking into the next cell, which matters for cases that set no
  // background.
  for (const Case& c : kCases) script += std::string("\\033[") + c.sgr + "mX\\033[0m";
  script += "'";
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(screen.Start(Shell(script), &error)) << error;
  ASSERT_TRUE(screen.WaitExit().exited);
  for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
    SCOPED_TRACE(std::string("SGR ") + kCases[i].sgr);
    EXPECT_EQ(screen.CellText(0, i), "X");
    EXPECT_EQ(screen.ForegroundIndex(0, i), kCases[i].foreground);
    EXPECT_EQ(screen.BackgroundIndex(0, i), kCases[i].background);
  }
}

TEST(PtyScreenHarness, GivesTheChildTheRequestedSizeAndEnvironment) {
  struct Case {
    int rows;
    int cols;
    const char* expected;
  };
  for (const Case& c : {Case{25, 80, "25 80 xterm-256color C.UTF-8"},
                        Case{10, 40, "10 40 xterm-256color C.UTF-8"}}) {
    SCOPED_TRACE(c.expected);
    // stty size asks the terminal on standard input and prints rows before columns, so this shows
    // what the child sees, not what the harness stored.
    PtyOptions options = Shell("echo $(stty size) $TERM $LANG");
    options.rows = c.rows;
    options.cols = c.cols;
    PtyScreen screen;
    std::string error;
    ASSERT_TRUE(screen.Start(options, &error)) << error;
    ASSERT_TRUE(screen.WaitExit().exited);
    EXPECT_EQ(screen.Rows(), c.rows);
    EXPECT_EQ(screen.RowText(0), c.expected) << screen.Dump();
  }
}

TEST(PtyScreenHarness, RunsInTheGivenDirectory) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  // pwd shows the directory as the child sees it; touch with a relative name shows that files
  // really land there.
  PtyOptions options = Shell("pwd; touch made-here");
  options.directory = dir.Path();
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(screen.Start(options, &error)) << error;
  ASSERT_TRUE(screen.WaitExit().exited);
  EXPECT_EQ(screen.RowText(0), dir.Path());
  EXPECT_TRUE(FileExists(dir.File("made-here")));
}

TEST(PtyScreenHarness, ComparesTerminalAttributesBeforeAndAfter) {
  struct Case {
    const char* name;
    const char* script;
    const char* difference;  // nullptr: attributes equal
  };
  // stty -g prints the settings in a form stty accepts back, so the second case changes many
  // attributes and must still compare as equal. The last three each leave one change behind, in a
  // different field of the termios structure.
  const Case kCases[] = {
      {"untouched", "true", nullptr},
      {"changed and restored", "s=$(stty -g); stty raw -echo; stty \"$s\"", nullptr},
      {"echo left off", "stty -echo", "c_lflag"},
      {"crlf mapping left off", "stty -icrnl", "c_iflag"},
      {"quit character changed", "stty quit ^X", "c_cc[VQUIT]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PtyScreen screen;
    std::string error;
    ASSERT_TRUE(screen.Start(Shell(c.script), &error)) << error;
    ExitStatus status = screen.WaitExit();
    ASSERT_TRUE(status.exited && status.code == 0) << status.Describe();
    // The result is empty when nothing differs and otherwise text that names what differs. The
    // test looks for the expected name inside it, so the rest of the wording may change freely.
    std::string diff = CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter());
    if (c.difference == nullptr) {
      EXPECT_EQ(diff, "");
    } else {
      EXPECT_NE(diff.find(c.difference), std::string::npos) << diff;
    }
  }
}

TEST(PtyScreenHarness, ReadsAttributesWhileTheChildRuns) {
  PtyScreen screen;
  std::string error;
  // The order inside the script matters: ready is printed after the attributes change, so seeing
  // it proves that they are set. The read then keeps the child alive with those attributes until
  // the test sends a newline.
  ASSERT_TRUE(screen.Start(Shell("stty -echo -icanon; echo ready; read x; stty sane"), &error))
      << error;
  ASSERT_TRUE(screen.WaitFor([](const PtyScreen& s) { return s.RowText(0) == "ready"; }))
      << screen.Dump();
  termios now = screen.CurrentAttributes();
  EXPECT_EQ(now.c_lflag & (ECHO | ICANON), 0u);
  // The copy taken before the program ran must stay untouched by the later change.
  EXPECT_NE(screen.AttributesBefore().c_lflag & ECHO, 0u);
  ASSERT_TRUE(screen.Send("\n"));
  EXPECT_TRUE(screen.WaitExit().exited);
}

TEST(PtyScreenHarness, TypedKeysReachTheChild) {
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(screen.Start(Shell("read line; echo \"got:$line\""), &error)) << error;
  // Enter sends a carriage return, which the terminal's input mapping turns into the newline that
  // ends read. The echo of that line moves the output of the script to row 1.
  ASSERT_TRUE(screen.Send("hello\r"));
  ASSERT_TRUE(screen.WaitFor([](const PtyScreen& s) { return s.RowText(1) == "got:hello"; }))
      << screen.Dump();
  EXPECT_EQ(screen.RowText(0), "hello");  // the pty's own echo
  EXPECT_EQ(screen.WaitExit().code, 0);
}

TEST(PtyScreenHarness, CtrlCByteInterruptsTheForegroundGroup) {
  PtyOptions options;
  // sleep is started without a shell, so the status is its own. A shell in between could report
  // the signal as an ordinary exit code instead.
  options.program = "/bin/sleep";
  options.args = {"30"};
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(screen.Start(options, &error)) << error;
  // Byte 3 is the terminal's default interrupt character. The line discipline takes it out of the
  // input and sends SIGINT to the foreground process group, so sleep need not read anything.
  ASSERT_TRUE(screen.Send("\x03"));
  ExitStatus status = screen.WaitExit();
  EXPECT_FALSE(status.timed_out);
  EXPECT_TRUE(status.signaled) << status.Describe();
  EXPECT_EQ(status.signal, SIGINT);
}

TEST(PtyScreenHarness, SignalReachesTheChild) {
  PtyOptions options;
  options.program = "/bin/sleep";
  options.args = {"30"};
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(screen.Start(options, &error)) << error;
  ASSERT_TRUE(screen.Signal(SIGTERM));
  ExitStatus status = screen.WaitExit();
  EXPECT_TRUE(status.signaled) << status.Describe();
  EXPECT_EQ(status.signal, SIGTERM);
  EXPECT_FALSE(screen.Signal(SIGTERM));  // reaped: nothing to signal
}

// libvterm answers a device-attributes request; the reply must reach the child.
TEST(PtyScreenHarness, SendsTerminalRepliesBack) {
  PtyScreen screen;
  std::string error;
  // Raw mode is needed because the reply has no newline and would otherwise be held back, and echo
  // is off so that it is not drawn by the terminal. dd takes exactly seven bytes, the length of a
  // reply such as ESC [ ? 1 ; 2 c; waiting for more would hang. tr removes the escape byte, or the
  // screen would interpret the printed reply as a control sequence instead of showing it.
  ASSERT_TRUE(screen.Start(Shell("stty raw -echo; printf '\\033[c'; r=$(dd bs=1 count=7 "
                                 "2>/dev/null | tr -d '\\033'); stty sane; echo \"reply:$r\""),
                           &error))
      << error;
  ASSERT_TRUE(screen.WaitFor([](const PtyScreen& s) {
    return s.RowText(0).find("reply:[?") != std::string::npos;
  })) << screen.Dump()
      << screen.RawLogEscaped();
  EXPECT_EQ(screen.WaitExit().code, 0);
}

TEST(PtyScreenHarness, WaitForGivesUpAndWaitExitKillsWhatHangs) {
  PtyOptions options;
  options.program = "/bin/sleep";
  options.args = {"30"};
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(screen.Start(options, &error)) << error;
  // A condition that is not met in time only returns false and leaves the child running. WaitExit
  // is the call that kills on timeout, and its status then carries both the timeout and the
  // signal.
  EXPECT_FALSE(screen.WaitFor([](const PtyScreen& s) { return s.RowText(0) == "never"; }, 200));
  EXPECT_TRUE(screen.Running());
  ExitStatus status = screen.WaitExit(200);
  EXPECT_TRUE(status.timed_out);
  EXPECT_TRUE(status.signaled);
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_FALSE(screen.Running());
}

TEST(PtyScreenHarness, WaitForStopsWhenTheChildEnds) {
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(screen.Start(Shell("echo done; exit 4"), &error)) << error;
  // Far below the timeout: the wait ends with the child, not with the clock.
  EXPECT_FALSE(screen.WaitFor([](const PtyScreen& s) { return s.RowText(5) == "never"; }, 60000));
  EXPECT_FALSE(screen.Running());
  // Output written before the exit is still on the screen, and WaitExit can be called after the
  // end was already noticed and still gives the exit code.
  EXPECT_EQ(screen.RowText(0), "done");
  EXPECT_EQ(screen.WaitExit().code, 4);
}

TEST(PtyScreenHarness, DestructorKillsAndReapsTheChild) {
  // Declared outside the block so that the process can be looked up after the destructor has run.
  pid_t pid = -1;
  {
    PtyOptions options;
    options.program = "/bin/sleep";
    options.args = {"30"};
    PtyScreen screen;
    std::string error;
    ASSERT_TRUE(screen.Start(options, &error)) << error;
    pid = screen.Pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, 0), 0);
  }
  errno = 0;
  // Signal 0 only checks that the process exists. A killed child that nobody has waited for still
  // counts as existing, so ESRCH proves that it was reaped as well as killed.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(PtyScreenHarness, StartReportsAProgramThatCannotRun) {
  PtyOptions options;
  options.program = "/nonexistent/program";
  PtyScreen screen;
  std::string error;
  // A failed exec makes Start itself return false with a message, so a test need not tell it apart
  // from a program that ran and exited with an error code.
  EXPECT_FALSE(screen.Start(options, &error));
  EXPECT_NE(error.find("exec failed"), std::string::npos) << error;
  EXPECT_FALSE(screen.Running());
}

TEST(PtyScreenHarness, DropsToNobodyWhenRoot) {
  if (!RunningAsRoot()) GTEST_SKIP() << "not root: there is nothing to drop";
  PtyOptions options = Shell("id -u; id -g; id -G");
  options.drop_to_nobody = true;
  PtyScreen screen;
  std::string error;
  if (!screen.Start(options, &error)) {
    // rfind with position 0 is a test for a prefix. A system that refuses the drop skips the test,
    // while a failure of another kind still fails it.
    if (error.rfind(kDropFailed, 0) == 0) GTEST_SKIP() << error;
    FAIL() << error;
  }
  ASSERT_EQ(screen.WaitExit().code, 0);
  EXPECT_EQ(screen.RowText(0), "65534");
  EXPECT_EQ(screen.RowText(1), "65534");
  // id -G lists all groups, so a single number here shows that root's supplementary groups are
  // gone too, not just the main user and group.
  EXPECT_EQ(screen.RowText(2), "65534");
}

// A resize mid-run reaches the child as SIGWINCH and a new size, and the
// screen takes that size: rows past the old bottom are there to draw on.
TEST(PtyScreenHarness, ResizeSignalsTheChildAndResizesTheScreen) {
  PtyScreen screen;
  std::string error;
  // The trap is set before ready is printed, since SIGWINCH is ignored by default and an early
  // resize would leave no trace. Single quotes delay stty size until the trap runs. The shell runs
  // a trap only after its current command ends, so the short sleep keeps that delay small.
  ASSERT_TRUE(screen.Start(Shell("trap 'echo winch $(stty size)' WINCH; echo ready; "
                                 "while :; do sleep 0.02; done"),
                           &error))
      << error;
  ASSERT_TRUE(WaitForRow(&screen, 0, "ready")) << screen.Dump();
  struct Size {
    int rows;
    int cols;
  };
  int row = 1;
  // Each size differs from the one before, because the kernel sends no SIGWINCH when the size
  // stays the same. The sequence shrinks, grows and shrinks again.
  for (Size size : {Size{10, 40}, Size{30, 100}, Size{25, 80}}) {
    std::string expected = "winch " + std::to_string(size.rows) + " " + std::to_string(size.cols);
    SCOPED_TRACE(expected);
    ASSERT_TRUE(screen.Resize(size.rows, size.cols));
    EXPECT_EQ(screen.Rows(), size.rows);
    EXPECT_EQ(screen.Cols(), size.cols);
    EXPECT_EQ(static_cast<int>(screen.RowTextRaw(0).size()), size.cols);
    // Waiting for the line before the next resize keeps two pending signals from merging into one,
    // which would lose a line and put the later ones on the wrong row.
    ASSERT_TRUE(WaitForRow(&screen, row, expected)) << screen.Dump();
    ++row;
  }
  EXPECT_EQ(screen.RowText(0), "ready");
  ASSERT_TRUE(screen.Signal(SIGTERM));
  EXPECT_EQ(screen.WaitExit().signal, SIGTERM);
}

// The program is a job: in its own process group, in the terminal's
// foreground, under a parent of the same session that is not the harness.
TEST(PtyScreenHarness, RunsTheProgramAsAForegroundJob) {
  PtyScreen screen;
  std::string error;
  // The read keeps the program alive while its entries in /proc are looked at.
  ASSERT_TRUE(screen.Start(Shell("echo ready; read x"), &error)) << error;
  ASSERT_TRUE(WaitForRow(&screen, 0, "ready")) << screen.Dump();
  pid_t pid = screen.Pid();
  ProcStat program = ReadProcStat(pid);
  EXPECT_EQ(program.pgrp, pid);
  // The session belongs to another process, so the program is a group leader but not the session
  // leader. Its parent shares the session but sits in a different group, as a shell does with its
  // jobs.
  EXPECT_NE(program.session, pid);
  EXPECT_EQ(program.foreground, pid);
  EXPECT_NE(program.ppid, getpid());
  ProcStat parent = ReadProcStat(program.ppid);
  EXPECT_EQ(parent.session, program.session);
  EXPECT_NE(parent.pgrp, program.pgrp);
  ASSERT_TRUE(screen.Send("\r"));
  EXPECT_EQ(screen.WaitExit().code, 0);
}

// Stops from the keyboard and from outside are seen, and the program goes
// on after Continue; a stopped program shows its terminal attributes.
TEST(PtyScreenHarness, StopsAndContinuesTheProgram) {
  struct Case {
    const char* name;
    const char* keys;  // sent to stop it; nullptr: the signal from outside
    int signal;
  };
  const Case kCases[] = {
      {"SIGTSTP from outside", nullptr, SIGTSTP},
      {"SIGSTOP from outside", nullptr, SIGSTOP},
      {"SIGTTIN from outside", nullptr, SIGTTIN},
      {"Ctrl-Z typed", "\x1a", SIGTSTP},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PtyScreen screen;
    std::string error;
    // With echo off the typed answer is not drawn, so the script's own output is the next thing on
    // row 1. It also gives the stopped program an attribute that can be checked.
    ASSERT_TRUE(
        screen.Start(Shell("stty -echo; echo ready; read x; echo got $x; stty echo"), &error))
        << error;
    ASSERT_TRUE(WaitForRow(&screen, 0, "ready")) << screen.Dump();
    EXPECT_FALSE(screen.Stopped());
    // SIGTSTP and SIGTTIN do not stop a process by default when its group is orphaned. The parent
    // in the same session but another group, checked in RunsTheProgramAsAForegroundJob, is what
    // lets these cases stop.
    if (c.keys != nullptr) {
      ASSERT_TRUE(screen.Send(c.keys));
    } else {
      ASSERT_TRUE(screen.Signal(c.signal));
    }
    ASSERT_TRUE(screen.WaitStopped()) << screen.Dump();
    // A stopped program still counts as running; only its end changes that.
    EXPECT_TRUE(screen.Running());
    EXPECT_EQ(screen.StopSignal(), c.signal);
    EXPECT_EQ(screen.CurrentAttributes().c_lflag & ECHO, 0u);
    ASSERT_TRUE(screen.Continue());
    EXPECT_FALSE(screen.Stopped());
    ASSERT_TRUE(screen.Send("on\r"));
    ASSERT_TRUE(WaitForRow(&screen, 1, "got on")) << screen.Dump();
    ExitStatus status = screen.WaitExit();
    EXPECT_TRUE(status.exited) << status.Describe();
    EXPECT_EQ(status.code, 0);
  }
}

TEST(PtyScreenHarness, WaitStoppedGivesUpAndAStoppedProgramIsKilledAtTheEnd) {
  pid_t pid = -1;
  {
    PtyOptions options;
    options.program = "/bin/sleep";
    options.args = {"30"};
    PtyScreen screen;
    std::string error;
    ASSERT_TRUE(screen.Start(options, &error)) << error;
    pid = screen.Pid();
    EXPECT_FALSE(screen.WaitStopped(100));
    ASSERT_TRUE(screen.Signal(SIGSTOP));
    ASSERT_TRUE(screen.WaitStopped());
    EXPECT_EQ(ReadProcStat(pid).state, 'T');
    // SIGKILL also ends a stopped process, with no need to continue it first, so the timeout works
    // here as it does for a program that merely hangs.
    ExitStatus status = screen.WaitExit(100);
    EXPECT_TRUE(status.timed_out);
    EXPECT_EQ(status.signal, SIGKILL);
  }
  errno = 0;
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// What the fuzzing and the benchmarks look at: keys not read yet, every
// piece of output as it comes, and the peak memory of the program.
TEST(PtyScreenHarness, ShowsUnreadInputOutputAsItComesAndPeakMemory) {
  PtyScreen screen;
  std::string observed;
  // Set before Start so that the observer gets the output from the first byte; the comparison with
  // RawLog at the end depends on it.
  screen.SetOutputObserver([&observed](std::string_view bytes) { observed += bytes; });
  std::string error;
  // During the sleep nobody reads the terminal, so typed bytes stay countable. dd then takes four
  // bytes: a, b, c and the carriage return sent later. Raw mode lets them through without waiting
  // for a complete line.
  ASSERT_TRUE(screen.Start(Shell("stty raw -echo; echo ready; sleep 0.2; "
                                 "dd bs=1 count=4 >/dev/null 2>&1; stty sane"),
                           &error))
      << error;
  ASSERT_TRUE(WaitForRow(&screen, 0, "ready")) << screen.Dump();
  ASSERT_TRUE(screen.Send("abc"));
  // The pty hands typed bytes over a moment later.
  for (int i = 0; i < 100 && screen.UnreadInput() < 3; ++i) screen.Pump(5);
  EXPECT_EQ(screen.UnreadInput(), 3);
  long peak = screen.PeakMemoryKb();
  EXPECT_GT(peak, 0);
  // The value is in kilobytes, so the upper bound is 1 GiB: a check that the unit is plausible,
  // not a limit on the shell.
  EXPECT_LT(peak, 1L << 20);
  ASSERT_TRUE(screen.Send("\r"));
  ExitStatus status = screen.WaitExit();
  EXPECT_EQ(status.code, 0) << status.Describe();
  EXPECT_EQ(screen.UnreadInput(), 0);
  EXPECT_EQ(observed, screen.RawLog());
  EXPECT_NE(observed.find("ready"), std::string::npos);
  // Once the program has been reaped there is no process to measure, and -1 says so.
  EXPECT_EQ(screen.PeakMemoryKb(), -1);
}

// Closed descriptors, limits and ignored signals reach the program, in the
// pty and on pipes.
TEST(ProgramOptionsHarness, ClosesDescriptorsSetsLimitsAndIgnoresSignals) {
  struct Case {
    const char* name;
    std::vector<int> closed;
    std::vector<ResourceLimit> limits;
    std::vector<int> ignored;
    const char* script;
    const char* expected;
  };
  // Prints one character for each standard descriptor of the shell itself, o for open and - for
  // closed, so a closed stdin gives -oo.
  const char* kFds = "for fd in 0 1 2; do [ -e /proc/$$/fd/$fd ] && printf o || printf -; done";
  // Bits of SIGHUP and SIGTERM in the ignored set.
  const char* kIgnored =
      "m=0x$(grep SigIgn /proc/$$/status | cut -f2); echo $(( m & 1 ))$(( (m >> 14) & 1 ))";
  // A file size limit of 0 applies to regular files and not to pipes or terminals, so that case
  // can still print its answer.
  const Case kCases[] = {
      {"nothing closed", {}, {}, {}, kFds, "ooo"},
      {"stdin closed", {0}, {}, {}, kFds, "-oo"},
      {"stderr closed", {2}, {}, {}, kFds, "oo-"},
      {"ulimit -n 4", {}, {{RLIMIT_NOFILE, 4}}, {}, "ulimit -n", "4"},
      {"ulimit -f 0", {}, {{RLIMIT_FSIZE, 0}}, {}, "ulimit -f", "0"},
      {"nothing ignored", {}, {}, {}, kIgnored, "00"},
      {"SIGHUP ignored", {}, {}, {SIGHUP}, kIgnored, "10"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PipeRunOptions pipes;
    pipes.program = "/bin/sh";
    pipes.args = {"-c", c.script};
    pipes.closed_fds = c.closed;
    pipes.limits = c.limits;
    pipes.ignored_signals = c.ignored;
    PipeRunResult result = RunWithPipes(pipes);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.status.code, 0) << result.status.Describe() << result.error_output;
    std::string output = result.output;
    // Some of the scripts end their output with a newline and kFds does not. Removing one makes
    // the text comparable with a screen row, which has none.
    if (!output.empty() && output.back() == '\n') output.pop_back();
    EXPECT_EQ(output, c.expected) << "on pipes";

    PtyOptions pty;
    // Copies just the shared base part, so the pty run gets the same program, arguments,
    // descriptors, limits and signals, while the fields that belong to the pty alone keep their
    // defaults.
    static_cast<ProgramOptions&>(pty) = pipes;
    PtyScreen screen;
    std::string error;
    ASSERT_TRUE(screen.Start(pty, &error)) << error;
    EXPECT_EQ(screen.WaitExit().code, 0);
    EXPECT_EQ(screen.RowText(0), c.expected) << "in the pty\n" << screen.Dump();
  }
}

TEST(PipeRunner, AnUnreadOutputPipeGivesSigpipe) {
  PipeRunOptions options;
  options.program = "/bin/sh";
  // The short sleep leaves time for the reading end to be gone before echo writes. echo is built
  // into the shell, so SIGPIPE ends sh itself and shows in the status. This needs the signal's
  // default action in the child; if it were ignored, echo would only get a write error.
  options.args = {"-c", "sleep 0.05; echo lost"};
  options.output_unread = true;
  PipeRunResult result = RunWithPipes(options);
  ASSERT_TRUE(result.started) << result.error;
  EXPECT_TRUE(result.status.signaled) << result.status.Describe();
  EXPECT_EQ(result.status.signal, SIGPIPE);
  EXPECT_EQ(result.output, "");
}

TEST(PipeRunner, CapturesOutputAndExitCode) {
  struct Case {
    const char* name;
    const char* script;
    std::string input;
    std::string output;
    int code;
  };
  // 300000 bytes is more than a pipe holds by default on Linux. With head the runner is left
  // writing to a child that has gone, and must still report its output and exit code. With cat it
  // has to read while it writes: sending all the input first would block both sides, each waiting
  // for the other to empty a pipe.
  const Case kCases[] = {
      {"input copied", "cat", "abc\r\nno newline", "abc\r\nno newline", 0},
      {"end of input seen", "wc -c", "12345", "5\n", 0},
      {"no input", "wc -c", "", "0\n", 0},
      {"exit code kept", "printf out; exit 7", "", "out", 7},
      {"child stops reading", "head -c 2", std::string(300000, 'x'), "xx", 0},
      {"more than a pipe holds", "cat", std::string(300000, 'y'), std::string(300000, 'y'), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PipeRunOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", c.script};
    options.input = c.input;
    PipeRunResult result = RunWithPipes(options);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_TRUE(result.status.exited) << result.status.Describe();
    EXPECT_EQ(result.status.code, c.code);
    EXPECT_EQ(result.output, c.output);
  }
}

TEST(PipeRunner, WritesStandardOutputToAFile) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  PipeRunOptions options;
  options.program = "/bin/sh";
  // The test on descriptor 1 adds its line only if standard output is not a terminal, and the line
  // on standard error must stay out of the file.
  options.args = {"-c", "cat; echo err >&2; [ -t 1 ] || echo not-a-terminal"};
  options.input = "line\r\n";
  options.output_path = dir.File("out.txt");
  PipeRunResult result = RunWithPipes(options);
  ASSERT_TRUE(result.started) << result.error;
  EXPECT_EQ(result.status.code, 0);
  EXPECT_EQ(ReadFile(options.output_path), "line\r\nnot-a-terminal\n");
  // The output is also returned in the result when it goes to a file, so callers can check it the
  // same way in both modes.
  EXPECT_EQ(result.output, "line\r\nnot-a-terminal\n");
  EXPECT_EQ(result.error_output, "err\n");
}

TEST(PipeRunner, KillsWhatHangs) {
  PipeRunOptions options;
  options.program = "/bin/sleep";
  options.args = {"30"};
  options.timeout_ms = 200;
  PipeRunResult result = RunWithPipes(options);
  ASSERT_TRUE(result.started) << result.error;
  EXPECT_TRUE(result.status.timed_out);
  EXPECT_EQ(result.status.signal, SIGKILL);
}

TEST(TempDirHarness, IsFreshAndRemovedEvenWhenLockedDown) {
  std::string path;
  {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    path = dir.Path();
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions together with the setuid, setgid
    // and sticky bits, so none of those may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    ASSERT_TRUE(WriteFile(dir.File("locked"), "x"));
    ASSERT_EQ(chmod(dir.File("locked").c_str(), 0444), 0);
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(dir.File("sub/inner"), "y"));
    // Permissions are taken away from the inside out: sub has to stay writable until inner exists,
    // and the top directory until sub does. An ordinary user cannot delete entries from a
    // directory without write permission, so removal has to deal with both levels.
    ASSERT_EQ(chmod(dir.File("sub").c_str(), 0555), 0);
    ASSERT_EQ(chmod(path.c_str(), 0555), 0);
  }
  EXPECT_FALSE(FileExists(path));
}

}  // namespace
}  // namespace e2e
