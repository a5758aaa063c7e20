// What the terminal shows of the program's screen when the window changes size, and under
// NO_COLOR. The screen keeps the size it had at the start; a window of another size shows it
// cut at the right edge and in sight of the cursor's row, or at the top left of a larger one.
// Expected screens come from the same run at the start size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "answer.h"
#include "pty_screen.h"

namespace e2e {
namespace {

// A screen as rows of text (every cell) and rows of foreground colours (a hex digit for each
// cell that is not blank, a blank otherwise), and the cursor.
struct Shot {
  int columns = 0;
  int rows = 0;
  std::vector<std::string> text;
  std::vector<std::string> colours;
  Cursor cursor;
};

Shot Take(const PtyScreen& screen) {
  Shot shot;
  shot.columns = screen.Cols();
  shot.rows = screen.Rows();
  for (int row = 0; row < shot.rows; ++row) {
    shot.text.push_back(screen.RowTextRaw(row));
    std::string colours;
    for (int col = 0; col < shot.columns; ++col) {
      const int index = screen.ForegroundIndex(row, col);
      const bool blank = screen.CellText(row, col) == " ";
      colours += blank ? ' ' : (index < 0 ? '.' : "0123456789abcdef"[index & 15]);
    }
    shot.colours.push_back(colours);
  }
  shot.cursor = screen.CursorPosition();
  return shot;
}

// What a window of `columns` x `rows` shows of `model`, a shot at the start size.
Shot InWindow(const Shot& model, int columns, int rows) {
  Shot shot;
  shot.columns = columns;
  shot.rows = rows;
  const int first = model.rows > rows && model.cursor.row >= rows ? model.cursor.row - rows + 1 : 0;
  for (int row = 0; row < rows; ++row) {
    const int from = first + row;
    std::string text(columns, ' ');
    std::string colours(columns, ' ');
    if (from < model.rows) {
      const int shown = std::min(columns, model.columns);
      text.replace(0, shown, model.text[from].substr(0, shown));
      colours.replace(0, shown, model.colours[from].substr(0, shown));
    }
    shot.text.push_back(text);
    shot.colours.push_back(colours);
  }
  shot.cursor = {model.cursor.row - first, std::min(model.cursor.col, columns - 1)};
  return shot;
}

// Row by row, what differs; empty when the shots are alike.
std::string Differences(const Shot& want, const Shot& got) {
  if (want.columns != got.columns || want.rows != got.rows) {
    return "size " + std::to_string(got.columns) + "x" + std::to_string(got.rows) + ", want " +
           std::to_string(want.columns) + "x" + std::to_string(want.rows) + "\n";
  }
  std::string report;
  for (int row = 0; row < want.rows; ++row) {
    if (got.text[row] != want.text[row]) {
      report += "row " + std::to_string(row) + " |" + got.text[row] + "|\n   want |" +
                want.text[row] + "|\n";
    } else if (got.colours[row] != want.colours[row]) {
      report += "colours of row " + std::to_string(row) + " |" + got.colours[row] +
                "|\n              want |" + want.colours[row] + "|\n";
    }
  }
  if (got.cursor.row != want.cursor.row || got.cursor.col != want.cursor.col) {
    report += "cursor at row " + std::to_string(got.cursor.row) + " col " +
              std::to_string(got.cursor.col) + ", want row " + std::to_string(want.cursor.row) +
              " col " + std::to_string(want.cursor.col) + "\n";
  }
  return report;
}

// Waits until the screen shows `want`; the failure shows the differences.
::testing::AssertionResult Shows(PtyScreen& screen, const Shot& want) {
  const bool shown =
      screen.WaitFor([&want](const PtyScreen& s) { return Differences(want, Take(s)).empty(); });
  if (shown) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Differences(want, Take(screen)) << screen.Dump();
}

// The cursor positions the program sent in `bytes` (cup, hpa, vpa), 1-based as sent, that lie
// outside a window of `columns` x `rows`.
std::string AddressesOutside(std::string_view bytes, int columns, int rows) {
  std::string outside;
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
       at = bytes.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
    if (end == bytes.size()) break;
    const std::string parameters(bytes.substr(at + 2, end - at - 2));
    int first = 1;
    int second = 1;
    const int found = std::sscanf(parameters.c_str(), "%d;%d", &first, &second);
    const char final_byte = bytes[end];
    const bool bad = (final_byte == 'H' && found >= 1 && (first > rows || second > columns)) ||
                     (final_byte == 'G' && found == 1 && first > columns) ||
                     (final_byte == 'd' && found == 1 && first > rows);
    if (bad) outside += Escape(bytes.substr(at, end + 1 - at)) + " ";
  }
  return outside;
}

void Finish(PtyScreen& screen) {
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
  EXPECT_EQ(status.code, 0);
}

class TerminalScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }

  void Start(PtyScreen& screen, const TempDir& dir, PtyOptions options = {}) {
    std::string error;
    ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error, options)) << error;
  }

  void ExpectBatchLine(const TempDir& dir, std::string_view line) {
    EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape(line));
  }

  TempDir dir_;
};

TEST_F(TerminalScreenTest, LargerSmallerAndBackShowTheScreenRowByRow) {
  PtyScreen screen;
  ASSERT_NO_FATAL_FAILURE(Start(screen, dir_));
  ASSERT_TRUE(Answer(screen, kProceed, "\r"));
  ASSERT_TRUE(Answer(screen, kFirstTime, "y"));
  ASSERT_TRUE(Answer(screen, kSourcePrompt, "A\r"));
  ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
  ASSERT_TRUE(WaitForPrompt(&screen, kCreatedPrompt)) << screen.Dump();
  const Shot model = Take(screen);
  ASSERT_EQ(model.cursor.row, 9) << screen.Dump();

  const struct { int columns, rows; } sizes[] = {{100, 30}, {60, 20}, {50, 8}, {1, 25}, {80, 25}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    const std::size_t log_before = screen.RawLog().size();
    ASSERT_TRUE(screen.Resize(size.rows, size.columns));
    // The emulator's own clipping of the old screen may already look right: the program's
    // repaint for this window is waited for, and then all of it is read.
    const auto repainted = [log_before](const PtyScreen& s) {
      return s.RawLog().find("\x1b[2J", log_before) != std::string::npos;
    };
    ASSERT_TRUE(screen.WaitFor(repainted)) << screen.RawLogEscaped();
    ASSERT_TRUE(Shows(screen, InWindow(model, size.columns, size.rows)));
    ASSERT_TRUE(screen.WaitUntilNothingDue()) << screen.Dump();
    EXPECT_EQ(AddressesOutside(std::string_view(screen.RawLog()).substr(log_before), size.columns,
                               size.rows),
              "");
  }
  // Back at the start size, the dialog goes on as if nothing had happened.
  ASSERT_TRUE(screen.Send("\r"));
  ASSERT_TRUE(Answer(screen, kSatisfied, "y"));
  ASSERT_NO_FATAL_FAILURE(Finish(screen));
  ExpectBatchLine(dir_, "install A: C: VN Y\r\n");
}

// The write system calls the process has made so far (/proc/PID/io), or -1.
long WriteCalls(pid_t pid) {
  const std::string io = ReadFile("/proc/" + std::to_string(pid) + "/io");
  const std::size_t at = io.find("syscw:");
  return at == std::string::npos ? -1 : std::strtol(io.c_str() + at + 6, nullptr, 10);
}

// The screen reaches the terminal when the program waits for a key, not after every statement:
// the banner, the notice and the first question in one write, and one write for each answer.
TEST_F(TerminalScreenTest, EachWaitForAKeyIsPrecededByOneWrite) {
  PtyScreen screen;
  ASSERT_NO_FATAL_FAILURE(Start(screen, dir_));
  ASSERT_TRUE(WaitForPrompt(&screen, kProceed)) << screen.Dump();
  EXPECT_EQ(WriteCalls(screen.Pid()), 1);
  ASSERT_TRUE(Answer(screen, kProceed, "\r"));
  ASSERT_TRUE(WaitForPrompt(&screen, kFirstTime)) << screen.Dump();
  EXPECT_EQ(WriteCalls(screen.Pid()), 2);
  ASSERT_TRUE(Answer(screen, kFirstTime, "y"));
  ASSERT_TRUE(WaitForPrompt(&screen, kSourcePrompt)) << screen.Dump();
  EXPECT_EQ(WriteCalls(screen.Pid()), 3);
}

// A window that claims the largest size a terminal can (65535x65535) gets the model's largest
// screen, 255x255, at its top left and the rest cleared: the dialog runs as on any window, and
// memory stays near that of an 80x25 run, since nothing is stored for the cells beyond.
TEST_F(TerminalScreenTest, TheLargestWindowATerminalCanClaimRunsTheDialogInBoundedMemory) {
  PtyScreen usual;
  TempDir usual_dir;
  ASSERT_TRUE(usual_dir.Ok());
  ASSERT_NO_FATAL_FAILURE(Start(usual, usual_dir));
  ASSERT_TRUE(WaitForPrompt(&usual, kProceed)) << usual.Dump();
  const long usual_peak_kb = usual.PeakMemoryKb();

  PtyOptions options;
  options.rows = 65535;
  options.cols = 65535;
  options.screen_rows = 260;  // enough to see that nothing stands beyond the model's 255
  options.screen_cols = 260;
  PtyScreen screen;
  ASSERT_NO_FATAL_FAILURE(Start(screen, dir_, options));
  ASSERT_TRUE(WaitForPrompt(&screen, kProceed)) << screen.RowText(0) << "\n" << screen.RowText(3);
  const long peak_kb = screen.PeakMemoryKb();
  ASSERT_GT(usual_peak_kb, 0);
  ASSERT_GT(peak_kb, 0);
  // The model's 255x255 cells cost about 1 MiB more than 80x25; the window's 4 G cells, 20 GB.
  EXPECT_LT(peak_kb - usual_peak_kb, 16 * 1024) << peak_kb << " kB against " << usual_peak_kb;
  for (int row = 0; row < screen.Rows(); ++row) {
    const std::string text = screen.RowText(row);
    EXPECT_LE(text.size(), 255u) << "row " << row << ": " << text;
    if (row >= 255) {
      EXPECT_EQ(text, "") << "row " << row;
    }
  }
  ASSERT_TRUE(Answer(screen, kProceed, "\r"));
  ASSERT_TRUE(Answer(screen, kFirstTime, "y"));
  ASSERT_TRUE(Answer(screen, kSourcePrompt, "A\r"));
  ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
  ASSERT_TRUE(Answer(screen, kCreatedPrompt, "\r"));
  ASSERT_TRUE(Answer(screen, kSatisfied, "y"));
  ASSERT_NO_FATAL_FAILURE(Finish(screen));
  ExpectBatchLine(dir_, "install A: C: VN Y\r\n");
}

// A window of one row is one row: the question stands on it alone, the earlier rows scrolled
// away; a larger window later shows that one row, and nothing is addressed below it.
TEST_F(TerminalScreenTest, AOneRowWindowHoldsOneRow) {
  PtyScreen screen;
  PtyOptions options;
  options.cols = 80;
  options.rows = 1;
  ASSERT_NO_FATAL_FAILURE(Start(screen, dir_, options));
  ASSERT_TRUE(WaitForPrompt(&screen, kProceed)) << screen.Dump();
  EXPECT_EQ(screen.RowText(0), TrimRight(kProceed)) << screen.Dump();
  const std::size_t log_before = screen.RawLog().size();
  ASSERT_TRUE(screen.Resize(25, 80));
  // The repaint for the new window starts with a clear and ends at the prompt.
  ASSERT_TRUE(screen.WaitFor([log_before](const PtyScreen& s) {
    return s.RawLog().find("\x1b[2J", log_before) != std::string::npos &&
           s.TextBeforeCursor().ends_with(kProceed);
  })) << screen.Dump();
  EXPECT_EQ(screen.RowText(0), TrimRight(kProceed)) << screen.Dump();
  EXPECT_EQ(screen.RowText(1), "") << screen.Dump();
  ASSERT_TRUE(screen.Send("\ry"));
  ASSERT_TRUE(Answer(screen, kSourcePrompt, "A\r"));
  ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
  ASSERT_TRUE(Answer(screen, kCreatedPrompt, "\r"));
  ASSERT_TRUE(Answer(screen, kSatisfied, "y"));
  ASSERT_NO_FATAL_FAILURE(Finish(screen));
  ExpectBatchLine(dir_, "install A: C: VN Y\r\n");
  EXPECT_EQ(AddressesOutside(std::string_view(screen.RawLog()).substr(0, log_before), 80, 1), "");
}

// An answer typed before the window is still is drawn for the window it now has: its echo
// does not run past the edge and wrap onto the row below.
TEST_F(TerminalScreenTest, AKeyTypedWhileTheWindowSettlesFitsTheNewWindow) {
  PtyScreen screen;
  ASSERT_NO_FATAL_FAILURE(Start(screen, dir_));
  ASSERT_TRUE(WaitForPrompt(&screen, kProceed)) << screen.Dump();
  const std::size_t log_before = screen.RawLog().size();
  ASSERT_TRUE(screen.Resize(20, 60));
  ASSERT_TRUE(screen.Send("\r"));
  ASSERT_TRUE(WaitForPrompt(&screen, kFirstTime)) << screen.Dump();
  EXPECT_EQ(screen.RowText(3), (std::string(kProceed) + "Yes").substr(0, 60)) << screen.Dump();
  EXPECT_EQ(screen.RowText(4), "") << screen.Dump();
  EXPECT_EQ(AddressesOutside(std::string_view(screen.RawLog()).substr(log_before), 60, 20), "");
}

// The keys of a run that answers No at the summary once, so that the second round of
// questions stands below row 20 of an 80x25 window. The second first-time question follows
// the No on its row and wraps: its prompt ends the next row.
struct Step {
  std::string_view prompt;
  std::string_view keys;
};
constexpr Step kTwoRounds[] = {
    {kProceed, "\r"},       {kFirstTime, "y"},      {kSourcePrompt, "A\r"}, {kTargetPrompt, "C\r"},
    {kCreatedPrompt, "\r"}, {kSatisfied, "n"},      {"/n)? ", "y"},         {kSourcePrompt, "B\r"},
    {kTargetPrompt, "D\r"}, {kCreatedPrompt, "\r"}, {kSatisfied, "y"},
};
constexpr std::string_view kTwoRoundsLine = "install B: D: VN Y\r\n";

TEST_F(TerminalScreenTest, ThePromptStaysInSightAt60x20) {
  // The same run at 80x25 throughout gives the screen the smaller window must show a part of.
  PtyScreen reference;
  TempDir reference_dir;
  ASSERT_TRUE(reference_dir.Ok());
  ASSERT_NO_FATAL_FAILURE(Start(reference, reference_dir));
  for (const Step& step : kTwoRounds) ASSERT_TRUE(Answer(reference, step.prompt, step.keys));
  ASSERT_NO_FATAL_FAILURE(Finish(reference));
  const Shot reference_end = Take(reference);

  PtyScreen screen;
  ASSERT_NO_FATAL_FAILURE(Start(screen, dir_));
  constexpr int kTargetOfTheSecondRound = 8;
  std::size_t log_before = 0;
  for (int i = 0; i < static_cast<int>(std::size(kTwoRounds)); ++i) {
    const Step& step = kTwoRounds[i];
    SCOPED_TRACE("at \"" + std::string(step.prompt) + "\"");
    // In the narrow window a long prompt is cut at the edge, and the cursor stands on the last
    // column: what shows before it is the prompt's start.
    const std::string_view shown =
        i > kTargetOfTheSecondRound ? step.prompt.substr(0, 59) : step.prompt;
    ASSERT_TRUE(WaitForPrompt(&screen, shown)) << screen.Dump();
    if (i == kTargetOfTheSecondRound) {
      ASSERT_EQ(screen.CursorPosition().row, 20) << "the prompt must stand below a 20-row window\n"
                                                 << screen.Dump();
      log_before = screen.RawLog().size();
      ASSERT_TRUE(screen.Resize(20, 60));
      ASSERT_TRUE(screen.WaitFor([](const PtyScreen& s) { return s.CursorPosition().row == 19; }))
          << screen.Dump();
      ASSERT_TRUE(WaitForPrompt(&screen, step.prompt)) << screen.Dump();
    }
    if (i >= kTargetOfTheSecondRound) {
      EXPECT_EQ(screen.CursorPosition().row, 19) << "the prompt on the bottom row\n"
                                                 << screen.Dump();
    }
    ASSERT_TRUE(screen.Send(step.keys));
  }
  ASSERT_NO_FATAL_FAILURE(Finish(screen));
  EXPECT_EQ(Differences(InWindow(reference_end, 60, 20), Take(screen)), "") << screen.Dump();
  EXPECT_EQ(AddressesOutside(std::string_view(screen.RawLog()).substr(log_before), 60, 20), "");
  ExpectBatchLine(dir_, kTwoRoundsLine);
}

// A window that tells no size (0x0) is taken as the PC's 80x25: the run that wraps its second
// round of questions shows as it does in a window of 80x25.
TEST_F(TerminalScreenTest, AWindowThatTellsNoSizeIs80x25) {
  PtyScreen reference;
  TempDir reference_dir;
  ASSERT_TRUE(reference_dir.Ok());
  ASSERT_NO_FATAL_FAILURE(Start(reference, reference_dir));
  for (const Step& step : kTwoRounds) ASSERT_TRUE(Answer(reference, step.prompt, step.keys));
  ASSERT_NO_FATAL_FAILURE(Finish(reference));

  PtyOptions options;
  options.rows = 0;
  options.cols = 0;
  options.screen_rows = 25;
  options.screen_cols = 80;
  PtyScreen screen;
  ASSERT_NO_FATAL_FAILURE(Start(screen, dir_, options));
  for (const Step& step : kTwoRounds) ASSERT_TRUE(Answer(screen, step.prompt, step.keys));
  ASSERT_NO_FATAL_FAILURE(Finish(screen));
  EXPECT_EQ(Differences(Take(reference), Take(screen)), "") << screen.Dump();
  ExpectBatchLine(dir_, kTwoRoundsLine);
}

TEST_F(TerminalScreenTest, NoColourDrawsTheSameTextWithoutColourOrBlink) {
  PtyScreen coloured;
  TempDir coloured_dir;
  ASSERT_TRUE(coloured_dir.Ok());
  ASSERT_NO_FATAL_FAILURE(Start(coloured, coloured_dir));
  PtyOptions options;
  options.env.push_back("NO_COLOR=1");
  PtyScreen plain;
  ASSERT_NO_FATAL_FAILURE(Start(plain, dir_, options));
  for (PtyScreen* screen : {&coloured, &plain}) {
    for (const Step& step : kTwoRounds) ASSERT_TRUE(Answer(*screen, step.prompt, step.keys));
    ASSERT_NO_FATAL_FAILURE(Finish(*screen));
  }
  const Shot with_colours = Take(coloured);
  const Shot without = Take(plain);
  EXPECT_EQ(without.text, with_colours.text);
  EXPECT_EQ(without.cursor.row, with_colours.cursor.row);
  EXPECT_EQ(without.cursor.col, with_colours.cursor.col);
  for (const std::string& row : without.colours) {
    EXPECT_EQ(row.find_first_not_of(" ."), std::string::npos) << "a coloured cell: |" << row << "|";
  }
  // The only SGR is the reset of sgr0; the coloured run has colours to lose.
  std::string sgrs;
  const std::string& log = plain.RawLog();
  for (std::size_t at = log.find("\x1b["); at != std::string::npos;
       at = log.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < log.size() && (log[end] < 0x40 || log[end] > 0x7E)) ++end;
    if (end < log.size() && log[end] == 'm' && end != at + 2) sgrs += log.substr(at, end + 1 - at);
  }
  EXPECT_EQ(Escape(sgrs), "");
  EXPECT_NE(with_colours.colours, without.colours);
  ExpectBatchLine(dir_, kTwoRoundsLine);
}

}  // namespace
}  // namespace e2e
