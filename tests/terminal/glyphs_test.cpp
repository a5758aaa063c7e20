// How cell bytes and transcript characters show on the terminal, with and without UTF-8.
#include "glyphs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Control bytes have pictures in UTF-8, such as 0x0A, which must not reach the terminal as a line
// feed. In ASCII they turn into question marks, but 0x00 stays a blank in both.
TEST(Glyphs, ShowEachByteAsThePcDoesOrAsAsciiAndQuestionMarks) {
  const struct {
    std::uint8_t byte;
    bool utf8;
    const char* expected;
  } cases[] = {
      {'A', true, "A"},       {'A', false, "A"},  {' ', true, " "},  {' ', false, " "},
      {0x00, true, " "},      {0x00, false, " "}, {0x01, true, "☺"}, {0x01, false, "?"},
      {0x09, true, "○"},      {0x09, false, "?"}, {0x0A, true, "◙"}, {0x0D, true, "♪"},
      {0x1B, true, "←"},      {0x1B, false, "?"}, {0x7F, true, "⌂"}, {0x7F, false, "?"},
      {0x82, true, "é"},      {0x82, false, "?"}, {0xB3, true, "│"}, {0xDB, true, "█"},
      {0xFF, true, "\u00A0"}, {0xFF, false, "?"}, {'~', false, "~"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE("byte " + std::to_string(row.byte) + (row.utf8 ? " UTF-8" : " ASCII"));
    EXPECT_EQ(TerminalGlyph(row.byte, row.utf8), row.expected);
  }
}

TEST(Glyphs, BytesLookAlikeExactlyWhenTheirGlyphsAreTheSame) {
  for (const bool utf8 : {true, false}) {
    for (int a = 0; a < 256; ++a) {
      const auto byte = static_cast<std::uint8_t>(a);
      const std::string_view glyph = TerminalGlyph(byte, utf8);
      // ShownByte picks one byte to stand for all that look the same, so going through it must not
      // change the glyph.
      EXPECT_EQ(glyph, TerminalGlyph(ShownByte(byte, utf8), utf8));
      for (const char c : glyph) {
        // The cast matters: where char is signed, the UTF-8 bytes from 0x80 up would be negative
        // and count as below 0x20.
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            << "byte " << a << " sends a control byte";
      }
    }
    std::set<std::string_view> glyphs;
    std::set<std::uint8_t> shown;
    for (int a = 0; a < 256; ++a) {
      glyphs.insert(TerminalGlyph(static_cast<std::uint8_t>(a), utf8));
      shown.insert(ShownByte(static_cast<std::uint8_t>(a), utf8));
    }
    EXPECT_EQ(glyphs.size(), shown.size()) << (utf8 ? "UTF-8" : "ASCII");
    EXPECT_EQ(glyphs.size(), utf8 ? 255u : 95u);  // 0x00 and 0x20; ASCII: blank and 94 printable
  }
}

TEST(GlyphsTranscript, WritesEachPutCharCharacterAsTheScreenShowsIt) {
  const struct {
    std::uint8_t ch;
    bool utf8;
    std::string expected;
  } cases[] = {
      {'\r', true, "\r"}, {'\r', false, "\r"}, {'\n', true, "\n"}, {'\n', false, "\n"},
      {'\b', true, "\b"}, {'\b', false, "\b"}, {0x07, true, ""},   {0x07, false, ""},
      {'A', true, "A"},   {0x00, true, " "},   {0x01, true, "☺"},  {0x01, false, "?"},
      {0x09, true, "○"},  {0x1B, false, "?"},  {0x82, true, "é"},  {0xB3, true, "│"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE("byte " + std::to_string(row.ch) + (row.utf8 ? " UTF-8" : " ASCII"));
    // Starts non-empty to show that the function appends. For 0x07, which adds nothing, the x must
    // remain alone.
    std::string out = "x";
    AppendTranscriptChar(row.ch, row.utf8, out);
    EXPECT_EQ(out, "x" + row.expected);
  }
}

TEST(GlyphsTranscript, SendsNoControlByteButCrLfBs) {
  for (const bool utf8 : {true, false}) {
    std::string out;
    for (int byte = 0; byte < 256; ++byte) {
      AppendTranscriptChar(static_cast<std::uint8_t>(byte), utf8, out);
    }
    std::string controls;
    for (const char c : out) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) controls.push_back(c);
    }
    // The bytes are fed in rising order, so 0x08, 0x0A and 0x0D must come out in this order, once
    // each.
    EXPECT_EQ(controls, "\b\n\r") << (utf8 ? "UTF-8" : "ASCII");
  }
}

}  // namespace
