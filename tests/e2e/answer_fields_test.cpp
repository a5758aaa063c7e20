// The three answer fields on a real terminal: drive letters outside the
// hinted ranges (and the empty answer) bring the field's error line on its
// own row and the prompt again, never on the first try; the subdirectory
// takes up to 8 characters, none of them one that a directory name cannot
// have or the command interpreter reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answer.h"
#include "pty_screen.h"

namespace e2e {
namespace {

// Rows (0-based) of the first-time run: the source prompt stands on row 7,
// the target prompt on row 8, the subdirectory prompt on row 9.
constexpr int kSourceRow = 7;

class AnswerFieldTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }

  // Starts the program and answers the two questions with Yes.
  void StartToSourcePrompt() {
    std::string error;
    ASSERT_TRUE(StartInstaller(&screen_, dir_.Path(), &error)) << error;
    ASSERT_TRUE(Answer(screen_, kProceed, "\r"));
    ASSERT_TRUE(Answer(screen_, kFirstTime, "y"));
    ASSERT_TRUE(WaitForPrompt(&screen_, kSourcePrompt)) << screen_.Dump();
  }

  // Types a rejected answer at the prompt on `row`; the error line must
  // follow on the next row and the prompt again below it. Returns the row of
  // the repeated prompt in *next_row.
  void Reject(int row, std::string_view prompt, std::string_view error_line,
              const std::string& answer, int* next_row) {
    ASSERT_TRUE(WaitForRow(&screen_, row, prompt)) << screen_.Dump();
    ASSERT_TRUE(screen_.Send(answer + "\r"));
    // A long answer wraps at the right edge before its line end.
    int rows_taken = static_cast<int>((prompt.size() + answer.size()) / 80) + 1;
    int error_row = row + rows_taken;
    ASSERT_TRUE(screen_.WaitFor([&](const PtyScreen& s) {
      return s.RowText(error_row + 1) == prompt && s.CursorPosition().row == error_row + 1 &&
             s.CursorPosition().col == static_cast<int>(prompt.size());
    })) << "after \""
        << answer << "\"\n"
        << screen_.Dump();
    std::string shown;
    for (int r = row; r < error_row; ++r) shown += screen_.RowTextRaw(r);
    EXPECT_EQ(TrimRight(shown), TrimRight(std::string(prompt) + answer));
    EXPECT_EQ(screen_.RowText(error_row), error_line);
    EXPECT_EQ(ForegroundMismatch(screen_, error_row, kLightGreen), "");
    *next_row = error_row + 1;
  }

  // Confirms, waits for the end and checks the batch line.
  void FinishWith(std::string_view batch) {
    ASSERT_TRUE(Answer(screen_, kSatisfied, "y"));
    ExitStatus status = screen_.WaitExit();
    ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen_.Dump();
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(Escape(ReadFile(dir_.File(kBatchName))), Escape(batch));
  }

  TempDir dir_;
  PtyScreen screen_;
};

struct DriveCase {
  const char* name;
  bool source;                   // the source field, else the target field
  std::vector<std::string> bad;  // rejected in this order
  const char* good;              // then taken
  const char* batch;
};

void PrintTo(const DriveCase& c, std::ostream* out) {
  *out << c.name;
}

class DriveRejectionTest : public AnswerFieldTest,
                           public ::testing::WithParamInterface<DriveCase> {};

TEST_P(DriveRejectionTest, ShowsTheErrorLineThenThePromptAgain) {
  const DriveCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartToSourcePrompt());
  // The first try shows no error line: the row above the prompt is empty.
  EXPECT_EQ(screen_.RowText(kSourceRow - 1), "");
  int row = kSourceRow;
  if (!c.source) {
    ASSERT_TRUE(screen_.Send("A\r"));
    row = kSourceRow + 1;
    ASSERT_TRUE(WaitForRow(&screen_, row, kTargetPrompt)) << screen_.Dump();
    EXPECT_EQ(screen_.RowText(row - 1), std::string(kSourcePrompt) + "A");
  }
  std::string_view prompt = c.source ? kSourcePrompt : kTargetPrompt;
  std::string_view error_line = c.source ? kSourceError : kTargetError;
  for (const std::string& bad : c.bad) {
    SCOPED_TRACE("rejecting \"" + bad + "\"");
    ASSERT_NO_FATAL_FAILURE(Reject(row, prompt, error_line, bad, &row));
  }
  ASSERT_TRUE(screen_.Send(std::string(c.good) + "\r"));
  if (c.source) {
    ASSERT_TRUE(Answer(screen_, kTargetPrompt, "C\r"));
  }
  ASSERT_TRUE(Answer(screen_, kCreatedPrompt, "\r"));
  ASSERT_TRUE(WaitForPrompt(&screen_, kSatisfied)) << screen_.Dump();
  EXPECT_EQ(screen_.RowText(row), std::string(prompt) + c.good);
  ASSERT_NO_FATAL_FAILURE(FinishWith(c.batch));
}

const DriveCase kDriveCases[] = {
    {"SourceEmpty", true, {""}, "A", "install A: C: VN Y\r\n"},
    {"SourceJustAfterB", true, {"C"}, "b", "install b: C: VN Y\r\n"},
    {"SourceLowerCaseC", true, {"c"}, "B", "install B: C: VN Y\r\n"},
    {"SourceJustBeforeA", true, {"@"}, "a", "install a: C: VN Y\r\n"},
    {"SourceDigitBlankAndColonInTurn", true, {"1", " ", ":"}, "A", "install A: C: VN Y\r\n"},
    {"SourceLetterBehindBlank", true, {" A"}, "A", "install A: C: VN Y\r\n"},
    {"TargetEmpty", false, {""}, "C", "install A: C: VN Y\r\n"},
    {"TargetJustBeforeC", false, {"B"}, "Z", "install A: Z: VN Y\r\n"},
    {"TargetDiskettesInBothCases", false, {"a", "b"}, "d", "install A: d: VN Y\r\n"},
    {"TargetJustAfterZ", false, {"["}, "z", "install A: z: VN Y\r\n"},
    {"TargetJustAfterLowerZ", false, {"{"}, "c", "install A: c: VN Y\r\n"},
    {"TargetDigit", false, {"9"}, "E", "install A: E: VN Y\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Drives, DriveRejectionTest, ::testing::ValuesIn(kDriveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A drive field holds one character: the first letter of a longer answer is
// what is checked and kept, the rest of the line is dropped.
TEST_F(AnswerFieldTest, LongerDriveAnswersKeepTheirFirstLetter) {
  ASSERT_NO_FATAL_FAILURE(StartToSourcePrompt());
  ASSERT_TRUE(Answer(screen_, kSourcePrompt, "Bxyz\r"));
  ASSERT_TRUE(Answer(screen_, kTargetPrompt, "Drive D\r"));
  ASSERT_TRUE(Answer(screen_, kCreatedPrompt, "\r"));
  ASSERT_TRUE(WaitForPrompt(&screen_, kSatisfied)) << screen_.Dump();
  EXPECT_EQ(screen_.RowText(kSourceRow), std::string(kSourcePrompt) + "Bxyz");
  EXPECT_EQ(screen_.RowText(kSourceRow + 1), std::string(kTargetPrompt) + "Drive D");
  EXPECT_EQ(screen_.RowText(12), "Source Diskette Drive= B");
  EXPECT_EQ(screen_.RowText(13), "Target Hard Drive= D");
  ASSERT_NO_FATAL_FAILURE(FinishWith("install B: D: VN Y\r\n"));
}

struct DirCase {
  const char* name;
  std::vector<std::string> bad;
  const char* good;
  const char* batch;
};

void PrintTo(const DirCase& c, std::ostream* out) {
  *out << c.name;
}

class SubdirectoryTest : public AnswerFieldTest, public ::testing::WithParamInterface<DirCase> {};

TEST_P(SubdirectoryTest, RejectsLongAnswersAndCharactersNamesCannotHave) {
  const DirCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartToSourcePrompt());
  ASSERT_TRUE(Answer(screen_, kSourcePrompt, "A\r"));
  ASSERT_TRUE(Answer(screen_, kTargetPrompt, "C\r"));
  int row = kSourceRow + 2;
  for (const std::string& bad : c.bad) {
    SCOPED_TRACE("rejecting \"" + bad + "\"");
    ASSERT_NO_FATAL_FAILURE(Reject(row, kCreatedPrompt, kDirError, bad, &row));
  }
  ASSERT_TRUE(screen_.Send(std::string(c.good) + "\r"));
  ASSERT_TRUE(WaitForPrompt(&screen_, kSatisfied)) << screen_.Dump();
  EXPECT_EQ(screen_.RowText(row), std::string(kCreatedPrompt) + c.good);
  EXPECT_EQ(screen_.RowText(row + 5), std::string("Target Subdirectory= ") + c.good)
      << screen_.Dump();
  ASSERT_NO_FATAL_FAILURE(FinishWith(c.batch));
}

const DirCase kDirCases[] = {
    {"NineRejectedThenEightTaken", {"ABCDEFGHI"}, "ABCDEFGH", "install A: C: ABCDEFGH Y\r\n"},
    {"FortyFiveRejectedAsOftenAsNeeded",
     {std::string(45, 'x'), "123456789"},
     "12345678",
     "install A: C: 12345678 Y\r\n"},
    {"NineWithBlanksRejected", {"MY DIR 12"}, "MY DIR", "install A: C: MY DIR Y\r\n"},
    // Unquoted in the batch line these would redirect, pipe, expand or chain.
    {"CharactersThatChangeTheBatchLineRejected",
     {"x>CONFIG", "a|more", "%PATH%", "x&format"},
     "x!#$()",
     "install A: C: x!#$() Y\r\n"},
    {"CharactersNoDirectoryNameHasRejected",
     {"a^b", "\"a\"", "C:\\", "a*"},
     "a.b-c_1",
     "install A: C: a.b-c_1 Y\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Fields, SubdirectoryTest, ::testing::ValuesIn(kDirCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
