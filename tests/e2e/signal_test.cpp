// The terminal while the program runs and after signals from outside: the
// raw-ish mode it sets (interrupt on, quit, suspend and flow control off);
// the signals that end it, stop it or change its window, each in every
// kind of place in the dialog; and a terminal that stops reading.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "answer.h"
#include "pty_screen.h"

namespace e2e {
namespace {

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    std::string error;
    ASSERT_TRUE(StartInstaller(&screen_, dir_.Path(), &error)) << error;
  }

  TempDir dir_;
  PtyScreen screen_;
};

TEST_F(TerminalTest, WaitsInRawModeWithTheInterruptCharacterOnly) {
  ASSERT_TRUE(WaitForPrompt(&screen_, kProceed)) << screen_.Dump();
  termios now = screen_.CurrentAttributes();
  EXPECT_EQ(now.c_lflag & ICANON, 0u) << "canonical input on";
  EXPECT_EQ(now.c_lflag & ECHO, 0u) << "echo on";
  EXPECT_EQ(now.c_lflag & IEXTEN, 0u) << "extended input processing on";
  EXPECT_NE(now.c_lflag & ISIG, 0u) << "Ctrl-C must stay a signal";
  EXPECT_NE(now.c_lflag & NOFLSH, 0u) << "Ctrl-C would flush output still on its way";
  EXPECT_EQ(now.c_iflag & (IXON | IXOFF), 0u) << "flow control on";
  EXPECT_EQ(now.c_iflag & ICRNL, 0u) << "CR turned into LF";
  EXPECT_EQ(now.c_cc[VMIN], 1);
  EXPECT_EQ(now.c_cc[VTIME], 0);
  EXPECT_EQ(now.c_cc[VINTR], 0x03);
  EXPECT_EQ(now.c_cc[VQUIT], _POSIX_VDISABLE);
  EXPECT_EQ(now.c_cc[VSUSP], _POSIX_VDISABLE);
  ASSERT_TRUE(screen_.Send("n"));
  ExitStatus status = screen_.WaitExit();
  EXPECT_TRUE(status.exited) << status.Describe();
  EXPECT_EQ(CompareAttributes(screen_.AttributesBefore(), screen_.AttributesAfter()), "");
}

// Ctrl-\ and Ctrl-Z are keys, not quit and suspend; Ctrl-S and Ctrl-Q are
// keys, not flow control: Ctrl-S erases a character in an answer, and
// Ctrl-Q is ignored there.
TEST_F(TerminalTest, QuitSuspendAndFlowControlCharactersArriveAsKeys) {
  ASSERT_TRUE(Answer(screen_, kProceed, "\x1c"));
  ASSERT_TRUE(screen_.Send("\x1a"));
  ASSERT_TRUE(screen_.Send("y"));
  ASSERT_TRUE(Answer(screen_, kFirstTime, "y"));
  EXPECT_EQ(screen_.RowText(3), std::string(kProceed) + "Yes");
  ASSERT_TRUE(Answer(screen_, kSourcePrompt, "Q"));
  ASSERT_TRUE(WaitForPrompt(&screen_, std::string(kSourcePrompt) + "Q")) << screen_.Dump();
  ASSERT_TRUE(screen_.Send("\x13"));  // Ctrl-S: erase one character
  ASSERT_TRUE(screen_.WaitFor([](const PtyScreen& s) {
    return s.RowText(7) == kSourcePrompt &&
           s.CursorPosition().col == static_cast<int>(kSourcePrompt.size());
  })) << screen_.Dump();
  ASSERT_TRUE(screen_.Send("B\x11\r"));  // Ctrl-Q: ignored
  ASSERT_TRUE(Answer(screen_, kTargetPrompt, "C\r"));
  EXPECT_EQ(screen_.RowText(7), std::string(kSourcePrompt) + "B");
  ASSERT_TRUE(Answer(screen_, kCreatedPrompt, "\r"));
  ASSERT_TRUE(Answer(screen_, kSatisfied, "y"));
  ExitStatus status = screen_.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen_.Dump();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(Escape(ReadFile(dir_.File(kBatchName))), Escape("install B: C: VN Y\r\n"));
}

// Where a signal finds the dialog: at a yes/no question, in a line field
// with a letter typed, or at the summary's question.
enum class State { kQuestion, kLineField, kSummary };

struct StateCase {
  const char* name;
  State state;
};

// What a signal does to the program.
enum class Effect {
  kBreak,    // exit 255 after "^C"
  kEnd,      // the terminal restored, then the end by that signal
  kCrash,    // the same, from the crash path
  kStop,     // stopped by it with the terminal restored; continued, it repaints and goes on
  kRepaint,  // the whole terminal painted again from the model; the dialog goes on
};

struct SignalRow {
  const char* name;
  int signal;
  Effect effect;
};

void PrintTo(const SignalRow& row, std::ostream* out) {
  *out << row.name;
}
void PrintTo(const StateCase& state, std::ostream* out) {
  *out << state.name;
}

constexpr std::string_view kBatchLine = "install A: C: VN Y\r\n";

// The terminfo clear of xterm-256color: each whole repaint starts with it.
constexpr std::string_view kClearScreen = "\x1b[2J";

// What xterm-256color's sgr0, cnorm and smam send: the last bytes the terminal gets whenever the
// program ends or stops, on the crash path too.
constexpr std::string_view kScreenRestore = "\x1b(B\x1b[m\x1b[?12l\x1b[?25h\x1b[?7h";

bool EndsWithScreenRestore(const PtyScreen& screen) {
  return std::string_view(screen.RawLog()).ends_with(kScreenRestore);
}

// Text written after the program as another program writes it shows in the terminal's own
// colours: the program left no colour of its own behind.
::testing::AssertionResult PenReset(PtyScreen& screen) {
  if (!screen.WriteAsAnotherProgram("\x1b[1;1HZ")) {
    return ::testing::AssertionFailure() << "cannot write on the terminal";
  }
  // The program has ended: the harness reads on its own, a bounded number of times.
  for (int slice = 0; slice < 100 && screen.CellText(0, 0) != "Z"; ++slice) screen.Pump(30);
  if (screen.CellText(0, 0) != "Z") {
    return ::testing::AssertionFailure() << "not written\n" << screen.Dump();
  }
  if (screen.ForegroundIndex(0, 0) != kDefaultColour ||
      screen.BackgroundIndex(0, 0) != kDefaultColour) {
    return ::testing::AssertionFailure() << "colours " << screen.ForegroundIndex(0, 0) << " on "
                                         << screen.BackgroundIndex(0, 0) << " after the end\n"
                                         << screen.RawLogEscaped();
  }
  return ::testing::AssertionSuccess();
}

int Count(std::string_view text, std::string_view part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

std::vector<std::string> Rows(const PtyScreen& screen) {
  std::vector<std::string> rows;
  for (int row = 0; row < screen.Rows(); ++row) rows.push_back(screen.RowText(row));
  return rows;
}

// Brings a started dialog to the state.
::testing::AssertionResult RunTo(PtyScreen& screen, State state) {
  if (state == State::kQuestion) return Answer(screen, kProceed, "");
  ::testing::AssertionResult done = Answer(screen, kProceed, "\r");
  if (done) done = Answer(screen, kFirstTime, "y");
  if (state == State::kLineField) {
    if (done) done = Answer(screen, kSourcePrompt, "A");
    if (done) done = Answer(screen, std::string(kSourcePrompt) + "A", "");
    return done;
  }
  if (done) done = Answer(screen, kSourcePrompt, "A\r");
  if (done) done = Answer(screen, kTargetPrompt, "C\r");
  if (done) done = Answer(screen, kCreatedPrompt, "\r");
  if (done) done = Answer(screen, kSatisfied, "");
  return done;
}

// Starts the installer in `directory` and answers up to `state`.
::testing::AssertionResult StartAt(PtyScreen& screen, const std::string& directory, State state,
                                   const PtyOptions& options = {}) {
  std::string error;
  if (!StartInstaller(&screen, directory, &error, options)) {
    return ::testing::AssertionFailure() << error;
  }
  return RunTo(screen, state);
}

// Answers the rest of the dialog from the state: A, C, VN, satisfied.
::testing::AssertionResult FinishFrom(PtyScreen& screen, State state) {
  ::testing::AssertionResult done = ::testing::AssertionSuccess();
  if (state == State::kQuestion) {
    done = Answer(screen, kProceed, "\r");
    if (done) done = Answer(screen, kFirstTime, "y");
    if (done) done = Answer(screen, kSourcePrompt, "A");
  }
  if (state != State::kSummary) {
    if (done) done = Answer(screen, std::string(kSourcePrompt) + "A", "\r");
    if (done) done = Answer(screen, kTargetPrompt, "C\r");
    if (done) done = Answer(screen, kCreatedPrompt, "\r");
  }
  if (done) done = Answer(screen, kSatisfied, "y");
  return done;
}

class SignalInStateTest : public ::testing::TestWithParam<std::tuple<SignalRow, StateCase>> {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }

  TempDir dir_;
  PtyScreen screen_;
};

TEST_P(SignalInStateTest, RestoresTheTerminalAndEndsOrGoesOnAsTheSignalMeans) {
  const auto& [row, state] = GetParam();
  PtyOptions options;
  options.limits = {{RLIMIT_CORE, 0}};  // the crash rows leave no core file
  ASSERT_TRUE(StartAt(screen_, dir_.Path(), state.state, options));
  const std::vector<std::string> shown = Rows(screen_);
  const int clears_before = Count(screen_.RawLog(), kClearScreen);
  ASSERT_TRUE(screen_.Signal(row.signal));

  std::string batch_line;
  switch (row.effect) {
    case Effect::kBreak: {
      // At a question the break acts after the next decision key's echo;
      // a No there would never write the batch line either.
      if (state.state != State::kLineField) {
        ASSERT_TRUE(screen_.Send("n"));
      }
      const ExitStatus status = screen_.WaitExit();
      ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen_.Dump();
      EXPECT_EQ(status.code, 255);
      EXPECT_NE(screen_.RawLog().find("^C"), std::string::npos);
      break;
    }
    case Effect::kEnd:
    case Effect::kCrash: {
      const ExitStatus status = screen_.WaitExit();
      ASSERT_TRUE(status.signaled) << status.Describe() << "\n" << screen_.Dump();
      EXPECT_EQ(status.signal, row.signal);
      EXPECT_EQ(Rows(screen_), shown) << "the screen keeps what the program showed\n"
                                      << screen_.Dump();
      break;
    }
    case Effect::kStop: {
      ASSERT_TRUE(screen_.WaitStopped()) << screen_.Dump();
      EXPECT_EQ(screen_.StopSignal(), row.signal);
      EXPECT_EQ(CompareAttributes(screen_.AttributesBefore(), screen_.CurrentAttributes()), "")
          << "while stopped";
      EXPECT_TRUE(screen_.CursorVisible()) << "while stopped";
      EXPECT_TRUE(screen_.WaitFor(EndsWithScreenRestore)) << "while stopped\n"
                                                          << screen_.RawLogEscaped();
      // The shell writes on the terminal meanwhile; once continued, the
      // program paints all of it again.
      ASSERT_TRUE(screen_.WriteAsAnotherProgram("\x1b[H\x1b[2J$ fg\r\n"));
      ASSERT_TRUE(screen_.Continue()) << screen_.Dump();
      ASSERT_TRUE(screen_.WaitFor([&](const PtyScreen& s) { return Rows(s) == shown; }))
          << screen_.Dump();
      EXPECT_EQ(screen_.CurrentAttributes().c_lflag & (ICANON | ECHO), 0u)
          << "the program's modes again";
      ASSERT_TRUE(FinishFrom(screen_, state.state));
      const ExitStatus status = screen_.WaitExit();
      ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen_.Dump();
      EXPECT_EQ(status.code, 0);
      batch_line = kBatchLine;
      break;
    }
    case Effect::kRepaint: {
      ASSERT_TRUE(screen_.WaitFor([&](const PtyScreen& s) {
        return Count(s.RawLog(), kClearScreen) > clears_before;
      })) << "no repaint\n"
          << screen_.RawLogEscaped();
      EXPECT_EQ(Rows(screen_), shown) << screen_.Dump();
      ASSERT_TRUE(FinishFrom(screen_, state.state));
      const ExitStatus status = screen_.WaitExit();
      ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen_.Dump();
      EXPECT_EQ(status.code, 0);
      EXPECT_EQ(Count(screen_.RawLog(), kClearScreen), clears_before + 1) << "one repaint";
      batch_line = kBatchLine;
      break;
    }
  }
  EXPECT_EQ(CompareAttributes(screen_.AttributesBefore(), screen_.AttributesAfter()), "");
  EXPECT_TRUE(screen_.CursorVisible());
  EXPECT_TRUE(EndsWithScreenRestore(screen_)) << screen_.RawLogEscaped();
  EXPECT_EQ(screen_.RawLog().find("Runtime error"), std::string::npos);
  EXPECT_EQ(Escape(ReadFile(dir_.File(kBatchName))), Escape(batch_line));
  EXPECT_TRUE(PenReset(screen_));
}

const SignalRow kSignalRows[] = {
    {"Int", SIGINT, Effect::kBreak},
    {"Term", SIGTERM, Effect::kEnd},
    {"Hup", SIGHUP, Effect::kEnd},
    {"Quit", SIGQUIT, Effect::kEnd},
    {"RtMin", SIGRTMIN, Effect::kEnd},
    {"RtMax", SIGRTMAX, Effect::kEnd},
    {"Tstp", SIGTSTP, Effect::kStop},
    {"Ttin", SIGTTIN, Effect::kStop},
    {"Ttou", SIGTTOU, Effect::kStop},
    {"Segv", SIGSEGV, Effect::kCrash},
    {"Abrt", SIGABRT, Effect::kCrash},
    {"Winch", SIGWINCH, Effect::kRepaint},
    {"ContUnstopped", SIGCONT, Effect::kRepaint},
};

const StateCase kStates[] = {
    {"AtQuestion", State::kQuestion},
    {"InLineField", State::kLineField},
    {"AtSummary", State::kSummary},
};

INSTANTIATE_TEST_SUITE_P(Signals, SignalInStateTest,
                         ::testing::Combine(::testing::ValuesIn(kSignalRows),
                                            ::testing::ValuesIn(kStates)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

// Every other signal whose default action ends the process ends it the same
// orderly way.
TEST(EndingSignalTest, OtherEndingSignalsRestoreTheTerminalThenEndByThatSignal) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  for (const int signal_number : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
    SCOPED_TRACE(strsignal(signal_number));
    PtyScreen screen;
    std::string error;
    ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error)) << error;
    ASSERT_TRUE(WaitForPrompt(&screen, kProceed)) << screen.Dump();
    ASSERT_TRUE(screen.Signal(signal_number));
    const ExitStatus status = screen.WaitExit();
    ASSERT_TRUE(status.signaled) << status.Describe();
    EXPECT_EQ(status.signal, signal_number);
    EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter()), "");
    EXPECT_TRUE(screen.CursorVisible());
  }
}

// As under nohup: a hang-up the parent chose to ignore changes nothing.
TEST(IgnoredSignalTest, AHangUpIgnoredAtStartStaysIgnored) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  PtyScreen screen;
  PtyOptions options;
  options.ignored_signals = {SIGHUP};
  ASSERT_TRUE(StartAt(screen, dir.Path(), State::kQuestion, options));
  ASSERT_TRUE(screen.Signal(SIGHUP));
  ASSERT_TRUE(FinishFrom(screen, State::kQuestion));
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape(kBatchLine));
}

// A terminal that takes no more output must not hold the end: the write
// that waits is given up, the rest dropped, and the modes restored at once.
// The screen output still queued is discarded, so that the terminal, once
// it reads again, gets the restore last and is left in its own colours.
// The bound is a guard against a hang, not a measure of speed.
struct UnreadCase {
  const char* name;
  int signal;
  bool signaled;  // else exit 255
  // The terminal's output suspended, rather than its queue full: the restore waits for it a
  // while, and it reads again meanwhile.
  bool suspended;
};

// Waits, reading nothing, until the program sleeps in a wait with a time limit: at the end,
// the wait for the terminal to take the restore.
bool WaitsWithATimeLimit(const PtyScreen& screen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (screen.Running() && std::chrono::steady_clock::now() < deadline) {
    if (screen.WaitsForInput() && !screen.WaitsWithNothingDue()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void PrintTo(const UnreadCase& c, std::ostream* out) {
  *out << c.name;
}

class UnreadTerminalTest : public ::testing::TestWithParam<UnreadCase> {};

TEST_P(UnreadTerminalTest, ASignalEndsTheProgramWhileItsOutputWaits) {
  const UnreadCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  PtyScreen screen;
  PtyOptions options;
  options.limits = {{RLIMIT_CORE, 0}};
  ASSERT_TRUE(StartAt(screen, dir.Path(), State::kQuestion, options));
  if (c.suspended) {
    ASSERT_TRUE(screen.SuspendOutput());
  } else {
    ASSERT_GT(screen.FillOutputQueue(), 0u);
  }
  // The answer's echo and the next question now wait for the terminal.
  ASSERT_TRUE(screen.Send("\r"));
  ASSERT_TRUE(screen.WaitAsleepAfterInput()) << "the answer was not taken";
  ASSERT_TRUE(screen.Running());
  ASSERT_TRUE(screen.Signal(c.signal));
  if (c.suspended) {
    EXPECT_TRUE(WaitsWithATimeLimit(screen)) << "no wait for the terminal to take the restore";
    ASSERT_TRUE(screen.ResumeOutput());
  }
  const ExitStatus status = screen.WaitExitUnread(2000);
  ASSERT_FALSE(status.timed_out) << "still waiting for the terminal";
  if (c.signaled) {
    ASSERT_TRUE(status.signaled) << status.Describe();
    EXPECT_EQ(status.signal, c.signal);
  } else {
    ASSERT_TRUE(status.exited) << status.Describe();
    EXPECT_EQ(status.code, 255);
  }
  EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter()), "");
  EXPECT_EQ(ReadFile(dir.File(kBatchName)), "");
  // The terminal reads again: all it still gets, then what another program writes.
  EXPECT_TRUE(PenReset(screen));
  EXPECT_TRUE(
      std::string_view(screen.RawLog()).ends_with(std::string(kScreenRestore) + "\x1b[1;1HZ"))
      << screen.RawLogEscaped();
}

const UnreadCase kUnreadCases[] = {
    {"Term", SIGTERM, true, false},       {"Int", SIGINT, false, false},
    {"Segv", SIGSEGV, true, false},       {"TermSuspended", SIGTERM, true, true},
    {"HupSuspended", SIGHUP, true, true}, {"IntSuspended", SIGINT, false, true},
};

INSTANTIATE_TEST_SUITE_P(Signals, UnreadTerminalTest, ::testing::ValuesIn(kUnreadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop whose wake-up a waiting write took is acted on at once: not once the terminal reads
// again, nor with the next key. The harness reads nothing until the program has stopped.
struct BlockedWriteCase {
  const char* name;
  State state;
  const char* keys;  // typed once the terminal reads no more
  std::string prompt_after;
};

TEST(UnreadTerminalTest, AStopWhileAWriteWaitsStopsTheProgramAtOnce) {
  const BlockedWriteCase cases[] = {
      // The echo waits inside the key wait (the field holds an A).
      {"an echo", State::kLineField, "BBBBBBBB", std::string(kSourcePrompt) + "ABBBBBBBB"},
      // The answer's echo and the next question wait, and no key is left to read.
      {"the next question", State::kQuestion, "\r", std::string(kFirstTime)},
  };
  for (const BlockedWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    PtyScreen screen;
    ASSERT_TRUE(StartAt(screen, dir.Path(), c.state));
    ASSERT_TRUE(screen.SuspendOutput());
    const long read_before = screen.CharactersRead();
    ASSERT_GE(read_before, 0);
    ASSERT_TRUE(screen.Send(c.keys));
    // The keys read and the look-ahead after them past: asleep in the write's wait.
    ASSERT_TRUE(screen.WaitIdleAfterReading(read_before + static_cast<long>(strlen(c.keys))))
        << "the keys were not taken";
    ASSERT_TRUE(screen.Signal(SIGTSTP));
    ASSERT_TRUE(screen.WaitStoppedUnread(2000)) << "the stop waited for the terminal or a key";
    ASSERT_TRUE(screen.ResumeOutput());
    ASSERT_TRUE(screen.Continue());
    EXPECT_TRUE(WaitForPrompt(&screen, c.prompt_after)) << screen.Dump();
  }
}

// The program repaints once the window has been still for 40 ms. Changes
// this much apart or more may rightly each get their repaint: under load a
// burst of them can come out spread like that.
constexpr std::chrono::milliseconds kBurstSpan{30};
constexpr int kBurstTries = 20;

// Drags the window to and fro, ending at 30x100. True when every change
// went out less than kBurstSpan after the one before it (a stamp before each
// change and one after the last: a change lies between its stamp and the
// next), so that the program cannot have seen the window still in between.
bool DragWindow(PtyScreen& screen, bool* resized) {
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> stamps;
  *resized = true;
  for (int i = 0; i <= 200 && *resized; ++i) {
    stamps.push_back(Clock::now());
    *resized = i < 200 ? screen.Resize(25 + i % 7, 80 + i % 13) : screen.Resize(30, 100);
  }
  stamps.push_back(Clock::now());
  for (std::size_t i = 2; i < stamps.size(); ++i) {
    if (stamps[i] - stamps[i - 2] >= kBurstSpan) return false;
  }
  return true;
}

// A window dragged to and fro: one repaint once it is still, made at the
// size it ended with, and then a wait with nothing due while it stays still.
TEST(WindowChangeTest, ABurstOfChangesGivesOneRepaintAfterTheLast) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  PtyScreen screen;
  ASSERT_TRUE(StartAt(screen, dir.Path(), State::kLineField));
  const std::vector<std::string> shown = Rows(screen);
  int clears_before = 0;
  bool one_burst = false;
  for (int attempt = 0; attempt < kBurstTries && !one_burst; ++attempt) {
    // A spread-out drag is let finish its repaints and made again.
    ASSERT_TRUE(screen.WaitUntilNothingDue()) << "busy before the drag";
    screen.Pump(0);  // all the program wrote before it went idle
    clears_before = Count(screen.RawLog(), kClearScreen);
    bool resized = false;
    one_burst = DragWindow(screen, &resized);
    ASSERT_TRUE(resized);
  }
  ASSERT_TRUE(one_burst) << "no drag of the window went out as one burst in " << kBurstTries
                         << " tries";
  ASSERT_TRUE(screen.WaitFor([&](const PtyScreen& s) {
    return Count(s.RawLog(), kClearScreen) > clears_before;
  })) << "no repaint";
  // The model at the top left, the rest blank.
  ASSERT_TRUE(screen.WaitFor([&](const PtyScreen& s) {
    std::vector<std::string> rows = Rows(s);
    rows.resize(shown.size());
    return rows == shown;
  })) << screen.Dump();
  for (int row = static_cast<int>(shown.size()); row < screen.Rows(); ++row) {
    EXPECT_EQ(screen.RowText(row), "") << "row " << row;
  }
  // Once nothing is due, no second repaint can come while the window stays still.
  ASSERT_TRUE(screen.WaitUntilNothingDue()) << "busy while the window is still";
  screen.Pump(0);  // all the program wrote before it went idle
  EXPECT_EQ(Count(screen.RawLog(), kClearScreen), clears_before + 1) << "one repaint";
  ASSERT_TRUE(FinishFrom(screen, State::kLineField));
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape(kBatchLine));
}

}  // namespace
}  // namespace e2e
