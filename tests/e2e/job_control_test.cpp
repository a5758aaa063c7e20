// Job control as an interactive shell does it: Ctrl-Z at the shell (SIGTSTP to the job), `bg`
// (SIGCONT while another group has the terminal), then `fg` (the terminal given back; SIGCONT
// only to a job the shell has seen stopped). A program that wants the terminal while in the
// background stops itself until it is brought forward; each time it comes back it has the
// terminal in its modes, the screen drawn again, and reads keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "answer.h"
#include "pty_screen.h"

namespace e2e {
namespace {

std::vector<std::string> Rows(const PtyScreen& screen) {
  std::vector<std::string> rows;
  for (int row = 0; row < screen.Rows(); ++row) rows.push_back(screen.RowText(row));
  return rows;
}

int Count(std::string_view text, std::string_view part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// The terminfo clear of xterm-256color: each whole repaint starts with it.
constexpr std::string_view kClearScreen = "\x1b[2J";

TEST(JobControlTest, StoppedSentToTheBackgroundAndBroughtForwardItHasTheTerminalEveryTime) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error)) << error;
  ASSERT_TRUE(Answer(screen, kProceed, "\r"));
  ASSERT_TRUE(Answer(screen, kFirstTime, "y"));
  ASSERT_TRUE(Answer(screen, kSourcePrompt, "A"));
  const std::string field = std::string(kSourcePrompt) + "A";
  ASSERT_TRUE(WaitForPrompt(&screen, field)) << screen.Dump();
  const std::vector<std::string> shown = Rows(screen);

  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Ctrl-Z at the shell: SIGTSTP to the job, which hands the terminal back and stops.
    int stops = screen.Stops();
    ASSERT_TRUE(screen.Signal(SIGTSTP));
    ASSERT_TRUE(screen.WaitFor([&](const PtyScreen& s) { return s.Stops() > stops; }))
        << "not stopped\n"
        << screen.Dump();
    ASSERT_EQ(screen.StopSignal(), SIGTSTP);
    ASSERT_TRUE(screen.ShellTakesTerminal());
    EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.CurrentAttributes()), "")
        << "the terminal handed back while stopped";
    ASSERT_TRUE(screen.WriteAsAnotherProgram("\x1b[H\x1b[2J[1]+  Stopped\r\n$ bg\r\n"));

    // bg: continued while the shell keeps the terminal. The program wants it, so it stops
    // itself rather than run on in the background.
    stops = screen.Stops();
    ASSERT_TRUE(screen.Signal(SIGCONT));
    ASSERT_TRUE(screen.WaitFor([&](const PtyScreen& s) { return s.Stops() > stops; }))
        << "runs on in the background\n"
        << screen.Dump();
    EXPECT_TRUE(screen.StopSignal() == SIGTTOU || screen.StopSignal() == SIGTTIN)
        << "stopped by " << screen.StopSignal();
    EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.CurrentAttributes()), "")
        << "the program took the terminal from the background";
    EXPECT_EQ(screen.RowText(1), "$ bg") << "drawn from the background\n" << screen.Dump();

    // fg: the terminal given back, and the stopped job continued.
    ASSERT_TRUE(screen.WriteAsAnotherProgram("$ fg\r\n"));
    const int clears = Count(screen.RawLog(), kClearScreen);
    ASSERT_TRUE(screen.ShellBringsToForeground());
    ASSERT_TRUE(screen.WaitFor([&](const PtyScreen& s) {
      return Count(s.RawLog(), kClearScreen) > clears && Rows(s) == shown;
    })) << "not drawn again\n"
        << screen.Dump();
    const termios modes = screen.CurrentAttributes();
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u) << "the shell's modes stay";
    EXPECT_NE(modes.c_lflag & ISIG, 0u);
    // Keys are read: one typed, then taken back.
    ASSERT_TRUE(screen.Send("B"));
    ASSERT_TRUE(WaitForPrompt(&screen, field + "B")) << screen.Dump();
    ASSERT_TRUE(screen.Send("\x7f"));
    ASSERT_TRUE(WaitForPrompt(&screen, field)) << screen.Dump();
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }

  ASSERT_TRUE(Answer(screen, field, "\r"));
  ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
  ASSERT_TRUE(Answer(screen, kCreatedPrompt, "\r"));
  ASSERT_TRUE(Answer(screen, kSatisfied, "y"));
  ASSERT_NO_FATAL_FAILURE(ExpectInstalled(screen, dir, "install A: C: VN Y\r\n"));
}

// A window changed while the program is stopped is the window it draws for when brought
// forward, and it draws the screen once.
TEST(JobControlTest, AWindowChangedWhileStoppedIsDrawnForOnceWhenBroughtForward) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error)) << error;
  ASSERT_TRUE(Answer(screen, kProceed, "\r"));
  ASSERT_TRUE(Answer(screen, kFirstTime, "y"));
  ASSERT_TRUE(Answer(screen, kSourcePrompt, "A\r"));
  ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
  ASSERT_TRUE(WaitForPrompt(&screen, kCreatedPrompt)) << screen.Dump();
  const std::vector<std::string> shown = Rows(screen);

  const int stops = screen.Stops();
  ASSERT_TRUE(screen.Signal(SIGTSTP));
  ASSERT_TRUE(screen.WaitFor([&](const PtyScreen& s) { return s.Stops() > stops; }))
      << "not stopped\n"
      << screen.Dump();
  ASSERT_TRUE(screen.ShellTakesTerminal());
  ASSERT_TRUE(screen.Resize(20, 60));
  ASSERT_TRUE(screen.WriteAsAnotherProgram("\x1b[H\x1b[2J[1]+  Stopped\r\n$ fg\r\n"));
  ASSERT_TRUE(screen.WaitFor([](const PtyScreen& s) { return s.RowText(1) == "$ fg"; }))
      << screen.Dump();
  // The screen cut at the new window's right edge; the cursor's row is in sight as it is.
  std::vector<std::string> expected;
  for (int row = 0; row < 20; ++row) expected.push_back(TrimRight(shown[row].substr(0, 60)));

  const std::size_t log_before = screen.RawLog().size();
  ASSERT_TRUE(screen.ShellBringsToForeground());
  ASSERT_TRUE(screen.WaitFor([&](const PtyScreen& s) { return Rows(s) == expected; }))
      << "not drawn for the new window\n"
      << screen.Dump();
  ASSERT_TRUE(screen.WaitUntilNothingDue()) << screen.Dump();
  screen.Pump(0);  // what it wrote before it slept
  EXPECT_EQ(Count(std::string_view(screen.RawLog()).substr(log_before), kClearScreen), 1)
      << Escape(std::string_view(screen.RawLog()).substr(log_before));

  ASSERT_TRUE(screen.Send("\r"));
  ASSERT_TRUE(Answer(screen, kSatisfied, "y"));
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape("install A: C: VN Y\r\n"));
}

// A key typed while the program waits in the background: its read fails with EINTR (the
// terminal's SIGTTIN is taken), which is no end of input. The program stops by SIGTTIN and, once
// brought forward, reads the key and goes on.
TEST(JobControlTest, AReadInTheBackgroundStopsTheProgramAndTheKeyIsReadInTheForeground) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error)) << error;
  ASSERT_TRUE(WaitForPrompt(&screen, kProceed)) << screen.Dump();
  ASSERT_TRUE(screen.ShellTakesTerminal());
  ASSERT_TRUE(screen.Send("\r"));
  ASSERT_TRUE(screen.WaitStopped()) << "the read in the background did not stop it\n"
                                    << screen.Dump();
  EXPECT_EQ(screen.StopSignal(), SIGTTIN);
  ASSERT_TRUE(screen.ShellBringsToForeground());
  ASSERT_TRUE(Answer(screen, kFirstTime, "y")) << "the key typed in the background is lost";
  ASSERT_TRUE(Answer(screen, kSourcePrompt, "A\r"));
  ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
  ASSERT_TRUE(Answer(screen, kCreatedPrompt, "\r"));
  ASSERT_TRUE(Answer(screen, kSatisfied, "y"));
  ASSERT_NO_FATAL_FAILURE(ExpectInstalled(screen, dir, "install A: C: VN Y\r\n"));
}

// Ctrl-Z while the program waits for another process's lock on VNINSTAL.BAT stops it at once,
// as anywhere else: the terminal handed back, the shell's "Stopped". `fg` takes the wait up
// again with the screen drawn again, and the lock let go lets it write the line. A SIGCONT that
// came meanwhile, the shell still holding the terminal (`bg`), leaves it stopped in the
// background until brought forward, never stopped for good once the lock is free.
struct LockStopCase {
  const char* name;
  bool continued_in_the_background;
};

void PrintTo(const LockStopCase& c, std::ostream* out) {
  *out << c.name;
}

class LockWaitStopTest : public ::testing::TestWithParam<LockStopCase> {};

TEST_P(LockWaitStopTest, CtrlZStopsTheWaitAtOnceAndFgTakesItUpAgain) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error)) << error;
  ASSERT_TRUE(Answer(screen, kProceed, "y"));
  ASSERT_TRUE(Answer(screen, kFirstTime, "y"));
  ASSERT_TRUE(Answer(screen, kSourcePrompt, "A\r"));
  ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
  ASSERT_TRUE(Answer(screen, kCreatedPrompt, "\r"));
  ASSERT_TRUE(WaitForPrompt(&screen, kSatisfied)) << screen.Dump();
  // The test holds the lock as another process would: locks belong to open files.
  const int holder = ::open(dir.File(kBatchName).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  ASSERT_TRUE(screen.Send("y"));
  ASSERT_TRUE(screen.WaitFor([](const PtyScreen& s) {
    return s.RawLog().find("vninstal: waiting for another process to unlock") != std::string::npos;
  })) << screen.RawLogEscaped();

  int stops = screen.Stops();
  ASSERT_TRUE(screen.Signal(SIGTSTP));
  ASSERT_TRUE(screen.WaitFor([&](const PtyScreen& s) { return s.Stops() > stops; }))
      << "the wait was not stopped\n"
      << screen.Dump();
  EXPECT_EQ(screen.StopSignal(), SIGTSTP);
  ASSERT_TRUE(screen.ShellTakesTerminal());
  EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.CurrentAttributes()), "")
      << "the terminal handed back while stopped";
  ASSERT_TRUE(screen.WriteAsAnotherProgram("\x1b[H\x1b[2J[1]+  Stopped\r\n"));
  if (GetParam().continued_in_the_background) {
    stops = screen.Stops();
    ASSERT_TRUE(screen.Signal(SIGCONT));
    ASSERT_TRUE(screen.WaitFor([&](const PtyScreen& s) { return s.Stops() > stops; }))
        << "runs on in the background\n"
        << screen.Dump();
  }
  ASSERT_TRUE(screen.WriteAsAnotherProgram("$ fg\r\n"));
  const int clears = Count(screen.RawLog(), kClearScreen);
  ASSERT_TRUE(screen.ShellBringsToForeground());
  const auto creating = [&](const PtyScreen& s) {
    if (Count(s.RawLog(), kClearScreen) <= clears) return false;
    for (int row = 0; row < s.Rows(); ++row) {
      if (s.RowText(row).find("Creating VNINSTAL.BAT file...") != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(screen.WaitFor(creating)) << "not drawn again\n" << screen.Dump();
  EXPECT_TRUE(screen.Running()) << "did not wait for the lock";
  ::close(holder);
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
  EXPECT_EQ(status.code, 0) << screen.Dump();
  EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape("install A: C: VN Y\r\n"));
  EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter()), "");
}

const LockStopCase kLockStopCases[] = {
    {"StoppedThenBroughtForward", false},
    {"ContinuedInTheBackgroundMeanwhile", true},
};
INSTANTIATE_TEST_SUITE_P(LockWait, LockWaitStopTest, ::testing::ValuesIn(kLockStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same under a real interactive shell: SIGTSTP during the lock wait, the shell's
// "Stopped", `fg`, the screen drawn again, and the line written once the lock is let go.
TEST(JobControlTest, UnderARealShellCtrlZStopsTheLockWaitAndFgTakesItUp) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  PtyScreen screen;
  PtyOptions options;
  options.program = "/bin/bash";
  options.args = {"--norc", "--noprofile", "-i"};
  options.directory = dir.Path();
  options.env.emplace_back("PS1=$ ");
  options.env.emplace_back("HISTFILE=/dev/null");
  std::string error;
  ASSERT_TRUE(screen.Start(options, &error)) << error;
  const auto logged = [&](std::string_view text, std::size_t from = 0) {
    return screen.WaitFor([text, from](const PtyScreen& s) {
      return s.RawLog().find(text, from) != std::string::npos;
    });
  };
  ASSERT_TRUE(logged("$ ")) << screen.RawLogEscaped();
  ASSERT_TRUE(screen.Send(std::string(kVninstalPath) + "\r"));
  // The prompt's wait for the program to sleep would watch the shell: the prompt alone is waited
  // for, and keys typed early wait in the terminal for the program.
  const auto prompted = [&](std::string_view prompt) {
    return screen.WaitFor([prompt](const PtyScreen& s) {
      const std::string before = s.TextBeforeCursor();
      return before.size() >= prompt.size() &&
             before.compare(before.size() - prompt.size(), prompt.size(), prompt) == 0;
    });
  };
  const std::pair<std::string_view, std::string_view> answers[] = {
      {kProceed, "y"},        {kFirstTime, "y"},      {kSourcePrompt, "A\r"},
      {kTargetPrompt, "C\r"}, {kCreatedPrompt, "\r"},
  };
  for (const auto& [prompt, keys] : answers) {
    ASSERT_TRUE(prompted(prompt)) << screen.Dump();
    ASSERT_TRUE(screen.Send(keys));
  }
  ASSERT_TRUE(prompted(kSatisfied)) << screen.Dump();
  const int holder = ::open(dir.File(kBatchName).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  ASSERT_TRUE(screen.Send("y"));
  ASSERT_TRUE(logged("vninstal: waiting for another process to unlock")) << screen.RawLogEscaped();
  // Ctrl-Z is a key for the program: the stop comes as from `kill -TSTP`, to the shell's job.
  std::ifstream children("/proc/" + std::to_string(screen.Pid()) + "/task/" +
                         std::to_string(screen.Pid()) + "/children");
  pid_t program = 0;
  ASSERT_TRUE(children >> program) << "the shell's child is not to be found";
  std::size_t from = screen.RawLog().size();
  ASSERT_EQ(::kill(program, SIGTSTP), 0);
  ASSERT_TRUE(logged("Stopped", from)) << "the wait was not stopped\n" << screen.RawLogEscaped();
  from = screen.RawLog().size();
  ASSERT_TRUE(screen.Send("fg\r"));
  ASSERT_TRUE(screen.WaitFor([from](const PtyScreen& s) {
    if (s.RawLog().find(kClearScreen, from) == std::string::npos) return false;
    for (int row = 0; row < s.Rows(); ++row) {
      if (s.RowText(row).find("Creating VNINSTAL.BAT file...") != std::string::npos) return true;
    }
    return false;
  })) << "not drawn again\n"
      << screen.RawLogEscaped();
  ::close(holder);
  from = screen.RawLog().size();
  ASSERT_TRUE(screen.Send("echo status=$?\r"));
  ASSERT_TRUE(logged("status=0", from)) << screen.RawLogEscaped();
  EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape("install A: C: VN Y\r\n"));
  ASSERT_TRUE(screen.Send("exit\r"));
  const ExitStatus status = screen.WaitExit();
  EXPECT_TRUE(status.exited) << status.Describe();
}

}  // namespace
}  // namespace e2e
