// The stop signals' table: each of SIGTSTP, SIGTTIN and SIGTTOU keeps its own first action,
// is noted by its own number, lets itself stop the process and is taken back, and gets its own
// first action again at the end. One of them ignored at start (as a parent without job control
// leaves it) must stay ignored while the other two are taken: a slip of an index shows here
// without a sanitizer.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "terminal_signals.h"

namespace {

constexpr int kStops[] = {SIGTSTP, SIGTTIN, SIGTTOU};

struct IgnoredCase {
  const char* name;
  int ignored;  // the stop signal ignored at start, 0 for none
};

void PrintTo(const IgnoredCase& c, std::ostream* out) {
  *out << c.name;
}

void (*HandlerOf(int signal_number))(int) {
  struct sigaction now {};
  sigaction(signal_number, nullptr, &now);
  return now.sa_handler;
}

class StopSignalTableTest : public ::testing::TestWithParam<IgnoredCase> {
 protected:
  void SetUp() override {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      sigaction(signal_number, nullptr, &saved_[signal_number]);
    }
  }
  void TearDown() override {
    ReleaseTerminalSignals();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      sigaction(signal_number, &saved_[signal_number], nullptr);
    }
  }

  struct sigaction saved_[NSIG] = {};
};

TEST_P(StopSignalTableTest, EachStopSignalKeepsItsOwnPlace) {
  const int ignored = GetParam().ignored;
  for (const int stop : kStops) (void)std::signal(stop, stop == ignored ? SIG_IGN : SIG_DFL);
  AcquireTerminalSignals();
  StartSignalNews();

  for (const int stop : kStops) {
    SCOPED_TRACE(strsignal(stop));
    if (stop == ignored) {
      EXPECT_EQ(HandlerOf(stop), SIG_IGN) << "ignored at start, taken all the same";
      EXPECT_FALSE(LetStopSignalStop(stop));
      EXPECT_EQ(HandlerOf(stop), SIG_IGN);
      continue;
    }
    const auto handler = HandlerOf(stop);
    ASSERT_NE(handler, SIG_DFL) << "not taken";
    ASSERT_NE(handler, SIG_IGN) << "not taken";
    ASSERT_EQ(raise(stop), 0);
    EXPECT_EQ(ConsumeStopSignal(), stop) << "noted as another";
    ASSERT_TRUE(LetStopSignalStop(stop));
    EXPECT_EQ(HandlerOf(stop), SIG_DFL) << "it would not stop the process";
    AcquireStopSignalAgain(stop);
    EXPECT_EQ(HandlerOf(stop), handler) << "not taken back";
  }

  ReleaseTerminalSignals();
  for (const int stop : kStops) {
    SCOPED_TRACE(strsignal(stop));
    EXPECT_EQ(HandlerOf(stop), stop == ignored ? SIG_IGN : SIG_DFL) << "not its first action";
  }
}

void MarkSignal(int /*signal_number*/) {}

// The continue and the window change are taken as the stops are, and given back alike.
TEST_F(StopSignalTableTest, TheContinueAndTheWindowChangeGetTheirFirstActionsBack) {
  for (const int other : {SIGCONT, SIGWINCH}) (void)std::signal(other, MarkSignal);
  AcquireTerminalSignals();
  for (const int other : {SIGCONT, SIGWINCH}) {
    SCOPED_TRACE(strsignal(other));
    EXPECT_NE(HandlerOf(other), MarkSignal) << "not taken";
  }
  ReleaseTerminalSignals();
  for (const int other : {SIGCONT, SIGWINCH}) {
    SCOPED_TRACE(strsignal(other));
    EXPECT_EQ(HandlerOf(other), MarkSignal) << "not its first action";
  }
}

const IgnoredCase kIgnoredCases[] = {
    {"NoneIgnored", 0},
    {"TstpIgnored", SIGTSTP},
    {"TtinIgnored", SIGTTIN},
    {"TtouIgnored", SIGTTOU},
};

INSTANTIATE_TEST_SUITE_P(Stops, StopSignalTableTest, ::testing::ValuesIn(kIgnoredCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
