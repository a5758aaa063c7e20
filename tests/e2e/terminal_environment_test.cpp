// What the program learns from the terminal: its size (the window is the
// whole terminal, and text wraps at its right edge) and the locale's
// character set (typed UTF-8 becomes a code-page-437 byte that the screen
// shows as its glyph; without UTF-8, bytes pass as they are and the screen
// shows '?' for what is not ASCII). Without the locale's files the character set comes from the
// locale's name.
#include <gtest/gtest.h>

#include <string>

#include "answer.h"
#include "pty_screen.h"

namespace e2e {
namespace {

class TerminalEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }

  void Start(PtyOptions options) {
    std::string error;
    ASSERT_TRUE(StartInstaller(&screen_, dir_.Path(), &error, options)) << error;
  }

  // Answers up to the subdirectory prompt and types `dir` there, unended.
  void TypeDirectory(std::string_view dir) {
    ASSERT_TRUE(Answer(screen_, kProceed, "\r"));
    ASSERT_TRUE(Answer(screen_, kFirstTime, "y"));
    ASSERT_TRUE(Answer(screen_, kSourcePrompt, "A\r"));
    ASSERT_TRUE(Answer(screen_, kTargetPrompt, "C\r"));
    ASSERT_TRUE(Answer(screen_, kCreatedPrompt, dir));
  }

  void Finish(std::string_view batch) {
    ASSERT_TRUE(screen_.Send("\r"));
    ASSERT_TRUE(Answer(screen_, kSatisfied, "y"));
    const ExitStatus status = screen_.WaitExit();
    ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen_.Dump();
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(Escape(ReadFile(dir_.File(kBatchName))), Escape(batch));
  }

  TempDir dir_;
  PtyScreen screen_;
};

std::vector<std::string> EnvironmentWithLang(const std::string& lang) {
  std::vector<std::string> env;
  for (const std::string& entry : DefaultEnvironment()) {
    if (entry.rfind("LANG=", 0) != 0) env.push_back(entry);
  }
  env.push_back("LANG=" + lang);
  env.push_back("LC_ALL=" + lang);
  return env;
}

TEST_F(TerminalEnvironmentTest, TypedUtf8BecomesItsCodePage437ByteAndShowsAsItsGlyph) {
  PtyOptions options;
  options.env = EnvironmentWithLang("C.UTF-8");
  ASSERT_NO_FATAL_FAILURE(Start(options));
  // é is 0x82 and ½ is 0xAB in code page 437; the euro sign has no byte there
  // and is ignored like a key without a character.
  ASSERT_NO_FATAL_FAILURE(TypeDirectory("\xC3\xA9\xE2\x82\xAC\xC2\xBD"));
  const int row = 9;
  const int col = static_cast<int>(kCreatedPrompt.size());
  ASSERT_TRUE(screen_.WaitFor([&](const PtyScreen& s) { return s.CellText(row, col + 1) == "½"; }))
      << screen_.Dump();
  EXPECT_EQ(screen_.CellText(row, col), "é");
  EXPECT_EQ(screen_.CellText(row, col + 2), " ");
  ASSERT_NO_FATAL_FAILURE(Finish("install A: C: \x82\xAB Y\r\n"));
  EXPECT_TRUE(WaitForRow(&screen_, 14, "Target Subdirectory= é½")) << screen_.Dump();
}

TEST_F(TerminalEnvironmentTest, WithoutUtf8HighBytesPassAsTheyAreAndShowAsQuestionMarks) {
  PtyOptions options;
  options.env = EnvironmentWithLang("C");
  ASSERT_NO_FATAL_FAILURE(Start(options));
  ASSERT_NO_FATAL_FAILURE(TypeDirectory("X\x82"));
  const int row = 9;
  const int col = static_cast<int>(kCreatedPrompt.size());
  ASSERT_TRUE(screen_.WaitFor([&](const PtyScreen& s) { return s.CellText(row, col + 1) == "?"; }))
      << screen_.Dump();
  EXPECT_EQ(screen_.CellText(row, col), "X");
  ASSERT_NO_FATAL_FAILURE(Finish("install A: C: X\x82 Y\r\n"));
}

// xx_YY names no locale, so setlocale fails here as it does on a machine without the locale's
// files; the first of LC_ALL and LANG that is set is the name the character set comes from.
TEST_F(TerminalEnvironmentTest, WithoutTheLocalesFilesTheNameSaysWhetherTextIsUtf8) {
  const struct {
    const char* lc_all;  // null: unset
    const char* lang;
    const char* shown;  // how the typed A with diaeresis shows in the field
    std::string_view written;
  } cases[] = {
      {nullptr, "xx_YY.UTF-8", "Ä", "\x8E"},
      {nullptr, "xx_YY.utf8", "Ä", "\x8E"},
      {"C", "xx_YY.UTF-8", "?", "\xC3\x84"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string("LC_ALL=") + (row.lc_all != nullptr ? row.lc_all : "(unset)") +
                 " LANG=" + row.lang);
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    PtyOptions options;
    options.env = {"TERM=xterm-256color", std::string("LANG=") + row.lang};
    if (row.lc_all != nullptr) options.env.push_back(std::string("LC_ALL=") + row.lc_all);
    PtyScreen screen;
    std::string error;
    ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error, options)) << error;
    ASSERT_TRUE(Answer(screen, kProceed, "\r"));
    ASSERT_TRUE(Answer(screen, kFirstTime, "y"));
    ASSERT_TRUE(Answer(screen, kSourcePrompt, "A\r"));
    ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
    ASSERT_TRUE(Answer(screen, kCreatedPrompt, "\xC3\x84"));
    const int row_of_field = 9;
    const int col = static_cast<int>(kCreatedPrompt.size());
    EXPECT_TRUE(screen.WaitFor([&](const PtyScreen& s) {
      return s.CellText(row_of_field, col) == row.shown;
    })) << screen.Dump();
    ASSERT_TRUE(screen.Send("\r"));
    ASSERT_TRUE(Answer(screen, kSatisfied, "y"));
    ASSERT_NO_FATAL_FAILURE(
        ExpectInstalled(screen, dir, "install A: C: " + std::string(row.written) + " Y\r\n"));
  }
}

TEST_F(TerminalEnvironmentTest, TheWindowIsTheWholeTerminalAndTextWrapsAtItsEdge) {
  PtyOptions options;
  options.cols = 40;
  options.rows = 30;
  ASSERT_NO_FATAL_FAILURE(Start(options));
  ASSERT_TRUE(WaitForPrompt(&screen_, "proceed (Y/n)? ")) << screen_.Dump();
  // On a 40-column screen the banner takes rows 1 and 2 (1-based), and the
  // 72-character notice rows 4 and 5.
  const std::string notice(kNotice);
  EXPECT_EQ(screen_.RowText(0).substr(0, 26), "Varnicle 1.1 Installation ");
  EXPECT_EQ(screen_.RowText(2), "");
  EXPECT_EQ(screen_.RowText(3), notice.substr(0, 40));
  EXPECT_EQ(screen_.RowText(4), TrimRight(notice.substr(40)));
  ASSERT_TRUE(screen_.Send("\ryA\rC\r\ry"));
  const ExitStatus status = screen_.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen_.Dump();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(Escape(ReadFile(dir_.File(kBatchName))), Escape("install A: C: VN Y\r\n"));
  // The 48-character closing message wraps too, onto the row below it.
  const std::string closing(kClosing);
  bool closing_shown = false;
  for (int row = 0; row + 1 < 30; ++row) {
    closing_shown |= screen_.RowText(row) == closing.substr(0, 40) &&
                     screen_.RowText(row + 1) == closing.substr(40);
  }
  EXPECT_TRUE(closing_shown) << screen_.Dump();
}

}  // namespace
}  // namespace e2e
