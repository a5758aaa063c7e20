// The terminal's keyboard source over a pipe standing in for standard
// input: a lone Esc once its wait has passed, and the discard of what waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "key_decoder.h"
#include "terminal_input.h"

namespace {

constexpr KeyCode kEsc = 0x011B;

class TerminalInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_input_ = dup(0);
    ASSERT_GE(saved_input_, 0);
    ASSERT_EQ(pipe(pipe_), 0);
    ASSERT_EQ(dup2(pipe_[0], 0), 0);
    StartKeyDecoder("xterm", false);
    StartTerminalInput();
    source_ = TerminalInputSource();
  }

  void TearDown() override {
    dup2(saved_input_, 0);
    close(saved_input_);
    close(pipe_[0]);
    close(pipe_[1]);
  }

  void Type(std::string_view bytes) {
    ASSERT_EQ(write(pipe_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  bool Peek(KeyCode* key) { return source_.peek(key); }

  int saved_input_ = -1;
  int pipe_[2] = {-1, -1};
  KeyboardSource source_;
};

TEST_F(TerminalInputTest, PeekGivesALoneEscOnceItsWaitHasPassed) {
  const auto typed = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(Type("\x1b"));
  KeyCode key = 0;
  const bool early = Peek(&key);
  if (std::chrono::steady_clock::now() - typed <
      std::chrono::milliseconds(EscapeWaitMilliseconds())) {
    EXPECT_FALSE(early) << "within its wait an Esc may begin a sequence";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(EscapeWaitMilliseconds() + 20));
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

// Endless input must not hold a break: what waits is the queue and what one
// read brings, and the keys behind that stay for later.
TEST_F(TerminalInputTest, DiscardDropsTheQueueAndOneReadOnly) {
  ASSERT_NO_FATAL_FAILURE(Type("xy"));
  KeyCode key = 0;
  ASSERT_TRUE(Peek(&key));
  ASSERT_EQ(key, 'x' | 0x2D00);
  ASSERT_NO_FATAL_FAILURE(Type(std::string(std::size_t{3} * 4096, 'a') + "b"));
  source_.discard_waiting();
  ASSERT_TRUE(Peek(&key));
  EXPECT_EQ(key & 0xFF, 'a') << "the discard read on past one read";
}

}  // namespace
