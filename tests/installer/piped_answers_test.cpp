// Answers from a pipe or a file that are refused: the line on standard error,
// how the answer is shown in it, and the end of the run.
#include "piped_answers.h"

#include <gtest/gtest.h>

#include <string>

#include "display.h"
#include "keyboard.h"
#include "program_end.h"
#include "termination.h"
#include "test_platform.h"

namespace {

// Joins the logged writes to handle 2 in the order they were made, so a message counts the same
// whether it went out in one write or several. Writes to other handles are left out.
std::string StandardErrorBytes() {
  std::string bytes;
  for (const FakeWriteRecord& write : FakeWriteLog()) {
    if (write.handle == 2) bytes += write.bytes;
  }
  return bytes;
}

TEST(ShownAnswer, ShowsEveryByteSafelyAndBoundsTheLength) {
  const struct {
    const char* name;
    // A std::string rather than a C string, since an answer may hold a zero byte: the row with DEL
    // and 0 passes the length 6 because the literal alone would stop before its last byte.
    std::string read;
    std::string shown;
  } kCases[] = {
      {"printable text as itself", "No way 1-2", "No way 1-2"},
      {"nothing", "", ""},
      {"a quote and a backslash escaped", "a\"b\\c", "a\\\"b\\\\c"},
      {"tab, LF and CR by name", "\t\n\r", "\\t\\n\\r"},
      {"other control bytes, DEL and 0 in hex", std::string("\x1b[2J\x7f\0", 6),
       "\\x1B[2J\\x7F\\x00"},
      {"bytes above 127 in hex", "\x82\xff", "\\x82\\xFF"},
      {"40 characters whole", std::string(40, 'x'), std::string(40, 'x')},
      {"the first 40 of more, then dots", std::string(41, 'x'), std::string(40, 'x') + "..."},
      {"escapes do not count against the 40", std::string(50, '\x01'),
       [] {
         // The limit counts bytes read, not characters shown: 50 bytes of value 1 become 40
         // escapes of four characters, 160 in all, and then the dots.
         std::string shown;
         for (int i = 0; i < 40; ++i) shown += "\\x01";
         return shown + "...";
       }()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShownAnswer(c.read), c.shown);
  }
}

TEST(RefuseAnswer, OneLineOnStandardErrorAndExitStatus255) {
  const struct {
    const char* name;
    // Line, then character. The character is expected in the message for {1, 12} but not for {2,
    // 1}, where the answer starts its line.
    InputPlace place;
    std::string line;
  } kCases[] = {
      {"a line of its own",
       {2, 1},
       "vninstal: line 2: \"no\\tway\" is not an answer to \"Go on (Y/n)?\" (y or n)\n"},
      {"inside a line of keystrokes",
       {1, 12},
       "vninstal: line 1, character 12: \"no\\tway\" is not an answer to \"Go on (Y/n)?\" (y or "
       "n)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartTestConsole();
    const RunEnd end = RunToEnd([&] {
      RefuseAnswer(
          {.place = c.place, .read = "no\tway", .asked = "Go on (Y/n)?", .takes = "y or n"});
    });
    // The exit code and signal mean something only if the run ended, so a refusal that returned
    // stops the test here.
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.exit_code, 255);
    EXPECT_EQ(end.signal_number, 0);
    EXPECT_EQ(StandardErrorBytes(), c.line);
    EXPECT_EQ(StandardOutputBytes(), "") << "no run-time error report";
  }
}

TEST(RefuseAnswer, ABreakThatCameFirstEndsTheRunAsABreak) {
  StartTestConsole();
  // Called outside RunToEnd, so the break must only be noted here; the run ends later, inside
  // RefuseAnswer.
  OnBreakKey();
  const RunEnd end = RunToEnd([] {
    RefuseAnswer({.place = {1, 1}, .read = "x", .asked = "Go on (Y/n)?", .takes = "y or n"});
  });
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit_code, 255);
  // Both endings give status 255, so the empty standard error and the ^C on the display are what
  // tell a break from a refusal.
  EXPECT_EQ(StandardErrorBytes(), "");
  EXPECT_EQ(DisplayRowText(0), "^C");
}

bool NotATerminal() {
  return false;
}

// The end of answers from a pipe or a file, told by the run's end notice when
// the keyboard's input ends: a line end puts the line below the prompt.
TEST(SayEndOfAnswers, TheEndOfAnswersFromAPipeIsReportedOnStandardError) {
  const struct {
    const char* name;
    bool typed;
    std::string report;
    std::string screen;  // a line end puts the report below the prompt; no "^C"
  } kCases[] = {
      {"from a pipe", false, "vninstal: the answers ended before the installation was complete\n",
       "\r\n"},
      {"typed at a terminal that hung up", true, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptKeyboard({});
    KeyboardSource source = ScriptedKeyboard();
    // Only the pipe row replaces this function; the other row keeps the scripted keyboard's own,
    // which has to count as a terminal for the silence it expects.
    if (!c.typed) source.typed_at_terminal = NotATerminal;
    StartDisplay(20, 5, 0x07);
    StartTestConsoleOn(DisplayDevice(nullptr, RecordPutChar), source);
    (void)ExchangeRunEndNotice(SayEndOfAnswers);
    // Input end is signalled directly, with no key read, so any output comes from ending the run.
    const RunEnd end = RunToEnd([] { OnKeyboardInputEnd(); });
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.exit_code, 255);
    EXPECT_EQ(end.signal_number, 0);
    EXPECT_EQ(StandardErrorBytes(), c.report);
    EXPECT_EQ(PutCharTranscript(), c.screen);
  }
}

}  // namespace
