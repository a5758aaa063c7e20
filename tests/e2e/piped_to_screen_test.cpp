// Answers piped into standard input while standard output and error are a terminal, as in
// `(sleep 4; printf 'y\n') | vninstal`: the screen is drawn on the terminal, which is in the
// program's modes as when keys are typed there: what the user types meanwhile is not echoed into
// the drawn screen, and Ctrl-C at the terminal is still the break.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>
#include <string_view>

#include "answer.h"
#include "pty_screen.h"

namespace e2e {
namespace {

constexpr std::string_view kAnswerLines = "y\ny\nA\nC\n\ny\n";

class PipedToScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    PtyOptions options;
    options.piped_input = true;
    std::string error;
    ASSERT_TRUE(StartInstaller(&screen_, dir_.Path(), &error, options)) << error;
    ASSERT_TRUE(WaitForPrompt(&screen_, kProceed)) << screen_.Dump();
  }

  TempDir dir_;
  PtyScreen screen_;
};

TEST_F(PipedToScreenTest, WhatIsTypedMeanwhileIsNotEchoedIntoTheScreen) {
  const termios modes = screen_.CurrentAttributes();
  EXPECT_EQ(modes.c_lflag & (ECHO | ICANON), 0u) << "the terminal echoes what is typed";
  EXPECT_NE(modes.c_lflag & ISIG, 0u) << "Ctrl-C must stay a signal";
  // Typed while the answers have not come yet; the tty has taken it once it counts it unread.
  ASSERT_TRUE(screen_.Send("typed\r"));
  for (int slice = 0; slice < 600 && screen_.UnreadInput() < 6; ++slice) screen_.Pump(5);
  ASSERT_EQ(screen_.UnreadInput(), 6);
  ASSERT_TRUE(screen_.WriteInput(kAnswerLines));
  screen_.CloseInput();
  const ExitStatus status = screen_.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen_.Dump();
  EXPECT_EQ(status.code, 0) << screen_.Dump();
  EXPECT_EQ(Escape(ReadFile(dir_.File(kBatchName))), Escape("install A: C: VN Y\r\n"));
  EXPECT_EQ(screen_.RawLog().find("typed"), std::string::npos) << "echoed into the screen\n"
                                                               << screen_.Dump();
  EXPECT_EQ(screen_.RowText(0).rfind(kBannerStart, 0), 0u) << "drawn\n" << screen_.Dump();
  EXPECT_EQ(CompareAttributes(screen_.AttributesBefore(), screen_.AttributesAfter()), "");
}

// From a pipe nothing is decided by time: the byte behind a CR, a question's key or an Esc decides
// however late it comes. The answers come in two writes; the second once the program has read
// the first and sleeps with nothing due, as it does past any wait with a time limit.
TEST(PipedToScreenLateTest, WhatComesLateDecidesAsWhatComesAtOnce) {
  const struct {
    const char* name;
    std::string_view first;
    std::string_view rest;
    std::string_view batch_line;
  } kCases[] = {
      {"the LF of a CR LF", "y\r\ny\r\nA\r\nC\r\nX\r", "\nn\r\nn\r\nB\r\nD\r\nZ\r\ny\r\n",
       "install B: D: Z N\r\n"},
      {"the line end behind a question's key", "y\ny\nA\nC\nX\nn", "\nn\nB\nD\nZ\ny\n",
       "install B: D: Z N\r\n"},
      {"the rest of a word", "y\ny", "es\nA\nC\nX\ny\n", "install A: C: X Y\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    PtyOptions options;
    options.piped_input = true;
    PtyScreen screen;
    std::string error;
    ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error, options)) << error;
    ASSERT_TRUE(WaitForPrompt(&screen, kProceed)) << screen.Dump();
    ASSERT_TRUE(screen.WaitUntilNothingDue()) << screen.Dump();
    const long read_before = screen.CharactersRead();
    ASSERT_GE(read_before, 0);
    ASSERT_TRUE(screen.WriteInput(c.first));
    ASSERT_TRUE(screen.WaitIdleAfterReading(read_before + static_cast<long>(c.first.size())))
        << screen.Dump();
    ASSERT_TRUE(screen.WriteInput(c.rest));
    screen.CloseInput();
    const ExitStatus status = screen.WaitExit();
    ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
    EXPECT_EQ(status.code, 0) << screen.Dump();
    EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape(std::string(c.batch_line)));
  }
}

TEST_F(PipedToScreenTest, CtrlCAtTheTerminalIsTheBreak) {
  ASSERT_TRUE(screen_.WriteInput("y\ny\n"));
  ASSERT_TRUE(WaitForPrompt(&screen_, kSourcePrompt)) << screen_.Dump();
  ASSERT_TRUE(screen_.Send("\x03"));
  const ExitStatus status = screen_.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen_.Dump();
  EXPECT_EQ(status.code, 255);
  EXPECT_EQ(ReadFile(dir_.File(kBatchName)), "");
  EXPECT_EQ(CompareAttributes(screen_.AttributesBefore(), screen_.AttributesAfter()), "");
}

// The program is in the foreground of the terminal that is its standard output although its
// standard input is a pipe: a window change repaints the screen, and a stop hands the terminal
// back (its modes and cursor) before the program stops, and takes it again once continued.
TEST_F(PipedToScreenTest, ItCountsAsInTheForegroundOfTheTerminalItDrawsOn) {
  const std::size_t log_before = screen_.RawLog().size();
  ASSERT_TRUE(screen_.Resize(25, 70));
  ASSERT_TRUE(screen_.WaitFor([&](const PtyScreen& s) {
    return s.RawLog().find("\x1b[2J", log_before) != std::string::npos &&
           s.TextBeforeCursor() == kProceed;
  })) << "no repaint after the window change\n"
      << screen_.Dump();

  ASSERT_TRUE(screen_.Signal(SIGTSTP));
  ASSERT_TRUE(screen_.WaitStopped()) << screen_.Dump();
  EXPECT_EQ(CompareAttributes(screen_.AttributesBefore(), screen_.CurrentAttributes()), "")
      << "the terminal not handed back while stopped";
  ASSERT_TRUE(screen_.WriteAsAnotherProgram("\x1b[H\x1b[2J$ fg\r\n"));
  ASSERT_TRUE(screen_.Continue()) << screen_.Dump();
  ASSERT_TRUE(screen_.WaitFor([](const PtyScreen& s) {
    return s.RowText(0).rfind(kBannerStart, 0) == 0 && s.TextBeforeCursor() == kProceed;
  })) << "not drawn again\n"
      << screen_.Dump();
  EXPECT_EQ(screen_.CurrentAttributes().c_lflag & (ICANON | ECHO), 0u) << "the program's modes";

  ASSERT_TRUE(screen_.WriteInput(kAnswerLines));
  screen_.CloseInput();
  const ExitStatus status = screen_.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen_.Dump();
  EXPECT_EQ(status.code, 0) << screen_.Dump();
  EXPECT_EQ(Escape(ReadFile(dir_.File(kBatchName))), Escape("install A: C: VN Y\r\n"));
  EXPECT_EQ(CompareAttributes(screen_.AttributesBefore(), screen_.AttributesAfter()), "");
}

}  // namespace
}  // namespace e2e
