// AskYesNo: the two forms, the decision keys by scan code, the keys that are
// dropped, the line it leaves, and Ctrl-Break while it waits.
#include "yes_no.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display.h"
#include "io_error.h"
#include "keyboard.h"
#include "program_end.h"
#include "screen.h"
#include "test_platform.h"
#include "text_stream.h"

namespace {

// The high byte is the scan code and the low byte the character, so 0x1C0D is key 0x1C with a
// carriage return. The tables below vary the two halves on their own.
constexpr KeyCode kEnter = 0x1C0D;
constexpr KeyCode kEsc = 0x011B;
constexpr KeyCode kF1 = 0x3B00;

ScriptedKey Key(KeyCode code) {
  return {code, false};
}

// Runs the question inside RunToEnd, so a question that ends the run or finds the script empty
// comes back as a RunEnd to inspect: Returned(), waiting_for_key, or ended with an exit_code.
RunEnd Ask(std::string_view prompt, char default_choice) {
  return RunToEnd([&] { AskYesNo(prompt, default_choice); });
}

// Leaves `value` as the answer of an earlier question, then starts a fresh
// console: a test can see that the next question sets the answer anew.
void AnswerBefore(bool value) {
  StartTestConsole();
  // Y or N is scripted, not Enter, so the stored answer does not depend on the default choice
  // passed below.
  ScriptKeyboard({Key(value ? 0x1559 : 0x314E)});
  ASSERT_TRUE(Ask("Before", 'Y').Returned());
  // The ASSERT macros return from the enclosing function, which is why this helper returns void.
  ASSERT_EQ(Answer(), value);
  StartTestConsole();
}

class AskYesNoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTestConsole();
    // Starts with an empty script; a question asked before a test scripts its own keys would only
    // wait.
    ScriptKeyboard({});
  }
};

struct DecisionCase {
  const char* name;
  KeyCode key;
  char default_choice;
  bool answer;
};

TEST_F(AskYesNoTest, DecisionKeysAnswerByScanCode) {
  // Rows for one key share the high byte and differ in the low one: 0x1579, 0x1559, 0x1519 and
  // 0x1500 all have scan code 0x15 and all mean yes. Only Enter, scan code 0x1C, depends on the
  // form.
  const DecisionCase cases[] = {
      {"y", 0x1579, 'Y', true},
      {"Y", 0x1559, 'Y', true},
      {"Ctrl-Y", 0x1519, 'Y', true},
      {"Alt-Y", 0x1500, 'Y', true},
      {"n", 0x316E, 'Y', false},
      {"N", 0x314E, 'Y', false},
      {"Ctrl-N", 0x310E, 'Y', false},
      {"Alt-N", 0x3100, 'Y', false},
      {"Enter in the default-yes form", kEnter, 'Y', true},
      {"Ctrl-Enter is Enter too", 0x1C0A, 'Y', true},
      {"y in the default-no form", 0x1579, 'N', true},
      {"Alt-Y in the default-no form", 0x1500, 'N', true},
      {"N in the default-no form", 0x314E, 'N', false},
      {"Enter in the default-no form", kEnter, 'N', false},
      {"Ctrl-Enter in the default-no form", 0x1C0A, 'N', false},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The earlier answer is the opposite of the expected one, so a question that left the answer
    // untouched would fail. For "n" the answer stands at true before the question runs.
    AnswerBefore(!c.answer);
    ScriptKeyboard({Key(c.key)});
    ASSERT_TRUE(Ask("Go on", c.default_choice).Returned());
    EXPECT_EQ(Answer(), c.answer);
    // The whole code is remembered, not just the scan code that decided: Alt-Y must read back as
    // 0x1500.
    EXPECT_EQ(LastKey(), c.key);
    // Both suffixes are eight characters long, with a blank at each end; the column sums in these
    // tests rely on that.
    const std::string suffix = c.default_choice == 'Y' ? " (Y/n)? " : " (y/N)? ";
    const std::string echo = c.answer ? "Yes" : "No";
    EXPECT_EQ(DisplayRowText(0), "Go on" + suffix + echo);
    EXPECT_EQ(DisplayCursor().row, 0);
    // "Go on" is 5 characters, so the cursor ends at column 5 + 8 + 3 = 16 after Yes and at 15
    // after No.
    EXPECT_EQ(DisplayCursor().column, 5 + 8 + echo.size()) << "cursor right after the echo";
    EXPECT_EQ(ScriptedKeysLeft(), 0u);
  }
}

TEST_F(AskYesNoTest, StartingForgetsTheLastAnswerAndKey) {
  AnswerBefore(true);
  // Makes sure there is a key to forget; otherwise the check for 0 below would prove nothing.
  ASSERT_NE(LastKey(), 0);
  StartYesNo();
  EXPECT_FALSE(Answer());
  EXPECT_EQ(LastKey(), 0);
}

// Any default other than an upper-case Y, even 'y' or a blank, gives the default-no form. Enter is
// the key used because its echo reveals which default is in force.
TEST_F(AskYesNoTest, OnlyUpperCaseYSelectsTheDefaultYesForm) {
  const struct {
    char default_choice;
    const char* suffix;
    const char* enter_echo;
  } cases[] = {
      {'Y', " (Y/n)? ", "Yes"}, {'y', " (y/N)? ", "No"}, {'N', " (y/N)? ", "No"},
      {'n', " (y/N)? ", "No"},  {' ', " (y/N)? ", "No"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("default '") + c.default_choice + "'");
    StartTestConsole();
    ScriptKeyboard({Key(kEnter)});
    ASSERT_TRUE(Ask("Sure", c.default_choice).Returned());
    EXPECT_EQ(DisplayRowText(0), std::string("Sure") + c.suffix + c.enter_echo);
  }
}

struct DroppedCase {
  const char* name;
  KeyCode key;
};

// Neighbours of the decision keys are included to catch a scan code that is off by one: m is 0x32
// beside N at 0x31, and t is 0x14 beside Y at 0x15. The last row is a plain key code of zero,
// which must be dropped like the others and not be taken for a break.
const DroppedCase kDroppedKeys[] = {
    {"Esc", kEsc},
    {"space", 0x3920},
    {"Backspace", 0x0E08},
    {"digit 1", 0x0231},
    {"digit 9", 0x0A39},
    {"letter x", 0x2D78},
    {"letter Q", 0x1051},
    {"letter m (next to N)", 0x326D},
    {"letter t (next to Y)", 0x1474},
    {"Tab", 0x0F09},
    {"Ctrl-C", 0x2E03},
    {"F1", kF1},
    {"F10", 0x4400},
    {"cursor up", 0x4800},
    {"cursor down", 0x5000},
    {"cursor left", 0x4B00},
    {"cursor right", 0x4D00},
    {"break keystroke without a break", 0x0000},
};

TEST_F(AskYesNoTest, NonDecisionKeysAreDroppedWithoutEcho) {
  for (const DroppedCase& c : kDroppedKeys) {
    SCOPED_TRACE(c.name);
    // Alone, the key leaves the question waiting with nothing echoed.
    AnswerBefore(true);
    ScriptKeyboard({Key(c.key)});
    // The single scripted key is dropped and the script is then empty, so the question reports
    // that it waits instead of returning.
    EXPECT_TRUE(Ask("Proceed", 'Y').waiting_for_key);
    // The row text comes without its trailing blank, while the cursor column below still counts
    // it: 7 + 8 = 15.
    EXPECT_EQ(DisplayRowText(0), "Proceed (Y/n)?");
    EXPECT_EQ(DisplayCursor().column, 7 + 8);
    EXPECT_EQ(DisplayCursor().row, 0);
    // AnswerBefore left true behind, so false here shows that the question resets the answer when
    // it starts, not when it is decided.
    EXPECT_FALSE(Answer()) << "no answer before a decision key";

    // Followed by a decision key, only that key's echo shows.
    StartTestConsole();
    // The dropped key comes twice, so the question must keep looping past more than one of them
    // before N decides.
    ScriptKeyboard({Key(c.key), Key(c.key), Key(0x314E)});
    ASSERT_TRUE(Ask("Proceed", 'Y').Returned());
    EXPECT_EQ(DisplayRowText(0), "Proceed (Y/n)? No");
    EXPECT_EQ(DisplayRowText(1), "");
    EXPECT_FALSE(Answer());
  }
}

TEST_F(AskYesNoTest, ClearsTheRestOfTheLineBeforeWaiting) {
  SetForeground(12);
  // Fills 79 columns, not 80: a character in the last column would carry the cursor to the next
  // row, and the carriage return would then go back to the start of the wrong one.
  for (int i = 0; i < 79; ++i) PutChar('#');
  PutChar('\r');
  // Changing the colour between the marks and the question lets the attribute tell a freshly
  // cleared cell (0x0E) from one left over from the marks (0x0C).
  SetForeground(14);
  EXPECT_TRUE(Ask("Sure", 'Y').waiting_for_key);
  EXPECT_EQ(DisplayRowText(0), "Sure (Y/n)?");
  for (std::uint8_t column = 4 + 8; column < 80; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(DisplayCell(column, 0).character, ' ');
    EXPECT_EQ(DisplayCell(column, 0).attribute, 0x0E) << "cleared in the current colours";
  }
  EXPECT_EQ(DisplayCursor().column, 12) << "the cursor stays after the suffix";
}

TEST_F(AskYesNoTest, EchoAndTextAreInTheCurrentColours) {
  SetForeground(10);
  ScriptKeyboard({Key(0x1579)});
  AskYesNo("Q", 'Y');
  const std::string row = DisplayRowText(0);
  ASSERT_EQ(row, "Q (Y/n)? Yes");
  // Covers prompt, suffix and echo alike: foreground 10 on background 0 is attribute 0x0A in each
  // of the 12 cells.
  for (std::uint8_t column = 0; column < row.size(); ++column) {
    EXPECT_EQ(DisplayCell(column, 0).attribute, 0x0A) << "column " << int(column);
  }
}

TEST_F(AskYesNoTest, WritesNoLineEndSoTheCallerContinuesOnTheRow) {
  ScriptKeyboard({Key(0x1579)});
  AskYesNo("Q", 'Y');
  WriteString(StandardOutput(), "!");
  // Ends the write statement without a line end, so the "!" reaches the display on the same row;
  // EndWriteLine would move to the next one.
  EndWrite(StandardOutput());
  EXPECT_EQ(DisplayRowText(0), "Q (Y/n)? Yes!");
  EXPECT_EQ(DisplayRowText(1), "");
}

TEST_F(AskYesNoTest, PromptLongerThanEightyCharactersIsCut) {
  std::string prompt;
  // A running alphabet shows which characters survive the cut: index 79 is 'b', because 79 % 26 is
  // 1, and the 'c' at index 80 must not appear.
  for (int i = 0; i < 100; ++i) prompt += static_cast<char>('a' + i % 26);
  ScriptKeyboard({Key(0x1559)});
  AskYesNo(prompt, 'Y');
  EXPECT_EQ(DisplayRowText(0), prompt.substr(0, 80));
  // The suffix follows the 80th character, on the next row.
  EXPECT_EQ(DisplayRowText(1), " (Y/n)? Yes");
  EXPECT_EQ(DisplayCursor().row, 1);
  // Eight characters of suffix and three of echo, counted from the start of the second row.
  EXPECT_EQ(DisplayCursor().column, 11);
}

// The boundary of the cut: 80 characters fill the row to its last column, none is lost, and the
// suffix starts on the next row.
TEST_F(AskYesNoTest, PromptOfExactlyEightyCharactersIsKeptWhole) {
  const std::string prompt(80, 'p');
  ScriptKeyboard({Key(0x314E)});
  AskYesNo(prompt, 'Y');
  EXPECT_EQ(DisplayRowText(0), prompt);
  EXPECT_EQ(DisplayRowText(1), " (Y/n)? No");
}

TEST_F(AskYesNoTest, KeysTypedAheadAreTakenByLaterQuestions) {
  // The first question drops F1 and takes y, the second drops Esc and takes n, and the third gets
  // Enter, which means no in its form. Each question must stop reading at its decision key or the
  // next one would lose keys.
  ScriptKeyboard({Key(kF1), Key(0x1579), Key(kEsc), Key(0x316E), Key(kEnter)});
  AskYesNo("One", 'Y');
  EXPECT_TRUE(Answer());
  // A question leaves the cursor behind its echo, so the test writes the CR and LF that bring the
  // next prompt to a new row.
  PutChar('\r');
  PutChar('\n');
  AskYesNo("Two", 'Y');
  EXPECT_FALSE(Answer());
  PutChar('\r');
  PutChar('\n');
  AskYesNo("Three", 'N');
  EXPECT_FALSE(Answer());
  EXPECT_EQ(DisplayRowText(0), "One (Y/n)? Yes");
  EXPECT_EQ(DisplayRowText(1), "Two (Y/n)? No");
  EXPECT_EQ(DisplayRowText(2), "Three (y/N)? No");
  EXPECT_EQ(ScriptedKeysLeft(), 0u);
  EXPECT_EQ(KeyboardIdleCount(), 0) << "every key was waiting already";
}

struct BreakCase {
  const char* name;
  std::vector<ScriptedKey> keys;
  const char* row;
};

// A break does not end the question by itself. Reading goes on until a decision key, that key is
// echoed, then ^C and a line end follow and the run ends with 255. In the third row space is
// dropped, the break is noted, and Enter still echoes Yes before the ^C.
TEST_F(AskYesNoTest, CtrlBreakShowsAfterTheNextDecisionKeysEcho) {
  const BreakCase cases[] = {
      {"break, then Y", {Break(), Key(0x1559)}, "Quit (Y/n)? Yes^C"},
      {"break, dropped keys, then N",
       {Break(), Key(kEsc), Key(kF1), Key(0x314E)},
       "Quit (Y/n)? No^C"},
      {"dropped key, break, then Enter", {Key(0x3920), Break(), Key(kEnter)}, "Quit (Y/n)? Yes^C"},
      {"keys after the decision are discarded",
       {Break(), Key(0x314E), Key(0x1579), Key(kEnter)},
       "Quit (Y/n)? No^C"},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartTestConsole();
    ScriptKeyboard(c.keys);
    const RunEnd asked = Ask("Quit", 'Y');
    ASSERT_TRUE(asked.ended);
    EXPECT_EQ(asked.exit_code, 255);
    EXPECT_EQ(DisplayRowText(0), c.row);
    EXPECT_EQ(DisplayCursor().row, 1);
    EXPECT_EQ(DisplayCursor().column, 0);
    EXPECT_EQ(StandardOutputBytes(), "") << "a break writes no report";
    // Even the two keys behind the N in the last row are gone: ending on a break empties the
    // keyboard as well.
    EXPECT_EQ(ScriptedKeysLeft(), 0u);
  }
}

TEST_F(AskYesNoTest, CtrlBreakAloneKeepsTheQuestionWaiting) {
  ScriptKeyboard({Break()});
  EXPECT_TRUE(Ask("Quit", 'Y').waiting_for_key);
  // No ^C yet: it appears only once a decision key has been echoed.
  EXPECT_EQ(DisplayRowText(0), "Quit (Y/n)?");
}

TEST_F(AskYesNoTest, PendingErrorSurfacesAtThePromptBeforeAnyKeyIsTaken) {
  ScriptKeyboard({Key(0x1579)});
  SetPendingIoError(5);
  const RunEnd asked = Ask("Go on", 'Y');
  ASSERT_TRUE(asked.ended);
  EXPECT_EQ(asked.exit_code, 5);
  EXPECT_EQ(DisplayRowText(0), "") << "nothing is written while an error is pending";
  // The y is still in the script, so the run ended before the question read the keyboard.
  EXPECT_EQ(ScriptedKeysLeft(), 1u);
  EXPECT_TRUE(StandardOutputBytes().starts_with("Runtime error 005 at ")) << StandardOutputBytes();
}

// ---------------------------------------------------------------------------
// Answers from a pipe or a file

// Keys of piped text: an LF comes as Ctrl-J, as the terminal binding reads it.
std::vector<ScriptedKey> PipedKeys(std::string_view text) {
  // A line feed needs its own code because its character, 0x0A, is also that of Ctrl-Enter
  // (0x1C0A); only scan code 0x24 marks it as Ctrl-J.
  std::vector<ScriptedKey> keys;
  for (const char character : text) {
    keys.push_back(Key(character == '\n' ? KeyCode{0x240A} : KeyOf(character)));
  }
  return keys;
}

void StartPipedConsole(std::string_view text) {
  StartDisplay(80, 25, 0x07);
  StartTestConsoleOn(DisplayDevice(), PipedKeyboard());
  ScriptKeyboard(PipedKeys(text));
}

// The characters of the keys the question left.
std::string KeysLeftAsText() {
  // Peeking before each take means WaitKeyCode is called only when a key is there, so the loop
  // ends instead of waiting. The keys are consumed, so a second call returns an empty string.
  std::string left;
  KeyCode key = 0;
  while (PeekKeyCode(key)) left += static_cast<char>(CharacterOf(WaitKeyCode()));
  return left;
}

TEST(PipedAnswers, AWordOrALetterAndItsLineEndAreOneAnswer) {
  // The A behind each answer marks where reading stopped. "N\r\nA" must leave just "A", so CR and
  // LF go with the answer, while "yn" leaves "n" because y followed by another letter than e
  // counts as a single keystroke.
  const struct {
    const char* name;
    const char* input;
    bool answer;
    const char* left;
  } kCases[] = {
      {"y LF", "y\nA", true, "A"},
      {"N CR LF", "N\r\nA", false, "A"},
      {"yes LF", "yes\nA", true, "A"},
      {"YES CR LF", "YES\r\nA", true, "A"},
      {"No LF", "No\nA", false, "A"},
      {"nO with nothing behind it", "nO", false, ""},
      {"an empty line is Enter", "\nA", true, "A"},
      {"an empty CR LF line is Enter", "\r\nA", true, "A"},
      {"a CR alone stays, as Enter for the next question", "y\rA", true, "\rA"},
      {"keystrokes: the next answer stays", "yn", true, "n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartPipedConsole(c.input);
    ASSERT_TRUE(Ask("Go on", 'Y').Returned());
    EXPECT_EQ(Answer(), c.answer);
    EXPECT_EQ(DisplayRowText(0), std::string("Go on (Y/n)? ") + (c.answer ? "Yes" : "No"));
    EXPECT_EQ(KeysLeftAsText(), c.left);
  }
}

TEST(PipedAnswers, TypedAtATerminalNothingBehindTheKeyIsTaken) {
  StartTestConsole();
  ScriptKeyboard(PipedKeys("yes\n"));
  ASSERT_TRUE(Ask("Go on", 'Y').Returned());
  // On a terminal keyboard the first y decides alone, so the same text that is one answer in a
  // pipe leaves three keys here.
  EXPECT_EQ(KeysLeftAsText(), "es\n");
}

TEST(PipedAnswers, AnAnswerTheQuestionDoesNotTakeEndsTheRun) {
  // Starts with the quotation mark that closes the question's text in the message.
  const std::string kTakes = "\" (y, n, yes, no or an empty line)\n";
  const struct {
    const char* name;
    std::string input;  // behind what the first question takes
    std::string error_line;
    std::string first = "y\n";
  } kCases[] = {
      {"a word that is no answer", "false\nA\n", "line 2: \"false\""},
      {"true", "true\n", "line 2: \"true\""},
      {"a digit", "1\n", "line 2: \"1\""},
      {"the start of no with more behind it", "nope\nA\n", "line 2: \"nope\""},
      {"the start of yes with other letters", "yeah\n", "line 2: \"yeah\""},
      {"part of a word", "ye\n", "line 2: \"ye\""},
      {"yes with more behind it", "yesA\n", "line 2: \"yesA\""},
      {"blanks before the answer", " y\n", "line 2: \" y\""},
      {"a key a terminal would ignore, among keystrokes", "xA\r", "line 1, character 2: \"x\"",
       "y"},
      {"the line shown is bounded", std::string(60, 'q') + "\n",
       "line 2: \"" + std::string(40, 'q') + "...\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartPipedConsole(c.first + c.input);
    ASSERT_TRUE(Ask("First", 'Y').Returned());
    ASSERT_EQ(KeysLeftAsText().size(), c.input.size()) << "the first question took its answer";
    // Counting the leftover keys used them up, so the console is started again and the first
    // question repeated before the real check.
    StartPipedConsole(c.first + c.input);
    ASSERT_TRUE(Ask("First", 'Y').Returned());
    PutChar('\r');
    PutChar('\n');
    const RunEnd end = Ask("Go on", 'Y');
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.exit_code, 255);
    std::string standard_error;
    // Collects the writes to handle 2, standard error, in order, so the check does not depend on
    // how many writes the message takes.
    for (const FakeWriteRecord& write : FakeWriteLog()) {
      if (write.handle == 2) standard_error += write.bytes;
    }
    EXPECT_EQ(standard_error,
              "vninstal: " + c.error_line + " is not an answer to \"Go on (Y/n)?" + kTakes);
    EXPECT_EQ(DisplayRowText(1), "Go on (Y/n)?") << "nothing echoed";
    EXPECT_EQ(DisplayCursor().row, 2) << "the line stands below the question";
    EXPECT_EQ(DisplayCursor().column, 0);
    EXPECT_EQ(StandardOutputBytes(), "") << "no run-time error report";
  }
}

// In a pipe the character decides, not the scan code. Ctrl-Y and Alt-N answer at a terminal, but
// here their characters are 0x19 and 0x00, and the message shows them as escapes.
TEST(PipedAnswers, OnlyTheLettersYAndNAnswerNotTheirScanCodes) {
  const struct {
    const char* name;
    KeyCode key;
    const char* shown;
  } kCases[] = {
      {"Ctrl-Y", 0x1519, "\\x19"},
      {"Alt-N", 0x3100, "\\x00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartPipedConsole("");
    // Replaces the empty script, because these codes are given directly instead of being made from
    // text.
    ScriptKeyboard({Key(c.key)});
    const RunEnd end = Ask("Go on", 'Y');
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.exit_code, 255);
    ASSERT_FALSE(FakeWriteLog().empty());
    EXPECT_EQ(FakeWriteLog().back().bytes, std::string("vninstal: line 1: \"") + c.shown +
                                               "\" is not an answer to \"Go on (Y/n)?\" (y, n, "
                                               "yes, no or an empty line)\n");
  }
}

TEST(PipedAnswers, TheDefaultNoFormIsNamedAsShown) {
  StartPipedConsole("maybe\n");
  ASSERT_TRUE(Ask("Sure", 'N').ended);
  ASSERT_FALSE(FakeWriteLog().empty());
  // The message repeats the suffix of the form that was asked, here (y/N), without its trailing
  // blank.
  EXPECT_EQ(FakeWriteLog().back().bytes,
            "vninstal: line 1: \"maybe\" is not an answer to \"Sure (y/N)?\" (y, n, yes, no or an "
            "empty line)\n");
}

}  // namespace
