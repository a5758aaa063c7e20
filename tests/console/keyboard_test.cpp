// The console's keyboard side below the line editor: raw keystrokes, the
// characters the editor reads, the waiting-key queries, Ctrl-Break from the
// event to the end of the program, and the console's exit step.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "display.h"
#include "keyboard.h"
#include "line_editor.h"
#include "piped_input.h"
#include "program_end.h"
#include "screen.h"
#include "termination.h"
#include "test_platform.h"
#include "text_stream.h"

namespace {

// Drives the keyboard functions with a scripted queue of keystrokes on a small test display, then
// checks the values they return, the flags they leave and the characters that reached PutChar. A
// case starts a console first, because the start resets every setting, and only then changes
// settings or raises a break. Calls expected to end the program run inside RunToEnd, which hands
// back a RunEnd to examine. Later cases swap single functions of the keyboard source to place a
// break at an exact moment or to imitate input that never stops or has ended.
constexpr KeyCode kEnter = 0x1C0D;
constexpr KeyCode kEsc = 0x011B;
constexpr KeyCode kF1 = 0x3B00;
constexpr KeyCode kF10 = 0x4400;
constexpr KeyCode kUp = 0x4800;
constexpr KeyCode kAltY = 0x1500;
constexpr KeyCode kCtrlC = 0x2E03;
// The high byte of a key code is the scan code and the low byte the character. Both are 0 here, so
// this code must be told apart from extended keys such as F1 (0x3B00), whose character is 0 too:
// ReadKeyChar turns it into 3, not into 0 and a scan code.
constexpr KeyCode kBreakKeystroke = 0x0000;

// The false means that no break event comes with the keystroke. Even kBreakKeystroke sent this way
// arms nothing; Break() is the key that brings the event along.
ScriptedKey Key(KeyCode key) {
  return {key, false};
}

// A 20x5 console whose PutChar characters are recorded.
void StartKeyboardConsole(std::vector<ScriptedKey> script) {
  StartDisplay(20, 5, 0x07);
  StartTestConsoleOn(DisplayDevice(nullptr, RecordPutChar));
  ScriptKeyboard(std::move(script));
}

// The signal number separates the two kinds of end: a termination signal also exits with 255, but
// leaves its own number here instead of 0.
void ExpectEndedByBreak(const RunEnd& end) {
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.exit_code, 255);
  EXPECT_EQ(end.signal_number, 0);
}

TEST(StartUp, ResetsEveryKeyboardSettingAndFlag) {
  StartKeyboardConsole({Key(kF1)});
  EXPECT_EQ(ReadKeyChar(), 0);  // leaves F1's scan code pending
  // Has to come while BreakCheck is still on. After SetBreakCheck(false) the event would not arm,
  // and the assertion on BreakPending below would fail.
  OnBreakKey();
  SetBreakCheck(false);
  SetEofKeyEnabled(true);
  SetLineLimit(5);
  // These assertions show that there is something to reset. Without them the checks after the
  // second start could pass on state that was never changed.
  ASSERT_EQ(PendingScanCode(), 0x3B);
  ASSERT_TRUE(BreakPending());
  StartKeyboardConsole({});
  EXPECT_TRUE(BreakCheck());
  EXPECT_FALSE(EofKeyEnabled());
  EXPECT_EQ(PendingScanCode(), 0);
  EXPECT_FALSE(BreakPending());
  EXPECT_EQ(LineLimit(), 126);
  EXPECT_EQ(PutCharTranscript(), "");
}

// ---------------------------------------------------------------------------
// WaitKeyCode

TEST(WaitKeyCode, ReturnsEveryKeystrokeUnchangedAndLeavesThePendingScanCode) {
  // Covers codes with both halves, with a character alone (0x0082), with a scan code alone and
  // with neither. WaitKeyCode has to return each one whole, where ReadKeyChar would split the
  // extended ones in two.
  const std::vector<KeyCode> keys = {KeyOf('y'), KeyOf('N'), kEnter, kEsc,   kF1,
                                     kF10,       kUp,        kAltY,  kCtrlC, kBreakKeystroke,
                                     0x0082,     0x48E0};
  std::vector<ScriptedKey> script;
  for (const KeyCode key : keys) script.push_back(Key(key));
  // An extra F1 goes in front for ReadKeyChar to take, so the script holds 13 keys and the loop
  // below takes the other 12.
  script.insert(script.begin(), Key(kF1));
  StartKeyboardConsole(script);
  EXPECT_EQ(ReadKeyChar(), 0);  // F1's scan code, neither read nor written by WaitKeyCode
  std::vector<KeyCode> got;
  for (std::size_t i = 0; i < keys.size(); ++i) got.push_back(WaitKeyCode());
  EXPECT_EQ(got, keys);
  EXPECT_EQ(PendingScanCode(), 0x3B);
  EXPECT_EQ(PutCharTranscript(), "");
  EXPECT_EQ(ScriptedKeysLeft(), 0u);
}

// WaitKeyCode does not end the program itself. It returns the code 0x0000 with the break armed,
// and the end waits for the next place that checks for it.
TEST(WaitKeyCode, ABreakWhileWaitingGivesTheBreakKeystrokeAndActsAtTheNextWrite) {
  StartKeyboardConsole({Break(), Key(KeyOf('n'))});
  EXPECT_EQ(WaitKeyCode(), kBreakKeystroke);
  EXPECT_TRUE(BreakPending());
  EXPECT_EQ(PutCharTranscript(), "");
  // The text comes out in full before the break acts, which is why "^C" stands behind "Yes" on the
  // same row.
  const RunEnd end = RunToEnd([] {
    WriteString(StandardOutput(), "Yes");
    EndWrite(StandardOutput());
  });
  ExpectEndedByBreak(end);
  EXPECT_EQ(DisplayRowText(0), "Yes^C");
  EXPECT_EQ(DisplayCursor().column, 0);
  // Rows count from 0 here. The CR LF echoed after "^C" has moved the cursor from row 0 to the
  // start of row 1.
  EXPECT_EQ(DisplayCursor().row, 1);
  EXPECT_EQ(ScriptedKeysLeft(), 0u);  // the key typed after the break is discarded
}

TEST(WaitKeyCode, ABreakWhileWaitingActsAtTheNextReadKeyChar) {
  // The 'a' behind the break must not be returned: the armed break is acted on first, although a
  // key is ready.
  StartKeyboardConsole({Break(), Key(KeyOf('a'))});
  EXPECT_EQ(WaitKeyCode(), kBreakKeystroke);
  ExpectEndedByBreak(RunToEnd([] { (void)ReadKeyChar(); }));
  EXPECT_EQ(PutCharTranscript(), "^C\r\n");
}

// ---------------------------------------------------------------------------
// ReadKeyChar

TEST(ReadKeyChar, TurnsKeystrokesIntoCharacters) {
  // An ordinary key yields one character and an extended key two, so the lists can differ in
  // length: Up then 'b' is two keys but gives 0x00, 0x48, 'b'.
  const struct {
    const char* name;
    std::vector<KeyCode> keys;
    std::vector<std::uint8_t> characters;
  } kCases[] = {
      {"a letter gives its character", {KeyOf('a')}, {'a'}},
      {"Enter gives CR", {kEnter}, {0x0D}},
      {"F1 gives 0, then its scan code", {kF1}, {0x00, 0x3B}},
      {"a cursor key then a letter", {kUp, KeyOf('b')}, {0x00, 0x48, 'b'}},
      {"Alt-Y gives 0, then its scan code", {kAltY}, {0x00, 0x15}},
      {"two extended keys in a row", {kF10, kF1}, {0x00, 0x44, 0x00, 0x3B}},
      {"the break keystroke without its event gives 3", {kBreakKeystroke}, {0x03}},
      {"Ctrl-C gives 3", {kCtrlC}, {0x03}},
      {"a character with scan code 0", {0x0082}, {0x82}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<ScriptedKey> script;
    for (const KeyCode key : c.keys) script.push_back(Key(key));
    StartKeyboardConsole(script);
    std::vector<std::uint8_t> got;
    // Reads exactly as many characters as expected. One read more would find the script empty and
    // throw KeyboardExhausted; one too few would leave a key or a scan code behind, which the
    // checks below would catch.
    for (std::size_t i = 0; i < c.characters.size(); ++i) got.push_back(ReadKeyChar());
    EXPECT_EQ(got, c.characters);
    EXPECT_EQ(PendingScanCode(), 0);
    EXPECT_EQ(ScriptedKeysLeft(), 0u);
    EXPECT_EQ(PutCharTranscript(), "");  // no echo
  }
}

TEST(ReadKeyChar, TheScanCodeOfAnExtendedKeyComesWithoutWaiting) {
  StartKeyboardConsole({Key(kF1)});
  EXPECT_EQ(ReadKeyChar(), 0);
  EXPECT_EQ(PendingScanCode(), 0x3B);
  EXPECT_EQ(ScriptedKeysLeft(), 0u);
  // The script is empty: a wait would throw KeyboardExhausted.
  EXPECT_EQ(ReadKeyChar(), 0x3B);
  // Handing out the scan code uses it up; 0 stands for none pending.
  EXPECT_EQ(PendingScanCode(), 0);
}

TEST(ReadKeyChar, TheBreakKeystrokeEndsTheProgramWithCaretCAtTheCursor) {
  StartKeyboardConsole({Key(KeyOf('a')), Break(), Key(KeyOf('b')), Key(KeyOf('c'))});
  // GotoScreenXY counts from 1 and the display checks from 0, so (4, 2) is column 3 of row 1.
  // Reading 'a' echoes nothing and leaves the cursor there, hence the three blanks before "^C".
  GotoScreenXY(4, 2);
  EXPECT_EQ(ReadKeyChar(), 'a');
  ExpectEndedByBreak(RunToEnd([] { (void)ReadKeyChar(); }));
  EXPECT_EQ(ScriptedKeysLeft(), 0u);
  EXPECT_EQ(DisplayRowText(1), "   ^C");
  EXPECT_EQ(DisplayCursor().column, 0);
  EXPECT_EQ(DisplayCursor().row, 2);
}

TEST(ReadKeyChar, WithBreakCheckOffTheBreakKeystrokeIsCharacter3AndTheProgramGoesOn) {
  StartKeyboardConsole({Break(), Key(KeyOf('a'))});
  // Must follow the start, which turns BreakCheck on again, and precede the read, since the event
  // fires when the break is taken from the script.
  SetBreakCheck(false);
  EXPECT_EQ(ReadKeyChar(), 3);
  EXPECT_FALSE(BreakPending());
  EXPECT_EQ(ReadKeyChar(), 'a');
  EXPECT_EQ(PutCharTranscript(), "");
}

// ---------------------------------------------------------------------------
// KeyWaiting and PeekKeyCode

TEST(WaitingKeys, NothingWaiting) {
  StartKeyboardConsole({});
  EXPECT_FALSE(KeyWaiting());
  // An arbitrary marker: if it is still there afterwards, PeekKeyCode did not write to its
  // argument when it returned false.
  KeyCode key = 0xBEEF;
  EXPECT_FALSE(PeekKeyCode(key));
  EXPECT_EQ(key, 0xBEEF);
}

TEST(WaitingKeys, AWaitingKeystrokeIsSeenAndStaysInTheQueue) {
  StartKeyboardConsole({Key(kF1), Key(KeyOf('x'))});
  EXPECT_TRUE(KeyWaiting());
  KeyCode key = 0;
  EXPECT_TRUE(PeekKeyCode(key));
  EXPECT_EQ(key, kF1);
  // The second peek has to give the same key, as the first took nothing out of the queue.
  EXPECT_TRUE(PeekKeyCode(key));
  EXPECT_EQ(key, kF1);
  EXPECT_EQ(ScriptedKeysLeft(), 2u);
  EXPECT_EQ(WaitKeyCode(), kF1);
}

TEST(WaitingKeys, APendingScanCodeCountsForKeyWaitingButNotForPeekKeyCode) {
  StartKeyboardConsole({Key(kUp)});
  EXPECT_EQ(ReadKeyChar(), 0);
  // The scan code half of Up is ready without a wait, so KeyWaiting counts it. PeekKeyCode reports
  // whole keystrokes from the queue, and that is empty by now.
  EXPECT_TRUE(KeyWaiting());
  KeyCode key = 0xBEEF;
  EXPECT_FALSE(PeekKeyCode(key));
  EXPECT_EQ(key, 0xBEEF);
  EXPECT_EQ(ReadKeyChar(), 0x48);
  EXPECT_FALSE(KeyWaiting());
}

TEST(WaitingKeys, ABreakInTheQueueShowsAsTheBreakKeystroke) {
  StartKeyboardConsole({Break()});
  KeyCode key = 0xBEEF;
  EXPECT_TRUE(PeekKeyCode(key));
  EXPECT_EQ(key, kBreakKeystroke);
  EXPECT_TRUE(KeyWaiting());
  // Looking at the queue is enough to raise the event; the break is armed although no keystroke
  // was taken.
  EXPECT_TRUE(BreakPending());
}

// ---------------------------------------------------------------------------
// OnBreakKey and ActOnBreak

TEST(OnBreakKey, StoresBreakCheckAndTouchesNothingElse) {
  const struct {
    const char* name;
    // One entry for each event in order, and the last one decides. With {true, false} the first
    // event arms and the second stores false over it, so nothing is pending at the end.
    std::vector<bool> break_check_at_each_event;
    bool pending;
  } kCases[] = {
      {"one break with BreakCheck on arms", {true}, true},
      {"one break with BreakCheck off does not arm", {false}, false},
      {"a break with BreakCheck off drops an earlier armed one", {true, false}, false},
      {"a break with BreakCheck on after one with it off arms", {false, true}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartKeyboardConsole(Typed("ab"));
    for (const bool check : c.break_check_at_each_event) {
      SetBreakCheck(check);
      EXPECT_EQ(OnBreakKey(), check) << "the source learns whether the break ends the program";
    }
    EXPECT_EQ(BreakPending(), c.pending);
    EXPECT_EQ(ScriptedKeysLeft(), 2u);
    EXPECT_EQ(PutCharTranscript(), "");
  }
}

TEST(ActOnBreak, WithNothingPendingDoesNothing) {
  StartKeyboardConsole(Typed("ab"));
  SetBreakCheck(true);
  ActOnBreak();
  EXPECT_EQ(ScriptedKeysLeft(), 2u);
  EXPECT_EQ(PutCharTranscript(), "");
  EXPECT_EQ(DisplayCursor().column, 0);
}

TEST(ActOnBreak, TurningBreakCheckOffAfterTheBreakArmedDoesNotStopIt) {
  StartKeyboardConsole({});
  OnBreakKey();
  // The choice was made when the event came and stored BreakCheck's value then. ActOnBreak goes by
  // that stored flag, so a later change of the setting has no effect on it.
  SetBreakCheck(false);
  ExpectEndedByBreak(RunToEnd([] { ActOnBreak(); }));
  EXPECT_EQ(PutCharTranscript(), "^C\r\n");
}

TEST(ActOnBreak, DiscardsTypedAheadKeysEchoesCaretCOnceAndEndsWith255) {
  StartKeyboardConsole(Typed("xyz\r"));
  WriteString(StandardOutput(), "Name");
  EndWrite(StandardOutput());
  OnBreakKey();
  ExpectEndedByBreak(RunToEnd([] { ActOnBreak(); }));
  EXPECT_EQ(ScriptedKeysLeft(), 0u);
  EXPECT_EQ(DisplayRowText(0), "Name^C");
  EXPECT_EQ(DisplayRowText(1), "");
  EXPECT_EQ(DisplayCursor().column, 0);
  EXPECT_EQ(DisplayCursor().row, 1);
  // The exit chain closed standard output, which ran the break check again:
  // ConsoleExitStep had cleared BreakPending, so "^C" shows once and the
  // close went through to its end.
  EXPECT_EQ(PutCharTranscript(), "Name^C\r\n");
  EXPECT_FALSE(BreakPending());
  EXPECT_EQ(StandardOutput().mode, kModeClosed);
  EXPECT_EQ(StandardInput().mode, kModeClosed);
}

TEST(ActOnBreak, CaretCOnTheBottomRowScrollsTheWindow) {
  StartKeyboardConsole({});
  // Row 5 counted from 1 is the bottom row. The line end after "^C" scrolls the window by one,
  // which moves "last^C" from row 4 up to row 3, counted from 0.
  GotoScreenXY(1, 5);
  WriteString(StandardOutput(), "last");
  EndWrite(StandardOutput());
  OnBreakKey();
  ExpectEndedByBreak(RunToEnd([] { ActOnBreak(); }));
  EXPECT_EQ(DisplayRowText(3), "last^C");
  EXPECT_EQ(DisplayRowText(4), "");
  EXPECT_EQ(DisplayCursor().column, 0);
  EXPECT_EQ(DisplayCursor().row, 4);
}

// Kept outside the handler because a break handler is a plain function without state of its own.
// The test sets it to 0 before use.
int earlier_handler_calls = 0;
bool EarlierBreakHandler() {
  ++earlier_handler_calls;
  return true;
}

TEST(ConsoleExitStep, GivesTheBreakEventBackToTheHandlerThatHadItBefore) {
  earlier_handler_calls = 0;
  (void)ScriptedKeyboard().exchange_break_event(EarlierBreakHandler);
  // The earlier handler has to be installed before this start, since the start is where the
  // console takes the event over and learns whom to give it back to.
  StartKeyboardConsole({Break()});
  // While the console runs, the event is its own and goes nowhere else.
  EXPECT_EQ(WaitKeyCode(), kBreakKeystroke);
  EXPECT_EQ(earlier_handler_calls, 0);
  EXPECT_TRUE(BreakPending());
  ExpectEndedByBreak(RunToEnd([] { EndWrite(StandardOutput()); }));
  // The next break goes to the earlier handler again.
  ScriptKeyboard({Break()});
  KeyCode key = 0;
  // Peeking at the source directly, with no console function in between, raises the event, so the
  // count shows who holds it now.
  EXPECT_TRUE(ScriptedKeyboard().peek(&key));
  EXPECT_EQ(earlier_handler_calls, 1);
  (void)ScriptedKeyboard().exchange_break_event(nullptr);
}

// As StartKeyboardConsole, on a keyboard source of the test's own.
void StartConsoleWith(const KeyboardSource& source) {
  StartDisplay(20, 5, 0x07);
  StartTestConsoleOn(DisplayDevice(nullptr, RecordPutChar), source);
}

// A break that comes while the console gives the event back, before the
// earlier handler has it.
BreakEventHandler BreakArrivesWhileGivenBack(BreakEventHandler handler) {
  // The console calls the exchange both to take the event and to give it back. A handler other
  // than OnBreakKey means giving back, and only then does the extra break arrive.
  if (handler != OnBreakKey) (void)OnBreakKey();
  return ScriptedKeyboard().exchange_break_event(handler);
}

TEST(ConsoleExitStep, ABreakWhileTheEventIsGivenBackDoesNotEndTheProgramAgain) {
  ScriptKeyboard({});
  KeyboardSource source = ScriptedKeyboard();
  source.exchange_break_event = BreakArrivesWhileGivenBack;
  StartConsoleWith(source);
  OnBreakKey();
  ExpectEndedByBreak(RunToEnd([] { ActOnBreak(); }));
  EXPECT_EQ(PutCharTranscript(), "^C\r\n");
  // A break left armed here would be acted on when the exit chain closes standard output, and the
  // end would start again with a second "^C".
  EXPECT_FALSE(BreakPending());
  EXPECT_EQ(StandardOutput().mode, kModeClosed);
  (void)ScriptedKeyboard().exchange_break_event(nullptr);
}

// Input that never stops, as `yes` piped in: a key always waits.
struct EndlessInput {
  int removed = 0;
  int discards = 0;
};
EndlessInput endless;
bool PeekEndless(KeyCode* key) {
  *key = KeyOf('y');
  return true;
}
// Turns what would be a hang into a test failure.
void RemoveEndless() {
  // Far more than any queue holds: the break is reading on.
  if (++endless.removed > 10000) throw std::runtime_error("the break reads input that never ends");
}
void DiscardEndless() {
  ++endless.discards;
}

TEST(ActOnBreak, EndsAtOnceUnderInputThatNeverStops) {
  endless = {};
  KeyboardSource source = ScriptedKeyboard();
  source.peek = PeekEndless;
  source.remove = RemoveEndless;
  source.discard_waiting = DiscardEndless;
  StartConsoleWith(source);
  EXPECT_EQ(WaitKeyCode(), KeyOf('y'));
  OnBreakKey();
  ExpectEndedByBreak(RunToEnd([] { ActOnBreak(); }));
  // The break must empty the queue by the source's own discard. A loop that removes keys until
  // none waits would never finish, because PeekEndless always reports one.
  EXPECT_EQ(endless.discards, 1);
  EXPECT_EQ(endless.removed, 1);  // the key taken before the break
  EXPECT_EQ(PutCharTranscript(), "^C\r\n");
}

TEST(ActOnBreak, ATerminationSignalFromOutsideEndsOnceAtTheNextBreakCheck) {
  const struct {
    const char* name;
    std::function<void()> break_check;
  } kCases[] = {
      {"at the end of a write statement", [] { EndWrite(StandardOutput()); }},
      {"in ReadKeyChar", [] { (void)ReadKeyChar(); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartKeyboardConsole(Typed("a"));
    // Only records the reason; the program runs on until the next break check, where the end takes
    // place with the signal's number. In the ReadKeyChar case the waiting 'a' does not get
    // delivered first.
    NoteRunEnd(RunEndReason::kTerminationSignal, SIGTERM);
    const RunEnd end = RunToEnd(c.break_check);
    EXPECT_EQ(end.exit_code, 255);
    EXPECT_EQ(end.signal_number, SIGTERM);
    EXPECT_EQ(PutCharTranscript(), "");  // not a break: no "^C"
    // The exit chain's own close of standard output did not start the end again.
    EXPECT_EQ(StandardOutput().mode, kModeClosed);
  }
}

// ---------------------------------------------------------------------------
// The end of the keyboard input

bool InputHasEnded() {
  // False as the answer of the idle call tells a waiting function that no further key will come.
  return false;
}

// The source tells of the end of its input by the answer of its wait; every
// way of waiting for a key then ends the program as a break does.
TEST(InputEnd, AWaitForAKeyOnceTheSourceHasNoMoreEndsAsABreak) {
  const struct {
    const char* name;
    void (*wait)();
  } kCases[] = {
      {"WaitKeyCode", [] { (void)WaitKeyCode(); }},
      {"ReadKeyChar", [] { (void)ReadKeyChar(); }},
      {"WaitKeyCode for an answer", [] { (void)AnswerKeyOf(WaitKeyCode()); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptKeyboard({});
    KeyboardSource source = ScriptedKeyboard();
    // The script is empty, so each wait goes straight to the idle answer.
    source.idle = InputHasEnded;
    StartConsoleWith(source);
    ExpectEndedByBreak(RunToEnd(c.wait));
    EXPECT_EQ(PutCharTranscript(), "") << "no \"^C\": no break was typed";
  }
}

}  // namespace
