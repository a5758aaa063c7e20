// The terminal while the program runs and after signals from outside: the
// raw-ish mode it sets (interrupt on, quit, suspend and flow control off),
// and SIGTERM, SIGHUP and SIGQUIT ending it by that same signal with the
// terminal restored and the screen left as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <string>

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

struct SignalCase {
  const char* name;
  int signal;
  bool at_line_prompt;  // else at the proceed question
};

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << c.name;
}

class EndingSignalTest : public TerminalTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EndingSignalTest, EndsByThatSignalWithTheTerminalRestored) {
  const SignalCase& c = GetParam();
  int row = 3;
  std::string line = std::string(kProceed);
  if (c.at_line_prompt) {
    ASSERT_TRUE(Answer(screen_, kProceed, "\r"));
    ASSERT_TRUE(Answer(screen_, kFirstTime, "y"));
    ASSERT_TRUE(Answer(screen_, kSourcePrompt, "A"));
    row = 7;
    line = std::string(kSourcePrompt) + "A";
  }
  ASSERT_TRUE(WaitForPrompt(&screen_, line)) << screen_.Dump();
  ASSERT_TRUE(screen_.Signal(c.signal));
  ExitStatus status = screen_.WaitExit();
  ASSERT_FALSE(status.timed_out) << screen_.Dump();
  EXPECT_TRUE(status.signaled) << status.Describe();
  EXPECT_EQ(status.signal, c.signal) << status.Describe();
  EXPECT_EQ(CompareAttributes(screen_.AttributesBefore(), screen_.AttributesAfter()), "");
  // The screen keeps what the program showed; no break echo, no report.
  EXPECT_EQ(screen_.RowText(0).substr(0, kBannerStart.size()), kBannerStart) << screen_.Dump();
  EXPECT_EQ(screen_.RowText(row), TrimRight(line)) << screen_.Dump();
  EXPECT_EQ(screen_.RawLog().find("^C"), std::string::npos);
  EXPECT_EQ(screen_.RawLog().find("Runtime error"), std::string::npos);
  EXPECT_TRUE(FileExists(dir_.File(kBatchName)));
  EXPECT_EQ(ReadFile(dir_.File(kBatchName)), "");
}

const SignalCase kSignalCases[] = {
    {"TermAtQuestion", SIGTERM, false}, {"TermAtLinePrompt", SIGTERM, true},
    {"HupAtQuestion", SIGHUP, false},   {"HupAtLinePrompt", SIGHUP, true},
    {"QuitAtQuestion", SIGQUIT, false}, {"QuitAtLinePrompt", SIGQUIT, true},
};

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
