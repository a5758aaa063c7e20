// Answers piped in one a line, as a here-document or a file gives them: LF
// and CR LF end a field's line, the line end after a question's key goes
// with it, and a line end alone at a question is Enter. The keystroke form
// still works. Answers that end too early are reported on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_screen.h"

namespace e2e {
namespace {

constexpr const char* kAnswersEnded =
    "vninstal: the answers ended before the installation was complete\n";

struct AnswerLinesCase {
  const char* name;
  std::string input;
  const char* here_document;  // when set: the answers through `sh -c` with `<<`
  int exit_code;
  std::string batch_line;
  std::string error_output;
};

void PrintTo(const AnswerLinesCase& c, std::ostream* out) {
  *out << c.name;
}

class AnswerLinesTest : public ::testing::TestWithParam<AnswerLinesCase> {};

TEST_P(AnswerLinesTest, GiveTheBatchLine) {
  const AnswerLinesCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_TRUE(WriteFile(dir.File(kBatchName), "older content\r\n"));
  PipeRunOptions options;
  options.directory = dir.Path();
  options.input = c.input;
  if (c.here_document != nullptr) {
    options.program = "/bin/sh";
    options.args = {"-c", std::string("exec \"$0\" <<'END'\n") + c.here_document + "END\n",
                    kVninstalPath};
  }
  PipeRunResult result = RunWithPipes(options);
  ASSERT_TRUE(result.started) << result.error;
  ASSERT_FALSE(result.status.timed_out) << Escape(result.output);
  ASSERT_TRUE(result.status.exited) << result.status.Describe();
  EXPECT_EQ(result.status.code, c.exit_code) << Escape(result.output);
  EXPECT_TRUE(FileExists(dir.File(kBatchName)));
  EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape(c.batch_line));
  EXPECT_EQ(result.error_output, c.error_output);
}

const AnswerLinesCase kAnswerLinesCases[] = {
    {"Lf", "y\ny\nA\nC\n\ny\n", nullptr, 0, "install A: C: VN Y\r\n", ""},
    {"CrLf", "y\r\ny\r\nA\r\nC\r\n\r\ny\r\n", nullptr, 0, "install A: C: VN Y\r\n", ""},
    {"Keystrokes", "yyA\rC\r\ry", nullptr, 0, "install A: C: VN Y\r\n", ""},
    // A CR after a question's key is the next question's Enter, not a line end.
    {"KeystrokesWithEnterForTheDefaults", "y\rA\rC\r\r\r", nullptr, 0, "install A: C: VN Y\r\n",
     ""},
    {"LineEndsAloneAreTheDefaults", "\n\nA\nC\n\n\n", nullptr, 0, "install A: C: VN Y\r\n", ""},
    {"HereDocument", "", "y\ny\nA\nC\n\ny\n", 0, "install A: C: VN Y\r\n", ""},
    {"EndedAtAField", "y\ny\nA\n", nullptr, 255, "", kAnswersEnded},
    {"EndedAtTheConfirmation", "y\r\ny\r\nA\r\nC\r\n\r\n", nullptr, 255, "", kAnswersEnded},
    {"UpdateOfANamedDirectory", "y\nn\nB\nD\nVARNICLE\ny\n", nullptr, 0,
     "install B: D: VARNICLE N\r\n", ""},
    {"WordsForTheQuestions", "yes\nno\nB\nD\nX\nYes\n", nullptr, 0, "install B: D: X N\r\n", ""},
    {"UpdateWithCrLfAndLowerCase", "y\r\nN\r\nb\r\nd\r\nsub\r\ny\r\n", nullptr, 0,
     "install b: d: sub N\r\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Answers, AnswerLinesTest, ::testing::ValuesIn(kAnswerLinesCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
