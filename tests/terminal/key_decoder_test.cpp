// Key decoder: terminal bytes in, PC BIOS KeyCodes out.
#include "key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "glyphs.h"

namespace {

using namespace std::string_literals;
using Keys = std::vector<KeyCode>;

// Comparing keys as text makes a failure readable: Up then q shows as "4800 1071 ". Order and
// number of keys are compared along with their values. Four digits, the space and the ending null
// take 6 of the 8 bytes in word.
std::string Hex(const Keys& keys) {
  std::string text;
  for (KeyCode key : keys) {
    char word[8];
    (void)std::snprintf(word, sizeof word, "%04X ", key);
    text += word;
  }
  return text;
}

// Takes every decoded key; a wait for more bytes ends at once, as if the Esc timeout had passed.
Keys DrainForcing() {
  Keys keys;
  KeyCode key = 0;
  // The bound turns a decoder that stops making progress into a failed test instead of a hang. It
  // lies well above the longest input here, which gives 10000 keys.
  for (int step = 0; step < 100000; ++step) {
    switch (NextKeyCode(&key)) {
      case DecodeStatus::kKey:
        keys.push_back(key);
        break;
      case DecodeStatus::kNeedMore:
        // ForceKeyCode returns false when the waiting bytes make no key, such as half a UTF-8
        // character. The loop then goes on, because only kNone means that nothing is left.
        if (ForceKeyCode(&key)) keys.push_back(key);
        break;
      case DecodeStatus::kNone:
        return keys;
    }
  }
  ADD_FAILURE() << "the decoder never ran dry";
  return keys;
}

// Takes the keys that are complete without waiting.
Keys DrainWithoutWaiting() {
  // Stops at kNeedMore just as at kNone and forces nothing, so an unfinished sequence stays in the
  // decoder and can be completed by the next Push.
  Keys keys;
  KeyCode key = 0;
  while (NextKeyCode(&key) == DecodeStatus::kKey) keys.push_back(key);
  return keys;
}

// Draining runs until the decoder reports kNone, so the rows of a table can be decoded one after
// another without a restart between them.
Keys Decode(const std::string& bytes) {
  PushInputBytes(bytes.data(), bytes.size());
  return DrainForcing();
}

void Push(const std::string& bytes) {
  PushInputBytes(bytes.data(), bytes.size());
}

// Starts the decoder for xterm-256color with UTF-8 input. Tests that need another terminal, key
// strings or single-byte input start it again themselves, which replaces this setting.
class KeyDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { StartKeyDecoder("xterm-256color", true); }
  void TearDown() override { StopKeyDecoder(); }
};

// ---------------------------------------------------------------------------
// The byte table, under several terminal types.

struct ByteCase {
  // One input with the keys it must give, in order. The name goes into the failure trace, since
  // the bytes themselves are mostly unprintable.
  const char* name;
  std::string bytes;
  Keys expected;
};

// A KeyCode holds the scan code in its high byte and the character in its low byte: Enter is
// 0x1C0D, while Up, which has no character, is 0x4800. A trailing q or x in a row shows that a
// skipped sequence ended exactly where it should. The NUL row needs the s suffix, as a plain
// literal would end at its first byte, and some literals are split because a hex escape would
// swallow a digit or letter after it.
const ByteCase kByteCases[] = {
    // Control bytes.
    {"CR is Enter", "\r", {0x1C0D}},
    {"LF is Ctrl-J", "\n", {0x240A}},
    {"DEL is Backspace", "\x7f", {0x0E08}},
    {"BS byte is Ctrl-H", "\b", {0x2308}},
    {"Tab", "\t", {0x0F09}},
    {"CSI Z is Shift-Tab", "\x1b[Z", {0x0F00}},
    {"NUL is Ctrl-@", "\0"s, {0x0300}},
    {"Ctrl-A C D F S Z",
     "\x01\x03\x04\x06\x13\x1a",
     {0x1E01, 0x2E03, 0x2004, 0x2106, 0x1F13, 0x2C1A}},
    {"Ctrl-Y and Ctrl-N", "\x19\x0e", {0x1519, 0x310E}},
    {"Ctrl-backslash ] ^ _", "\x1c\x1d\x1e\x1f", {0x2B1C, 0x1B1D, 0x071E, 0x0C1F}},
    {"lone Esc after the wait", "\x1b", {0x011B}},
    {"Esc Esc after the wait is Alt-Esc", "\x1b\x1b", {0x0100}},
    // Printable characters.
    {"space", " ", {0x3920}},
    {"digits 1 to 0",
     "1234567890",
     {0x0231, 0x0332, 0x0433, 0x0534, 0x0635, 0x0736, 0x0837, 0x0938, 0x0A39, 0x0B30}},
    {"shifted digits",
     "!@#$%^&*()",
     {0x0221, 0x0340, 0x0423, 0x0524, 0x0625, 0x075E, 0x0826, 0x092A, 0x0A28, 0x0B29}},
    {"punctuation",
     "-=[];'`\\,./",
     {0x0C2D, 0x0D3D, 0x1A5B, 0x1B5D, 0x273B, 0x2827, 0x2960, 0x2B5C, 0x332C, 0x342E, 0x352F}},
    {"shifted punctuation",
     "_+{}:\"~|<>?",
     {0x0C5F, 0x0D2B, 0x1A7B, 0x1B7D, 0x273A, 0x2822, 0x297E, 0x2B7C, 0x333C, 0x343E, 0x353F}},
    {"yes and no letters", "yYnN", {0x1579, 0x1559, 0x316E, 0x314E}},
    // Function keys.
    {"F1 to F4 as SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"F1 as CSI 11 ~", "\x1b[11~", {0x3B00}},
    {"F5 to F12 as CSI ~",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x8500, 0x8600}},
    {"Shift-F1 Shift-F10 Shift-F12", "\x1b[1;2P\x1b[21;2~\x1b[24;2~", {0x5400, 0x5D00, 0x8800}},
    {"Ctrl-F1 Ctrl-F10", "\x1b[1;5P\x1b[21;5~", {0x5E00, 0x6700}},
    {"Alt-F1 Alt-F10", "\x1b[1;3P\x1b[21;3~", {0x6800, 0x7100}},
    // Cursor and editing keys.
    {"arrows, normal mode", "\x1b[A\x1b[B\x1b[C\x1b[D", {0x4800, 0x5000, 0x4D00, 0x4B00}},
    {"arrows, application mode", "\x1bOA\x1bOB\x1bOC\x1bOD", {0x4800, 0x5000, 0x4D00, 0x4B00}},
    {"Home and End, three forms",
     "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~",
     {0x4700, 0x4F00, 0x4700, 0x4F00, 0x4700, 0x4F00}},
    {"Insert Delete PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0x5200, 0x5300, 0x4900, 0x5100}},
    {"Ctrl-Left Right End PgDn Home PgUp",
     "\x1b[1;5D\x1b[1;5C\x1b[1;5F\x1b[6;5~\x1b[1;5H\x1b[5;5~",
     {0x7300, 0x7400, 0x7500, 0x7600, 0x7700, 0x8400}},
    {"Ctrl-Backspace as CSI u", "\x1b[127;5u", {0x0E7F}},
    {"Ctrl-Backspace as modifyOtherKeys", "\x1b[27;5;127~", {0x0E7F}},
    {"Ctrl-Enter as modifyOtherKeys", "\x1b[27;5;13~", {0x1C0A}},
    {"Ctrl-I as CSI u is not Tab", "\x1b[105;5u", {0x1709}},
    {"Shift-Space as CSI u", "\x1b[32;2u", {0x3920}},
    // Alt as an Esc prefix.
    {"Alt-Y Alt-Shift-Y Alt-N", "\x1by\x1bY\x1bn", {0x1500, 0x1500, 0x3100}},
    {"Alt-1 Alt-0 Alt-minus Alt-equals",
     "\x1b"
     "1\x1b"
     "0\x1b-\x1b=",
     {0x7800, 0x8100, 0x8200, 0x8300}},
    {"Alt-Backspace", "\x1b\x7f", {0x0E00}},
    {"Alt-Enter", "\x1b\r", {0x1C00}},
    {"Esc prefix on Up is Alt-Up", "\x1b\x1b[A", {0x9800}},
    {"Esc prefix on F1 is Alt-F1", "\x1b\x1bOP", {0x6800}},
    {"Alt-Up as a modifier", "\x1b[1;3A", {0x9800}},
    // Other terminals' forms.
    {"keypad, application mode",
     "\x1bOp\x1bOy\x1bOM\x1bOj\x1bOk\x1bOm\x1bOn\x1bOo",
     {0x5230, 0x4939, 0x1C0D, 0x372A, 0x4E2B, 0x4A2D, 0x532E, 0x352F}},
    {"rxvt Home End, Ctrl-PgUp, Ctrl-F1",
     "\x1b[7~\x1b[8~\x1b[5^\x1b[11^",
     {0x4700, 0x4F00, 0x8400, 0x5E00}},
    {"F13 to F20 are Shift-F3 to Shift-F10",
     "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
     {0x5600, 0x5700, 0x5800, 0x5900, 0x5A00, 0x5B00, 0x5C00, 0x5D00}},
    {"CSI ~ numbers between the function keys are no key",
     "\x1b[0~\x1b[9~\x1b[10~\x1b[16~\x1b[22~\x1b[30~\x1b[35~q",
     {0x1071}},
    {"SS3 with a modifier", "\x1bO5P\x1bO2A", {0x5E00, 0x4800}},
    {"keypad middle key", "\x1b[E\x1bOE", {0x4C00, 0x4C00}},
    // Sequences without a PC key are dropped whole.
    {"X10 mouse report skipped", "\x1b[M !!x", {0x2D78}},
    {"X10 mouse report with Esc [ in its bytes", "\x1b[M\x1b[)q", {0x1071}},
    {"SGR mouse reports skipped", "\x1b[<0;12;5Mx\x1b[<0;12;5mx", {0x2D78, 0x2D78}},
    {"unknown CSI skipped", "\x1b[99zq", {0x1071}},
    {"answer to a query skipped", "\x1bP1$r0m\x1b\\q", {0x1071}},
    {"mode report skipped", "\x1b[?1;2$yq", {0x1071}},
    {"CSI with an intermediate byte skipped", "\x1b[1)Fq\x1b[ Aq", {0x1071, 0x1071}},
    // A UTF-8 continuation byte that continues nothing is dropped before it can cut a sequence.
    {"a stray byte after Esc leaves the Esc", "\x1b\x80", {0x011B}},
    {"a stray byte inside a CSI leaves the key",
     "\x1b[\xa0"
     "A",
     {0x4800}},
};

// Runs a test once for each terminal type in the list further down. The parameter may be null,
// which stands for having no terminal type at all.
class KeyDecoderTermTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { StartKeyDecoder(GetParam(), true); }
  void TearDown() override { StopKeyDecoder(); }
};

// The same table must hold under each terminal type, known or not, so these sequences may not
// depend on a terminfo entry being found.
TEST_P(KeyDecoderTermTest, ByteTable) {
  for (const ByteCase& row : kByteCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(Decode(row.bytes)), Hex(row.expected));
  }
}

// Every letter by the US layout's rows, plain, shifted, with Ctrl and with Alt.
TEST_P(KeyDecoderTermTest, EveryLetterHasItsUsScanCode) {
  // Neighbouring letters of a keyboard row have consecutive scan codes, so the first one is
  // enough: e is third in the top row, 0x10 + 2 = 0x12, and decodes to 0x1265.
  struct Row {
    const char* letters;
    std::uint8_t first_scan;
  };
  const Row rows[] = {{"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
  int letters_seen = 0;
  for (const Row& row : rows) {
    for (int i = 0; row.letters[i] != '\0'; ++i) {
      const char lower = row.letters[i];
      const char upper = static_cast<char>(lower - 'a' + 'A');
      const auto scan = static_cast<std::uint8_t>(row.first_scan + i);
      // Ctrl keeps the low five bits of the letter: c is 0x63 and gives 0x03, so Ctrl-C is
      // expected as 0x2E03.
      const auto control = static_cast<std::uint8_t>(lower & 0x1F);
      SCOPED_TRACE(std::string("letter ") + lower);
      ++letters_seen;
      EXPECT_EQ(Hex(Decode(std::string(1, lower))), Hex(Keys{MakeKeyCode(scan, lower)}));
      EXPECT_EQ(Hex(Decode(std::string(1, upper))), Hex(Keys{MakeKeyCode(scan, upper)}));
      // The C0 bytes of Ctrl-I and Ctrl-M are Tab and Enter; a terminal reporting keys as CSI u
      // still tells them apart.
      if (lower != 'i' && lower != 'm') {
        EXPECT_EQ(Hex(Decode(std::string(1, static_cast<char>(control)))),
                  Hex(Keys{MakeKeyCode(scan, control)}));
      }
      // The first number is the character and the second its modifier, where 5 means Ctrl. For i
      // this is ESC [105;5u, which must give 0x1709 and not the 0x0F09 of Tab.
      const std::string csi_u = "\x1b[" + std::to_string(static_cast<int>(lower)) + ";5u";
      EXPECT_EQ(Hex(Decode(csi_u)), Hex(Keys{MakeKeyCode(scan, control)}));
      // With Alt the character byte is 0 and only the scan code tells the key, so the small and
      // the capital letter must give the same code.
      EXPECT_EQ(Hex(Decode("\x1b"s + lower)), Hex(Keys{MakeKeyCode(scan, 0)}));
      EXPECT_EQ(Hex(Decode("\x1b"s + upper)), Hex(Keys{MakeKeyCode(scan, 0)}));
    }
  }
  // The three rows hold 10, 9 and 7 letters; a letter lost from them would otherwise go untested
  // without notice.
  EXPECT_EQ(letters_seen, 26);
}

// The Esc of a sequence and its tail may arrive in different reads.
TEST_P(KeyDecoderTermTest, SequenceSplitAtAnyPoint) {
  // Each row has to finish without a forced key, because both halves are drained without waiting.
  // That is why rows that end in a skipped sequence carry one more letter.
  const ByteCase cases[] = {
      {"Up", "\x1b[A", {0x4800}},
      {"Ctrl-Left", "\x1b[1;5D", {0x7300}},
      {"Alt-F10", "\x1b[21;3~", {0x7100}},
      {"F1 as SS3", "\x1bOP", {0x3B00}},
      {"Alt-Y", "\x1by", {0x1500}},
      {"Ctrl-Backspace", "\x1b[27;5;127~", {0x0E7F}},
      {"mouse report then q", "\x1b[<0;1;1Mq", {0x1071}},
      {"X10 mouse report then x", "\x1b[M !!x", {0x2D78}},
      {"CSI with an intermediate byte, then q", "\x1b[<1;1)Fq", {0x1071}},
      {"answer to a query, then q", "\x1bP1$r0m\x1b\\q", {0x1071}},
  };
  for (const ByteCase& row : cases) {
    // Cuts run from 1 to one short of the length, so neither half is empty.
    for (std::size_t cut = 1; cut < row.bytes.size(); ++cut) {
      SCOPED_TRACE(std::string(row.name) + " cut after " + std::to_string(cut));
      Push(row.bytes.substr(0, cut));
      // Whatever is complete at the cut is taken now. Forcing here would turn the first half of
      // Up, a lone ESC, into the Esc key.
      Keys keys = DrainWithoutWaiting();
      Push(row.bytes.substr(cut));
      const Keys rest = DrainWithoutWaiting();
      keys.insert(keys.end(), rest.begin(), rest.end());
      EXPECT_EQ(Hex(keys), Hex(row.expected));
      // The decoder must be empty after each cut, or leftover bytes would spoil the next one.
      KeyCode key = 0;
      EXPECT_EQ(NextKeyCode(&key), DecodeStatus::kNone);
    }
  }
}

// Every short CSI form: each initial byte (none, or one of the private < = > ?), a set of
// parameter shapes and every final byte. A private initial byte marks an answer or a report,
// never a key, so the whole sequence goes; without one at most one key may come of it. The q
// behind it must always survive.
TEST_P(KeyDecoderTermTest, EveryShortCsiFormIsSkippedOrOneKey) {
  // Five beginnings, 21 shapes and the 63 final bytes from 0x40 to 0x7E make 6615 sequences for
  // each terminal type.
  const char* const initials[] = {"", "<", "=", ">", "?"};
  const char* const shapes[] = {"",     "1",  "2",    "1;2",     "1;5",   ";",     "1;",
                                ";2",   "27", "27;5", "27;5;13", "127;5", "1;2;3", "0",
                                "9999", "1 ", "1;2$", "$",       ":",     "1:2",   "=1"};
  for (const char* initial : initials) {
    for (const char* shape : shapes) {
      for (int final_byte = 0x40; final_byte <= 0x7E; ++final_byte) {
        const std::string csi = "\x1b["s + initial + shape + static_cast<char>(final_byte);
        // The first two bytes, ESC and [, are written out as words to keep the trace printable.
        SCOPED_TRACE("ESC [ " + csi.substr(2));
        // CSI M with fewer than three arguments is an X10 mouse report: three raw bytes follow.
        const std::string plain_shape = std::string(initial) + shape;
        // Digits and semicolons alone with fewer than two semicolons mean fewer than three
        // arguments. "1;5" before M is therefore an X10 report, while "1;2;3" is not, and neither
        // is a shape with a private or intermediate byte. An empty shape passes the character
        // check as well.
        const bool x10 = final_byte == 'M' &&
                         plain_shape.find_first_not_of("0123456789;") == std::string::npos &&
                         std::count(plain_shape.begin(), plain_shape.end(), ';') < 2;
        // A report takes the space and both exclamation marks as its three raw bytes, so the q is
        // left over in either case.
        const Keys keys = Decode(csi + (x10 ? " !!q" : "q"));
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(keys.back(), 0x1071);
        // The shape "=1" puts a private byte first even when the initial is empty, so it belongs
        // with the skipped forms: only the q may come.
        if (*initial != '\0' || *shape == '=') {
          EXPECT_EQ(keys.size(), 1U) << Hex(keys);
        } else {
          // One key from the sequence at most, and the q. Whether a key comes depends on the shape
          // and the final byte, which the byte table checks by value.
          EXPECT_LE(keys.size(), 2U) << Hex(keys);
        }
        KeyCode key = 0;
        EXPECT_EQ(NextKeyCode(&key), DecodeStatus::kNone);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(KeyDecoder, KeyDecoderTermTest,
                         ::testing::Values("xterm-256color", "linux", "vt100", nullptr,
                                           "no-such-terminal"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Checked first because the loop below would read through the null
                           // pointer.
                           if (info.param == nullptr) return std::string("NoTerm");
                           std::string name;
                           for (const char* c = info.param; *c != '\0'; ++c) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "xterm-256color" becomes "xterm_256color". The cast keeps
                             // isalnum away from negative values, for which it is undefined.
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// ---------------------------------------------------------------------------
// The Esc wait.

TEST_F(KeyDecoderTest, LoneEscWaitsThenForces) {
  EXPECT_EQ(EscapeWaitMilliseconds(), 50);
  Push("\x1b");
  KeyCode key = 0;
  EXPECT_EQ(NextKeyCode(&key), DecodeStatus::kNeedMore);
  EXPECT_EQ(NextKeyCode(&key), DecodeStatus::kNeedMore);  // asking again loses nothing
  // Forcing stands for the wait having run out. It uses up the Esc, so the decoder is then empty
  // and a second force has nothing to give.
  ASSERT_TRUE(ForceKeyCode(&key));
  EXPECT_EQ(key, 0x011B);
  EXPECT_EQ(NextKeyCode(&key), DecodeStatus::kNone);
  EXPECT_FALSE(ForceKeyCode(&key));
}

// Only the Esc at the end is in doubt. The letters before it, 0x1E61 and 0x3062, must not be held
// back until the wait is over.
TEST_F(KeyDecoderTest, KeysBeforeALoneEscComeAtOnce) {
  Push("ab\x1b");
  KeyCode key = 0;
  ASSERT_EQ(NextKeyCode(&key), DecodeStatus::kKey);
  EXPECT_EQ(key, 0x1E61);
  ASSERT_EQ(NextKeyCode(&key), DecodeStatus::kKey);
  EXPECT_EQ(key, 0x3062);
  EXPECT_EQ(NextKeyCode(&key), DecodeStatus::kNeedMore);
}

TEST_F(KeyDecoderTest, EscTakenAfterTheWaitDoesNotJoinLaterBytes) {
  Push("\x1b");
  KeyCode key = 0;
  ASSERT_EQ(NextKeyCode(&key), DecodeStatus::kNeedMore);
  ASSERT_TRUE(ForceKeyCode(&key));
  EXPECT_EQ(key, 0x011B);
  // Had the Esc still been remembered, these two bytes would have completed Up, 0x4800. They must
  // come as the plain characters [ and A.
  EXPECT_EQ(Hex(Decode("[A")), Hex(Keys{0x1A5B, 0x1E41}));
}

TEST_F(KeyDecoderTest, MouseReportCutShortByTheWaitKeepsLaterKeys) {
  // Two of the three raw bytes of an X10 report have arrived.
  Push("\x1b[M !");
  KeyCode key = 0;
  ASSERT_EQ(NextKeyCode(&key), DecodeStatus::kNeedMore);
  // The unfinished report is dropped and yields no key. If the decoder still expected the third
  // byte, it would eat the x pushed next, and only the y would come.
  EXPECT_FALSE(ForceKeyCode(&key));
  EXPECT_EQ(Hex(Decode("xy")), Hex(Keys{0x2D78, 0x1579}));
}

TEST_F(KeyDecoderTest, EscWithoutItsTailIsForcedToAKey) {
  Push("\x1b[");
  KeyCode key = 0;
  ASSERT_EQ(NextKeyCode(&key), DecodeStatus::kNeedMore);
  // The two waiting bytes become one key with Alt, not an Esc followed by a bracket, and nothing
  // stays behind.
  ASSERT_TRUE(ForceKeyCode(&key));
  EXPECT_EQ(key, 0x1A00);  // Alt-[
  EXPECT_EQ(NextKeyCode(&key), DecodeStatus::kNone);
}

// ---------------------------------------------------------------------------
// Character sets.

TEST_F(KeyDecoderTest, Utf8CharactersBecomeCp437Bytes) {
  // A character beyond ASCII comes as its code page 437 byte with scan code 0, so é is 0x0082.
  // Characters without such a byte and malformed UTF-8 give nothing, and the ASCII letters beside
  // them show that no neighbour is lost. In the row with 0x9B, the A must come as a letter and not
  // as the end of a control sequence.
  const ByteCase cases[] = {
      {"e acute", "\xc3\xa9", {0x0082}},
      {"u diaeresis", "\xc3\xbc", {0x0081}},
      {"pound", "\xc2\xa3", {0x009C}},
      {"sharp s", "\xc3\x9f", {0x00E1}},
      {"light shade", "\xe2\x96\x91", {0x00B0}},
      {"box vertical", "\xe2\x94\x82", {0x00B3}},
      {"ASCII keeps its scan codes", "yN\r", {0x1579, 0x314E, 0x1C0D}},
      {"euro sign has no CP437 byte",
       "a\xe2\x82\xac"
       "b",
       {0x1E61, 0x3062}},
      {"emoji has no CP437 byte", "x\xf0\x9f\x98\x80y", {0x2D78, 0x1579}},
      {"Alt with e acute has no PC code", "\x1b\xc3\xa9z", {0x2C7A}},
      {"stray C1 byte is not a CSI",
       "\x9b"
       "A",
       {0x1E41}},
      {"stray continuation bytes dropped", "\x80\xbfq", {0x1071}},
      {"overlong lead byte dropped", "\xc0\xafz", {0x2C7A}},
      {"overlong three-byte A dropped", "\xe0\x81\x81z", {0x2C7A}},
      {"surrogate dropped", "\xed\xa0\x80z", {0x2C7A}},
      {"cut-short character dropped", "\xc3y", {0x1579}},
  };
  for (const ByteCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(Decode(row.bytes)), Hex(row.expected));
  }
}

// Every character of code page 437's upper half typed in UTF-8 is its byte, whatever bytes its
// UTF-8 form holds (those ending in 0xBF, such as the inverted question mark, among them).
TEST_F(KeyDecoderTest, EveryUpperHalfCharacterTypedInUtf8IsItsByte) {
  // The counter is an int because an eight-bit one would wrap from 0xFF to 0 and the loop would
  // not end.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string glyph(TerminalGlyph(static_cast<std::uint8_t>(byte), true));
    SCOPED_TRACE(testing::Message() << "byte " << std::hex << byte);
    // The z behind the glyph shows that exactly the bytes of the character were used, no fewer and
    // no more.
    EXPECT_EQ(Hex(Decode(glyph + "z")), Hex(Keys{static_cast<KeyCode>(byte), 0x2C7A}));
  }
}

TEST_F(KeyDecoderTest, Utf8CharacterSplitAcrossReads) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t character_length;  // a cut inside the character must wait for the rest
    Keys expected;
  };
  const Case cases[] = {
      {"e acute", "\xc3\xa9", 2, {0x0082}},
      {"light shade", "\xe2\x96\x91", 3, {0x00B0}},
      {"emoji skipped, then z", "\xf0\x9f\x98\x80z", 4, {0x2C7A}},
  };
  for (const Case& row : cases) {
    for (std::size_t cut = 1; cut < row.bytes.size(); ++cut) {
      SCOPED_TRACE(std::string(row.name) + " cut after " + std::to_string(cut));
      Push(row.bytes.substr(0, cut));
      KeyCode key = 0;
      // The emoji row has five bytes. Cuts after 1, 2 and 3 leave the character unfinished, so the
      // decoder waits; after 4 it is complete but has no key, so the answer is kNone. No row gives
      // a key at this point, so nothing is lost by asking.
      EXPECT_EQ(NextKeyCode(&key),
                cut < row.character_length ? DecodeStatus::kNeedMore : DecodeStatus::kNone);
      Push(row.bytes.substr(cut));
      EXPECT_EQ(Hex(DrainWithoutWaiting()), Hex(row.expected));
    }
  }
}

TEST_F(KeyDecoderTest, Utf8CharacterCutShortByTheWaitLeavesNoStrayKeys) {
  Push("\xc3");
  KeyCode key = 0;
  ASSERT_EQ(NextKeyCode(&key), DecodeStatus::kNeedMore);
  // Forcing also throws away the lead byte, so what arrives later cannot join it into a character.
  EXPECT_FALSE(ForceKeyCode(&key));  // no code-page-437 byte for half a character
  // Its late tail (C3 9B) is a stray; 0x9B must not open a sequence that eats the A.
  EXPECT_EQ(Hex(Decode("\x9b"
                       "A")),
            Hex(Keys{0x1E41}));
}

TEST_F(KeyDecoderTest, SingleByteInputTakesHighBytesAsTheyAre) {
  // False as the second argument switches from UTF-8 to single-byte input. This restart replaces
  // the decoder that SetUp started.
  StartKeyDecoder("xterm-256color", false);
  // Each byte from 0x80 up is a character of its own here, with scan code 0: é in UTF-8 comes as
  // two keys, 0x00C3 and 0x00A9. Inside an X10 report such bytes are still raw data and are
  // skipped with it.
  const ByteCase cases[] = {
      {"high bytes", "\x82\xff\x80", {0x0082, 0x00FF, 0x0080}},
      {"0x9B is a character, not a CSI",
       "\x9b"
       "A",
       {0x009B, 0x1E41}},
      {"0x8F is a character, not an SS3", "a\x8fP", {0x1E61, 0x008F, 0x1950}},
      {"UTF-8 bytes stay two bytes", "\xc3\xa9", {0x00C3, 0x00A9}},
      {"escape sequences still work", "\x80\x1b[A\x81", {0x0080, 0x4800, 0x0081}},
      {"X10 mouse report with high bytes skipped", "\x1b[M\xa0\xff\xfeq", {0x1071}},
  };
  for (const ByteCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(Decode(row.bytes)), Hex(row.expected));
  }
}

// A high byte after Esc is a character of its own in this mode, so the Esc is known to stand alone
// as soon as the byte is there. Both keys come without ForceKeyCode.
TEST_F(KeyDecoderTest, SingleByteEscBeforeAHighByteNeedsNoWait) {
  StartKeyDecoder("xterm-256color", false);
  Push("\x1b\x82");
  KeyCode key = 0;
  ASSERT_EQ(NextKeyCode(&key), DecodeStatus::kKey);
  EXPECT_EQ(key, 0x011B);
  ASSERT_EQ(NextKeyCode(&key), DecodeStatus::kKey);
  EXPECT_EQ(key, 0x0082);
  EXPECT_EQ(NextKeyCode(&key), DecodeStatus::kNone);
}

// ---------------------------------------------------------------------------
// Input that gives no key, kept (from a pipe or a file): each of its bytes comes in its place as
// a NoKeyCode, so that nothing is dropped unseen.

// The NoKeyCodes of `bytes`, one a byte.
Keys NoKeys(const std::string& bytes) {
  Keys keys;
  // The cast keeps bytes from 0x80 up positive where char is signed.
  for (const char byte : bytes) keys.push_back(NoKeyCode(static_cast<std::uint8_t>(byte)));
  return keys;
}

// Lets a row list ordinary keys and the NoKeyCodes of skipped bytes in the order they must come.
Keys Joined(std::initializer_list<Keys> parts) {
  Keys keys;
  for (const Keys& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

// With keeping on, some bytes are also read differently and not merely reported. ESC [ 0xA0 A
// gives Up in the byte table, where the stray byte is dropped; here the stray ends the sequence,
// three NoKeyCodes come and the A is a letter. The over-long row has 2 + 70 + 1 = 73 bytes, past
// the 64 that a control sequence may have.
const ByteCase kKeptCases[] = {
    {"keys stay keys", "y\x1b[A\x1bOP\xc3\xa9\r", {0x1579, 0x4800, 0x3B00, 0x0082, 0x1C0D}},
    {"unknown CSI", "A\x1b[2JC", Joined({{0x1E41}, NoKeys("\x1b[2J"), {0x2E43}})},
    {"unknown CSI with parameters", "\x1b[99zq", Joined({NoKeys("\x1b[99z"), {0x1071}})},
    {"CSI with a private byte", "\x1b[?1;2$yq", Joined({NoKeys("\x1b[?1;2$y"), {0x1071}})},
    {"CSI ~ number that is no key", "\x1b[16~q", Joined({NoKeys("\x1b[16~"), {0x1071}})},
    {"mouse report", "\x1b[<0;12;5Mx", Joined({NoKeys("\x1b[<0;12;5M"), {0x2D78}})},
    {"answer to a query", "\x1bP1$r0m\x1b\\q", Joined({NoKeys("\x1bP1$r0m\x1b\\"), {0x1071}})},
    {"over-long CSI, to its final byte", "\x1b[" + std::string(70, '1') + "Aq",
     Joined({NoKeys("\x1b[" + std::string(70, '1') + "A"), {0x1071}})},
    {"stray continuation bytes", "\x80\xbfq", Joined({NoKeys("\x80\xbf"), {0x1071}})},
    // A3 A9 read as a lead and its continuation would be U+00E9, e acute.
    {"stray continuation bytes do not join into a character", "\xa3\xa9", NoKeys("\xa3\xa9")},
    {"a byte that begins no character",
     "S\xff"
     "B",
     Joined({{0x1F53}, NoKeys("\xff"), {0x3042}})},
    {"0xF8 does not begin a character", "\xf8\x90\x80\x80", NoKeys("\xf8\x90\x80\x80")},
    {"overlong lead byte", "\xc0\xafz", Joined({NoKeys("\xc0\xaf"), {0x2C7A}})},
    {"surrogate", "\xed\xa0\x80z", Joined({NoKeys("\xed\xa0\x80"), {0x2C7A}})},
    {"cut-short character", "\xc3y", Joined({NoKeys("\xc3"), {0x1579}})},
    {"a stray byte after Esc", "\x1b\x80", NoKeys("\x1b\x80")},
    {"a stray byte inside a CSI",
     "\x1b[\xa0"
     "A",
     Joined({NoKeys("\x1b[\xa0"), {0x1E41}})},
    {"character without a code-page-437 byte",
     "a\xe2\x82\xac"
     "b",
     Joined({{0x1E61}, NoKeys("\xe2\x82\xac"), {0x3062}})},
    {"emoji", "x\xf0\x9f\x98\x80y", Joined({{0x2D78}, NoKeys("\xf0\x9f\x98\x80"), {0x1579}})},
    {"Alt with a character the PC has no Alt code for", "\x1b\xc3\xa9z",
     Joined({NoKeys("\x1b\xc3\xa9"), {0x2C7A}})},
    // An LF ends a line there: it is never Alt-Ctrl-J, and the Esc before it is alone.
    {"an Esc before an LF", "\x1b\ny", {0x011B, 0x240A, 0x1579}},
};

TEST_F(KeyDecoderTest, KeptInputThatIsNoKeyComesAsNoKeyCodes) {
  // Has to follow the start of the decoder, here the one in SetUp, because a start switches
  // keeping off again.
  KeepInputThatIsNoKey(true);
  for (const ByteCase& row : kKeptCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(Decode(row.bytes)), Hex(row.expected));
  }
}

// However the bytes are cut into reads, the same keys and NoKeyCodes come.
TEST_F(KeyDecoderTest, KeptInputThatIsNoKeySplitAtAnyPoint) {
  for (const ByteCase& row : kKeptCases) {
    for (std::size_t cut = 1; cut < row.bytes.size(); ++cut) {
      SCOPED_TRACE(std::string(row.name) + " cut after " + std::to_string(cut));
      // A fresh decoder for each cut keeps a failure in one from reaching the next. Keeping must
      // then be asked for again.
      StartKeyDecoder("xterm-256color", true);
      KeepInputThatIsNoKey(true);
      Push(row.bytes.substr(0, cut));
      Keys keys = DrainWithoutWaiting();
      // Only the second half may be forced. Forcing at the cut would report the bytes of a
      // sequence that its other half was about to complete.
      const Keys rest = Decode(row.bytes.substr(cut));
      keys.insert(keys.end(), rest.begin(), rest.end());
      EXPECT_EQ(Hex(keys), Hex(row.expected));
    }
  }
}

// The first decode shows that keeping is off by default: the unknown sequence, the stray byte and
// the euro sign vanish between A and C. The last one shows that a restart brings this back.
TEST_F(KeyDecoderTest, NoKeyIsKeptOnlyWhenAskedAndUntilARestart) {
  EXPECT_EQ(Hex(Decode("A\x1b[2J\x80\xe2\x82\xac"
                       "C")),
            Hex(Keys{0x1E41, 0x2E43}));
  KeepInputThatIsNoKey(true);
  EXPECT_EQ(Hex(Decode("\x80")), Hex(NoKeys("\x80")));
  StartKeyDecoder("xterm-256color", true);
  EXPECT_EQ(Hex(Decode("A\x1b[2J\x80"
                       "C")),
            Hex(Keys{0x1E41, 0x2E43}));
}

// High bytes are ordinary characters in this mode and stay so with keeping on. Only the four bytes
// of the unknown sequence come as NoKeyCodes.
TEST_F(KeyDecoderTest, SingleByteInputKeepsUnknownSequences) {
  StartKeyDecoder("xterm-256color", false);
  KeepInputThatIsNoKey(true);
  EXPECT_EQ(Hex(Decode("\x82\x1b[2J\xff")), Hex(Joined({{0x0082}, NoKeys("\x1b[2J"), {0x00FF}})));
}

// ---------------------------------------------------------------------------
// Terminal types and the decoder's life.

// A terminal's terminfo key strings come before the built-in sequences; one-byte strings and
// strings that are no escape sequence are left out.
const char* FakeTerminfo(const char* name) {
  // Each string either clashes with a built-in sequence or must be refused, so a result tells
  // which of the two the decoder followed.
  const struct {
    const char* name;
    const char* value;
  } entry[] = {
      {"kcbt", "\x1b\t"},   // built in: Alt-Tab
      {"kf5", "\x1bOt"},    // built in: keypad 4
      {"kf6", "\x1b[[[6"},  // no built-in meaning, longer than the Linux console's F keys
      {"kbs", "\x08"},      // would make BS Backspace
      {"kcub1", "\x08"},    // would make BS Left
      {"kdch1", "XD"},      // no escape sequence
      {"key_mouse", "\x1b[M"},
  };
  for (const auto& each : entry) {
    if (std::strcmp(each.name, name) == 0) return each.value;
  }
  // Names the entry does not hold give null, and FakeEntryStrings leaves them out.
  return nullptr;
}

// The fake entry's strings as its loader gives them: those of the names the decoder takes.
EntryStrings FakeEntryStrings() {
  EntryStrings strings;
  // Goes by the decoder's own list of names, so a string under a name the decoder does not ask for
  // cannot slip in.
  for (const char* name : TerminfoKeyNames()) {
    if (const char* value = FakeTerminfo(name); value != nullptr) strings.push_back({name, value});
  }
  return strings;
}

TEST_F(KeyDecoderTest, TerminfoKeyStrings) {
  StartKeyDecoderWithKeyStrings(FakeEntryStrings(), true);
  // The rows show the order of precedence: ESC O t is F5 (0x3F00) because the entry says so, and a
  // further Esc before it makes Alt-F5 (0x6C00). The refused strings keep their plain meaning, so
  // BS is still Ctrl-H and XD is two letters.
  const ByteCase cases[] = {
      {"kcbt shadows Alt-Tab", "\x1b\t", {0x0F00}},
      {"kf5 shadows keypad 4", "\x1bOt", {0x3F00}},
      {"kf6 of five bytes", "\x1b[[[6", {0x4000}},
      {"Esc prefix on kf5", "\x1b\x1bOt", {0x6C00}},
      {"BS stays Ctrl-H", "\b", {0x2308}},
      {"a string without Esc stays text", "XD", {0x2D58, 0x2044}},
      {"built-in sequences still work", "\x1b[A\x1bOP", {0x4800, 0x3B00}},
  };
  for (const ByteCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(Decode(row.bytes)), Hex(row.expected));
  }
  const std::string kf6 = "\x1b[[[6";
  // Each proper beginning of the five bytes must wait for more, since a decoder that knew only the
  // built-in forms could end the sequence too soon.
  for (std::size_t cut = 1; cut < kf6.size(); ++cut) {
    SCOPED_TRACE("kf6 cut after " + std::to_string(cut));
    Push(kf6.substr(0, cut));
    KeyCode key = 0;
    EXPECT_EQ(NextKeyCode(&key), DecodeStatus::kNeedMore);
    Push(kf6.substr(cut));
    EXPECT_EQ(Hex(DrainWithoutWaiting()), Hex(Keys{0x4000}));
  }
  // Starting without strings must forget the earlier ones: the same bytes are now Alt-Tab (0xA500)
  // and keypad 4 (0x4B34).
  StartKeyDecoderWithKeyStrings({}, true);
  EXPECT_EQ(Hex(Decode("\x1b\t\x1bOt")), Hex(Keys{0xA500, 0x4B34}));
}

TEST_F(KeyDecoderTest, LinuxConsoleSequences) {
  // The terminal type matters here: ESC Tab is Shift-Tab on this console, 0x0F00, but Alt-Tab,
  // 0xA500, where no entry claims it.
  StartKeyDecoder("linux", true);
  EXPECT_EQ(Hex(Decode("\x1b[[A\x1b[[E")), Hex(Keys{0x3B00, 0x3F00}));    // F1, F5
  EXPECT_EQ(Hex(Decode("\x1b[25~\x1b[34~")), Hex(Keys{0x5600, 0x5D00}));  // Shift-F3, Shift-F10
  EXPECT_EQ(Hex(Decode("\x1b\t")), Hex(Keys{0x0F00}));                    // its Shift-Tab
  const std::string f1 = "\x1b[[A";
  // The cut after three bytes is the delicate one. The second bracket lies in the range of final
  // bytes, yet the sequence must not end there, because the A is still to come.
  for (std::size_t cut = 1; cut < f1.size(); ++cut) {
    SCOPED_TRACE("F1 cut after " + std::to_string(cut));
    Push(f1.substr(0, cut));
    KeyCode key = 0;
    EXPECT_EQ(NextKeyCode(&key), DecodeStatus::kNeedMore);
    Push(f1.substr(cut));
    EXPECT_EQ(Hex(DrainWithoutWaiting()), Hex(Keys{0x3B00}));
  }
}

TEST_F(KeyDecoderTest, RestartDropsBufferedBytes) {
  Push("\x1b[");
  // The restart has to lose the waiting ESC [, or the A pushed below would complete it into Up.
  StartKeyDecoder("xterm-256color", true);
  KeyCode key = 0;
  EXPECT_EQ(NextKeyCode(&key), DecodeStatus::kNone);
  EXPECT_EQ(Hex(Decode("A")), Hex(Keys{0x1E41}));
}

// Bytes pushed after a stop are not decoded and cannot be forced out either, while the length of
// the Esc wait can still be asked for. TearDown then stops the decoder a second time, which must
// do no harm.
TEST_F(KeyDecoderTest, StoppedDecoderGivesNothing) {
  StopKeyDecoder();
  Push("abc");
  KeyCode key = 0;
  EXPECT_EQ(NextKeyCode(&key), DecodeStatus::kNone);
  EXPECT_FALSE(ForceKeyCode(&key));
  EXPECT_EQ(EscapeWaitMilliseconds(), 50);
}

TEST_F(KeyDecoderTest, LongReadsDecodeWhole) {
  const ByteCase cases[] = {
      {"ten thousand letters", std::string(10000, 'a'), Keys(10000, 0x1E61)},
      {"eight thousand arrows",
       [] {
         std::string bytes;
         // Three bytes an arrow, 24000 in all, pushed in one call. Any limit on what the decoder
         // buffers must not cut the input or split a sequence.
         for (int i = 0; i < 8000; ++i) bytes += "\x1b[A";
         return bytes;
       }(),
       Keys(8000, 0x4800)},
  };
  for (const ByteCase& row : cases) {
    SCOPED_TRACE(row.name);
    const Keys keys = Decode(row.bytes);
    EXPECT_EQ(keys.size(), row.expected.size());
    // Compared as a whole and not through Hex, so a failure does not print thousands of keys; the
    // size check above gives the useful number.
    EXPECT_TRUE(keys == row.expected);
  }
}

// An answer string that does not end within its limit was Alt-P after all: the rest are keys.
TEST_F(KeyDecoderTest, OverlongUnfinishedStringDoesNotStall) {
  // The thousand digits run past the limit for an answer string, so the decoder has to give up on
  // it and read the bytes again as keys.
  const std::string bytes = "\x1bP" + std::string(1000, '1') + "\x1b\\z";
  const Keys keys = Decode(bytes);
  ASSERT_FALSE(keys.empty());
  // No byte may give more than one key, which would happen if bytes were read again after they had
  // already been used.
  EXPECT_LE(keys.size(), bytes.size());
  EXPECT_EQ(keys.back(), 0x2C7A);
  KeyCode key = 0;
  EXPECT_EQ(NextKeyCode(&key), DecodeStatus::kNone);
}

// Each limit of a sequence, at its last accepted size and one beyond: 64 bytes of a CSI, 8
// arguments, 9 digits, 512 bytes of an answer string up to the Esc of its end.
TEST_F(KeyDecoderTest, SequenceLimitsHoldToTheByte) {
  std::string nine_digit_arguments;  // 60 bytes of parameters
  // Nine digits and a semicolon, six times, make the 60 bytes. With ESC [ before and "1A" behind,
  // the sequence has 64 bytes; "01A" makes it 65. It holds seven arguments of at most nine digits,
  // so only the length limit is tested.
  for (int i = 0; i < 6; ++i) nine_digit_arguments += "000000001;";
  // What the over-long answer becomes: Alt-P, the 510 digits as 0x0231 each, Alt-backslash from
  // the bytes meant to end it, and the q.
  Keys alt_p_then_string = {0x1900};
  alt_p_then_string.insert(alt_p_then_string.end(), 510, 0x0231);
  alt_p_then_string.insert(alt_p_then_string.end(), {0x2B00, 0x1071});
  // For the answer string, ESC P and 509 digits are 511 bytes, so the Esc of its end is byte 512
  // and still in time; with 510 digits it is byte 513 and too late. The row with nine digits is
  // character 97, the letter a.
  const ByteCase cases[] = {
      {"a CSI of 64 bytes is a key", "\x1b[" + nine_digit_arguments + "1A", {0x4800}},
      {"a CSI of 65 bytes is dropped", "\x1b[" + nine_digit_arguments + "01Aq", {0x1071}},
      {"eight arguments are a key", "\x1b[1;1;1;1;1;1;1;1A", {0x4800}},
      {"nine arguments are dropped", "\x1b[1;1;1;1;1;1;1;1;1Aq", {0x1071}},
      {"nine digits are a number", "\x1b[000000097u", {0x1E61}},
      {"ten digits are dropped", "\x1b[0000000097uq", {0x1071}},
      {"an answer ended at byte 512 is skipped",
       "\x1bP" + std::string(509, '1') + "\x1b\\q",
       {0x1071}},
      {"an answer not ended by byte 512 was Alt-P", "\x1bP" + std::string(510, '1') + "\x1b\\q",
       alt_p_then_string},
  };
  for (const ByteCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(Decode(row.bytes)), Hex(row.expected));
  }
}

// Malformed and over-long sequences are dropped up to their final byte; a control byte ends
// them early and counts as a key.
TEST_F(KeyDecoderTest, MalformedSequencesAreDropped) {
  std::string many_arguments = "\x1b[";
  // Forty arguments of two bytes each exceed both the number of arguments and the length allowed.
  // The sequence must still be followed to its final A, or that letter would come as a key before
  // the q.
  for (int i = 0; i < 40; ++i) many_arguments += "1;";
  // Rows that end in q show that dropping stops at the final byte. In the last three, CR or Esc
  // arrives where a final byte was due: the unfinished sequence gives nothing, and the control
  // byte keeps its own meaning, Enter or the start of Up.
  const ByteCase cases[] = {
      {"forty arguments", many_arguments + "Aq", {0x1071}},
      {"a thousand digits", "\x1b[" + std::string(1000, '7') + "~q", {0x1071}},
      {"CSI u without its character", "\x1b[uq\x1b[;5uq", {0x1071, 0x1071}},
      {"CSI 27 ~ without its character",
       "\x1b[27;5~q\x1b[27;5;~q\x1b[~q",
       {0x1071, 0x1071, 0x1071}},
      {"sub-parameters", "\x1b[97:65;2uq", {0x1071}},
      {"Enter cuts a sequence short", "\x1b[12\r", {0x1C0D}},
      {"Esc cuts a sequence short", "\x1b[12\x1b[A", {0x4800}},
      {"Enter ends a dropped sequence", "\x1b[1)\r", {0x1C0D}},
  };
  for (const ByteCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(Decode(row.bytes)), Hex(row.expected));
  }
}

}  // namespace
