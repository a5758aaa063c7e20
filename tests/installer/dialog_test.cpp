// The whole run through StartUp: the screen row by row with its colours,
// the answer fields and their rejections, the confirmation loop, the
// cancelled installation, Ctrl-Break, and the failures of the batch file.
#include "dialog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "bounded_string.h"
#include "display.h"
#include "installer_texts.h"
#include "io_error.h"
#include "program_end.h"
#include "screen.h"
#include "startup.h"
#include "test_platform.h"

namespace {

using installer_text::kBatchName;

// The low four bits of an attribute are the text colour and bits 4 to 6 the background, so these
// four values all stand on black.
constexpr TextAttribute kWhite = 0x0F;
constexpr TextAttribute kYellow = 0x0E;
constexpr TextAttribute kLightGreen = 0x0A;
constexpr TextAttribute kCyan = 0x03;

// The fixed texts as strings, to build rows from.
const std::string kNotice{installer_text::kNotice};
const std::string kProceed{installer_text::kProceed};
const std::string kFirstTime{installer_text::kFirstTime};
const std::string kSatisfied{installer_text::kSatisfied};
const std::string kSourcePrompt{installer_text::kSourcePrompt};
const std::string kTargetPrompt{installer_text::kTargetPrompt};
const std::string kCreatedPrompt{installer_text::kCreatedPrompt};
const std::string kUpdatedPrompt{installer_text::kUpdatedPrompt};
const std::string kSourceError{installer_text::kSourceError};
const std::string kTargetError{installer_text::kTargetError};
const std::string kDirError{installer_text::kDirError};
const std::string kClosing{installer_text::kClosing};
const std::string kBannerStart{installer_text::kBannerStart};
const std::string kFirstTimeSummary{installer_text::kFirstTimeSummary};
const std::string kUpdateSummary{installer_text::kUpdateSummary};
const std::string kThankYou{installer_text::kThankYou};
const std::string kCreating{installer_text::kCreating};
const std::string kCancelled{installer_text::kCancelled};

// The result tells a run that ended from one that stopped for want of a scripted key. Tests
// therefore check ended, or waiting_for_key, before they trust the exit code.
RunEnd RunStartUp() {
  return RunToEnd(StartUp);
}

// The pieces are joined in order and their borders leave no trace, so {"A\r", "C\r"} scripts the
// same keys as {"A\rC\r"}. The split only shows which keys answer which question.
std::vector<ScriptedKey> Keys(std::initializer_list<std::string_view> pieces) {
  std::vector<ScriptedKey> keys;
  for (const std::string_view piece : pieces) {
    const std::vector<ScriptedKey> typed = Typed(piece);
    keys.insert(keys.end(), typed.begin(), typed.end());
  }
  return keys;
}

// One expected screen row (1-based), its text and the colour of that text.
struct Row {
  // Trailing blanks here are not compared as text, but their cells are still checked for the
  // colour.
  std::string text;
  TextAttribute attribute = 0;  // unused for an empty row
};

// Text longer than a row continues on the next one.
std::vector<Row> Wrapped(const std::string& text, TextAttribute attribute) {
  std::vector<Row> rows;
  // The start == 0 test gives an empty text one empty row instead of none. A text of 170
  // characters gives rows of 80, 80 and 10, while one of exactly 80 gives a single row. The width
  // is fixed at 80, so this serves only displays of 80 columns.
  for (std::size_t start = 0; start == 0 || start < text.size(); start += 80) {
    rows.push_back({text.substr(start, 80), attribute});
  }
  return rows;
}

// The row's text must match, trailing blanks aside, and every cell of the
// expected text must carry the expected attribute.
void ExpectRow(int row, const Row& expected) {
  SCOPED_TRACE("row " + std::to_string(row));
  // Rows are counted from 1 in the expectations and from 0 by the display functions.
  const auto screen_row = static_cast<std::uint8_t>(row - 1);
  const std::string text = DisplayRowText(screen_row);
  std::string wanted = expected.text;
  // For a text of blanks only, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
  // whole string is erased. That is what lets an empty or blank row match.
  wanted.erase(wanted.find_last_not_of(' ') + 1);
  EXPECT_EQ(text, wanted);
  // The loop runs over the text before trimming, so a prompt's trailing blank must have the
  // prompt's colour too. The text must fit on one row, because the column is not carried over to
  // the next; longer texts go through Wrapped first.
  for (std::size_t column = 0; column < expected.text.size(); ++column) {
    if (DisplayCell(static_cast<std::uint8_t>(column), screen_row).attribute !=
        expected.attribute) {
      ADD_FAILURE() << "column " << column << " has attribute " << std::hex
                    << int(DisplayCell(static_cast<std::uint8_t>(column), screen_row).attribute)
                    << ", expected " << int(expected.attribute);
      // One wrong cell is enough to report. Without the break a row in the wrong colour would give
      // up to 80 failures.
      break;
    }
  }
}

void ExpectRows(int first_row, const std::vector<Row>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) ExpectRow(first_row + static_cast<int>(i), rows[i]);
}

// Compares text alone, so cells left blank in another colour pass. A first_row below the last
// display row checks nothing.
void ExpectEmptyFrom(int first_row) {
  for (int row = first_row; row <= DisplayRows(); ++row) {
    EXPECT_EQ(DisplayRowText(static_cast<std::uint8_t>(row - 1)), "") << "row " << row;
  }
}

std::string BatchBytes() {
  // Indexing is also how tests put the file in place, so this call can itself add an entry. A test
  // that cares whether the run left a file must ask count() before it calls this.
  return FakeFiles()[kBatchName].bytes;
}

// regex_match needs the whole output to fit, so a second report or stray text fails as well. The
// two hexadecimal groups are checked for their form and not for their value.
const std::regex kReport(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)");

void ExpectReport(int number) {
  std::smatch match;
  // The match results point into this string, so it has to be a named variable that outlives them;
  // a temporary would leave them dangling.
  const std::string written = StandardOutputBytes();
  // A failed ASSERT leaves only this helper, and the calling test goes on. It also keeps stoi from
  // running on an empty match.
  ASSERT_TRUE(std::regex_match(written, match, kReport)) << "handle 1 got: " << written;
  EXPECT_EQ(std::stoi(match[1].str()), number);
}

// SetUp gives each test an 80 by 25 console with no keys. Tests that loop over a table call Start
// again at the top of each case. Start also empties the key script, so keys must be scripted after
// it, and the table tests set their fake files and failures after it too.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(80, 25); }
  static void Start(std::uint16_t columns, std::uint16_t rows) {
    StartTestConsole(columns, rows);
    ScriptKeyboard({});
  }
};

// The keys of the transcript run: Enter, Y, "A", "C", Enter alone, Y.
std::vector<ScriptedKey> TranscriptKeys() {
  // Enter counts as Yes at the proceed question, and at the directory prompt it leaves the name
  // VN. The run therefore writes "install A: C: VN Y".
  return Keys({"\r", "y", "A\r", "C\r", "\r", "y"});
}

TEST_F(DialogTest, FirstTimeRunShowsEveryRowInItsColour) {
  // Earlier content of the screen, with the cursor somewhere in the middle.
  Cell* cells = DisplayDevice().memory;
  // The filler makes the later checks for empty rows prove that start-up clears the screen. On a
  // blank screen they would pass without any clearing.
  for (int i = 0; i < 80 * 25; ++i) cells[i] = {'#', 0x07};
  GotoScreenXY(30, 12);
  ScriptKeyboard(TranscriptKeys());

  const RunEnd result = RunStartUp();

  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exit_code, 0);
  const std::string banner = DisplayRowText(0);
  EXPECT_TRUE(banner.starts_with(kBannerStart)) << banner;
  EXPECT_GT(banner.size(), kBannerStart.size()) << "the copyright notice follows on the same line";
  // The expected text is the row's own text, so this call checks the colour alone. The wording is
  // covered by the two checks above it.
  ExpectRow(1, {banner, kWhite});
  // Twenty rows starting at row 2 end at row 21, which is why the check for empty rows starts at
  // 22.
  ExpectRows(2, {
                    {""},
                    {kNotice, kYellow},
                    {kProceed + "Yes", kYellow},
                    {""},
                    {kFirstTime + "Yes", kLightGreen},
                    {""},
                    {kSourcePrompt + "A", kLightGreen},
                    {kTargetPrompt + "C", kLightGreen},
                    {kCreatedPrompt, kLightGreen},
                    {""},
                    {kFirstTimeSummary, kCyan},
                    {"Source Diskette Drive= A", kCyan},
                    {"Target Hard Drive= C", kCyan},
                    {"Target Subdirectory= VN", kCyan},
                    {""},
                    {kSatisfied + "Yes", kWhite},
                    {""},
                    {kThankYou, kWhite},
                    {kCreating, kWhite},
                    {kClosing, kWhite},
                });
  ExpectEmptyFrom(22);
  // Everything stands on black, and the cleared rows keep the start-up colours.
  for (int i = 0; i < 80 * 25; ++i) EXPECT_EQ(cells[i].attribute & 0x70, 0) << "cell " << i;
  // Row 2 is blank, so its attribute shows what the clearing used and not what some text left
  // there.
  EXPECT_EQ(DisplayCell(0, 1).attribute, 0x07);
  // The cursor counts from 0, so 21 is the 22nd row, the one below the closing message.
  EXPECT_EQ(DisplayCursor().row, 21);
  EXPECT_EQ(DisplayCursor().column, 0);

  EXPECT_EQ(BatchBytes(), "install A: C: VN Y\r\n");
  EXPECT_EQ(FakeWriteCalls(), 1) << "the line reaches the file in one write";
  EXPECT_EQ(StandardOutputBytes(), "") << "no report after a completed run";
  EXPECT_EQ(ScriptedKeysLeft(), 0u);
}

TEST_F(DialogTest, UpdateRunAsksForTheDirectoryToBeUpdated) {
  // Uses the answers the transcript run leaves out: a typed y at the proceed question and Enter
  // alone at the confirmation, which counts as Yes. The n at the first-time question brings the
  // other directory prompt and summary, and the N at the end of the batch line.
  ScriptKeyboard(Keys({"y", "n", "B\r", "D\r", "OLD\r", "\r"}));
  const RunEnd result = RunStartUp();
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exit_code, 0);
  ExpectRows(4, {
                    {kProceed + "Yes", kYellow},
                    {""},
                    {kFirstTime + "No", kLightGreen},
                    {""},
                    {kSourcePrompt + "B", kLightGreen},
                    {kTargetPrompt + "D", kLightGreen},
                    {kUpdatedPrompt + "OLD", kLightGreen},
                    {""},
                    {kUpdateSummary, kCyan},
                    {"Source Diskette Drive= B", kCyan},
                    {"Target Hard Drive= D", kCyan},
                    {"Target Subdirectory= OLD", kCyan},
                    {""},
                    {kSatisfied + "Yes", kWhite},
                });
  EXPECT_EQ(BatchBytes(), "install B: D: OLD N\r\n");
}

struct DirCase {
  const char* name;
  std::vector<std::string> lines;  // every line but the last is rejected
  // Given apart from the last line because the two can differ: an empty line shows VN, and a name
  // of blanks shows nothing after the equals sign once the row is trimmed.
  std::string summary;             // the summary row as DisplayRowText shows it
  std::string batch;
};

TEST_F(DialogTest, SubdirectoryFieldTakesUpToEightCharacters) {
  // Each list of lines is typed in order until its last one is taken. In the case of three blanks,
  // the batch line has five between "C:" and "Y": one separator, the three typed and another
  // separator. The summary row cannot show this, so the batch line is the real check there.
  const DirCase cases[] = {
      {"eight characters at the first try",
       {"ABCDEFGH"},
       "Target Subdirectory= ABCDEFGH",
       "install A: C: ABCDEFGH Y\r\n"},
      {"nine characters are rejected",
       {"ABCDEFGHI", "ABCDEFGH"},
       "Target Subdirectory= ABCDEFGH",
       "install A: C: ABCDEFGH Y\r\n"},
      {"forty-five characters are rejected",
       {std::string(45, 'q'), ""},
       "Target Subdirectory= VN",
       "install A: C: VN Y\r\n"},
      {"rejected twice in a row",
       {"TOOLONGNAME", std::string(41, 'x'), "ok"},
       "Target Subdirectory= ok",
       "install A: C: ok Y\r\n"},
      {"Enter alone gives VN", {""}, "Target Subdirectory= VN", "install A: C: VN Y\r\n"},
      {"blanks are kept and VN is not put in",
       {"   "},
       "Target Subdirectory=",
       "install A: C:     Y\r\n"},
      {"letters keep their case",
       {"MyDir"},
       "Target Subdirectory= MyDir",
       "install A: C: MyDir Y\r\n"},
      {"other characters are not checked",
       {"a.b-c_1"},
       "Target Subdirectory= a.b-c_1",
       "install A: C: a.b-c_1 Y\r\n"},
      // Unquoted in the batch line these would redirect, pipe, expand or
      // chain a command; the others no directory name may have.
      {"characters that change the batch line are rejected",
       {"x>CONFIG", "a<b", "a|more", "%PATH%", "x&format", "a^b", "\"a\"", "ok"},
       "Target Subdirectory= ok",
       "install A: C: ok Y\r\n"},
      {"characters no directory name has are rejected",
       {"a*", "a?", "a+", "a,b", "a=b", "ok"},
       "Target Subdirectory= ok",
       "install A: C: ok Y\r\n"},
      {"separators of paths and lists are rejected",
       {"a/b", "a\\b", "C:", "a;b", "[a]", "a]", "ok"},
       "Target Subdirectory= ok",
       "install A: C: ok Y\r\n"},
      {"the other marks of ASCII are taken",
       {"!#$'()@`"},
       "Target Subdirectory= !#$'()@`",
       "install A: C: !#$'()@` Y\r\n"},
      {"code page 437 letters are taken",
       {"{}~\x8e\x81\xe1"},
       "Target Subdirectory= {}~\x8e\x81\xe1",
       "install A: C: {}~\x8e\x81\xe1 Y\r\n"},
  };
  for (const DirCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each rejected line adds an error row and another prompt row. The case with seven rejections
    // needs at least 15 rows from row 10 on, before the summary starts. With 25 rows the screen
    // would scroll and the fixed row numbers would no longer hold.
    Start(80, 40);
    std::vector<ScriptedKey> keys = Keys({"\r", "y", "A\r", "C\r"});
    std::vector<Row> rows;
    // Builds the expected rows and the keys side by side, so the two cannot drift apart. An error
    // row comes before each try but the first, and the rejected answer stays visible on its own
    // row. Wrapped is needed because a prompt followed by a long answer, such as the one of 45
    // characters, may pass the right edge.
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      if (i > 0) rows.push_back({kDirError, kLightGreen});
      for (const Row& row : Wrapped(kCreatedPrompt + c.lines[i], kLightGreen)) rows.push_back(row);
      const std::vector<ScriptedKey> line = Typed(c.lines[i] + "\r");
      keys.insert(keys.end(), line.begin(), line.end());
    }
    rows.push_back({""});
    rows.push_back({kFirstTimeSummary, kCyan});
    rows.push_back({"Source Diskette Drive= A", kCyan});
    rows.push_back({"Target Hard Drive= C", kCyan});
    rows.push_back({c.summary, kCyan});
    keys.push_back({KeyOf('y'), false});
    ScriptKeyboard(keys);

    const RunEnd result = RunStartUp();
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exit_code, 0);
    // The rows above the directory field are the same in each case, so the field starts at row 10.
    // This check of row 9 shows whether a later mismatch comes from a shift of the whole screen.
    ExpectRow(9, {kTargetPrompt + "C", kLightGreen});
    ExpectRows(10, rows);
    EXPECT_EQ(BatchBytes(), c.batch);
    EXPECT_FALSE(RetryPrompt()) << "every field loop ends with RetryPrompt false";
  }
}

struct DriveCase {
  const char* name;
  std::vector<std::string> source_lines;  // every line but the last is rejected
  std::vector<std::string> target_lines;
  // The letter as it should reach the summary and the batch line: the first character of the
  // accepted line, in the case it was typed.
  std::string source_kept;
  std::string target_kept;
};

TEST_F(DialogTest, DriveFieldsTakeOnlyTheirHintedLetters) {
  // The rejected answers sit right next to the accepted ranges: '@' and '`' come just before 'A'
  // and 'a', 'c' just after 'b', and '[' and '{' just after 'Z' and 'z'. A range check that is off
  // by one fails here. For "Bx" the prompt row shows both characters, while the summary and the
  // batch line hold B alone.
  const DriveCase cases[] = {
      {"A and C at the first try", {"A"}, {"C"}, "A", "C"},
      {"lower-case b and z are taken as typed", {"b"}, {"z"}, "b", "z"},
      {"B and Z are the last letters taken", {"B"}, {"Z"}, "B", "Z"},
      {"empty source answer", {"", "A"}, {"C"}, "A", "C"},
      {"digit as source", {"1", "B"}, {"C"}, "B", "C"},
      {"hard-disk letter C as source", {"C", "a"}, {"D"}, "a", "D"},
      {"neighbours of A and B as source", {"@", "`", "c", "A"}, {"C"}, "A", "C"},
      {"several source rejections", {"", "Z", "%", "B"}, {"C"}, "B", "C"},
      {"first character decides the source", {"xA", "A"}, {"C"}, "A", "C"},
      {"a longer source answer keeps its first character", {"Bx"}, {"Cy"}, "B", "C"},
      {"diskette letter B as target", {"A"}, {"B", "C"}, "A", "C"},
      {"lower-case a as target", {"A"}, {"a", "c"}, "A", "c"},
      {"empty target answer", {"A"}, {"", "Z"}, "A", "Z"},
      {"digit as target", {"A"}, {"3", "d"}, "A", "d"},
      {"neighbours of Z as target", {"A"}, {"[", "{", "Y"}, "A", "Y"},
      {"both fields rejected", {"", "a"}, {"", "e"}, "a", "e"},
  };
  for (const DriveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(80, 40);
    std::vector<ScriptedKey> keys = Keys({"\r", "y"});
    std::vector<Row> rows;
    // Appends to both rows and keys, so it must be called in the order the prompts appear, source
    // before target. Answers are not wrapped here, so a new case has to stay short enough for its
    // prompt row.
    const auto add_field = [&](const std::vector<std::string>& lines, const std::string& prompt,
                               const std::string& error) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) rows.push_back({error, kLightGreen});
        rows.push_back({prompt + lines[i], kLightGreen});
        const std::vector<ScriptedKey> line = Typed(lines[i] + "\r");
        keys.insert(keys.end(), line.begin(), line.end());
      }
    };
    add_field(c.source_lines, kSourcePrompt, kSourceError);
    add_field(c.target_lines, kTargetPrompt, kTargetError);
    rows.push_back({kCreatedPrompt, kLightGreen});
    rows.push_back({""});
    rows.push_back({kFirstTimeSummary, kCyan});
    rows.push_back({"Source Diskette Drive= " + c.source_kept, kCyan});
    rows.push_back({"Target Hard Drive= " + c.target_kept, kCyan});
    rows.push_back({"Target Subdirectory= VN", kCyan});
    const std::vector<ScriptedKey> rest = Keys({"\r", "y"});
    keys.insert(keys.end(), rest.begin(), rest.end());
    ScriptKeyboard(keys);

    const RunEnd result = RunStartUp();
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exit_code, 0);
    // Row 7 is the blank one after the first-time question, so the source field begins at row 8 in
    // each case.
    ExpectRow(7, {""});
    ExpectRows(8, rows);
    EXPECT_EQ(BatchBytes(), "install " + c.source_kept + ": " + c.target_kept + ": VN Y\r\n");
  }
}

TEST_F(DialogTest, NoAtTheConfirmationAsksAgainFromTheFirstTimeQuestion) {
  Start(80, 50);
  // The Enter after the first y is an empty source answer. It is rejected and so puts an error row
  // into the first pass, which lets the second pass show that the error does not carry over.
  ScriptKeyboard(Keys({"\r", "y", "\r", "A\r", "C\r", "\r", "n",  // first pass, not confirmed
                       "n", "B\r", "D\r", "X\r", "y"}));          // second pass, confirmed
  const RunEnd result = RunStartUp();
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exit_code, 0);
  // These eleven rows fill rows 8 to 18, so the confirmation question stands on row 19, which is
  // index 18 in the display calls below.
  ExpectRows(8, {
                    {kSourcePrompt, kLightGreen},
                    {kSourceError, kLightGreen},
                    {kSourcePrompt + "A", kLightGreen},
                    {kTargetPrompt + "C", kLightGreen},
                    {kCreatedPrompt, kLightGreen},
                    {""},
                    {kFirstTimeSummary, kCyan},
                    {"Source Diskette Drive= A", kCyan},
                    {"Target Hard Drive= C", kCyan},
                    {"Target Subdirectory= VN", kCyan},
                    {""},
                });
  // "No" in white, then the first-time question in light green on the same
  // row, wrapping at the right edge.
  const std::string confirmation_row = kSatisfied + "No" + kFirstTime + "No";
  ASSERT_EQ(DisplayRowText(18), confirmation_row.substr(0, 80));
  for (std::uint8_t column = 0; column < 80; ++column) {
    // The colour changes right after the two letters of "No", at column kSatisfied.size() + 2.
    const TextAttribute expected = column < kSatisfied.size() + 2 ? kWhite : kLightGreen;
    EXPECT_EQ(DisplayCell(column, 18).attribute, expected) << "column " << int(column);
  }
  // The first row is what is left of the joined question after 80 characters. substr(80) throws if
  // the fixed texts ever become shorter than that together. The sixteen rows end at row 35.
  ExpectRows(20, {
                     {confirmation_row.substr(80), kLightGreen},
                     {""},
                     // Asked afresh: no error line before the first try.
                     {kSourcePrompt + "B", kLightGreen},
                     {kTargetPrompt + "D", kLightGreen},
                     {kUpdatedPrompt + "X", kLightGreen},
                     {""},
                     {kUpdateSummary, kCyan},
                     {"Source Diskette Drive= B", kCyan},
                     {"Target Hard Drive= D", kCyan},
                     {"Target Subdirectory= X", kCyan},
                     {""},
                     {kSatisfied + "Yes", kWhite},
                     {""},
                     {kThankYou, kWhite},
                     {kCreating, kWhite},
                     {kClosing, kWhite},
                 });
  ExpectEmptyFrom(36);
  int notices = 0;
  // Each comparison adds 0 or 1, so the sum is the number of rows that hold the notice.
  for (std::uint8_t row = 0; row < 50; ++row) notices += DisplayRowText(row) == kNotice;
  EXPECT_EQ(notices, 1) << "the opening notice and the proceed question are not repeated";
  EXPECT_EQ(BatchBytes(), "install B: D: X N\r\n") << "only the confirmed pass is written";
  EXPECT_EQ(FakeWriteCalls(), 1);
}

TEST_F(DialogTest, RepeatedPassesScrollAndEndWithTheClosingMessage) {
  // Three passes on 25 rows: the first two are turned down with n, the last is confirmed. They
  // take more rows than the screen has, so the expected rows below are where the last pass ends up
  // after scrolling.
  ScriptKeyboard(Keys({"\r", "y", "A\r", "C\r", "\r", "n",  //
                       "y", "B\r", "E\r", "ONE\r", "n",     //
                       "n", "a\r", "f\r", "TWO\r", "y"}));
  const RunEnd result = RunStartUp();
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exit_code, 0);
  // Proves that the display really scrolled; without it the rows below could be right for another
  // reason.
  EXPECT_GT(ConsumeDisplayUpdate().scrolled_up, 0);
  ExpectRows(13, {
                     {kUpdatedPrompt + "TWO", kLightGreen},
                     {""},
                     {kUpdateSummary, kCyan},
                     {"Source Diskette Drive= a", kCyan},
                     {"Target Hard Drive= f", kCyan},
                     {"Target Subdirectory= TWO", kCyan},
                     {""},
                     {kSatisfied + "Yes", kWhite},
                     {""},
                     {kThankYou, kWhite},
                     {kCreating, kWhite},
                     // The closing message's line end scrolls the window once more.
                     {kClosing, kWhite},
                     {""},
                 });
  EXPECT_EQ(DisplayCursor().row, 24);
  EXPECT_EQ(BatchBytes(), "install a: f: TWO N\r\n");
}

TEST_F(DialogTest, NoAtTheProceedQuestionCancelsTheInstallation) {
  FakeFiles()[kBatchName].bytes = "install A: C: OLD Y\r\n";
  // The keys after n would answer the next questions if the run went on, so a cancellation that is
  // ignored shows up as further rows on the screen.
  ScriptKeyboard(Keys({"n", "y", "A\r"}));
  const RunEnd result = RunStartUp();
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exit_code, 1);
  ExpectRows(2, {
                    {""},
                    {kNotice, kYellow},
                    {kProceed + "No", kYellow},
                    {""},
                    {kCancelled, kYellow},
                });
  ExpectEmptyFrom(7);
  EXPECT_EQ(DisplayCursor().row, 6);
  EXPECT_EQ(DisplayCursor().column, 0);
  ASSERT_EQ(FakeFiles().count(kBatchName), 1u);
  EXPECT_EQ(BatchBytes(), "") << "start-up left it empty, and no line is written";
  EXPECT_EQ(FakeWriteCalls(), 0);
  EXPECT_EQ(StandardOutputBytes(), "") << "a cancelled run writes no report";
}

TEST_F(DialogTest, ExistingBatchFileIsEmptyWhileTheDialogRuns) {
  FakeFiles()[kBatchName].bytes = "install B: E: OLD N\r\n";
  // The script stops after the source drive on purpose. The run then waits at the next prompt, and
  // the file can be looked at in the middle of the dialog.
  ScriptKeyboard(Keys({"\r", "y", "A\r"}));
  const RunEnd result = RunStartUp();
  ASSERT_TRUE(result.waiting_for_key) << "the run waits at the target drive prompt";
  ExpectRow(9, {kTargetPrompt, kLightGreen});
  ASSERT_EQ(FakeFiles().count(kBatchName), 1u);
  EXPECT_EQ(BatchBytes(), "");
  EXPECT_EQ(FakeWriteCalls(), 0);
}

TEST_F(DialogTest, ExistingBatchFileIsReplacedByACompletedRun) {
  // The old content is far longer than the new line of 20 bytes, so a run that wrote over it
  // without emptying the file first would leave a tail behind.
  FakeFiles()[kBatchName].bytes = std::string(300, 'z') + "\r\n\x1A";
  ScriptKeyboard(TranscriptKeys());
  const RunEnd result = RunStartUp();
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(BatchBytes(), "install A: C: VN Y\r\n");
}

struct CreateFailureCase {
  const char* name;
  // The errno value that the fake file system gives when the batch file is created.
  int create_error;
  // Both the exit code of the program and the number in its report. The report pads it to three
  // digits, so 5 is printed as 005.
  int exit_code;
};

TEST_F(DialogTest, BatchFileThatCannotBeCreatedEndsAfterTheBanner) {
  const CreateFailureCase cases[] = {
      {"access denied", EACCES, 5},        {"operation not permitted", EPERM, 5},
      {"full directory", ENOSPC, 5},       {"path not found", ENOENT, 3},
      {"too many open files", EMFILE, 4},  {"write-protected medium", EROFS, 150},
      {"drive not ready", ENOMEDIUM, 152},
  };
  for (const CreateFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(80, 25);
    FakeFileSystemFailures().create_error = c.create_error;
    ScriptKeyboard(TranscriptKeys());
    const RunEnd result = RunStartUp();
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_TRUE(DisplayRowText(0).starts_with(kBannerStart));
    ExpectEmptyFrom(2);  // no question is shown
    ExpectReport(c.exit_code);
    // The count is asked directly, since BatchBytes could add the very entry that must be absent.
    EXPECT_EQ(FakeFiles().count(kBatchName), 0u);
    EXPECT_EQ(ScriptedKeysLeft(), TranscriptKeys().size()) << "no key was taken";
  }
}

TEST_F(DialogTest, ReadOnlyBatchFileIsLeftAsItWas) {
  // The second value marks the file read-only. The run must end as it does for a denied access,
  // with code 5, and must do so before it empties the file.
  FakeFiles()[kBatchName] = {"install A: D: KEEP Y\r\n", true};
  ScriptKeyboard(TranscriptKeys());
  const RunEnd result = RunStartUp();
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exit_code, 5);
  ExpectReport(5);
  ExpectEmptyFrom(2);
  EXPECT_EQ(BatchBytes(), "install A: D: KEEP Y\r\n");
}

struct WriteFailureCase {
  const char* name;
  // With no value there is no limit and write_error decides the outcome. A limit of 5 stops the
  // line of 20 bytes part of the way.
  std::optional<long> write_limit;
  int write_error;
  int exit_code;
  // What must be left in the file. Part of a command could still be run as a batch line, so a
  // failed write has to leave nothing.
  std::string file_after;
};

TEST_F(DialogTest, FailedWriteOfTheLineEndsBeforeTheClosingMessage) {
  const WriteFailureCase cases[] = {
      {"short write leaves the file empty, not a cut-off command", 5, 0, 101, ""},
      {"disk full", std::nullopt, ENOSPC, 101, ""},
      {"device write fault", std::nullopt, EIO, 160, ""},
  };
  for (const WriteFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(80, 25);
    FakeFileSystemFailures().write_limit = c.write_limit;
    FakeFileSystemFailures().write_error = c.write_error;
    ScriptKeyboard(TranscriptKeys());
    const RunEnd result = RunStartUp();
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exit_code, c.exit_code);
    // The message before the write stands on row 20, and the closing message would follow on row
    // 21. The pair of checks therefore places the failure between the two.
    ExpectRow(20, {kCreating, kWhite});
    ExpectEmptyFrom(21);
    ExpectReport(c.exit_code);
    EXPECT_EQ(BatchBytes(), c.file_after);
  }
}

TEST_F(DialogTest, PendingErrorBeforeTheBannerIsReportedByTheBannersCheck) {
  Cell* cells = DisplayDevice().memory;
  for (int i = 0; i < 80 * 25; ++i) cells[i] = {'#', 0x07};
  // The error is already stored when the run starts, so the first check the run makes has to find
  // it. The number must come out unchanged, both as the exit code and in the report.
  SetPendingIoError(160);
  ScriptKeyboard(TranscriptKeys());
  const RunEnd result = RunStartUp();
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exit_code, 160);
  ExpectEmptyFrom(1);  // cleared, and the banner could not be written
  ExpectReport(160);
  EXPECT_EQ(FakeFiles().count(kBatchName), 0u) << "the program ends before the file is created";
}

struct BreakCase {
  const char* name;
  std::vector<ScriptedKey> keys;
  // Counted from 1: the row that ends in ^C. Nothing may stand below it.
  int row;
  std::string text;
  TextAttribute attribute;
};

TEST_F(DialogTest, CtrlBreakEndsTheRunAndLeavesAnEmptyBatchFile) {
  // Puts the break between two groups of keys. The keys after it would carry the dialog on if the
  // break were ignored, and the empty rows and the empty file would then fail.
  const auto with_break = [](std::initializer_list<std::string_view> before,
                             std::initializer_list<std::string_view> after) {
    std::vector<ScriptedKey> keys = Keys(before);
    keys.push_back(Break());
    const std::vector<ScriptedKey> rest = Keys(after);
    keys.insert(keys.end(), rest.begin(), rest.end());
    return keys;
  };
  // In a field, ^C follows what was typed before the break, and the later keys do not show. At the
  // two yes-or-no questions the word before ^C is the one for the key scripted after the break: y
  // gives "Yes^C" and n gives "No^C". Even so, the run ends without acting on that answer.
  const BreakCase cases[] = {
      {"at the source prompt after a typed letter", with_break({"\r", "y", "A"}, {"\r", "C\r"}), 8,
       kSourcePrompt + "A^C", kLightGreen},
      {"at the target prompt before any typing", with_break({"\r", "y", "A\r"}, {"C\r"}), 9,
       kTargetPrompt + "^C", kLightGreen},
      {"in the subdirectory after four letters", with_break({"\r", "y", "A\r", "C\r", "MyDi"}, {}),
       10, kCreatedPrompt + "MyDi^C", kLightGreen},
      {"at the confirmation question", with_break({"\r", "y", "A\r", "C\r", "\r"}, {"y"}), 17,
       kSatisfied + "Yes^C", kWhite},
      {"at the proceed question", with_break({}, {"n"}), 4, kProceed + "No^C", kYellow},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(80, 25);
    FakeFiles()[kBatchName].bytes = "old line\r\n";
    ScriptKeyboard(c.keys);
    const RunEnd result = RunStartUp();
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exit_code, 255);
    ExpectRow(c.row, {c.text, c.attribute});
    ExpectEmptyFrom(c.row + 1);
    // The row in the table counts from 1 and the cursor from 0, so equal numbers mean the line
    // after ^C. A break on row 8 leaves the cursor on the 9th row.
    EXPECT_EQ(DisplayCursor().row, c.row);
    EXPECT_EQ(DisplayCursor().column, 0);
    ASSERT_EQ(FakeFiles().count(kBatchName), 1u);
    EXPECT_EQ(BatchBytes(), "");
    EXPECT_EQ(StandardOutputBytes(), "") << "a break writes no report";
  }
}

TEST(DriveLetterTest, OnlyTheHintedLettersInEitherCaseAreTaken) {
  // The counter is an int because an eight-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    const char character = static_cast<char>(byte);
    // The view is given its length, so byte 0 is tested as a real character and not taken for the
    // end of an empty string.
    const BoundedString answer(1, std::string_view(&character, 1));
    SCOPED_TRACE("byte " + std::to_string(byte));
    const bool source = (byte >= 'A' && byte <= 'B') || (byte >= 'a' && byte <= 'b');
    const bool target = (byte >= 'C' && byte <= 'Z') || (byte >= 'c' && byte <= 'z');
    EXPECT_EQ(IsSourceDriveLetter(answer), source);
    EXPECT_EQ(IsTargetDriveLetter(answer), target);
  }
  // An answer with no characters must be refused without a look at its first one.
  EXPECT_FALSE(IsSourceDriveLetter(BoundedString(1)));
  EXPECT_FALSE(IsTargetDriveLetter(BoundedString(1)));
  EXPECT_FALSE(IsSourceDriveLetter(BoundedString(2, "AB"))) << "one letter, nothing more";
  EXPECT_FALSE(IsTargetDriveLetter(BoundedString(2, "C:")));
}

// A locale whose upper case of 'i' is not 'I' (the terminal binding takes
// LC_CTYPE from the environment) must not change which drive letters are taken.
TEST_F(DialogTest, DriveLettersDoNotDependOnTheLocale) {
  // A null name only asks for the current locale. The result is copied at once, because a later
  // setlocale call may overwrite the string it points to.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  int locales_tried = 0;
  for (const char* name : {"tr_TR.ISO-8859-9", "tr_TR.UTF-8"}) {
    // setlocale returns null for a locale that is not installed and leaves the current one as it
    // was, so there is nothing to undo before going on.
    if (std::setlocale(LC_CTYPE, name) == nullptr) continue;
    ++locales_tried;
    SCOPED_TRACE(name);
    Start(80, 25);
    // The i is the answer under test: in Turkish its upper case is a dotted capital outside A to
    // Z, so a range check after a locale-dependent toupper would reject it.
    ScriptKeyboard(Keys({"\r", "y", "a\r", "i\r", "\r", "y"}));
    const RunEnd result = RunStartUp();
    // Put back before the first ASSERT, which leaves the test on failure and would otherwise hand
    // the Turkish locale to the tests that follow.
    std::setlocale(LC_CTYPE, saved.c_str());
    ASSERT_TRUE(result.ended) << "the answer i was rejected";
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(BatchBytes(), "install a: i: VN Y\r\n");
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  if (locales_tried == 0)
    GTEST_SKIP() << "no Turkish locale installed (scripts/setup test generates it)";
}

// ---------------------------------------------------------------------------
// Answers from a pipe or a file: nothing is retried

std::vector<ScriptedKey> PipedKeys(std::string_view text) {
  std::vector<ScriptedKey> keys;
  for (const char character : text) {
    // A newline gets a key code of its own, while the other characters, '\r' among them, go
    // through KeyOf. The cases below use this to script both answers written as lines and answers
    // written as keystrokes.
    keys.push_back({character == '\n' ? KeyCode{0x240A} : KeyOf(character), false});
  }
  return keys;
}

void StartPipedRun(std::string_view answers) {
  // The display has to be started first, since the next call is given its device. The keys come
  // last, once the piped keyboard is in place.
  StartDisplay(80, 25, 0x07);
  StartTestConsoleOn(DisplayDevice(), PipedKeyboard());
  ScriptKeyboard(PipedKeys(answers));
}

std::string StandardErrorBytes() {
  std::string bytes;
  for (const FakeWriteRecord& write : FakeWriteLog()) {
    // Handle 2 is standard error. Its writes are joined, so a message may arrive in one piece or
    // in several.
    if (write.handle == 2) bytes += write.bytes;
  }
  return bytes;
}

TEST(PipedDialog, ALineAFieldDoesNotTakeEndsTheRunWithoutARetry) {
  const std::string kSource = "\" is not an answer to \"" + kSourcePrompt + "\" (A or B)\n";
  const std::string kTarget =
      "\" is not an answer to \"" + kTargetPrompt + "\" (one letter from C to Z)\n";
  const std::string kDir = "\" is not an answer to \"" + kCreatedPrompt +
                           "\" (up to 8 characters, not \" * + , / : ; < = > ? [ \\ ] | % & ^ "
                           "nor a control character; an empty line gives VN)\n";
  const struct {
    const char* name;
    std::string answers;
    std::string error_line;
  } kCases[] = {
      {"E at the source drive", "y\ny\nE\nC\n\ny\n", "line 3: \"E" + kSource},
      {"two letters at the source drive", "y\ny\nAB\nC\n\ny\n", "line 3: \"AB" + kSource},
      {"an empty source drive", "y\ny\n\nA\nC\n\ny\n", "line 3: \"" + kSource},
      {"a diskette drive as target", "y\ny\nA\nB\nC\n\ny\n", "line 4: \"B" + kTarget},
      {"a 9-character directory", "y\ny\nA\nC\nABCDEFGHI\ny\n", "line 5: \"ABCDEFGHI" + kDir},
      {"a tab in the directory", "y\ny\nA\nC\nA\tB\ny\n", "line 5: \"A\\tB" + kDir},
      {"a redirection in the directory", "y\ny\nA\nC\nx>CONFIG\ny\n", "line 5: \"x>CONFIG" + kDir},
      {"a variable in the directory", "y\ny\nA\nC\n%PATH%\ny\n", "line 5: \"%PATH%" + kDir},
      {"a backslash in the directory", "y\ny\nA\nC\nA\\B\ny\n", "line 5: \"A\\\\B" + kDir},
      {"an erase key in the line", "y\ny\nX\bA\nC\n\ny\n", "line 3: \"X\\x08A" + kSource},
      {"among keystrokes", "ynE\rC\r\ry", "line 1, character 3: \"E" + kSource},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartPipedRun(c.answers);
    const RunEnd end = RunStartUp();
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.exit_code, 255);
    EXPECT_EQ(StandardErrorBytes(), "vninstal: " + c.error_line);
    ASSERT_EQ(FakeFiles().count(kBatchName), 1u);
    EXPECT_EQ(BatchBytes(), "");
    EXPECT_EQ(StandardOutputBytes(), "") << "no run-time error report";
    // Looks through the whole screen, since an error line from a retry could stand on any row. The
    // keys left in the script would have let such a retry go on.
    for (std::uint8_t row = 0; row < DisplayRows(); ++row) {
      const std::string text = DisplayRowText(row);
      EXPECT_TRUE(text.find("Please enter") == std::string::npos) << "an error line: " << text;
    }
  }
}

TEST(PipedDialog, LinesTheFieldsTakeGiveTheBatchLine) {
  // In the case with blanks, the name keeps its leading one, so two stand after "z:", the
  // separator and the typed one. In the keystroke case each y answers by itself, and '\r' ends a
  // field, with the third one leaving the directory empty for VN.
  const struct {
    const char* name;
    std::string answers;
    std::string batch_line;
  } kCases[] = {
      {"8 characters", "y\ny\nA\nC\nABCDEFGH\ny\n", "install A: C: ABCDEFGH Y\r\n"},
      {"blanks and lower case as written", "y\nn\nb\nz\n a b\ny\n", "install b: z:  a b N\r\n"},
      {"an empty line is VN", "y\ny\nB\nD\n\ny\n", "install B: D: VN Y\r\n"},
      {"keystrokes", "yyA\rC\r\ry", "install A: C: VN Y\r\n"},
      {"a code page 437 letter and marks DOS names take", "y\ny\nA\nC\n\x8e!$'(){}\ny\n",
       "install A: C: \x8e!$'(){} Y\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartPipedRun(c.answers);
    const RunEnd end = RunStartUp();
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(BatchBytes(), c.batch_line);
    // An accepted run must leave standard error empty, so a warning printed beside a correct batch
    // line would fail too.
    EXPECT_EQ(StandardErrorBytes(), "");
  }
}

}  // namespace
