// The terminal's keyboard source over a pseudo-terminal, or a pipe, standing
// in for standard input, on a clock the test sets: a lone Esc once its wait
// has passed (typed) or once its next byte or the input's end has come (a
// pipe), and the discard of what waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>

#include "key_decoder.h"
#include "terminal_clock.h"
#include "terminal_input.h"
#include "terminal_signals.h"

namespace {

constexpr KeyCode kEsc = 0x011B;

ClockTime test_time;
ClockTime TestNow() {
  return test_time;
}

// Standard input a terminal in raw mode (the program's modes: every byte as it comes), or a pipe.
// pipe_[0] is what the program reads, pipe_[1] where the test types.
class TerminalInputTest : public ::testing::Test {
 protected:
  virtual bool Piped() const { return false; }

  void SetUp() override {
    saved_input_ = dup(0);
    ASSERT_GE(saved_input_, 0);
    if (Piped()) {
      ASSERT_EQ(pipe(pipe_), 0);
    } else {
      ASSERT_NO_FATAL_FAILURE(OpenTerminal());
    }
    ASSERT_EQ(dup2(pipe_[0], 0), 0);
    saved_clock_ = ExchangeTerminalClock({TestNow});
    StartKeyDecoder("xterm", false);
    StartTerminalInput();
    source_ = TerminalInputSource();
  }

  void TearDown() override {
    (void)ExchangeTerminalClock(saved_clock_);
    dup2(saved_input_, 0);
    close(saved_input_);
    close(pipe_[0]);
    close(pipe_[1]);
  }

  void OpenTerminal() {
    pipe_[1] = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(pipe_[1], 0);
    ASSERT_EQ(grantpt(pipe_[1]), 0);
    ASSERT_EQ(unlockpt(pipe_[1]), 0);
    const char* name = ptsname(pipe_[1]);
    ASSERT_NE(name, nullptr);
    pipe_[0] = open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(pipe_[0], 0);
    termios modes{};
    ASSERT_EQ(tcgetattr(pipe_[0], &modes), 0);
    cfmakeraw(&modes);
    ASSERT_EQ(tcsetattr(pipe_[0], TCSANOW, &modes), 0);
  }

  void Type(std::string_view bytes) {
    ASSERT_EQ(write(pipe_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  bool Peek(KeyCode* key) { return source_.peek(key); }

  int saved_input_ = -1;
  int pipe_[2] = {-1, -1};
  KeyboardSource source_;
  TerminalClock saved_clock_;
};

TEST_F(TerminalInputTest, PeekGivesALoneEscOnceItsWaitHasPassed) {
  const std::chrono::milliseconds wait(EscapeWaitMilliseconds());
  ASSERT_NO_FATAL_FAILURE(Type("\x1b"));
  KeyCode key = 0;
  EXPECT_FALSE(Peek(&key)) << "an Esc may begin a sequence";
  test_time += wait - std::chrono::milliseconds(1);
  EXPECT_FALSE(Peek(&key)) << "within its wait an Esc may begin a sequence";
  test_time += std::chrono::milliseconds(1);
  ASSERT_TRUE(Peek(&key));
  EXPECT_EQ(key, kEsc);
  source_.remove();
  EXPECT_FALSE(Peek(&key));
}

TEST_F(TerminalInputTest, PeekTakesAnEscapeSequenceWholeWithinTheWait) {
  ASSERT_NO_FATAL_FAILURE(Type("\x1b"));
  KeyCode key = 0;
  EXPECT_FALSE(Peek(&key));
  ASSERT_NO_FATAL_FAILURE(Type("[A"));
  ASSERT_TRUE(Peek(&key));
  EXPECT_EQ(key, 0x4800) << "cursor up, not Esc";
}

// A lone Esc waits for the rest of a sequence only while more input can come: asking whether the
// input ended does not cut the wait short, and once it has ended the Esc is a key at once.
TEST_F(TerminalInputTest, ALoneEscAtTheEndOfTheInputIsAKeyAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Type("\x1b"));
  KeyCode key = 0;
  EXPECT_FALSE(Peek(&key));
  EXPECT_FALSE(InputEnded());
  EXPECT_FALSE(KeyQueued()) << "the Esc may still begin a sequence";
  ASSERT_EQ(close(pipe_[1]), 0);
  pipe_[1] = -1;
  EXPECT_FALSE(Peek(&key)) << "the end is read; the Esc's wait has not passed";
  EXPECT_TRUE(InputEnded());
  ASSERT_TRUE(KeyQueued()) << "nothing more can follow the Esc";
  ASSERT_TRUE(Peek(&key));
  EXPECT_EQ(key, kEsc);
}

class PipedInputTest : public TerminalInputTest {
 protected:
  bool Piped() const override { return true; }
};

// Endless input must not hold a break: what waits is the queue and what one
// read brings, and the keys behind that stay for later.
TEST_F(PipedInputTest, DiscardDropsTheQueueAndOneReadOnly) {
  ASSERT_NO_FATAL_FAILURE(Type("xy"));
  KeyCode key = 0;
  ASSERT_TRUE(Peek(&key));
  ASSERT_EQ(key, 'x' | 0x2D00);
  ASSERT_NO_FATAL_FAILURE(Type(std::string(std::size_t{3} * 4096, 'a') + "b"));
  source_.discard_waiting();
  ASSERT_TRUE(Peek(&key));
  EXPECT_EQ(key & 0xFF, 'a') << "the discard read on past one read";
}

// From a pipe or a file nothing is decided by time: an Esc waits for its next byte however late
// it comes, and is a key once the input has ended.
TEST_F(PipedInputTest, AnEscWaitsForItsNextByteHoweverLate) {
  ASSERT_NO_FATAL_FAILURE(Type("\x1b"));
  KeyCode key = 0;
  EXPECT_FALSE(Peek(&key));
  test_time += std::chrono::hours(1);
  EXPECT_FALSE(Peek(&key)) << "the Esc was decided by time";
  WaitForInput(0);
  EXPECT_FALSE(KeyQueued()) << "the Esc was decided by time";
  ASSERT_NO_FATAL_FAILURE(Type("[A"));
  ASSERT_TRUE(Peek(&key));
  EXPECT_EQ(key, 0x4800) << "cursor up, not Esc";
  source_.remove();

  ASSERT_NO_FATAL_FAILURE(Type("\x1b"));
  EXPECT_FALSE(Peek(&key));
  ASSERT_EQ(close(pipe_[1]), 0);
  pipe_[1] = -1;
  EXPECT_FALSE(Peek(&key));
  EXPECT_TRUE(InputEnded());
  ASSERT_TRUE(Peek(&key)) << "nothing more can follow the Esc";
  EXPECT_EQ(key, kEsc);
}

}  // namespace

// What the signals bring has one owner: the key queue gets a break's
// keystroke, the write loop learns of the ending or the event that waits,
// and what it took is still there for the key wait.
class TerminalPendingTest : public TerminalInputTest {
 protected:
  void SetUp() override {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      sigaction(signal_number, nullptr, &saved_actions_[signal_number]);
    }
    TerminalInputTest::SetUp();
    AcquireTerminalSignals();
  }
  void TearDown() override {
    ReleaseTerminalSignals();
    (void)ExchangeBreakEventHandler(nullptr);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      sigaction(signal_number, &saved_actions_[signal_number], nullptr);
    }
    StartTerminalInput();  // nothing pending is left for the next test
    TerminalInputTest::TearDown();
  }

  struct sigaction saved_actions_[NSIG] = {};
};

bool break_ends = false;
int breaks_handled = 0;
bool OnTestBreak() {
  ++breaks_handled;
  return break_ends;
}

TEST_F(TerminalPendingTest, ABreakQueuesItsKeystrokeAndEndsOutputOnlyWhenTheKeyboardSaysSo) {
  for (const bool ends : {false, true}) {
    SCOPED_TRACE(ends ? "a break that ends the program" : "a break the keyboard lets pass");
    StartTerminalInput();
    break_ends = ends;
    breaks_handled = 0;
    (void)ExchangeBreakEventHandler(OnTestBreak);
    ASSERT_NO_FATAL_FAILURE(Type("x"));
    KeyCode key = 0;
    ASSERT_TRUE(Peek(&key));
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(breaks_handled, 1);
    EXPECT_EQ(WaitToWrite(1, false), ends ? WriteOutlook::kEnding : WriteOutlook::kGoOn);
    EXPECT_EQ(EndingSignalSeen(), ends);
    source_.remove();
    ASSERT_TRUE(Peek(&key)) << "the keystroke the write loop took is queued";
    EXPECT_EQ(key, 0x0000);
    source_.remove();
    EXPECT_FALSE(Peek(&key)) << "one break, one keystroke";
  }
}

// Ctrl-C typed as a key, in any encoding a terminal sends for it, is the break: the byte from a
// terminal that sends no SIGINT for it, CSI u, and modifyOtherKeys.
TEST_F(TerminalPendingTest, ACtrlCTypedInAnyEncodingIsTheBreak) {
  for (const std::string_view ctrl_c : {"\x03", "\x1b[99;5u", "\x1b[27;5;99~"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(ctrl_c)));
    StartTerminalInput();
    break_ends = true;
    breaks_handled = 0;
    (void)ExchangeBreakEventHandler(OnTestBreak);
    // Built by appending: GCC 12 at -O2 warns falsely on a chain of string additions here.
    std::string typed = "x";
    typed.append(ctrl_c).push_back('y');
    ASSERT_NO_FATAL_FAILURE(Type(typed));
    KeyCode key = 0;
    ASSERT_TRUE(Peek(&key));
    EXPECT_EQ(breaks_handled, 1);
    EXPECT_EQ(key & 0xFF, 'x');
    source_.remove();
    ASSERT_TRUE(Peek(&key));
    EXPECT_EQ(key, 0x0000) << "the break's keystroke, behind the key typed before it";
    source_.remove();
    ASSERT_TRUE(Peek(&key));
    EXPECT_EQ(key & 0xFF, 'y');
    source_.remove();
  }
}

TEST_F(TerminalPendingTest, AWindowChangeTheWriteLoopSawWaitsForTheKeyWait) {
  ASSERT_EQ(raise(SIGWINCH), 0);
  EXPECT_EQ(WaitToWrite(1, true), WriteOutlook::kEventWaits) << "no wait for the terminal";
  // The write loop knows of it: the wait must not sleep on what is already known. Should it
  // sleep, the alarm (a termination signal) ends the wait and the test fails.
  (void)alarm(5);
  WaitForInput(-1);
  (void)alarm(0);
  EXPECT_FALSE(EndingSignalSeen()) << "the wait slept until the alarm";
  EXPECT_TRUE(TerminalEventPending());
  EXPECT_TRUE(ConsumeWindowChange());
  EXPECT_FALSE(ConsumeWindowChange()) << "one change, taken once";
  EXPECT_FALSE(TerminalEventPending());
}

// Nothing waits for a lone Esc's wait to pass when something else is due first. The Esc comes
// at a time an hour ahead of the clock the waits then read, so that a wait for it would last
// that hour; the alarm (a termination signal) would end such a wait and fail the test.
class EscapeAheadTest : public TerminalPendingTest {
 protected:
  // Types `bytes` ending in a lone Esc and takes them an hour ahead of now.
  void TypeEndingInEsc(std::string_view bytes) {
    ASSERT_NO_FATAL_FAILURE(Type(bytes));
    const ClockTime now = test_time;
    test_time += std::chrono::hours(1);
    KeyCode key = 0;
    (void)Peek(&key);
    test_time = now;
  }

  void TearDown() override {
    (void)alarm(0);
    TerminalPendingTest::TearDown();
  }
};

// A window repaint due now (the key wait's timeout 0) comes before the Esc's wait is out.
TEST_F(EscapeAheadTest, AWaitEndsAtItsTimeoutThoughALoneEscWaitsLonger) {
  ASSERT_NO_FATAL_FAILURE(TypeEndingInEsc("\x1b"));
  ASSERT_FALSE(KeyQueued()) << "the Esc may begin a sequence";
  (void)alarm(2);
  WaitForInput(0);
  (void)alarm(0);
  EXPECT_FALSE(EndingSignalSeen()) << "the wait waited for the Esc";
  EXPECT_FALSE(KeyQueued()) << "the Esc is no key before its wait has passed";
}

// The look-ahead returns at once while a key waits in the queue, and leaves the Esc behind it
// waiting.
TEST_F(EscapeAheadTest, TheLookAheadDoesNotWaitWhileAKeyIsQueued) {
  ASSERT_NO_FATAL_FAILURE(TypeEndingInEsc("x\x1b"));
  ASSERT_TRUE(KeyQueued());
  (void)alarm(2);
  source_.idle_briefly();
  (void)alarm(0);
  EXPECT_FALSE(EndingSignalSeen()) << "the look-ahead waited with a key queued";
  KeyCode key = 0;
  ASSERT_TRUE(Peek(&key));
  EXPECT_EQ(key & 0xFF, 'x');
  source_.remove();
  EXPECT_FALSE(Peek(&key)) << "the Esc is no key before its wait has passed";
}
