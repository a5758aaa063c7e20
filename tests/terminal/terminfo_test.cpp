// Capabilities read from the system's terminfo entries, and cursor addressing with them.
#include "terminfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row pairs a terminal name with the flags its loaded capabilities must show. "dumb" and an
// unknown name both lack addressing, and only no_entry tells them apart; a null or empty name
// leaves no_entry false too.
TEST(Terminfo, ReadsTheEntryOrServesNoAddressing) {
  const struct {
    const char* term;
    bool addressable, colours, bce, rmam, insert, am;
    bool no_entry;  // neither an entry nor a description carried
  } cases[] = {
      {nullptr, false, false, false, false, false, false, false},
      {"", false, false, false, false, false, false, false},
      {"dumb", false, false, false, false, false, false, false},
      {"no-such-terminal-here", false, false, false, false, false, false, true},
      {"xterm-256color", true, true, true, true, true, true, false},
      {"vt100", true, false, false, true, false, true, false},
      {"screen", true, true, false, false, true, true, false},
      {"vt52", true, false, false, false, false, false, false},  // no automatic margins
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.term == nullptr ? "nullptr" : row.term);
    // Both captures are read back right after the load, before the next row starts new ones:
    // googletest allows one capturer per stream at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const TerminalCapabilities caps = LoadTerminalCapabilities(row.term, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(caps.can_address_cursor, row.addressable);
    EXPECT_EQ(caps.colours, row.colours);
    EXPECT_EQ(caps.back_colour_erase, row.bce);
    // rmam and ich1 are strings, so an empty one counts as absent.
    EXPECT_EQ(!caps.rmam.empty(), row.rmam);
    EXPECT_EQ(!caps.ich1.empty(), row.insert);
    EXPECT_EQ(caps.auto_margins, row.am);
    EXPECT_EQ(caps.no_entry, row.no_entry);
    EXPECT_TRUE(caps.utf8);
    for (const std::string* s : {&caps.cup, &caps.clear, &caps.el, &caps.sgr0}) {
      EXPECT_EQ(s->find("$<"), std::string::npos) << "padding must not reach the terminal";
    }
  }
  // cup keeps its parameter directives after loading; CursorAddress fills them in for each call.
  const TerminalCapabilities vt100 = LoadTerminalCapabilities("vt100", false);
  EXPECT_EQ(vt100.cup, "\x1b[%i%p1%d;%p2%dH");
  EXPECT_EQ(vt100.clear, "\x1b[H\x1b[J");
  EXPECT_FALSE(vt100.utf8);
}

TEST(Terminfo, AddressesTheCursorByColumnAndRowFromZero) {
  const TerminalCapabilities xterm = LoadTerminalCapabilities("xterm-256color", true);
  EXPECT_EQ(CursorAddress(xterm, 0, 0), "\x1b[1;1H");
  // Column comes first in the call but row first in the sequence, and %i adds one to both: column
  // 79, row 24 gives 25;80.
  EXPECT_EQ(CursorAddress(xterm, 79, 24), "\x1b[25;80H");
  EXPECT_EQ(CursorAddress(xterm, 4, 254), "\x1b[255;5H");
  // A second address does not overwrite the first: each is a string of its own.
  const std::string first = CursorAddress(xterm, 1, 2);
  // Both addresses are made before either is compared, or a shared buffer would go unnoticed.
  const std::string second = CursorAddress(xterm, 3, 4);
  EXPECT_EQ(first, "\x1b[3;2H");
  EXPECT_EQ(second, "\x1b[5;4H");
  // With no addressing the result is an empty string, so a caller writes nothing.
  EXPECT_EQ(CursorAddress(LoadTerminalCapabilities("dumb", true), 1, 1), "");
}

}  // namespace
