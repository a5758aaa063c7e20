// Answers from a pipe or a file: line ends, the CR held to look behind it,
// the place of each key, and the rest of a refused answer's line.
#include "piped_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display.h"
#include "keyboard.h"
#include "program_end.h"
#include "test_platform.h"

namespace {

constexpr KeyCode kEnter = 0x1C0D;

ScriptedKey Key(KeyCode key) {
  return {key, false};
}

void ExpectEndedByBreak(const RunEnd& end) {
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.exit_code, 255);
  EXPECT_EQ(end.signal_number, 0);
}

// A 20x5 console on `source` whose PutChar characters are recorded.
void StartConsoleWith(const KeyboardSource& source) {
  StartDisplay(20, 5, 0x07);
  StartTestConsoleOn(DisplayDevice(nullptr, RecordPutChar), source);
}

constexpr KeyCode kLineFeed = 0x240A;  // LF arrives as Ctrl-J

std::vector<ScriptedKey> arriving;  // keys that come during the short wait
int short_waits = 0;
void ArriveDuringTheShortWait() {
  ++short_waits;
  AppendKeys(arriving);
  arriving.clear();
}
bool NotATerminal() {
  return false;
}

// A console whose keys are typed at a terminal or come from a pipe.
void StartAnswersConsole(bool typed, std::vector<ScriptedKey> waiting,
                         std::vector<ScriptedKey> late = {}) {
  ScriptKeyboard(std::move(waiting));
  KeyboardSource source = ScriptedKeyboard();
  if (!typed) source.typed_at_terminal = NotATerminal;
  source.idle_briefly = ArriveDuringTheShortWait;
  StartConsoleWith(source);
  arriving = std::move(late);
  short_waits = 0;
}

std::vector<ScriptedKey> Keys(const std::vector<KeyCode>& codes) {
  std::vector<ScriptedKey> keys;
  for (const KeyCode code : codes) keys.push_back(Key(code));
  return keys;
}

// The keys still to come, taken with WaitKeyCode.
std::vector<KeyCode> KeysLeft() {
  std::vector<KeyCode> left;
  KeyCode key = 0;
  while (PeekKeyCode(key)) left.push_back(WaitKeyCode());
  return left;
}

TEST(AnswerLineEnds, TheLineEndThatComesNextIsTaken) {
  const KeyCode a = KeyOf('A');
  const struct {
    const char* name;
    bool typed;
    std::vector<KeyCode> waiting;
    std::vector<KeyCode> late;  // arrive during the short wait
    bool taken;
    std::vector<KeyCode> left;
  } kCases[] = {
      {"LF", false, {kLineFeed, a}, {}, true, {a}},
      {"CR LF", false, {kEnter, kLineFeed, a}, {}, true, {a}},
      {"an LF that comes within the short wait", false, {}, {kLineFeed, a}, true, {a}},
      {"an LF behind a CR within the short wait", false, {kEnter}, {kLineFeed, a}, true, {a}},
      {"a CR alone stays as Enter for the next question",
       false,
       {kEnter, a},
       {},
       false,
       {kEnter, a}},
      {"a CR at the end of the answers stays", false, {kEnter}, {}, false, {kEnter}},
      {"another key stays", false, {KeyOf('n'), kLineFeed}, {}, false, {KeyOf('n'), kLineFeed}},
      {"nothing behind it: no wait beyond the short one", false, {}, {}, false, {}},
      {"typed: an LF is Ctrl-J and stays", true, {kLineFeed, a}, {}, false, {kLineFeed, a}},
      {"typed: a CR LF stays", true, {kEnter, kLineFeed}, {}, false, {kEnter, kLineFeed}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartAnswersConsole(c.typed, Keys(c.waiting), Keys(c.late));
    EXPECT_EQ(ConsumeLineEnd(), c.taken);
    EXPECT_LE(short_waits, 2);
    if (c.typed) {
      EXPECT_EQ(short_waits, 0);
    }
    EXPECT_EQ(KeysLeft(), c.left);
    EXPECT_EQ(PutCharTranscript(), "");
  }
}

TEST(AnswerLineEnds, LookingAheadRemovesNothingAndWaitsOnlyTheShortWait) {
  StartAnswersConsole(false, Keys({KeyOf('y')}), Keys({KeyOf('e')}));
  KeyCode key = 0;
  ASSERT_TRUE(LookAheadKeyCode(key));
  EXPECT_EQ(key, KeyOf('y'));
  EXPECT_EQ(short_waits, 0) << "a waiting key needs no wait";
  EXPECT_EQ(WaitKeyCode(), KeyOf('y'));
  ASSERT_TRUE(LookAheadKeyCode(key));  // comes during the short wait
  EXPECT_EQ(key, KeyOf('e'));
  EXPECT_EQ(short_waits, 1);
  EXPECT_EQ(WaitKeyCode(), KeyOf('e'));
  key = 0;
  EXPECT_FALSE(LookAheadKeyCode(key));
  EXPECT_EQ(key, 0) << "left alone when nothing came";
  EXPECT_EQ(short_waits, 2);
  // A CR held to look at the key behind it is still the next key.
  StartAnswersConsole(false, Keys({kEnter, KeyOf('A')}));
  EXPECT_FALSE(ConsumeLineEnd());
  ASSERT_TRUE(LookAheadKeyCode(key));
  EXPECT_EQ(key, kEnter);
  EXPECT_EQ(KeysLeft(), (std::vector<KeyCode>{kEnter, KeyOf('A')}));
}

TEST(AnswerLineEnds, AnLfAloneIsEnterOnlyWhenTheKeysAreNotTyped) {
  constexpr KeyCode kEnterByLineFeed = 0x1C0A;
  StartAnswersConsole(false, Keys({kLineFeed, kLineFeed}));
  EXPECT_EQ(AnswerKeyOf(WaitKeyCode()), kEnterByLineFeed);
  EXPECT_EQ(AnswerKeyOf(WaitKeyCode()), kEnterByLineFeed);
  EXPECT_EQ(ScriptedKeysLeft(), 0u);

  StartAnswersConsole(true, Keys({kLineFeed}));
  EXPECT_EQ(AnswerKeyOf(WaitKeyCode()), kLineFeed);
}

TEST(AnswerLineEnds, AHeldCrIsDiscardedByABreak) {
  StartAnswersConsole(false, Keys({kEnter, KeyOf('A')}));
  EXPECT_FALSE(ConsumeLineEnd());  // holds the CR, having looked at the A behind it
  OnBreakKey();
  ExpectEndedByBreak(RunToEnd([] { ActOnBreak(); }));
  EXPECT_FALSE(KeyWaiting());
}

// Where each key stood, for a script writer: LF ends a line, a CR is a
// character like any other, a key held to look behind it counts once.
TEST(AnswerLineEnds, EveryKeyHandedOutMovesThePlaceOfTheNext) {
  StartAnswersConsole(false, Keys({KeyOf('y'), kLineFeed, KeyOf('A'), kEnter, KeyOf('C'), kEnter,
                                   kLineFeed, KeyOf('x')}));
  const auto place_is = [](std::uint64_t line, std::uint64_t character) {
    const InputPlace place = NextKeyPlace();
    EXPECT_EQ(place.line, line);
    EXPECT_EQ(place.character, character);
  };
  place_is(1, 1);
  EXPECT_EQ(AnswerKeyOf(WaitKeyCode()), KeyOf('y'));
  place_is(1, 2);
  EXPECT_TRUE(ConsumeLineEnd());
  place_is(2, 1);
  EXPECT_EQ(ReadKeyChar(), 'A');
  place_is(2, 2);
  EXPECT_FALSE(ConsumeLineEnd());  // a CR alone: held while the C behind it is looked at
  place_is(2, 2);
  EXPECT_EQ(WaitKeyCode(), kEnter);
  place_is(2, 3);
  EXPECT_EQ(WaitKeyCode(), KeyOf('C'));
  EXPECT_TRUE(ConsumeLineEnd());  // CR LF
  place_is(3, 1);
  KeyCode key = 0;
  EXPECT_TRUE(LookAheadKeyCode(key));
  place_is(3, 1);
  StartAnswersConsole(false, {});
  place_is(1, 1);
}

TEST(RestOfInputLine, TakesWhatHasComeUpToTheLineEndAndNoMoreThanItShows) {
  const struct {
    const char* name;
    std::string waiting;
    std::string rest;
    std::size_t keys_left;
  } kCases[] = {
      {"up to an LF", "alse\nA\n", "alse", 3},
      {"up to a CR", "ope\r\n", "ope", 2},
      {"to the end of what came", "eah", "eah", 0},
      {"a line end at once", "\nA", "", 2},
      {"41 of an endless line", std::string(500, 'z'), std::string(41, 'z'), 500 - 41},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartTestConsole();
    std::vector<ScriptedKey> keys;
    for (const char character : c.waiting) {
      keys.push_back({character == '\n' ? KeyCode{0x240A} : KeyOf(character), false});
    }
    ScriptKeyboard(keys);
    std::string rest;
    ASSERT_TRUE(RunToEnd([&] { rest = RestOfInputLine(); }).Returned()) << "no wait for more";
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(ScriptedKeysLeft(), c.keys_left);
  }
}

}  // namespace
