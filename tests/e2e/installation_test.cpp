// Whole installations on a real terminal: the screen row by row with its
// colours, the batch file's bytes, the exit code and the terminal attributes;
// the update form, a No at the confirmation, and the proceed question's No.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answer.h"
#include "pty_screen.h"

namespace e2e {
namespace {

// One line of the expected screen: its text and the foreground of its
// non-blank cells (when split_at > 0, cells from split_at on have
// second_colour).
struct Line {
  std::string text;
  int colour = kDefaultColour;
  int split_at = 0;
  int second_colour = kDefaultColour;
};

class InstallationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }

  void StartProgram() {
    std::string error;
    ASSERT_TRUE(StartInstaller(&screen_, dir_.Path(), &error)) << error;
  }

  std::string BatchPath() const { return dir_.File(kBatchName); }

  // The program must have ended with this exit code and left the terminal's
  // attributes as they were.
  void ExpectEnded(int code) {
    ExitStatus status = screen_.WaitExit();
    ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen_.Dump();
    EXPECT_EQ(status.code, code) << screen_.Dump();
    EXPECT_EQ(CompareAttributes(screen_.AttributesBefore(), screen_.AttributesAfter()), "");
  }

  // The screen shows these lines from row 0 down, every further row blank;
  // the banner line is matched by its start and must go on after one blank.
  void ExpectScreen(const std::vector<Line>& lines) {
    ASSERT_LE(static_cast<int>(lines.size()), screen_.Rows());
    for (int row = 0; row < screen_.Rows(); ++row) {
      SCOPED_TRACE("row " + std::to_string(row + 1) + " (1-based)");
      if (row >= static_cast<int>(lines.size())) {
        EXPECT_EQ(screen_.RowText(row), "");
        continue;
      }
      const Line& line = lines[row];
      if (line.text.rfind(kBannerStart, 0) == 0 && line.text.size() == kBannerStart.size()) {
        std::string banner = screen_.RowText(row);
        EXPECT_EQ(banner.substr(0, kBannerStart.size()), kBannerStart);
        ASSERT_GT(banner.size(), kBannerStart.size()) << "no copyright notice";
        EXPECT_NE(banner[kBannerStart.size()], ' ') << "more than one blank before the notice";
      } else {
        EXPECT_EQ(screen_.RowText(row), TrimRight(line.text));
      }
      for (int col = 0; col < screen_.Cols(); ++col) {
        std::string cell = screen_.CellText(row, col);
        if (cell == " " || cell.empty()) continue;
        int expected =
            (line.split_at > 0 && col >= line.split_at) ? line.second_colour : line.colour;
        EXPECT_EQ(screen_.ForegroundIndex(row, col), expected)
            << "col " << col << " '" << cell << "'";
      }
    }
    if (HasFailure()) ADD_FAILURE() << screen_.Dump();
  }

  TempDir dir_;
  PtyScreen screen_;
};

// One complete run: the keys of every step and what the screen and the
// batch file then hold.
struct RunCase {
  const char* name;
  const char* proceed_key;
  const char* first_time_key;
  bool first_time;
  const char* source;
  const char* target;
  const char* dir_typed;
  const char* dir_shown;
  const char* confirm_key;
  const char* batch;
};

void PrintTo(const RunCase& c, std::ostream* out) {
  *out << c.name;
}

// The screen of a completed run of 80x25, rows 1 to 21 and the empty line
// where the cursor ends.
std::vector<Line> CompletedScreen(const RunCase& c) {
  std::string dir_prompt(c.first_time ? kCreatedPrompt : kUpdatedPrompt);
  return {
      {std::string(kBannerStart), kWhite},
      {""},
      {std::string(kNotice), kYellow},
      {std::string(kProceed) + "Yes", kYellow},
      {""},
      {std::string(kFirstTime) + (c.first_time ? "Yes" : "No"), kLightGreen},
      {""},
      {std::string(kSourcePrompt) + c.source, kLightGreen},
      {std::string(kTargetPrompt) + c.target, kLightGreen},
      {dir_prompt + c.dir_typed, kLightGreen},
      {""},
      {std::string(c.first_time ? kFirstTimeSummary : kUpdateSummary), kCyan},
      {std::string("Source Diskette Drive= ") + c.source, kCyan},
      {std::string("Target Hard Drive= ") + c.target, kCyan},
      {std::string("Target Subdirectory= ") + c.dir_shown, kCyan},
      {""},
      {std::string(kSatisfied) + "Yes", kWhite},
      {""},
      {std::string(kThankYou), kWhite},
      {std::string(kCreating), kWhite},
      {std::string(kClosing), kWhite},
  };
}

class CompletedRunTest : public InstallationTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(CompletedRunTest, ShowsEveryRowWritesTheLineAndRestoresTheTerminal) {
  const RunCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_TRUE(Answer(screen_, kProceed, c.proceed_key));
  ASSERT_TRUE(Answer(screen_, kFirstTime, c.first_time_key));
  ASSERT_TRUE(Answer(screen_, kSourcePrompt, std::string(c.source) + "\r"));
  ASSERT_TRUE(Answer(screen_, kTargetPrompt, std::string(c.target) + "\r"));
  ASSERT_TRUE(Answer(screen_, c.first_time ? kCreatedPrompt : kUpdatedPrompt,
                     std::string(c.dir_typed) + "\r"));
  ASSERT_TRUE(Answer(screen_, kSatisfied, c.confirm_key));
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(0));

  ExpectScreen(CompletedScreen(c));
  EXPECT_EQ(screen_.CursorPosition().row, 21);
  EXPECT_EQ(screen_.CursorPosition().col, 0);
  EXPECT_EQ(Escape(ReadFile(BatchPath())), Escape(c.batch));
}

const RunCase kRunCases[] = {
    {"EnterYesAsTypedInTheTranscript", "\r", "y", true, "A", "C", "", "VN", "y",
     "install A: C: VN Y\r\n"},
    {"UpdateEndsInN", "\r", "n", false, "A", "C", "", "VN", "y", "install A: C: VN N\r\n"},
    {"UpperCaseKeysAndLowerCaseAnswersKept", "Y", "Y", true, "a", "z", "sub", "sub", "Y",
     "install a: z: sub Y\r\n"},
    {"EnterAnswersYesAndEightCharactersMakeTheLongestLine", "y", "\r", true, "B", "D", "ABCDEFGH",
     "ABCDEFGH", "\r", "install B: D: ABCDEFGH Y\r\n"},
    {"BlanksOnlyAreKeptAndNotReplacedByVN", "y", "N", false, "b", "c", "   ", "   ", "y",
     "install b: c:     N\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Runs, CompletedRunTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallationTest, ExistingBatchFileIsEmptyDuringTheDialogAndThenHoldsOnlyTheNewLine) {
  ASSERT_TRUE(WriteFile(BatchPath(), "echo an older line\r\nsecond line\r\n\x1a"));
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_TRUE(Answer(screen_, kProceed, "\r"));
  EXPECT_TRUE(FileExists(BatchPath()));
  EXPECT_EQ(ReadFile(BatchPath()), "") << "at the proceed question";
  ASSERT_TRUE(Answer(screen_, kFirstTime, "y"));
  ASSERT_TRUE(Answer(screen_, kSourcePrompt, "A\r"));
  ASSERT_TRUE(Answer(screen_, kTargetPrompt, "C\r"));
  ASSERT_TRUE(Answer(screen_, kCreatedPrompt, "\r"));
  ASSERT_TRUE(WaitForPrompt(&screen_, kSatisfied)) << screen_.Dump();
  EXPECT_EQ(ReadFile(BatchPath()), "") << "at the confirmation";
  ASSERT_TRUE(screen_.Send("y"));
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(0));
  EXPECT_EQ(Escape(ReadFile(BatchPath())), Escape("install A: C: VN Y\r\n"));
}

// A No at the confirmation: the first-time question follows on the same row
// in light green and wraps at the right edge; the second pass asks every
// field afresh, the window scrolls, and only the confirmed answers reach the
// batch file.
TEST_F(InstallationTest, NoAtTheConfirmationAsksAgainAndKeepsOnlyTheLastPass) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_TRUE(Answer(screen_, kProceed, "\r"));
  ASSERT_TRUE(Answer(screen_, kFirstTime, "y"));
  ASSERT_TRUE(Answer(screen_, kSourcePrompt, "A\r"));
  ASSERT_TRUE(Answer(screen_, kTargetPrompt, "C\r"));
  ASSERT_TRUE(Answer(screen_, kCreatedPrompt, "FIRST\r"));
  ASSERT_TRUE(Answer(screen_, kSatisfied, "n"));

  const std::string no_then_question = std::string(kSatisfied) + "No" + std::string(kFirstTime);
  const int white_part = static_cast<int>(kSatisfied.size()) + 2;
  ASSERT_GT(no_then_question.size(), 80u);
  const std::string first_row = no_then_question.substr(0, 80);
  const std::string wrapped = no_then_question.substr(80);
  // Row 17 (1-based) holds the confirmation; the question wraps onto row 18.
  ASSERT_TRUE(screen_.WaitFor([&](const PtyScreen& s) {
    return s.RowText(16) == TrimRight(first_row) && s.RowText(17) == TrimRight(wrapped) &&
           s.CursorPosition().row == 17 &&
           s.CursorPosition().col == static_cast<int>(wrapped.size());
  })) << screen_.Dump();
  EXPECT_EQ(ForegroundMismatch(screen_, 17, kLightGreen), "");
  EXPECT_EQ(screen_.ForegroundIndex(16, 0), kWhite);
  EXPECT_EQ(screen_.ForegroundIndex(16, white_part - 1), kWhite);
  EXPECT_EQ(screen_.ForegroundIndex(16, white_part), kLightGreen);
  EXPECT_EQ(ReadFile(BatchPath()), "");

  ASSERT_TRUE(screen_.Send("n"));
  ASSERT_TRUE(Answer(screen_, kSourcePrompt, "b\r"));
  ASSERT_TRUE(Answer(screen_, kTargetPrompt, "d\r"));
  ASSERT_TRUE(Answer(screen_, kUpdatedPrompt, "SECOND\r"));
  ASSERT_TRUE(Answer(screen_, kSatisfied, "y"));
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(0));
  EXPECT_EQ(Escape(ReadFile(BatchPath())), Escape("install b: d: SECOND N\r\n"));

  // Everything the run wrote, line by line; the window shows the last 25.
  const std::vector<Line> all = {
      {std::string(kBannerStart), kWhite},
      {""},
      {std::string(kNotice), kYellow},
      {std::string(kProceed) + "Yes", kYellow},
      {""},
      {std::string(kFirstTime) + "Yes", kLightGreen},
      {""},
      {std::string(kSourcePrompt) + "A", kLightGreen},
      {std::string(kTargetPrompt) + "C", kLightGreen},
      {std::string(kCreatedPrompt) + "FIRST", kLightGreen},
      {""},
      {std::string(kFirstTimeSummary), kCyan},
      {"Source Diskette Drive= A", kCyan},
      {"Target Hard Drive= C", kCyan},
      {"Target Subdirectory= FIRST", kCyan},
      {""},
      {first_row, kWhite, white_part, kLightGreen},
      {wrapped + "No", kLightGreen},
      {""},
      {std::string(kSourcePrompt) + "b", kLightGreen},
      {std::string(kTargetPrompt) + "d", kLightGreen},
      {std::string(kUpdatedPrompt) + "SECOND", kLightGreen},
      {""},
      {std::string(kUpdateSummary), kCyan},
      {"Source Diskette Drive= b", kCyan},
      {"Target Hard Drive= d", kCyan},
      {"Target Subdirectory= SECOND", kCyan},
      {""},
      {std::string(kSatisfied) + "Yes", kWhite},
      {""},
      {std::string(kThankYou), kWhite},
      {std::string(kCreating), kWhite},
      {std::string(kClosing), kWhite},
      {""},  // the cursor's row after the closing line end
  };
  ASSERT_GT(all.size(), 25u);
  ExpectScreen(std::vector<Line>(all.end() - 25, all.end()));
  EXPECT_EQ(screen_.CursorPosition().row, 24);
  EXPECT_EQ(screen_.CursorPosition().col, 0);
}

// No at the proceed question ends the installation: the two line ends, the
// message in yellow, exit code 1, and the batch file as start-up left it.
TEST_F(InstallationTest, NoAtTheProceedQuestionCancels) {
  ASSERT_TRUE(WriteFile(BatchPath(), "older content\r\n"));
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_TRUE(Answer(screen_, kProceed, "n"));
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(1));
  ExpectScreen({
      {std::string(kBannerStart), kWhite},
      {""},
      {std::string(kNotice), kYellow},
      {std::string(kProceed) + "No", kYellow},
      {""},
      {std::string(kCancelled), kYellow},
  });
  EXPECT_EQ(screen_.CursorPosition().row, 6);
  EXPECT_EQ(screen_.CursorPosition().col, 0);
  EXPECT_TRUE(FileExists(BatchPath()));
  EXPECT_EQ(ReadFile(BatchPath()), "");
}

// Keys that decide nothing leave the question waiting, with no echo.
TEST_F(InstallationTest, QuestionIgnoresKeysThatAreNotYesNoOrEnter) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  // Esc alone, blank, Backspace, a digit, another letter, F1, cursor up, Tab; an unknown
  // sequence, a byte that is no UTF-8 and a character without a code-page-437 byte, no keys.
  ASSERT_TRUE(Answer(screen_, kProceed, "\x1b"));
  ASSERT_TRUE(
      screen_.Send(" \x7f"
                   "5q\x1bOP\x1b[A\t\x1b[2J\x80\xe2\x82\xac"));
  ASSERT_TRUE(screen_.Send("y"));
  ASSERT_TRUE(WaitForPrompt(&screen_, kFirstTime)) << screen_.Dump();
  EXPECT_EQ(screen_.RowText(3), std::string(kProceed) + "Yes");
  EXPECT_EQ(screen_.RowText(4), "");
}

}  // namespace
}  // namespace e2e
