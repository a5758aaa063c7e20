// The line editor behind standard input, driven as the installer drives it:
// ReadString and EndReadLine on standard input, which call ReadLineEdited
// when the buffer is used up. Each case checks the bytes delivered into the
// buffer, the echo (every character given to PutChar) and the limit after.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bounded_string.h"
#include "display.h"
#include "keyboard.h"
#include "line_editor.h"
#include "piped_input.h"
#include "program_end.h"
#include "screen.h"
#include "test_platform.h"
#include "text_stream.h"

namespace {

// Sends scripted keys through the editor and compares what arrives. Most editing keys share one
// parameterised test fed by a table of LineCase rows; separate tests hold what a row cannot
// express, such as wrapping, windows, Ctrl-Break, end of file and piped input. A test starts a
// console, which empties the script and resets the limits, then queues its keys and reads lines.
// ReadString has a line edited into the input buffer and EndReadLine passes over what is left of
// it. The line read before stays available for recall, so many cases read earlier lines first.
ScriptedKey Key(KeyCode key) {
  return {key, false};
}

// Backspace and Ctrl-H carry the same character, 0x08, and differ only in their scan codes, 0x0E
// and 0x23. The cases expect the same behaviour from both.
const ScriptedKey kBackspace = Key(0x0E08);
const ScriptedKey kCtrlH = Key(0x2308);
const ScriptedKey kCtrlS = Key(0x1F13);
const ScriptedKey kEsc = Key(0x011B);
const ScriptedKey kCtrlBackspace = Key(0x0E7F);
const ScriptedKey kCtrlA = Key(0x1E01);
const ScriptedKey kCtrlD = Key(0x2004);
const ScriptedKey kCtrlF = Key(0x2106);
const ScriptedKey kCtrlZ = Key(0x2C1A);
const ScriptedKey kEnter = Key(0x1C0D);
// Has Enter's scan code, 0x1C, but the character 0x0A. An editor that went by the scan code would
// end the line here, while the cases expect the key to be ignored.
const ScriptedKey kCtrlEnter = Key(0x1C0A);
const ScriptedKey kTab = Key(0x0F09);
const ScriptedKey kCtrlC = Key(0x2E03);
// Keys without a character. Their scan codes, taken as characters, would be
// ';', 'D', 'H', 'K', '-' and 0x1E: a leak would show in the line.
const ScriptedKey kF1 = Key(0x3B00);
const ScriptedKey kF10 = Key(0x4400);
const ScriptedKey kUp = Key(0x4800);
const ScriptedKey kLeft = Key(0x4B00);
const ScriptedKey kAltX = Key(0x2D00);
const ScriptedKey kAltA = Key(0x1E00);

// Joins typed text, repeated keys and single special keys into one script, in the order given.
std::vector<ScriptedKey> Keys(std::initializer_list<std::vector<ScriptedKey>> parts) {
  std::vector<ScriptedKey> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}
std::vector<ScriptedKey> Repeat(const ScriptedKey& key, int times) {
  return std::vector<ScriptedKey>(times, key);
}
std::vector<ScriptedKey> Repeat(char character, int times) {
  return Repeat(Key(KeyOf(character)), times);
}
// The echo of erased characters: step back, write a blank over the character, step back again.
// Erased(2) is therefore six characters and leaves the cursor two columns further left.
std::string Erased(int times) {
  std::string echo;
  for (int i = 0; i < times; ++i) echo += "\b \b";
  return echo;
}

// A console on a display of `columns` x `rows` with PutChar recorded. The
// input buffer is filled with junk first: nothing of it may ever come back.
void StartEditorConsole(std::uint16_t columns = 80, std::uint16_t rows = 25) {
  StartDisplay(columns, rows, 0x07);
  StartTestConsoleOn(DisplayDevice(nullptr, RecordPutChar));
  ScriptKeyboard({});
  // Ctrl-F on the very first line then has to leave the line empty; an editor that recalled unused
  // bytes would show a row of Q's.
  for (char& byte : StandardInput().internal_buffer) byte = 'Q';
}

// One line as the installer reads it; returns what the string received.
std::string ReadLine(int capacity = 255) {
  // The capacity limits only what the string takes, not the line. With capacity 1 and HELLO typed
  // the result is "H", and EndReadLine skips "ELLO" so that the next call begins on a new line.
  BoundedString text(capacity);
  ReadString(StandardInput(), text);
  EndReadLine(StandardInput());
  return std::string(text.View());
}

// Copies the buffer by length from its first byte, whatever part has been read already. Line ends,
// a Ctrl-Z and zero bytes are therefore included.
std::string DeliveredBytes() {
  const TextStream& input = StandardInput();
  return std::string(input.buffer, input.buffer_end);
}

struct LineCase {
  std::string name;
  std::vector<std::string> earlier_lines;  // typed with Enter and read first
  std::vector<ScriptedKey> keys;           // the line under test, its end included
  std::string delivered;                   // the buffer afterwards, CR LF included
  std::string echo;
  // Left out, the row runs with the limit of 126 that the start sets.
  std::optional<std::uint16_t> line_limit = std::nullopt;  // set just before the line
  bool break_check = true;
};

// GoogleTest finds this overload by its name and uses it to show a parameter in messages.
// Otherwise it would print the raw bytes of the structure.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class LineEditorTest : public testing::TestWithParam<LineCase> {};

TEST_P(LineEditorTest, DeliversAndEchoes) {
  const LineCase& c = GetParam();
  StartEditorConsole();
  SetBreakCheck(c.break_check);
  // Queues every key before the first read, because a read that runs out of keys throws instead of
  // waiting.
  for (const std::string& line : c.earlier_lines) AppendKeys(Typed(line + "\r"));
  AppendKeys(c.keys);
  // Reading these lines makes the last of them the previous line for Ctrl-D and Ctrl-F. If one
  // comes back wrong, the rest of the case means nothing, so the test stops.
  for (const std::string& line : c.earlier_lines) ASSERT_EQ(ReadLine(), line);
  // The limit holds for a single line and returns to 126 after it. Set any earlier, it would be
  // spent on the earlier lines: a limit of 3 would cut HELLO to HEL before the line under test
  // began.
  if (c.line_limit) SetLineLimit(*c.line_limit);
  // Drops the echo of the earlier lines, so that the transcript compared below belongs to the line
  // under test alone.
  PutCharTranscript().clear();

  BoundedString text(255);
  ReadString(StandardInput(), text);
  const std::string delivered = DeliveredBytes();
  EndReadLine(StandardInput());

  EXPECT_EQ(delivered, c.delivered);
  // The string gets the text up to the CR, so "JELLO\r\n" in the buffer has to arrive as "JELLO".
  EXPECT_EQ(std::string(text.View()), c.delivered.substr(0, c.delivered.find('\r')));
  EXPECT_EQ(PutCharTranscript(), c.echo);
  EXPECT_EQ(LineLimit(), 126);
  EXPECT_EQ(ScriptedKeysLeft(), 0u);
  // Refused and ignored keys stay silent too, even the ones typed beyond the limit.
  EXPECT_EQ(DisplayBellCount(), 0);
}

// Recall works by position: Ctrl-D brings back the one character at the present length and Ctrl-F
// all from there on. After HELLO, typing J and Ctrl-F adds "ELLO" and gives JELLO. Characters
// erased from the present line come back in the same way: ABC, Backspace, Ctrl-D echoes C a second
// time.
std::vector<LineCase> EditorCases() {
  // The recall mark is the furthest length the line has reached. After AB it stands at 2; typing
  // ABCDEF raises it to 6, so Esc and Ctrl-F return all six. With ABCDEFGHIJ read before AB the
  // same keys still stop at F, since G to J lie beyond the mark. Limits of 0, 127 and 200 all act
  // as 126, the most that fits into the 128-byte buffer beside CR LF.
  std::vector<LineCase> cases = {
      {"EnterOnAnEmptyLineDeliversCrLfAlone", {}, {kEnter}, "\r\n", "\r\n"},
      {"TypedTextAndEnter",
       {},
       Typed("Hello, world ~\r"),
       "Hello, world ~\r\n",
       "Hello, world ~\r\n"},
      {"EraseThenTypeAgain",
       {},
       Keys({Typed("ABC"), {kBackspace, kBackspace}, Typed("X\r")}),
       "AX\r\n",
       "ABC" + Erased(2) + "X\r\n"},
      {"CtrlDOnTheFirstLineDoesNothing", {}, {kCtrlD, kEnter}, "\r\n", "\r\n"},
      {"CtrlFOnTheFirstLineDoesNothing", {}, {kCtrlF, kEnter}, "\r\n", "\r\n"},
      {"CtrlFOnTheFirstLineAfterTypingDoesNothing",
       {},
       Keys({Typed("AB"), {kCtrlF, kEnter}}),
       "AB\r\n",
       "AB\r\n"},
      {"JThenCtrlFGivesJello",
       {"HELLO"},
       Keys({Typed("J"), {kCtrlF, kEnter}}),
       "JELLO\r\n",
       "JELLO\r\n"},
      {"CtrlFOnAnEmptyLineGivesThePreviousLine",
       {"HELLO"},
       {kCtrlF, kEnter},
       "HELLO\r\n",
       "HELLO\r\n"},
      {"ASecondCtrlFChangesNothing", {"HELLO"}, {kCtrlF, kCtrlF, kEnter}, "HELLO\r\n", "HELLO\r\n"},
      {"CtrlFBringsBackSpacesToo", {"A B C"}, {kCtrlF, kEnter}, "A B C\r\n", "A B C\r\n"},
      {"CtrlDRestoresOneCharacter", {"HELLO"}, {kCtrlD, kCtrlD, kEnter}, "HE\r\n", "HE\r\n"},
      {"CtrlDStopsAtThePreviousLineEnd",
       {"HELLO"},
       Keys({Repeat(kCtrlD, 7), {kEnter}}),
       "HELLO\r\n",
       "HELLO\r\n"},
      {"ThePreviousLineIsTheLastOneRead",
       {"FIRST", "HELLO"},
       {kCtrlF, kEnter},
       "HELLO\r\n",
       "HELLO\r\n"},
      {"AbcBackspaceCtrlDGivesAbc",
       {},
       Keys({Typed("ABC"), {kBackspace, kCtrlD, kEnter}}),
       "ABC\r\n",
       "ABC" + Erased(1) + "C\r\n"},
      {"EscThenCtrlFBringsTheErasedLineBack",
       {},
       Keys({Typed("ABCDE"), {kEsc, kCtrlF, kEnter}}),
       "ABCDE\r\n",
       "ABCDE" + Erased(5) + "ABCDE\r\n"},
      {"TheRecallMarkRisesWhileTyping",
       {"AB"},
       Keys({Typed("ABCDEF"), {kEsc, kCtrlF, kEnter}}),
       "ABCDEF\r\n",
       "ABCDEF" + Erased(6) + "ABCDEF\r\n"},
      {"NoByteBeyondTheRecallMarkComesBack",
       {"ABCDEFGHIJ", "AB"},
       Keys({Typed("ABCDEF"), {kEsc, kCtrlF, kEnter}}),
       "ABCDEF\r\n",
       "ABCDEF" + Erased(6) + "ABCDEF\r\n"},
      {"TypingOverThePreviousLineThenCtrlFStopsAtItsEnd",
       {"HELLO"},
       Keys({Typed("WORLDS"), {kCtrlF, kEnter}}),
       "WORLDS\r\n",
       "WORLDS\r\n"},
      {"TheHundredTwentySeventhKeyIsNeitherStoredNorEchoed",
       {},
       Keys({Repeat('x', 127), {kEnter}}),
       std::string(126, 'x') + "\r\n",
       std::string(126, 'x') + "\r\n"},
      {"BackspaceStillWorksAtTheLimit",
       {},
       Keys({Repeat('x', 126), Typed("y"), {kBackspace}, Typed("z\r")}),
       std::string(125, 'x') + "z\r\n",
       std::string(126, 'x') + Erased(1) + "z\r\n"},
      {"EscStillWorksAtTheLimit",
       {},
       Keys({Repeat('x', 126), Typed("y"), {kEsc}, Typed("z\r")}),
       "z\r\n",
       std::string(126, 'x') + Erased(126) + "z\r\n"},
      {"LineLimit10CutsTheLine",
       {},
       Typed("ABCDEFGHIJKL\r"),
       "ABCDEFGHIJ\r\n",
       "ABCDEFGHIJ\r\n",
       10},
      {"LineLimit1", {}, Typed("AB\r"), "A\r\n", "A\r\n", 1},
      {"LineLimit0Means126",
       {},
       Keys({Repeat('x', 127), {kEnter}}),
       std::string(126, 'x') + "\r\n",
       std::string(126, 'x') + "\r\n",
       0},
      {"LineLimit127Means126",
       {},
       Keys({Repeat('x', 127), {kEnter}}),
       std::string(126, 'x') + "\r\n",
       std::string(126, 'x') + "\r\n",
       127},
      {"LineLimit200Means126",
       {},
       Keys({Repeat('x', 127), {kEnter}}),
       std::string(126, 'x') + "\r\n",
       std::string(126, 'x') + "\r\n",
       200},
      {"ALoweredLineLimitCapsCtrlF", {"HELLO"}, {kCtrlF, kEnter}, "HEL\r\n", "HEL\r\n", 3},
      {"ALoweredLineLimitCapsCtrlD",
       {"HELLO"},
       {kCtrlD, kCtrlD, kCtrlD, kEnter},
       "HE\r\n",
       "HE\r\n",
       2},
      {"FunctionCursorAndAltKeysLeaveNoStrayCharacter",
       {},
       Keys({Typed("A"), {kF1}, Typed("B"), {kF10, kUp, kLeft, kAltX, kAltA}, Typed("C\r")}),
       "ABC\r\n",
       "ABC\r\n"},
      {"CtrlCIsAnOrdinaryIgnoredKey",
       {},
       Keys({Typed("A"), {kCtrlC}, Typed("B\r")}),
       "AB\r\n",
       "AB\r\n"},
      {"TabAndCtrlEnterAreIgnored",
       {},
       Keys({Typed("A"), {kTab, kCtrlEnter}, Typed("B\r")}),
       "AB\r\n",
       "AB\r\n"},
      {"OtherCtrlLettersAreIgnored",
       {},
       Keys({Typed("A"),
             {Key(0x3002), Key(0x1205), Key(0x2207), Key(0x240A), Key(0x1011), Key(0x2B1C)},
             Typed("B\r")}),
       "AB\r\n",
       "AB\r\n"},
      {"CharactersAbove127AreAcceptedAndEchoed",
       {},
       {Key(0x0080), Key(0x0082), Key(0x00B3), Key(0x00E0), Key(0x00FF), kEnter},
       "\x80\x82\xB3\xE0\xFF\r\n",
       "\x80\x82\xB3\xE0\xFF\r\n"},
      {"CtrlZIsIgnoredWithoutTheEofKey",
       {},
       Keys({Typed("AB"), {kCtrlZ}, Typed("C\r")}),
       "ABC\r\n",
       "ABC\r\n"},
      {"TheBreakKeystrokeWithBreakCheckOffIsIgnored",
       {},
       Keys({Typed("A"), {Break()}, Typed("B\r")}),
       "AB\r\n",
       "AB\r\n",
       std::nullopt,
       false},
  };
  // Two groups of three keys that must behave alike within their group. The loops below give each
  // key the same pair of cases, so a key added here is covered by both.
  const struct {
    const char* name;
    ScriptedKey key;
  } kEraseOne[] = {{"Backspace", kBackspace}, {"CtrlH", kCtrlH}, {"CtrlS", kCtrlS}},
    kEraseLine[] = {{"Esc", kEsc}, {"CtrlBackspace", kCtrlBackspace}, {"CtrlA", kCtrlA}};
  for (const auto& erase : kEraseOne) {
    // With nothing to erase there must be no echo at all: a "\b \b" here would wipe out whatever
    // stands before the input, such as a prompt.
    cases.push_back({std::string(erase.name) + "OnAnEmptyLineEchoesNothing",
                     {},
                     {erase.key, kEnter},
                     "\r\n",
                     "\r\n"});
    cases.push_back({std::string(erase.name) + "ErasesOneCharacter",
                     {},
                     Keys({Typed("ABC"), {erase.key, kEnter}}),
                     "AB\r\n",
                     "ABC" + Erased(1) + "\r\n"});
  }
  for (const auto& erase : kEraseLine) {
    cases.push_back({std::string(erase.name) + "OnAnEmptyLineEchoesNothing",
                     {},
                     {erase.key, kEnter},
                     "\r\n",
                     "\r\n"});
    // Erasing a whole line echoes one "\b \b" for each character, five for ABCDE, and leaves the
    // line open for more typing.
    cases.push_back({std::string(erase.name) + "AfterAbcdeErasesFive",
                     {},
                     Keys({Typed("ABCDE"), {erase.key, kEnter}}),
                     "\r\n",
                     "ABCDE" + Erased(5) + "\r\n"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EditingKeys, LineEditorTest, testing::ValuesIn(EditorCases()),
                         [](const testing::TestParamInfo<LineCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and wants each one unique in the suite, which is why the
                           // table's names have no spaces.
                           return info.param.name;
                         });

TEST(LineEditor, EnterAt126CharactersFillsTheWholeBuffer) {
  StartEditorConsole();
  AppendKeys(Keys({Repeat('x', 126), {kEnter}}));
  EXPECT_EQ(ReadLine(), std::string(126, 'x'));
  // 126 characters with CR and LF make 128 bytes, so the line end takes the last two places, 126
  // and 127. A position equal to the end means the buffer is used up, and the next read has to ask
  // for a new line.
  EXPECT_EQ(StandardInput().buffer_end, 128);
  EXPECT_EQ(StandardInput().buffer_position, 128);
  EXPECT_EQ(StandardInput().buffer[126], '\r');
  EXPECT_EQ(StandardInput().buffer[127], '\n');
}

TEST(LineEditor, ALoweredLineLimitHoldsForOneLineOnly) {
  StartEditorConsole();
  AppendKeys(Typed("ABCDEFGHIJKL\rABCDEFGHIJKL\r"));
  // Both lines are queued already, but the limit touches only the first: ten of its twelve letters
  // are kept, while the second line comes through whole.
  SetLineLimit(10);
  EXPECT_EQ(ReadLine(), "ABCDEFGHIJ");
  EXPECT_EQ(LineLimit(), 126);
  EXPECT_EQ(ReadLine(), "ABCDEFGHIJKL");
}

TEST(LineEditor, ThePreviousLineCountsWhicheverStringTookIt) {
  StartEditorConsole();
  AppendKeys(Keys({Typed("HELLO\r"), {kCtrlF, kEnter}}));
  // Recall goes by the line that was typed, not by what the string had room for, so Ctrl-F
  // afterwards still brings back all of HELLO.
  EXPECT_EQ(ReadLine(1), "H");  // the rest of the line is passed over
  EXPECT_EQ(ReadLine(), "HELLO");
}

TEST(LineEditor, CtrlZWithTheEofKeyEndsTheLineAndNoFurtherLineIsAsked) {
  const struct {
    const char* name;
    std::vector<ScriptedKey> keys;
    std::string delivered;
    std::string text;
  } kCases[] = {
      {"after AB", Keys({Typed("AB"), {kCtrlZ}}), "AB\x1A", "AB"},
      {"on an empty line", {kCtrlZ}, "\x1A", ""},
      {"after erasing", Keys({Typed("ABC"), {kBackspace, kCtrlZ}}), "AB\x1A", "AB"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartEditorConsole();
    // Has to follow the start, which switches the Eof key off. With it off, Ctrl-Z is ignored like
    // other control keys and the line would not end.
    SetEofKeyEnabled(true);
    AppendKeys(c.keys);
    BoundedString text(80);
    ReadString(StandardInput(), text);
    EXPECT_EQ(std::string(text.View()), c.text);
    EXPECT_EQ(DeliveredBytes(), c.delivered);
    // For ABC with one Backspace the cursor stands at column 2, the length of "AB". An echo of
    // Ctrl-Z or of a line end would have moved it.
    EXPECT_EQ(DisplayCursor().column, c.text.size());  // nothing echoed for Ctrl-Z
    EXPECT_EQ(DisplayCursor().row, 0);
    EXPECT_EQ(ScriptedKeysLeft(), 0u);
    // The script is empty: asking for another line would throw KeyboardExhausted.
    EndReadLine(StandardInput());
    // The 0x1A stays in the buffer as the end of the input, so a further read stops at it at once
    // and returns an empty string.
    ReadString(StandardInput(), text);
    EXPECT_EQ(std::string(text.View()), "");
    EndReadLine(StandardInput());
    // The same bytes as before show that no new line was read into the buffer.
    EXPECT_EQ(DeliveredBytes(), c.delivered);
  }
}

TEST(LineEditor, CtrlBreakWhileEditingShowsCaretCBehindTheTextAndDeliversNothing) {
  StartEditorConsole();
  // C, D and Enter come after the break and must be thrown away with the rest of the queue, not
  // kept as the start of another line.
  AppendKeys(Keys({Typed("AB"), {Break()}, Typed("CD\r")}));
  const RunEnd end = RunToEnd([] { (void)ReadLine(); });
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.exit_code, 255);
  EXPECT_EQ(end.signal_number, 0);
  EXPECT_EQ(PutCharTranscript(), "AB^C\r\n");
  EXPECT_EQ(DisplayRowText(0), "AB^C");
  EXPECT_EQ(DisplayCursor().column, 0);
  EXPECT_EQ(DisplayCursor().row, 1);
  // A and B were typed and echoed but not handed over: the buffer gets its end only when a line is
  // finished.
  EXPECT_EQ(StandardInput().buffer_end, 0);
  EXPECT_EQ(ScriptedKeysLeft(), 0u);
}

TEST(LineEditor, ALineLongerThanTheWindowWrapsAndErasingDoesNotGoBackUp) {
  StartEditorConsole(10, 4);
  // J fills the last column of row 0, so K and L stand on row 1. The first two Backspaces remove L
  // and K; the third finds the cursor at column 0, where the echo cannot step up a row. The line
  // still loses its J, which gives ABCDEFGHI.
  AppendKeys(Keys({Typed("ABCDEFGHIJKL"), Repeat(kBackspace, 3), {kEnter}}));
  EXPECT_EQ(ReadLine(), "ABCDEFGHI");
  // The J erased at the left edge of row 1 stays visible on row 0.
  EXPECT_EQ(DisplayRowText(0), "ABCDEFGHIJ");
  EXPECT_EQ(DisplayRowText(1), "");
  EXPECT_EQ(DisplayCursor().column, 0);
  EXPECT_EQ(DisplayCursor().row, 2);
}

TEST(LineEditor, EchoStaysInsideTheWindow) {
  StartEditorConsole(10, 4);
  // Four columns by two rows, given counting from 1. Ten letters need three rows, which scrolls
  // once, and the line end scrolls again, so IJ finishes on the window's upper row.
  SetWindow(3, 2, 6, 3);  // columns 2-5, rows 1-2
  AppendKeys(Keys({Typed("ABCDEFGHIJ"), {kEnter}}));
  EXPECT_EQ(ReadLine(), "ABCDEFGHIJ");
  // ABCD and EFGH scrolled up and away, IJ and the line end are left.
  EXPECT_EQ(DisplayRowText(0), "");
  EXPECT_EQ(DisplayRowText(1), "  IJ");
  EXPECT_EQ(DisplayRowText(2), "");
  EXPECT_EQ(DisplayCursor().column, 2);
  EXPECT_EQ(DisplayCursor().row, 2);
}

bool NotATerminal() {
  // Put in place of the source's typed_at_terminal, it makes the editor take LF as a line end. For
  // typed input the same character is Ctrl-J and is ignored.
  return false;
}

// Answers one a line, from a pipe or a file: LF and CR LF end a line as CR
// does. Each row reads lines until the keys are used up.
TEST(LineEditor, FromAPipeLfAndCrLfEndTheLine) {
  const ScriptedKey lf = Key(0x240A);  // LF arrives as Ctrl-J
  const struct {
    const char* name;
    bool typed;
    std::vector<ScriptedKey> keys;
    std::vector<std::string> lines;
    std::string echo;
  } kCases[] = {
      {"LF", false, Keys({Typed("AB"), {lf}, Typed("C"), {lf}}), {"AB", "C"}, "AB\r\nC\r\n"},
      {"CR LF is one line end",
       false,
       Keys({Typed("AB\r"), {lf}, Typed("C\r"), {lf}}),
       {"AB", "C"},
       "AB\r\nC\r\n"},
      {"an LF alone is an empty line",
       false,
       Keys({{lf}, Typed("C"), {lf}}),
       {"", "C"},
       "\r\nC\r\n"},
      {"CR LF twice is an empty second line",
       false,
       Keys({Typed("AB\r"), {lf}, {kEnter}, {lf}}),
       {"AB", ""},
       "AB\r\n\r\n"},
      {"CR CR is still two lines", false, Typed("AB\r\r"), {"AB", ""}, "AB\r\n\r\n"},
      {"typed: LF is Ctrl-J and ignored",
       true,
       Keys({Typed("A"), {lf}, Typed("B\r")}),
       {"AB"},
       "AB\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    KeyboardSource source = ScriptedKeyboard();
    // Changes the copy before the console is started on it; a typed row keeps the scripted
    // keyboard's own answer.
    if (!c.typed) source.typed_at_terminal = NotATerminal;
    StartDisplay(80, 25, 0x07);
    StartTestConsoleOn(DisplayDevice(nullptr, RecordPutChar), source);
    ScriptKeyboard(c.keys);
    // Lines are read for as long as keys remain, so the LF after a CR has to be taken together
    // with its line. Left in the queue, the last LF would cause one more ReadLine and an extra
    // line in the result.
    std::vector<std::string> lines;
    while (ScriptedKeysLeft() > 0) lines.push_back(ReadLine());
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(PutCharTranscript(), c.echo);
    // Whichever of CR, LF or CR LF ended the line, the buffer's last byte is an LF.
    EXPECT_EQ(StandardInput().buffer[StandardInput().buffer_end - 1], '\n');
  }
}

// What the script wrote: the line before the editor erased, restored or
// ignored anything, without its line end.
TEST(LineEditor, KeepsTheLineAsItCame) {
  const ScriptedKey lf = Key(0x240A);
  // Some strings below are split in two after \x1b and \x1a. Written in one piece, the C or B that
  // follows would be read as another hex digit of the escape.
  const struct {
    const char* name;
    bool typed;
    std::vector<ScriptedKey> keys;
    std::string delivered;
    // The characters in order of arrival, at most 64 of them: 130 typed x's deliver 126 but keep
    // 64. A key such as F1 counts as a zero byte, which is why that row passes the length 5;
    // without it the string would end at the zero.
    std::string as_it_came;
  } kCases[] = {
      {"plain", false, Typed("ABC\r"), "ABC", "ABC"},
      {"an empty line", false, {lf}, "", ""},
      {"erase keys stay in it", false, Keys({Typed("AB"), {kBackspace, kEsc}, Typed("C"), {lf}}),
       "C",
       "AB\b\x1b"
       "C"},
      {"ignored keys stay in it, a key without a character as 0", false,
       Keys({Typed("A"), {kTab, kF1, kCtrlZ}, Typed("B\r")}), "AB",
       std::string("A\t\0\x1a"
                   "B",
                   5)},
      {"the first 64 of a long line", false, Keys({Repeat('x', 130), {kEnter}}),
       std::string(126, 'x'), std::string(64, 'x')},
      {"typed: Ctrl-J is ignored and kept", true, Keys({Typed("A"), {lf}, Typed("B\r")}), "AB",
       "A\nB"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    KeyboardSource source = ScriptedKeyboard();
    if (!c.typed) source.typed_at_terminal = NotATerminal;
    StartDisplay(80, 25, 0x07);
    StartTestConsoleOn(DisplayDevice(), source);
    // The line before, which the erase and restore keys would work on, ends with CR LF.
    std::vector<ScriptedKey> earlier = Typed("EARLIER\r");
    // The LF belongs to the earlier line's end and must not turn up in the record of the next
    // line. A typed row leaves it out, because there it would be an ignored Ctrl-J and would be
    // kept as the next line's first character.
    if (!c.typed) earlier.push_back(lf);
    ScriptKeyboard(Keys({earlier, c.keys}));
    EXPECT_EQ(ReadLine(), "EARLIER");
    std::string delivered;
    // Run inside RunToEnd so that an unexpected end of the program shows as a failed assertion
    // here, before an empty result is compared.
    ASSERT_TRUE(RunToEnd([&] { delivered = ReadLine(); }).Returned());
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(LineAsItCame(), c.as_it_came);
  }
  // The loop's last row has left "A\nB" as the recorded line, so an empty answer can only come
  // from the new start.
  StartEditorConsole();
  EXPECT_EQ(LineAsItCame(), "") << "the start-up forgets the last line";
}

}  // namespace
