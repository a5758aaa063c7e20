// Job control as an interactive shell does it: Ctrl-Z at the shell (SIGTSTP to the job), `bg`
// (SIGCONT while another group has the terminal), then `fg` (the terminal given back; SIGCONT
// only to a job the shell has seen stopped). A program that wants the terminal while in the
// background stops itself until it is brought forward; each time it comes back it has the
// terminal in its modes, the screen drawn again, and reads keys.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>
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

}  // namespace
}  // namespace e2e
