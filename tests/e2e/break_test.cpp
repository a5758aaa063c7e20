// Ctrl-C on a real terminal: the pty's interrupt character (or SIGINT from
// outside) is the break. At a line prompt "^C" follows what was typed and
// the program ends at once; at a yes/no question the question goes on
// waiting and the break shows after the echo of the next decision key.
// Either way: exit code 255, VNINSTAL.BAT left at 0 bytes, terminal restored.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "answer.h"
#include "pty_screen.h"

namespace e2e {
namespace {

// Ctrl-C as the pty's interrupt character, as the sequences of the keyboard protocols that
// report keys with their modifiers (CSI u, modifyOtherKeys: no signal comes), or SIGINT.
enum class Break { kCtrlCByte, kCtrlCAsCsiU, kCtrlCAsModifyOtherKeys, kSigintFromOutside };

// Where the program is interrupted; rows are 0-based on the 80x25 screen.
enum class Stage { kProceed, kFirstTime, kSource, kTarget, kSubdirectory, kConfirmation };

struct StageInfo {
  std::string_view prompt;
  int row;
};

StageInfo Info(Stage stage) {
  switch (stage) {
    case Stage::kProceed:
      return {kProceed, 3};
    case Stage::kFirstTime:
      return {kFirstTime, 5};
    case Stage::kSource:
      return {kSourcePrompt, 7};
    case Stage::kTarget:
      return {kTargetPrompt, 8};
    case Stage::kSubdirectory:
      return {kCreatedPrompt, 9};
    case Stage::kConfirmation:
      return {kSatisfied, 16};
  }
  return {};
}

class BreakTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }

  // Starts the program and answers everything before the stage's prompt,
  // then waits for that prompt.
  void RunTo(Stage stage) {
    std::string error;
    ASSERT_TRUE(StartInstaller(&screen_, dir_.Path(), &error)) << error;
    const struct {
      Stage stage;
      std::string_view keys;
    } kSteps[] = {{Stage::kProceed, "\r"},
                  {Stage::kFirstTime, "y"},
                  {Stage::kSource, "A\r"},
                  {Stage::kTarget, "C\r"},
                  {Stage::kSubdirectory, "\r"}};
    for (const auto& step : kSteps) {
      if (step.stage == stage) break;
      ASSERT_TRUE(Answer(screen_, Info(step.stage).prompt, step.keys));
    }
    ASSERT_TRUE(WaitForPrompt(&screen_, Info(stage).prompt)) << screen_.Dump();
    ASSERT_EQ(screen_.CursorPosition().row, Info(stage).row) << screen_.Dump();
  }

  void SendBreak(Break how) {
    if (how == Break::kCtrlCByte) {
      ASSERT_TRUE(screen_.Send("\x03"));
    } else if (how == Break::kCtrlCAsCsiU) {
      ASSERT_TRUE(screen_.Send("\x1b[99;5u"));
    } else if (how == Break::kCtrlCAsModifyOtherKeys) {
      ASSERT_TRUE(screen_.Send("\x1b[27;5;99~"));
    } else {
      ASSERT_TRUE(screen_.Signal(SIGINT));
    }
  }

  // The break has ended the program: "^C" closes `line` on `row`, the cursor
  // stands at the start of the next row, and nothing else changed.
  void ExpectBrokenOff(int row, const std::string& line) {
    ExitStatus status = screen_.WaitExit();
    ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen_.Dump();
    EXPECT_EQ(status.code, 255);
    EXPECT_EQ(screen_.RowText(row), line + "^C") << screen_.Dump();
    EXPECT_EQ(screen_.RowText(row + 1), "");
    EXPECT_EQ(screen_.CursorPosition().row, row + 1);
    EXPECT_EQ(screen_.CursorPosition().col, 0);
    EXPECT_EQ(screen_.RawLog().find("Runtime error"), std::string::npos);
    EXPECT_TRUE(FileExists(dir_.File(kBatchName)));
    EXPECT_EQ(ReadFile(dir_.File(kBatchName)), "");
    EXPECT_EQ(CompareAttributes(screen_.AttributesBefore(), screen_.AttributesAfter()), "");
  }

  TempDir dir_;
  PtyScreen screen_;
};

struct LineCase {
  const char* name;
  Stage stage;
  const char* typed;
  Break how;
};

void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.name;
}

class BreakAtLinePromptTest : public BreakTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(BreakAtLinePromptTest, ShowsCaretCBehindTheTypedTextAndEnds) {
  const LineCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(RunTo(c.stage));
  std::string line = std::string(Info(c.stage).prompt) + c.typed;
  ASSERT_TRUE(screen_.Send(c.typed));
  // The typed characters are echoed before the break comes.
  ASSERT_TRUE(WaitForPrompt(&screen_, line)) << screen_.Dump();
  ASSERT_NO_FATAL_FAILURE(SendBreak(c.how));
  ExpectBrokenOff(Info(c.stage).row, line);
}

const LineCase kLineCases[] = {
    {"SourceNothingTyped", Stage::kSource, "", Break::kCtrlCByte},
    {"SourceTwoLettersTyped", Stage::kSource, "AB", Break::kCtrlCByte},
    {"TargetLetterAndDigit", Stage::kTarget, "C9", Break::kCtrlCByte},
    {"SubdirectoryWord", Stage::kSubdirectory, "MYDIR", Break::kCtrlCByte},
    {"SourceCtrlCAsCsiU", Stage::kSource, "A", Break::kCtrlCAsCsiU},
    {"SubdirectoryCtrlCAsModifyOtherKeys", Stage::kSubdirectory, "SUB",
     Break::kCtrlCAsModifyOtherKeys},
    {"SourceSigintFromOutside", Stage::kSource, "b", Break::kSigintFromOutside},
    {"SubdirectorySigintFromOutside", Stage::kSubdirectory, "X Y", Break::kSigintFromOutside},
};

INSTANTIATE_TEST_SUITE_P(Lines, BreakAtLinePromptTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct QuestionCase {
  const char* name;
  Stage stage;
  Break how;
  const char* other_keys;  // keys that decide nothing, typed after the break
  const char* decision;
  const char* echo;
};

void PrintTo(const QuestionCase& c, std::ostream* out) {
  *out << c.name;
}

class BreakAtQuestionTest : public BreakTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(BreakAtQuestionTest, KeepsWaitingThenShowsTheEchoAndCaretC) {
  const QuestionCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(RunTo(c.stage));
  ASSERT_NO_FATAL_FAILURE(SendBreak(c.how));
  // Had the break ended the question, the echo below would never show.
  ASSERT_TRUE(screen_.Send(c.other_keys));
  ASSERT_TRUE(screen_.Send(c.decision));
  ExpectBrokenOff(Info(c.stage).row, std::string(Info(c.stage).prompt) + c.echo);
}

const QuestionCase kQuestionCases[] = {
    {"ProceedThenEnter", Stage::kProceed, Break::kCtrlCByte, "", "\r", "Yes"},
    // The break comes before the cancellation: no "Installation cancelled.", 255 not 1.
    {"ProceedThenNo", Stage::kProceed, Break::kCtrlCByte, "", "n", "No"},
    {"FirstTimeOtherKeysThenY", Stage::kFirstTime, Break::kCtrlCByte, "x 7", "y", "Yes"},
    {"FirstTimeSigintFromOutside", Stage::kFirstTime, Break::kSigintFromOutside, "", "N", "No"},
    {"FirstTimeCtrlCAsCsiUThenY", Stage::kFirstTime, Break::kCtrlCAsCsiU, "x", "y", "Yes"},
    {"ConfirmationCtrlCAsModifyOtherKeysThenNo", Stage::kConfirmation,
     Break::kCtrlCAsModifyOtherKeys, "", "n", "No"},
    {"ConfirmationThenNo", Stage::kConfirmation, Break::kCtrlCByte, "", "n", "No"},
};

INSTANTIATE_TEST_SUITE_P(Questions, BreakAtQuestionTest, ::testing::ValuesIn(kQuestionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
