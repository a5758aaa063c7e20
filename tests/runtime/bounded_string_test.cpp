// Text of a fixed capacity: clamping of the capacity and cutting of text.
#include "bounded_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Capacities are forced into 1 to 255, and text beyond the resulting capacity is cut at its end: 0
// and -3 both become 1 and keep "a" of "abc".
TEST(BoundedString, CapacityIsClampedAndLongerTextIsCut) {
  struct Row {
    const char* name;
    int capacity;
    // A std::string carries its own length, so the row with a zero byte keeps all four characters;
    // a plain literal would stop at the zero.
    std::string text;
    int expected_capacity;
    std::string expected;
  };
  const Row rows[] = {
      {"capacity 1 keeps the first character", 1, "abc", 1, "a"},
      {"capacity 255 keeps 255 of 300", 255, std::string(300, 'x'), 255, std::string(255, 'x')},
      {"text of exactly the capacity", 40, std::string(40, 'y'), 40, std::string(40, 'y')},
      {"shorter text is kept whole", 80, "VARNICLE", 80, "VARNICLE"},
      {"capacity 0 becomes 1", 0, "abc", 1, "a"},
      {"negative capacity becomes 1", -3, "abc", 1, "a"},
      {"capacity 256 becomes 255", 256, std::string(300, 'z'), 255, std::string(255, 'z')},
      {"capacity 1000 becomes 255", 1000, "", 255, ""},
      {"a zero byte is a character like any other", 3, std::string("a\0bc", 4), 3,
       std::string("a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BoundedString text(row.capacity, row.text);
    EXPECT_EQ(text.Capacity(), row.expected_capacity);
    EXPECT_EQ(text.View(), row.expected);
    EXPECT_EQ(text.Length(), static_cast<int>(row.expected.size()));
    // Full compares with the clamped capacity, so the empty text with capacity 255 is not full.
    EXPECT_EQ(text.Full(), text.Length() == row.expected_capacity);
  }
}

TEST(BoundedString, AssignReplacesAndCuts) {
  BoundedString text(8, "old text");
  text.Assign("a much longer text");
  // Eight characters fit, counting the blanks; the shorter text assigned next must leave no tail
  // of this one.
  EXPECT_EQ(text.View(), "a much l");
  EXPECT_TRUE(text.Full());
  text.Assign("ab");
  EXPECT_EQ(text.View(), "ab");
  EXPECT_FALSE(text.Full());
  text.Assign("");
  EXPECT_TRUE(text.Empty());
  EXPECT_EQ(text.Capacity(), 8);
}

TEST(BoundedString, AppendStopsWhenFull) {
  struct Row {
    int capacity;
    int appended;  // characters taken before the string is full
  };
  const Row rows[] = {{1, 1}, {2, 2}, {255, 255}};
  for (const Row& row : rows) {
    SCOPED_TRACE("capacity " + std::to_string(row.capacity));
    BoundedString text(row.capacity);
    int taken = 0;
    for (int i = 0; i < 300; ++i) {
      // Append reports whether the character was taken, so 300 tries at capacity 255 count 255.
      if (text.Append(static_cast<char>('a' + i % 26))) ++taken;
    }
    EXPECT_EQ(taken, row.appended);
    EXPECT_TRUE(text.Full());
    EXPECT_EQ(text.View().substr(0, 2), std::string("ab").substr(0, row.capacity));
    EXPECT_FALSE(text.Append('!'));
    // The last character taken stays last after the refused '!': for 255 it is index 254, and 254
    // % 26 = 20 gives 'u'.
    EXPECT_EQ(text.View().back(), static_cast<char>('a' + (row.appended - 1) % 26));
  }
}

TEST(BoundedString, ClearEmptiesAndKeepsTheCapacity) {
  BoundedString text(40, "C:\\VARNICLE");
  text.Clear();
  EXPECT_TRUE(text.Empty());
  EXPECT_EQ(text.View(), "");
  // Clearing drops the text but not the limit, and appending starts again at the front.
  EXPECT_EQ(text.Capacity(), 40);
  EXPECT_TRUE(text.Append('x'));
  EXPECT_EQ(text.View(), "x");
}

}  // namespace
