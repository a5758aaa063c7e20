// The tests type through their own US-layout table (KeyOf), written apart
// from the program's so that a slip in either shows. Here the two must
// agree for every printable character and Enter, or a test could pass with
// keystrokes the program never makes from a terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "key_tables.h"
#include "test_platform.h"

namespace {

TEST(ScriptedKeys, AgreeWithTheProgramsKeyTable) {
  for (char32_t character = 0x20; character < 0x7F; ++character) {
    char name[8];
    (void)std::snprintf(name, sizeof name, "'%c'", static_cast<char>(character));
    SCOPED_TRACE(name);
    const std::optional<KeyCode> program = CharacterKeyCode(character, 0, true);
    ASSERT_TRUE(program.has_value());
    EXPECT_EQ(KeyOf(static_cast<char>(character)), *program);
  }
  EXPECT_EQ(KeyOf('\r'), NamedKeyCode(NamedKey::kEnter, 0));
}

}  // namespace
