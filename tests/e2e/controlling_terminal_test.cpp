// A terminal on 0, 1 and 2 that is not the controlling terminal (a session started with setsid
// and no TIOCSCTTY): it sends no SIGINT for Ctrl-C, so the program reads Ctrl-C (byte 0x03) as
// the break; everything else is typed as on any terminal.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "answer.h"
#include "pty_screen.h"

namespace e2e {
namespace {

class NoControllingTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    PtyOptions options;
    options.controlling_terminal = false;
    std::string error;
    ASSERT_TRUE(StartInstaller(&screen_, dir_.Path(), &error, options)) << error;
  }

  void ExpectBreakEnd() {
    const ExitStatus status = screen_.WaitExit();
    ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen_.Dump();
    EXPECT_EQ(status.code, 255);
    EXPECT_NE(screen_.RawLog().find("^C"), std::string::npos) << screen_.Dump();
    EXPECT_EQ(ReadFile(dir_.File(kBatchName)), "");
    EXPECT_EQ(CompareAttributes(screen_.AttributesBefore(), screen_.AttributesAfter()), "");
  }

  TempDir dir_;
  PtyScreen screen_;
};

TEST_F(NoControllingTerminalTest, CtrlCInALineFieldIsTheBreak) {
  ASSERT_TRUE(Answer(screen_, kProceed, "\r"));
  ASSERT_TRUE(Answer(screen_, kFirstTime, "y"));
  ASSERT_TRUE(Answer(screen_, kSourcePrompt, "A"));
  ASSERT_TRUE(Answer(screen_, std::string(kSourcePrompt) + "A", "\x03"));
  ExpectBreakEnd();
}

// At a question the break acts once the next key decides it, as a SIGINT there does.
TEST_F(NoControllingTerminalTest, CtrlCAtAQuestionIsTheBreak) {
  ASSERT_TRUE(Answer(screen_, kProceed, "\x03"));
  ASSERT_TRUE(screen_.Send("y"));
  ExpectBreakEnd();
}

TEST_F(NoControllingTerminalTest, TypedAnswersInstallAsOnAnyTerminal) {
  ASSERT_TRUE(Answer(screen_, kProceed, "\r"));
  const termios modes = screen_.CurrentAttributes();
  EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u);
  ASSERT_TRUE(Answer(screen_, kFirstTime, "y"));
  ASSERT_TRUE(Answer(screen_, kSourcePrompt, "B\r"));
  ASSERT_TRUE(Answer(screen_, kTargetPrompt, "D\r"));
  ASSERT_TRUE(Answer(screen_, kCreatedPrompt, "\r"));
  ASSERT_TRUE(Answer(screen_, kSatisfied, "y"));
  const ExitStatus status = screen_.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen_.Dump();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(Escape(ReadFile(dir_.File(kBatchName))), Escape("install B: D: VN Y\r\n"));
  EXPECT_EQ(CompareAttributes(screen_.AttributesBefore(), screen_.AttributesAfter()), "");
}

}  // namespace
}  // namespace e2e
