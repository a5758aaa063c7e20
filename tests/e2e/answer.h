// The step every installer test takes: wait for a prompt, then type.
#pragma once
#include <gtest/gtest.h>

#include <string_view>

#include "installer_texts.h"
#include "pty_screen.h"

namespace e2e {

// Waits until the prompt stands just before the cursor, then types the keys.
// A failure says what it waited for and shows the screen.
inline ::testing::AssertionResult Answer(PtyScreen& screen, std::string_view prompt,
                                         std::string_view keys,
                                         int timeout_ms = kDefaultTimeoutMs) {
  if (!WaitForPrompt(&screen, prompt, timeout_ms)) {
    return ::testing::AssertionFailure() << "waiting for \"" << prompt << "\"\n" << screen.Dump();
  }
  if (!screen.Send(keys)) {
    return ::testing::AssertionFailure() << "could not type \"" << Escape(keys) << "\"\n"
                                         << screen.Dump();
  }
  return ::testing::AssertionSuccess();
}

// Waits for the end of a run that installs: status 0, `line` in VNINSTAL.BAT, and the
// terminal's attributes as they were before the program started.
inline void ExpectInstalled(PtyScreen& screen, const TempDir& dir, std::string_view line) {
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape(line));
  EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter()), "");
}

}  // namespace e2e
