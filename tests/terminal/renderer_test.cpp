// The renderer: exact bytes for small cases, properties over every cell byte, and a terminal
// emulator (libvterm) that must show the model after random sequences of changes and scrolls.
#include "renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "glyphs.h"

namespace {

// These strings both fill HandCaps and build the expected outputs, so a change here moves the two
// sides of a comparison together. Only the xterm case in the release test spells out its bytes
// apart from them.
constexpr char kCivis[] = "\x1b[?25l";
constexpr char kCnorm[] = "\x1b[?25h";
constexpr char kRmam[] = "\x1b[?7l";
constexpr char kSmam[] = "\x1b[?7h";
// Home comes first because the erase that follows does not move the cursor: after this string it
// stands at the top left, and the expected outputs write text there with no move in between.
constexpr char kClear[] = "\x1b[H\x1b[2J";
constexpr char kSgr0[] = "\x1b[m";

// PC colour number -> SGR code, written out rather than computed.
constexpr int kForegroundSgr[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
// Eight entries, not sixteen, because the top bit of an attribute is blink and not a light
// background. PC colours have blue in the lowest bit and red in the third, SGR the other way
// round, so colour 1 is 44 and colour 4 is 41. Attribute 0x1E is thus foreground 93 on background
// 44.
constexpr int kBackgroundSgr[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// A terminal like most, on a tty that adds CR to LF: colours, bce, autowrap that rmam turns off,
// an insert, relative moves, erase and repeat.
TerminalCapabilities HandCaps() {
  TerminalCapabilities caps;
  caps.can_address_cursor = true;
  caps.colours = true;
  caps.back_colour_erase = true;
  caps.utf8 = true;
  caps.auto_margins = true;
  // The %i adds one to both parameters, so the zero-based row 2 and column 4 go out as
  // "\x1b[3;5H".
  caps.cup = "\x1b[%i%p1%d;%p2%dH";
  caps.cr = "\r";
  caps.clear = kClear;
  caps.el = "\x1b[K";
  caps.ind = "\n";
  caps.civis = kCivis;
  caps.cnorm = kCnorm;
  caps.rmam = kRmam;
  caps.smam = kSmam;
  caps.ich1 = "\x1b[@";
  caps.sgr0 = kSgr0;
  caps.home = "\x1b[H";
  caps.hpa = "\x1b[%i%p1%dG";
  caps.vpa = "\x1b[%i%p1%dd";
  caps.cuf = "\x1b[%p1%dC";
  caps.cub = "\x1b[%p1%dD";
  caps.cuu = "\x1b[%p1%dA";
  caps.cud = "\x1b[%p1%dB";
  caps.cuf1 = "\x1b[C";
  // One byte for a step left, against three or more for an address. The backspace case below
  // counts on it with "\b \b".
  caps.cub1 = "\b";
  caps.cuu1 = "\x1b[A";
  caps.cud1 = "\n";
  caps.ech = "\x1b[%p1%dX";
  // The character is printed once and CSI b then repeats it, so the count sent is one less than
  // the run: ten equals signs are "=\x1b[9b".
  caps.rep = "%p1%c\x1b[%p2%{1}%-%db";
  caps.bel = "\a";
  // A line feed then also takes the cursor to column 0. From column 7 of one row to column 0 of
  // the next is a single "\n" here; with this flag off the cases expect "\r\n".
  caps.line_feed_returns = true;
  return caps;
}

TerminalCapabilities NoBce() {
  TerminalCapabilities caps = HandCaps();
  // An erase can then no longer be counted on to paint in the pen's background, so the cases built
  // on this expect coloured blanks to be written as characters or by rep.
  caps.back_colour_erase = false;
  return caps;
}

// Autowrap cannot be turned off, as on some multiplexers.
TerminalCapabilities NoRmam() {
  TerminalCapabilities caps = HandCaps();
  // Both strings go, so the release case built on this expects neither of them. auto_margins stays
  // set, which leaves the insert as the one way to fill the window's bottom-right cell.
  caps.rmam.clear();
  caps.smam.clear();
  return caps;
}

TerminalCapabilities NoRmamNoInsert() {
  TerminalCapabilities caps = NoRmam();
  // With autowrap on, no way to turn it off and no insert, nothing is left to fill the window's
  // last cell. Tests that use this either expect the cell to be left alone or give the frame a
  // larger window.
  caps.ich1.clear();
  return caps;
}

TerminalCapabilities NoColours() {
  TerminalCapabilities caps = HandCaps();
  // Only the flag changes. The sgr0 string stays, which is why a first frame without colours is
  // still expected to begin with kSgr0.
  caps.colours = false;
  return caps;
}

TerminalCapabilities NoUtf8() {
  TerminalCapabilities caps = HandCaps();
  caps.utf8 = false;
  return caps;
}

TerminalCapabilities Xterm(bool utf8 = true) {
  // The values come from the terminal entry installed on the machine, so the tests that compare
  // exact bytes with this set depend on that entry. The expected "\r\n" for a line end shows that
  // line_feed_returns is off in what is loaded.
  return LoadTerminalCapabilities("xterm-256color", utf8);
}

// As the program sees xterm on a pty, whose tty adds CR to LF.
TerminalCapabilities XtermOnPty() {
  TerminalCapabilities caps = Xterm();
  caps.line_feed_returns = true;
  return caps;
}

// As the Linux console shows colours: a light one is the dark one in bold.
TerminalCapabilities LightColoursBold() {
  TerminalCapabilities caps = HandCaps();
  // With this set, going from a light foreground to a dark one must also send SGR 22, or the bold
  // that made the first one light would carry over. The cases expect "\x1b[22;36m" after
  // "\x1b[92m".
  caps.light_colours_bold = true;
  return caps;
}

TerminalCapabilities Linux() {
  return LoadTerminalCapabilities("linux", true);
}

std::string Cup(int row1, int column1) {
  // Takes the row first and counts from one, while At and Put take the column first and count from
  // zero: Cup(3, 5) is the place At(frame, 4, 2) names.
  return "\x1b[" + std::to_string(row1) + ";" + std::to_string(column1) + "H";
}

std::string Sgr(int foreground, int background, bool blink = false) {
  // The form for a pen that must be set whole. The leading 0 drops whatever was on before, so the
  // colours and blink after it hold no matter what the terminal had: Sgr(93, 40) is
  // "\x1b[0;93;40m".
  return "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background) +
         (blink ? ";5" : "") + "m";
}

Pen PenOf(TextAttribute attribute) {
  // Splits the attribute byte: the low four bits are the foreground, the next three the background
  // and the top bit blink. 0x8E gives foreground 14, background 0 and blink on.
  return Pen{true, attribute & 0x0F, (attribute >> 4) & 0x07, (attribute & 0x80) != 0};
}

// A terminal that shows `frame`, its cursor where the frame has it, drawing in `pen`.
Shown Seen(Frame frame, TextAttribute pen = 0x07) {
  // The window's size is not set here. Cases that use this without InWindow expect the frame to
  // fill the window, so its last cell needs the special handling of the bottom-right corner.
  return Shown{std::move(frame), true, PenOf(pen)};
}

// As Seen, but nothing is known of the pen.
Shown PenUnknown(Frame frame) {
  // A default Pen stands for unknown colours, so the first character drawn after it is expected to
  // carry a whole Sgr with its reset, not just the part that differs.
  return Shown{std::move(frame), true, Pen{}};
}

// As the shown terminal, in a window of `columns` x `rows`.
Shown InWindow(Shown shown, int columns, int rows) {
  shown.window_columns = static_cast<std::uint16_t>(columns);
  shown.window_rows = static_cast<std::uint16_t>(rows);
  return shown;
}

Frame Blank(int columns, int rows, TextAttribute attribute = 0x07) {
  Frame frame;
  frame.columns = static_cast<std::uint16_t>(columns);
  frame.rows = static_cast<std::uint16_t>(rows);
  // The cast comes before the multiplication, so the product is worked out in size_t.
  frame.cells.assign(static_cast<std::size_t>(columns) * rows, Cell{' ', attribute});
  return frame;
}

// Works on its own copy, so the caller's frame stays as it was, and the cursor in the copy is not
// moved by the text; wrap the result in At to place it.
Frame Put(Frame frame, int x, int y, std::string_view text, TextAttribute attribute = 0x07) {
  for (const char c : text) {
    // There is no wrapping or clipping: x simply counts on, so the caller must choose x, y and a
    // text length that end inside the row.
    frame.cells[y * frame.columns + x++] = Cell{static_cast<std::uint8_t>(c), attribute};
  }
  return frame;
}

Frame At(Frame frame, int x, int y) {
  frame.cursor_column = static_cast<std::uint16_t>(x);
  frame.cursor_row = static_cast<std::uint16_t>(y);
  return frame;
}

// The model's whole-screen scroll: rows move up, new rows are blanks in `fill`.
void ScrollUp(Frame& frame, int lines, TextAttribute fill) {
  // The shift is held to the size of the frame, because ChangeModel may ask for one line more than
  // there are rows. The whole frame then turns to fill and its size stays the same. The cursor is
  // left where it was.
  const std::size_t shift =
      std::min<std::size_t>(frame.cells.size(), static_cast<std::size_t>(lines) * frame.columns);
  frame.cells.erase(frame.cells.begin(), frame.cells.begin() + shift);
  frame.cells.insert(frame.cells.end(), shift, Cell{' ', fill});
}

// 80x25, every row a different run of letters, so that a scroll shows in every row.
Frame Lettered() {
  Frame frame = Blank(80, 25);
  for (int y = 0; y < 25; ++y) {
    std::string text;
    // Each row starts seven letters after the one above: row 0 at A, row 1 at H, row 2 at O. Since
    // 7 and 26 share no factor, no two of the 25 rows start alike. Columns 30 to 79 stay blank.
    for (int i = 0; i < 30; ++i) text.push_back(static_cast<char>('A' + (y * 7 + i) % 26));
    frame = Put(frame, 0, y, text);
  }
  return frame;
}

Frame Scrolled(Frame frame, int lines) {
  ScrollUp(frame, lines, 0x07);
  return frame;
}

// Covers size, cells and cursor, and so serves to check that the record in Shown has caught up
// with the target even where the renderer had nothing to send.
bool SameFrame(const Frame& a, const Frame& b) {
  return a.columns == b.columns && a.rows == b.rows && a.cells == b.cells &&
         a.cursor_column == b.cursor_column && a.cursor_row == b.cursor_row;
}

// Terminal output split into its text and any control bytes outside escape sequences.
struct Scanned {
  std::string text;
  std::string controls;
  // Each entry is a whole sequence with its escape byte, so a test can tell its kind by the last
  // character.
  std::vector<std::string> escapes;
  bool well_formed = true;
};

Scanned Scan(std::string_view out) {
  Scanned result;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x1B) {
      // An escape byte with nothing after it is a sequence cut short. It goes into neither the
      // text nor the controls and shows only in well_formed.
      if (i + 1 >= out.size()) {
        result.well_formed = false;
      } else if (out[i + 1] == '[') {
        std::size_t end = i + 2;
        // A CSI sequence runs up to its final byte, 0x40 to 0x7E: in "\x1b[0;93m" that is the m.
        // Digits and semicolons lie below that range. A control byte met on the way marks the
        // output as malformed.
        while (end < out.size() && (out[end] < 0x40 || out[end] > 0x7E)) {
          if (out[end] < 0x20) result.well_formed = false;
          ++end;
        }
        if (end == out.size()) result.well_formed = false;
        // When the sequence has no final byte, end is the size of the output and substr cuts the
        // length down to what is there.
        result.escapes.emplace_back(out.substr(i, end + 1 - i));
        i = end;
      } else if (out[i + 1] == '(' || out[i + 1] == ')') {
        // Choosing a character set takes three bytes. Without this branch the B of "\x1b(B", part
        // of xterm's sgr0, would be counted as text on the screen.
        result.escapes.emplace_back(out.substr(i, 3));
        i += 2;
      } else {
        result.escapes.emplace_back(out.substr(i, 2));
        i += 1;
      }
    } else if (c < 0x20 || c == 0x7F) {
      result.controls.push_back(static_cast<char>(c));
    } else {
      // Bytes of 0x80 and above land here as well, so UTF-8 glyphs stay whole and can be compared
      // with what TerminalGlyph returns.
      result.text.push_back(static_cast<char>(c));
    }
  }
  return result;
}

// Decodes one to three bytes, which covers the glyphs of code page 437. The bytes E2 94 82 give 2
// << 12, 0x14 << 6 and 2, together U+2502. The input must not be empty and is taken to be valid
// UTF-8.
char32_t FirstCodePoint(std::string_view utf8) {
  const auto b0 = static_cast<unsigned char>(utf8[0]);
  if (b0 < 0x80) return b0;
  const auto more = [&](int i) { return static_cast<unsigned char>(utf8[i]) & 0x3Fu; };
  if (b0 < 0xE0) return (b0 & 0x1Fu) << 6 | more(1);
  return (b0 & 0x0Fu) << 12 | more(1) << 6 | more(2);
}

// What the terminal must show for a cell byte.
char32_t ExpectedCodePoint(std::uint8_t byte, bool utf8) {
  // The expectation comes from the same table the renderer is meant to use, so the emulator tests
  // prove that a glyph arrived in its cell. What the table holds is pinned by the exact-bytes
  // cases with "☺│é" and "?A?".
  return FirstCodePoint(TerminalGlyph(byte, utf8));
}

// ---------------------------------------------------------------------------------------------
// Exact bytes of RenderUpdate.

struct UpdateCase {
  const char* name;
  TerminalCapabilities caps;
  // The terminal before the call. RenderUpdate writes to it, so it is both input and result.
  Shown shown;
  Frame target;
  // How many whole-screen scrolls the model made on its way to the target. It is passed beside the
  // frames and need not agree with them: one case passes 1 with an unchanged frame and expects no
  // output.
  int scrolled;
  std::string expected;
};

std::vector<UpdateCase> UpdateCases() {
  const Frame blank = Blank(20, 5);
  Frame hello = blank;
  hello = Put(hello, 0, 0, "abc");
  // The cursor starts on row 3, well above the bottom. A line feed scrolls only from the bottom
  // row, so the scroll cases that start here expect "\x1b[25d" before it.
  Frame lettered = At(Lettered(), 10, 3);
  Frame three = Blank(20, 5);
  three = Put(three, 0, 0, "ab", 0x0A);
  three = Put(three, 2, 0, "cd", 0x0B);
  three = Put(three, 4, 0, "e", 0x0A);
  Frame light_dark = Put(Put(Put(blank, 0, 0, "ab", 0x0A), 2, 0, "cd", 0x03), 4, 0, "ef", 0x0A);
  Frame gapped = blank;
  gapped = Put(gapped, 0, 0, "A", 0x0E);
  // The q is already on the terminal in 0x07, between two cells to be drawn in 0x0E. Writing it
  // again would take two colour changes, so the case expects the three-byte step "\x1b[C" over it.
  gapped = Put(gapped, 1, 0, "q");
  gapped = Put(gapped, 2, 0, "B", 0x0E);
  Frame q = blank;
  q = Put(q, 1, 0, "q");
  Frame blue_row = blank;
  // Only the attributes change, the characters do not. The row must still be sent, since a blank
  // shows its background.
  for (int x = 0; x < 20; ++x) blue_row.cells[x].attribute = 0x17;
  Frame abcdef = blank;
  abcdef = Put(abcdef, 0, 0, "abcdef");
  Frame hello_world = blank;
  hello_world = Put(hello_world, 0, 1, "Hello world");
  Frame hi = blank;
  hi = Put(hi, 0, 1, "Hi");
  Frame yellow_line = Put(blank, 0, 0, "abc", 0x0E);
  Frame letters = Put(blank, 0, 0, "abcdefghijklmnop");
  // Keeps the first two and the last two letters, so columns 2 to 13 are blanked: the 12 of the
  // expected "\x1b[12X".
  Frame gap = Put(Put(blank, 0, 0, "ab"), 14, 0, "op");
  Frame scrolled_one = Scrolled(lettered, 1);
  // Without bce this row is written out in full: five letters, one blank and 73 repeats make 79
  // cells, and the 80th goes separately with autowrap off.
  scrolled_one = Put(scrolled_one, 0, 24, "hello");
  Frame scrolled_three = Scrolled(lettered, 3);
  // Three line feeds leave the cursor on the last row, so the expected output goes two rows up
  // with "\x1b[2A" to reach row 22 before it writes the three lines from top to bottom.
  scrolled_three = Put(scrolled_three, 0, 22, "one");
  scrolled_three = Put(scrolled_three, 0, 23, "two");
  scrolled_three = Put(scrolled_three, 0, 24, "three");
  Frame bottom_text = Put(lettered, 30, 24, "typed");
  Frame corner = blank;
  // The frame's last cell. Where autowrap cannot be turned off, the expected bytes write Z one
  // column early, step back and insert a blank, which pushes Z into the corner. The blank written
  // after that fills column 18 again, and nothing is printed in the last column itself.
  corner = Put(corner, 19, 4, "Z");
  Frame ascii_cells = blank;
  ascii_cells.cells[0].character = 0x01;
  ascii_cells.cells[1].character = 'A';
  ascii_cells.cells[2].character = 0xB3;
  // A zero byte shows as a blank, so this cell looks the same before and after, and the expected
  // "?A?" has nothing for it.
  ascii_cells.cells[3].character = 0x00;
  Frame glyph_cells = blank;
  glyph_cells.cells[0].character = 0x01;
  glyph_cells.cells[1].character = 0xB3;
  glyph_cells.cells[2].character = 0x82;
  Frame byte_80 = blank;
  // Neither 0x80 nor 0x81 has an ASCII form, so both show as a question mark. The update between
  // them must change the record but send nothing.
  byte_80.cells[0].character = 0x80;
  Frame byte_81 = blank;
  byte_81.cells[0].character = 0x81;
  Frame small = Blank(4, 2, 0x17);
  // The expected output ends by going up one row and writing "ab" again. That is five bytes and
  // leaves the cursor at column 2, while the address "\x1b[1;3H" takes six.
  small = Put(small, 0, 0, "ab", 0x17);
  TerminalCapabilities no_rep = NoBce();
  // With neither bce nor rep there is no short form for coloured blanks, so the row costs all
  // twenty characters.
  no_rep.rep.clear();
  // A blue screen with text on every row but the bottom one, and the same scrolled up by one:
  // the bottom row is blank in both, but on the terminal it is the line the scroll brought in.
  Frame blue_text = Blank(80, 25, 0x17);
  for (int y = 0; y < 24; ++y) {
    blue_text = Put(blue_text, 0, y, std::string(30, static_cast<char>('A' + y)), 0x1E);
  }
  // With the cursor already on the bottom row the scroll is a bare "\n". The new row is then
  // painted as one blank and 78 repeats, 79 cells, and the last cell is written with autowrap off.
  blue_text = At(blue_text, 0, 24);
  Frame blue_scrolled = blue_text;
  ScrollUp(blue_scrolled, 1, 0x17);
  // Columns of two digits make relative and absolute moves differ in length: from column 70 to 75,
  // "\x1b[5C" is four bytes and "\x1b[76G" five.
  const Frame wide = Blank(80, 5);
  TerminalCapabilities no_onlcr = HandCaps();  // the tty adds no CR to a line feed
  no_onlcr.line_feed_returns = false;
  // Three cells at a row's end blanked, and the first cell of the next row changed.
  const Frame tail_text = Put(Put(blank, 17, 1, "abc"), 0, 2, "x");
  // The el sequence is three bytes, the same as the three blanks. The blanks end in the last
  // column, where terminals differ on whether the cursor has wrapped, so the next move is expected
  // to be the full address Cup(3, 1).
  const Frame tail_blanked = Put(blank, 0, 2, "y");
  // Where the cursor's address costs more than ten cells and no relative move reaches far.
  TerminalCapabilities costly_address = HandCaps();
  // Padding to four digits makes each address twelve bytes, such as "\x1b[0001;0013H". Writing the
  // ten cells from column 2 to 11 again costs ten, so that becomes the cheapest way to reach
  // column 12.
  costly_address.cup = "\x1b[%i%p1%04d;%p2%04dH";
  costly_address.hpa.clear();
  costly_address.cuf.clear();
  const Frame letters_row = Put(blank, 0, 0, "abcdefghijklmn");
  // Columns 0 to 4 are blanked, f stays and g becomes X. An ech of five and a cuf of six would
  // cost eight bytes before the X; five blanks and the old f cost six.
  const Frame five_blanked = Put(blank, 5, 0, "fXh");

  // Each row gives the name, the capabilities, the terminal before, the frame wanted, the scroll
  // count and the bytes expected. Many targets put the cursor just after the last character drawn,
  // as with X at column 4 and the cursor at 5, so that the text alone is the whole output. Moving
  // such a cursor adds bytes to the expectation.
  return {
      {"nothing changed sends nothing", HandCaps(), Seen(At(hello, 3, 0)), At(hello, 3, 0), 0, ""},
      {"blanks that differ only in foreground send nothing", HandCaps(), Seen(blank),
       Blank(20, 5, 0x0E), 0, ""},
      {"a cursor move takes the shortest sequence", HandCaps(), Seen(blank), At(blank, 4, 2), 0,
       Cup(3, 5)},
      {"a far move along a row is one hpa", HandCaps(), Seen(At(wide, 5, 2)), At(wide, 50, 2), 0,
       "\x1b[51G"},
      {"a short move left is one cub", HandCaps(), Seen(At(wide, 75, 2)), At(wide, 70, 2), 0,
       "\x1b[5D"},
      {"a short move right is one cuf", HandCaps(), Seen(At(wide, 70, 2)), At(wide, 75, 2), 0,
       "\x1b[5C"},
      {"a move down to a far column is a line feed and hpa", HandCaps(), Seen(At(wide, 10, 2)),
       At(wide, 40, 3), 0, "\n\x1b[41G"},
      {"without the tty's CR a line end is CR LF", no_onlcr, Seen(At(blank, 7, 1)), At(blank, 0, 2),
       0, "\r\n"},
      {"without the tty's CR two rows down from column 0 are two line feeds", no_onlcr,
       Seen(At(blank, 0, 1)), At(blank, 0, 3), 0, "\n\n"},
      {"three blanks at a row's end go as blanks: el would save nothing", HandCaps(),
       Seen(tail_text), tail_blanked, 0,
       kCivis + std::string("\n\x1b[18G   ") + Cup(3, 1) + "y\x1b[H" + kCnorm},
      {"ten unchanged cells are rewritten to move right when that is the cheapest move",
       costly_address, Seen(At(letters_row, 2, 0)), At(Put(letters_row, 12, 0, "X"), 13, 0), 0,
       "cdefghijklX"},
      {"blanks go as blanks when an erase and the move after it cost more", HandCaps(),
       Seen(At(letters_row, 0, 0)), At(Put(five_blanked, 8, 0, "ijklmn"), 7, 0), 0, "     fX"},
      {"a line end is one line feed when the tty adds the CR", HandCaps(), Seen(At(blank, 7, 1)),
       At(blank, 0, 2), 0, "\n"},
      {"a line end is CR LF when the tty does not", Xterm(), Seen(At(blank, 7, 1)), At(blank, 0, 2),
       0, "\r\n"},
      {"a typed character costs one byte", HandCaps(), Seen(At(blank, 4, 2)),
       At(Put(blank, 4, 2, "X"), 5, 2), 0, "X"},
      {"a foreground-only change sends the foreground alone", HandCaps(), Seen(At(blank, 4, 2)),
       At(Put(blank, 4, 2, "X", 0x0E), 5, 2), 0, "\x1b[93mX"},
      {"a background-only change sends the background alone", HandCaps(),
       Seen(At(blank, 4, 2), 0x0E), At(Put(blank, 4, 2, "X", 0x1E), 5, 2), 0, "\x1b[44mX"},
      {"blink on adds SGR 5 alone", HandCaps(), Seen(At(blank, 4, 2), 0x0E),
       At(Put(blank, 4, 2, "X", 0x8E), 5, 2), 0, "\x1b[5mX"},
      {"blink off resets the pen and sets it whole", HandCaps(), Seen(At(blank, 4, 2), 0x8E),
       At(Put(blank, 4, 2, "X", 0x0E), 5, 2), 0, Sgr(93, 40) + "X"},
      {"an unknown pen is reset and set whole", HandCaps(), PenUnknown(At(blank, 4, 2)),
       At(Put(blank, 4, 2, "X", 0x0E), 5, 2), 0, Sgr(93, 40) + "X"},
      {"the pen after sgr0 is set without a reset", HandCaps(),
       Shown{At(blank, 4, 2), true, Pen{true, -1, -1, false}}, At(Put(blank, 4, 2, "X"), 5, 2), 0,
       "\x1b[37;40mX"},
      {"a row in the same colours as the one above sends no SGR", HandCaps(),
       Seen(At(yellow_line, 0, 1), 0x0E), At(Put(yellow_line, 0, 1, "def", 0x0E), 3, 1), 0, "def"},
      {"one changed cell elsewhere is one move and the character", HandCaps(), Seen(blank),
       At(Put(blank, 4, 2, "X"), 5, 2), 0, Cup(3, 5) + "X"},
      {"a change away from the cursor and back hides the cursor", HandCaps(), Seen(At(blank, 4, 2)),
       At(Put(blank, 10, 0, "X"), 4, 2), 0, kCivis + Cup(1, 11) + "X" + Cup(3, 5) + kCnorm},
      {"a run in one attribute sends one SGR", HandCaps(), Seen(blank),
       At(Put(blank, 2, 1, "Hello", 0x1E), 7, 1), 0, "\n  \x1b[93;44mHello"},
      {"SGR goes out only where the attribute changes", HandCaps(), Seen(blank), At(three, 5, 0), 0,
       "\x1b[92mab\x1b[96mcd\x1b[92me"},
      {"a dark colour after a light one turns off the bold the light one set", LightColoursBold(),
       Seen(blank), At(light_dark, 6, 0), 0, "\x1b[92mab\x1b[22;36mcd\x1b[92mef"},
      {"the linux entry's light colours are bold", Linux(), Seen(blank), At(light_dark, 6, 0), 0,
       "\x1b[92mab\x1b[22;36mcd\x1b[92mef"},
      {"where light colours are colours of their own, a dark one after a light one is all", Xterm(),
       Seen(blank), At(light_dark, 6, 0), 0, "\x1b[92mab\x1b[36mcd\x1b[92mef"},
      {"a reset turns off the bold of a light colour", LightColoursBold(),
       Seen(At(blank, 4, 2), 0x8A), At(Put(blank, 4, 2, "X", 0x03), 5, 2), 0, Sgr(36, 40) + "X"},
      {"recoloured text is sent again after a carriage return", HandCaps(), Seen(At(hello, 3, 0)),
       At(Put(blank, 0, 0, "abc", 0x0F), 3, 0), 0, "\r\x1b[97mabc"},
      {"an unchanged blank between changes is rewritten, not jumped", HandCaps(), Seen(blank),
       At(Put(Put(blank, 0, 0, "A", 0x0E), 2, 0, "B", 0x0E), 3, 0), 0, "\x1b[93mA B"},
      {"an unchanged cell in another attribute is stepped over", HandCaps(), Seen(q),
       At(gapped, 3, 0), 0, "\x1b[93mA\x1b[CB"},
      {"a cleared line tail goes as one el", HandCaps(), Seen(hello_world), At(hi, 2, 1), 0,
       "\nHi\x1b[K"},
      {"with bce a recoloured blank row goes as one el", HandCaps(), Seen(abcdef), blue_row, 0,
       "\x1b[44m\x1b[K"},
      {"without bce a recoloured blank row is one repeated blank", NoBce(), Seen(abcdef), blue_row,
       0, "\x1b[44m \x1b[19b\x1b[H"},
      {"without bce or rep a recoloured blank row goes as blanks", no_rep, Seen(abcdef), blue_row,
       0, "\x1b[44m" + std::string(20, ' ') + "\x1b[H"},
      {"blanks inside a row go as one ech", HandCaps(), Seen(At(letters, 0, 1)), At(gap, 0, 1), 0,
       "\x1b[Aab\x1b[12X\n"},
      {"a run of one character goes as one rep", HandCaps(), Seen(blank),
       At(Put(blank, 0, 0, "=========="), 10, 0), 0, "=\x1b[9b"},
      {"the bottom-right cell is written with autowrap off", HandCaps(), Seen(blank), corner, 0,
       kCivis + std::string(kRmam) + Cup(5, 20) + "Z" + kSmam + "\x1b[H" + kCnorm},
      {"without rmam the bottom-right cell is pushed into place by an insert", NoRmam(),
       Seen(blank), corner, 0, kCivis + Cup(5, 19) + "Z\b\x1b[@ " + "\x1b[H" + kCnorm},
      {"a whole-screen scroll is one ind and the new line", HandCaps(), Seen(lettered),
       At(scrolled_one, 5, 24), 1, "\x1b[25d\r\nhello"},
      {"three scrolls are three ind and the three new lines", HandCaps(), Seen(lettered),
       At(scrolled_three, 5, 24), 3,
       kCivis + std::string("\x1b[25d\r\n\n\n\x1b[2Aone\ntwo\nthree") + kCnorm},
      {"text on the bottom row goes out before the scroll that moves it up", HandCaps(),
       Seen(At(lettered, 30, 24)), At(Scrolled(bottom_text, 1), 0, 24), 1, "typed\n"},
      {"without bce the scrolled-in line is painted in full", NoBce(), Seen(lettered),
       At(scrolled_one, 5, 24), 1,
       kCivis + std::string("\x1b[25d\r\nhello \x1b[73b") + kRmam + Cup(25, 80) + " " + kSmam +
           Cup(25, 6) + kCnorm},
      {"without bce a one-line scroll paints the line scrolled in", NoBce(), Seen(blue_text, 0x17),
       blue_scrolled, 1,
       kCivis + std::string("\n \x1b[78b") + kRmam + Cup(25, 80) + " " + kSmam + Cup(25, 1) +
           kCnorm},
      {"a scroll of a blank screen sends nothing", HandCaps(), Seen(blank), blank, 1, ""},
      {"a scroll that the model undid by repainting is not sent", HandCaps(), Seen(lettered),
       lettered, 1, ""},
      {"without colours no SGR is sent", NoColours(), Seen(blank),
       At(Put(blank, 0, 0, "Hi", 0x1E), 2, 0), 0, "Hi"},
      {"without colours a recolouring sends nothing", NoColours(), Seen(hello),
       Put(blank, 0, 0, "abc", 0x1E), 0, ""},
      {"without UTF-8 glyphs are ASCII or ?", NoUtf8(), Seen(blank), At(ascii_cells, 3, 0), 0,
       "?A?"},
      {"without UTF-8 two bytes that both show as ? send nothing", NoUtf8(), Seen(byte_80), byte_81,
       0, ""},
      {"with UTF-8 bytes are code page 437 glyphs", HandCaps(), Seen(blank), At(glyph_cells, 3, 0),
       0, "☺│é"},
      {"in a wider window a tail of blanks in the model's blank is still one el", HandCaps(),
       InWindow(Seen(hello_world), 30, 5), At(hi, 2, 1), 0, "\nHi\x1b[K"},
      {"in a wider window a recoloured blank row is erased within the frame only", HandCaps(),
       InWindow(Seen(abcdef), 30, 5), blue_row, 0, "\x1b[44m\x1b[20X"},
      {"in a larger window the bottom-right cell is written as any other", NoRmamNoInsert(),
       InWindow(Seen(blank), 21, 6), corner, 0, kCivis + Cup(5, 20) + "Z\x1b[H" + kCnorm},
      {"in a taller window a scroll is no terminal scroll", HandCaps(),
       InWindow(Seen(At(Put(blank, 0, 4, "a"), 1, 4)), 20, 6),
       At(Put(Scrolled(Put(blank, 0, 4, "a"), 1), 0, 4, "b"), 1, 4), 1, "\x1b[A\ra\nb"},
      {"a frame of another size is painted from a clear", HandCaps(), Shown{}, At(small, 2, 0), 0,
       kCivis + std::string(kSgr0) + "\x1b[37;40m" + kClear + "\x1b[44mab  " + Cup(2, 1) +
           "\x1b[K\x1b[Aab" + kCnorm},
  };
}

TEST(RendererUpdate, SendsTheExpectedBytes) {
  // The reference is not const because the call changes row.shown. The vector is a temporary that
  // the loop keeps alive until it ends.
  for (UpdateCase& row : UpdateCases()) {
    SCOPED_TRACE(row.name);
    // Output already in the string must survive, since RenderUpdate adds to it and does not
    // replace it.
    std::string out = "kept";
    RenderUpdate(row.shown, row.target, row.scrolled, row.caps, out);
    EXPECT_EQ(out, "kept" + row.expected);
    // The next update compares against this record, so it has to match the target even in cases
    // that send nothing.
    EXPECT_TRUE(SameFrame(row.shown.frame, row.target));
    EXPECT_TRUE(row.shown.cursor_known);
  }
}

// What a window smaller than the model shows of it: the model cut at the window's right edge,
// the rows that keep the cursor's row in sight, and never more rows than the model has.
TEST(RendererView, AWindowShowsTheModelCutToItWithTheCursorInSight) {
  const Frame model =
      Put(Put(Put(Put(Blank(10, 4), 0, 0, "abcdefghij"), 0, 1, "klmnopqrst"), 0, 2, "uvwxyzABCD"),
          0, 3, "EFGHIJKLMN");
  const Frame one_row = Put(Blank(10, 1), 0, 0, "abcdefghij");
  const struct {
    const char* name;
    Frame model;
    int columns, rows;
    std::vector<std::string> shown;
    // The model row that stands at the top of the window. With four rows, a window of two and the
    // cursor on row 3, it is 2.
    int first_row;
    // The cursor in the window's own coordinates. In the first case model row 3 becomes 3 - 2 = 1,
    // and column 7 is held to the last of the five columns, 4.
    int cursor_x, cursor_y;
  } kCases[] = {
      {"narrower and shorter, the cursor on the last row",
       At(model, 7, 3),
       5,
       2,
       {"uvwxy", "EFGHI"},
       2,
       4,
       1},
      {"the cursor within the window's height: the top rows",
       At(model, 1, 0),
       5,
       2,
       {"abcde", "klmno"},
       0,
       1,
       0},
      {"wider than the model, shorter",
       At(model, 0, 3),
       20,
       3,
       {"klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"},
       1,
       0,
       2},
      {"a one-row model in a narrower, taller window", At(one_row, 2, 0), 5, 4, {"abcde"}, 0, 2, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts at a value that no case expects, so a call that fails to set it is caught.
    int first_row = -1;
    const Frame view = TerminalView(c.model, c.columns, c.rows, &first_row);
    std::vector<std::string> shown;
    for (int y = 0; y < view.rows; ++y) {
      std::string row;
      for (int x = 0; x < view.columns; ++x) {
        // Only characters are gathered here; colours are not part of this comparison.
        row +=
            static_cast<char>(view.cells[static_cast<std::size_t>(y) * view.columns + x].character);
      }
      shown.push_back(row);
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(view.cells.size(), static_cast<std::size_t>(view.columns) * view.rows);
    EXPECT_EQ(first_row, c.first_row);
    EXPECT_EQ(view.cursor_column, c.cursor_x);
    EXPECT_EQ(view.cursor_row, c.cursor_y);
  }
}

TEST(RendererUpdate, KeepsThePenAndTheCursorAcrossFrames) {
  // With the pen unknown, the first output must set the colours whole. The updates after it can
  // then be as short as one byte.
  Shown shown = PenUnknown(Blank(20, 5));
  Frame model = Put(shown.frame, 0, 0, "Name? ", 0x0A);
  model = At(model, 6, 0);
  std::string out;
  RenderUpdate(shown, model, 0, HandCaps(), out);
  EXPECT_EQ(out, Sgr(92, 40) + "Name? ");
  for (const char c : std::string("abc")) {
    model =
        At(Put(model, model.cursor_column, 0, std::string(1, c), 0x0A), model.cursor_column + 1, 0);
    // Each call appends, so the string is emptied to see the bytes of one update alone.
    out.clear();
    RenderUpdate(shown, model, 0, HandCaps(), out);
    EXPECT_EQ(out, std::string(1, c)) << "the pen and the cursor of the frame before hold";
  }
  // Backspace: a blank one cell to the left, and the cursor on it.
  model = At(Put(model, 8, 0, " ", 0x0A), 8, 0);
  // After "abc" the cursor stands at column 9. The first \b takes it to the c at column 8, the
  // blank covers the c and moves on to 9, and the second \b returns to 8.
  out.clear();
  RenderUpdate(shown, model, 0, HandCaps(), out);
  EXPECT_EQ(out, "\b \b");
  // Once something else may have drawn, nothing is relied on.
  out.clear();
  // The record still matches the terminal here, yet the full repaint is expected: reset, the
  // model's blank colours, the clear, then the text. Only the foreground changes before the text
  // because the background is 40 already.
  RenderFirst(shown, model, HandCaps(), out);
  EXPECT_EQ(out, kSgr0 + std::string("\x1b[37;40m") + kClear + "\x1b[92mName? ab");
}

TEST(RendererUpdate, LeavesTheBottomRightCellAloneWhenNoSequencePlacesItSafely) {
  Shown shown = Seen(Blank(20, 5));
  Frame target = shown.frame;
  target = Put(target, 19, 4, "Z");
  // A second change elsewhere shows that giving up on the corner does not hold back the rest of
  // the frame.
  target = Put(target, 0, 0, "a");
  std::string out;
  RenderUpdate(shown, target, 0, NoRmamNoInsert(), out);
  EXPECT_EQ(out, "a\r");
  // Since the record still has a blank here, a later update goes on seeing the corner as different
  // from the model.
  EXPECT_EQ(shown.frame.cells.back(), (Cell{' ', 0x07})) << "shown must keep what the terminal has";
  EXPECT_EQ(shown.frame.cells.front(), target.cells.front());
}

TEST(RendererUpdate, SendsNothingWhenTheTerminalCannotAddressTheCursor) {
  Shown shown = Seen(Blank(20, 5));
  const Frame target = At(Put(shown.frame, 0, 0, "text", 0x1E), 4, 0);
  std::string out;
  // Both calls and the release get capabilities with nothing filled in. Not a byte may go out, but
  // the record must still follow the target.
  RenderUpdate(shown, target, 1, TerminalCapabilities{}, out);
  RenderFirst(shown, target, TerminalCapabilities{}, out);
  RenderRelease(TerminalCapabilities{}, out);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(SameFrame(shown.frame, target));
}

// ---------------------------------------------------------------------------------------------
// RenderFirst.

struct FirstCase {
  const char* name;
  TerminalCapabilities caps;
  Frame target;
  std::string expected;
};

TEST(RendererFirst, ClearsThenPaintsWhatTheClearDidNotPaint) {
  Frame blue = Blank(4, 2, 0x17);
  blue = Put(blue, 0, 0, "ab", 0x17);
  const Frame yellow = Put(Blank(4, 2, 0x0E), 0, 0, "abc", 0x0E);
  Frame mostly_grey = Blank(3, 2);
  mostly_grey = Put(mostly_grey, 0, 0, "ab");
  // Cell 5 is row 1, column 2, the bottom-right one. It is the only blank whose background the
  // clear does not already give, so it must be written, with autowrap turned off around it. With
  // bce the two blanks before it are written only as the way to get there.
  mostly_grey.cells[5].attribute = 0x17;
  TerminalCapabilities no_clear = HandCaps();
  // Without a clear the old contents of the screen are unknown, so the blanks have to be sent too:
  // the case expects both rows in full, from the home position.
  no_clear.clear.clear();
  const std::vector<FirstCase> cases = {
      {"with bce the clear is in the model's blank, whatever the blanks drawn are in", HandCaps(),
       At(blue, 2, 0),
       kCivis + std::string(kSgr0) + "\x1b[37;40m" + kClear + "\x1b[44mab  " + Cup(2, 1) +
           "\x1b[K\x1b[Aab" + kCnorm},
      {"with bce the clear is in the model's blank, not in the first text's colours", HandCaps(),
       At(yellow, 3, 0), kSgr0 + std::string("\x1b[37;40m") + kClear + "\x1b[93mabc"},
      {"with bce the blanks the clear painted are not sent again", HandCaps(),
       At(mostly_grey, 2, 0),
       kSgr0 + std::string("\x1b[37;40m") + kClear + "ab" + kRmam + "\n  \x1b[44m " + kSmam +
           Cup(1, 3)},
      {"without bce every cell is painted after the clear", NoBce(), At(mostly_grey, 2, 0),
       kCivis + std::string(kSgr0) + kClear + "\x1b[37;40m" + "ab " + Cup(2, 1) + "  " + kRmam +
           "\x1b[44m " + kSmam + Cup(1, 3) + kCnorm},
      {"without colours the clear leaves only the text to send", NoColours(), At(mostly_grey, 2, 0),
       kSgr0 + std::string(kClear) + "ab"},
      {"without clear every cell is addressed and painted", no_clear, At(blue, 0, 1),
       kCivis + std::string(kSgr0) + "\x1b[H\x1b[37;44m" + "ab  " + Cup(2, 1) + "\x1b[K" + kCnorm},
  };
  for (const FirstCase& row : cases) {
    SCOPED_TRACE(row.name);
    // A new Shown for each case, so nothing about the screen, pen or cursor carries over from the
    // case before.
    Shown shown;
    std::string out;
    RenderFirst(shown, row.target, row.caps, out);
    EXPECT_EQ(out, row.expected);
    EXPECT_TRUE(SameFrame(shown.frame, row.target));
  }
}

// ---------------------------------------------------------------------------------------------
// Colours and glyphs.

TEST(RendererPalette, MapsEveryPcColourToItsSgr) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    SCOPED_TRACE("attribute " + std::to_string(attribute));
    // The unknown pen forces foreground, background and blink out together for every attribute.
    // For 0x9C that is foreground 12, background 1 and blink: "\x1b[0;91;44;5mX". Two columns keep
    // the X away from the last cell.
    Shown shown = PenUnknown(Blank(2, 1));
    Frame target = At(Put(shown.frame, 0, 0, "X", static_cast<TextAttribute>(attribute)), 1, 0);
    std::string out;
    RenderUpdate(shown, target, 0, HandCaps(), out);
    EXPECT_EQ(out, Sgr(kForegroundSgr[attribute & 15], kBackgroundSgr[(attribute >> 4) & 7],
                       (attribute & 0x80) != 0) +
                       "X");
  }
}

TEST(RendererPalette, SendsNoColourEscapeWithoutColours) {
  Shown shown;
  Frame target = Blank(16, 16, 0x1E);
  for (int i = 0; i < 256; ++i) {
    // Cell i has attribute i, so each of the 256 attributes occurs once in the frame.
    target.cells[i] = Cell{static_cast<std::uint8_t>('A' + i % 26), static_cast<TextAttribute>(i)};
  }
  std::string out;
  RenderFirst(shown, target, NoColours(), out);
  Frame next = target;
  // The first frame holds capital letters only, so a small z differs from each of its cells and
  // the update has to write them all.
  for (Cell& cell : next.cells) cell.character = 'z';
  RenderUpdate(shown, next, 0, NoColours(), out);
  std::vector<std::string> sgrs;
  for (const std::string& escape : Scan(out).escapes) {
    if (escape.back() == 'm') sgrs.push_back(escape);
  }
  EXPECT_EQ(sgrs, std::vector<std::string>{kSgr0}) << "only the sgr0 of the first frame";
  // Shows that the update did write its text; without this, an update that sent nothing would also
  // pass the check on colours.
  EXPECT_NE(Scan(out).text.find("zzzz"), std::string::npos);
}

TEST(RendererGlyphs, NoCellByteReachesTheTerminalAsAControlByte) {
  for (const bool utf8 : {true, false}) {
    TerminalCapabilities caps = HandCaps();
    caps.utf8 = utf8;
    for (int byte = 0; byte < 256; ++byte) {
      SCOPED_TRACE((utf8 ? "UTF-8, byte " : "ASCII, byte ") + std::to_string(byte));
      // The shown cells have background 7 and the new one background 0. Bytes that look like a
      // blank therefore still differ from what is shown and have to be sent.
      Shown shown = Seen(Blank(3, 1, 0x70), 0x70);
      Frame target = Blank(3, 1, 0x70);
      target.cells[0] = Cell{static_cast<std::uint8_t>(byte), 0x07};
      // The cursor's goal is just after the cell written, so no move is needed and the list of
      // control bytes can be required to be empty.
      target = At(target, 1, 0);
      std::string out;
      RenderUpdate(shown, target, 0, caps, out);
      const Scanned scanned = Scan(out);
      EXPECT_TRUE(scanned.well_formed);
      EXPECT_EQ(scanned.controls, "");
      EXPECT_EQ(scanned.text, TerminalGlyph(static_cast<std::uint8_t>(byte), utf8));
    }
  }
}

TEST(RendererGlyphs, AFullFrameOfEveryByteHasNoControlByteOutsideEscapes) {
  for (const bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "ASCII");
    Frame target = Blank(16, 16);
    for (int i = 0; i < 256; ++i) target.cells[i].character = static_cast<std::uint8_t>(i);
    Shown shown;
    std::string out;
    RenderFirst(shown, target, Xterm(utf8), out);
    const Scanned scanned = Scan(out);
    EXPECT_TRUE(scanned.well_formed);
    // A full frame needs moves from row to row, so these three are allowed here, unlike in the
    // test of single cells above.
    EXPECT_EQ(scanned.controls.find_first_not_of("\r\n\b"), std::string::npos)
        << "only CR, LF and BS, as moves";
  }
}

// ---------------------------------------------------------------------------------------------
// Release.

TEST(RendererRelease, ResetsSgrShowsTheCursorAndTurnsAutowrapOn) {
  // Colours may still be on when the program lets go of the terminal, so with no sgr0 string the
  // case expects a plain "\x1b[0m" instead.
  TerminalCapabilities no_sgr0 = HandCaps();
  no_sgr0.sgr0.clear();
  // The expected strings also fix the order: colours reset first, then the cursor shown, then
  // autowrap turned on.
  const struct {
    const char* name;
    TerminalCapabilities caps;
    std::string expected;
  } cases[] = {
      {"xterm-256color from terminfo", Xterm(), "\x1b(B\x1b[m\x1b[?12l\x1b[?25h\x1b[?7h"},
      {"hand-filled", HandCaps(), std::string(kSgr0) + kCnorm + kSmam},
      {"colours without sgr0 reset by SGR 0", no_sgr0, std::string("\x1b[0m") + kCnorm + kSmam},
      {"no autowrap control", NoRmam(), std::string(kSgr0) + kCnorm},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::string out;
    RenderRelease(row.caps, out);
    EXPECT_EQ(out, row.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Through a terminal emulator.

// The SGR sequences of `bytes` as a terminal that shows light colours as bold in the dark ones
// takes them (the Linux console): each of SGR 90-97 is bold and SGR 30-37.
std::string LightColoursAsBold(const std::string& bytes) {
  // Digits and semicolons only. In "\x1b[?25h" the question mark stops the scan at once, so
  // private modes are copied as they are.
  const auto is_parameter = [](char c) { return (c >= '0' && c <= '9') || c == ';'; };
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::size_t end = i + 2;
    if (bytes.compare(i, 2, "\x1b[") == 0) {
      while (end < bytes.size() && is_parameter(bytes[end])) ++end;
    }
    // Anything but an SGR with parameters is copied one byte at a time. "\x1b[m" comes this way
    // too, as end has not moved, and needs no change.
    if (end == i + 2 || end >= bytes.size() || bytes[end] != 'm') {
      out += bytes[i];
      continue;
    }
    out += "\x1b[";
    std::string parameter;
    // Runs up to and including the m, so that the last parameter is closed by the same code as
    // those that end in a semicolon.
    for (std::size_t at = i + 2; at <= end; ++at) {
      if (at < end && bytes[at] != ';') {
        parameter += bytes[at];
        continue;
      }
      const int code = parameter.empty() ? 0 : std::stoi(parameter);
      // One light code becomes two parameters: "\x1b[0;92;40m" turns into "\x1b[0;1;32;40m".
      // Others are passed on as written.
      out += code >= 90 && code <= 97 ? "1;3" + std::to_string(code - 90) : parameter;
      out += at < end ? ';' : 'm';
      parameter.clear();
    }
    i = end;
  }
  return out;
}

// libvterm behind a tty: with `line_feed_returns` each LF reaches it as CR LF, as ONLCR does.
// With `light_colours_bold` it is the Linux console: SGR 90-97 turn bold on, and bold stays on
// until SGR 22 or 0 (not SGR 39); a dark colour in bold shows as the light one.
class Emulator {
 public:
  Emulator(int columns, int rows, bool line_feed_returns = false, bool light_colours_bold = false)
      : vt_(vterm_new(rows, columns)),
        line_feed_returns_(line_feed_returns),
        light_colours_bold_(light_colours_bold) {
    // UTF-8 input is on for every configuration. Output made without UTF-8 is plain ASCII, which
    // reads the same either way.
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // The lambdas capture nothing, so they can serve as C callbacks; the object reaches them
    // through the user pointer, which is set to this below.
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) {
        static_cast<Emulator*>(user)->cursor_visible_ = value->boolean != 0;
      }
      return 1;
    };
    // libvterm calls this for each line that leaves the top of the screen, which makes the counter
    // a direct test for unwanted scrolls.
    callbacks_.sb_pushline = [](int, const VTermScreenCell*, void* user) {
      ++static_cast<Emulator*>(user)->lines_scrolled_off_;
      return 1;
    };
    // Set before the reset, so that what the reset reports already reaches this object.
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  // libvterm holds pointers to this object and to its callbacks_, and the destructor frees vt_. A
  // copy would leave those pointers at the first object and free the terminal twice.
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(const std::string& bytes) {
    std::string through_tty;
    // Both arms of the choice become one temporary string, which lives until the loop ends.
    for (const char c : light_colours_bold_ ? LightColoursAsBold(bytes) : bytes) {
      // The CR goes in before the LF, as a tty does it, so the cursor is in column 0 when the line
      // feed takes effect.
      if (c == '\n' && line_feed_returns_) through_tty += '\r';
      through_tty += c;
    }
    vterm_input_write(vt_, through_tty.data(), through_tty.size());
  }
  int LinesScrolledOff() const { return lines_scrolled_off_; }

  // The cells where `frame` has a blank in `attribute` and the terminal's cell carries another
  // foreground: a cursor over them would take that colour. Empty when there are none.
  std::string BlanksInAnotherForeground(const Frame& frame, TextAttribute attribute) const {
    std::string report;
    int found = 0;
    const int want = ExpectedIndex(kForegroundSgr[attribute & 15]);
    for (int y = 0; y < frame.rows; ++y) {
      for (int x = 0; x < frame.columns; ++x) {
        if (frame.cells[y * frame.columns + x] != Cell{' ', attribute}) continue;
        VTermScreenCell got;
        vterm_screen_get_cell(screen_, VTermPos{y, x}, &got);
        // Only a wrong foreground counts, and the first five are described. The total goes on
        // growing past them and is given at the end of the report.
        if (ForegroundOf(got) != want && ++found <= 5) {
          report += '(';
          report += std::to_string(x) + ',' + std::to_string(y) + "): foreground " +
                    std::to_string(ForegroundOf(got)) + '\n';
        }
      }
    }
    return found == 0 ? report : report + std::to_string(found) + " cells in all\n";
  }

  // Empty when the emulated terminal shows `frame` (glyphs, colours that show, cursor);
  // otherwise the first differences and the emulated screen.
  std::string Mismatch(const Frame& frame, const TerminalCapabilities& caps) const {
    std::string report;
    int differences = 0;
    for (int y = 0; y < frame.rows; ++y) {
      for (int x = 0; x < frame.columns; ++x) {
        const std::string problem = CellMismatch(frame.cells[y * frame.columns + x], x, y, caps);
        // The report stops at five cells so that a screen gone wrong all over still gives a
        // message that can be read. The emulated screen is added after it.
        if (!problem.empty() && ++differences <= 5) {
          report += '(';
          report += std::to_string(x) + ',' + std::to_string(y) + "): " + problem + '\n';
        }
      }
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
    if (cursor.col != frame.cursor_column || cursor.row != frame.cursor_row) {
      report += "cursor at (" + std::to_string(cursor.col) + "," + std::to_string(cursor.row) +
                ") instead of (" + std::to_string(frame.cursor_column) + "," +
                std::to_string(frame.cursor_row) + ")\n";
    }
    if (!cursor_visible_) report += "cursor hidden\n";
    if (report.empty()) return report;
    return report + "terminal:\n" + Text(frame.columns, frame.rows);
  }

 private:
  static int IndexOf(const VTermColor& colour) {
    // Default and direct colours give -1, which no expected index equals. A cell that was never
    // given its colour thus shows as a difference and does not pass for black.
    return VTERM_COLOR_IS_INDEXED(&colour) && !VTERM_COLOR_IS_DEFAULT_FG(&colour) &&
                   !VTERM_COLOR_IS_DEFAULT_BG(&colour)
               ? colour.indexed.idx
               : -1;
  }

  // Turns an SGR code into a palette index: 93 gives 11, and both 34 and 44 give 4.
  static int ExpectedIndex(int sgr) { return sgr >= 90 ? sgr - 90 + 8 : sgr % 10; }

  // The colour a character shows in.
  int ForegroundOf(const VTermScreenCell& cell) const {
    const int index = IndexOf(cell.fg);
    // In the Linux console mode bold over one of the first eight colours shows as the light one:
    // cyan, 6, becomes 14. A missing SGR 22 is therefore seen as a wrong foreground.
    const bool lit = light_colours_bold_ && cell.attrs.bold != 0 && index >= 0 && index < 8;
    return lit ? index + 8 : index;
  }

  std::string CellMismatch(Cell want, int x, int y, const TerminalCapabilities& caps) const {
    VTermScreenCell got;
    vterm_screen_get_cell(screen_, VTermPos{y, x}, &got);
    const char32_t want_char = ExpectedCodePoint(want.character, caps.utf8);
    // libvterm gives 0 for a cell that has been erased or not yet written, which looks like a
    // blank.
    const char32_t got_char = got.chars[0] == 0 ? U' ' : static_cast<char32_t>(got.chars[0]);
    if (got_char != want_char || got.width != 1) {
      return "char U+" + std::to_string(got_char) + " width " + std::to_string(got.width) +
             ", want U+" + std::to_string(want_char);
    }
    // Without colours the background, foreground and blink of the model cannot appear, so the
    // character is all there is to compare.
    if (!caps.colours) return "";
    const int want_bg = ExpectedIndex(kBackgroundSgr[(want.attribute >> 4) & 7]);
    if (IndexOf(got.bg) != want_bg) {
      return "background " + std::to_string(IndexOf(got.bg)) + ", want " + std::to_string(want_bg);
    }
    if (want_char == U' ') return "";  // a blank shows no foreground
    const int want_fg = ExpectedIndex(kForegroundSgr[want.attribute & 15]);
    if (ForegroundOf(got) != want_fg) {
      return "foreground " + std::to_string(ForegroundOf(got)) + ", want " +
             std::to_string(want_fg);
    }
    if ((got.attrs.blink != 0) != ((want.attribute & 0x80) != 0)) return "blink";
    return "";
  }

  std::string Text(int columns, int rows) const {
    std::string text;
    for (int y = 0; y < rows; ++y) {
      text += '|';
      for (int x = 0; x < columns; ++x) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell);
        const char32_t c = cell.chars[0];
        // Glyphs outside ASCII print as # so that each cell takes one column and the rows line up
        // in the failure message.
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : (c == 0 ? ' ' : '#');
      }
      text += "|\n";
    }
    return text;
  }

  // Owned by this object and released in the destructor. screen_ belongs to it and must not be
  // used after that.
  VTerm* vt_;
  bool line_feed_returns_;
  bool light_colours_bold_;
  VTermScreen* screen_ = nullptr;
  // Kept as a member because libvterm holds a pointer to it for as long as the terminal lives.
  VTermScreenCallbacks callbacks_{};
  int lines_scrolled_off_ = 0;
  bool cursor_visible_ = true;
};

struct Config {
  const char* name;
  TerminalCapabilities caps;
  bool light_colours_bold = false;  // the terminal emulated is the Linux console
};

std::vector<Config> EmulatorConfigs() {
  // The emulator stays the same but for line feeds and bold; the sets differ in what the renderer
  // may use. libvterm understands the sequences that some of them leave out, so each set is a
  // different route to the same picture.
  return {
      {"xterm-256color", Xterm()},
      {"xterm-256color on a pty that adds CR to LF", XtermOnPty()},
      {"xterm-256color without UTF-8", Xterm(false)},
      {"vt100 (no colours)", LoadTerminalCapabilities("vt100", true)},
      {"hand-filled without bce", NoBce()},
      {"hand-filled without rmam", NoRmam()},
      {"hand-filled without rmam or insert", NoRmamNoInsert()},
      {"linux on the Linux console", Linux(), true},
      {"hand-filled, light colours bold, on the Linux console", LightColoursBold(), true},
  };
}

TextAttribute RandomAttribute(std::mt19937& rng) {
  static constexpr TextAttribute kUsual[] = {0x07, 0x0E, 0x0B, 0x0A, 0x0F, 0x17, 0x1E, 0x8C};
  // One draw in four takes any of the 256 attributes, the others one of eight. Neighbours so share
  // colours often enough for runs, while odd combinations and blink still turn up.
  return rng() % 4 == 0 ? static_cast<TextAttribute>(rng()) : kUsual[rng() % 8];
}

std::uint8_t RandomByte(std::mt19937& rng) {
  return rng() % 3 == 0 ? static_cast<std::uint8_t>(rng())
                        : static_cast<std::uint8_t>('a' + rng() % 26);
}

// One change of the kinds the console makes; whole-screen scrolls are counted in `scrolled`.
void ChangeModel(Frame& model, std::mt19937& rng, int& scrolled) {
  const int w = model.columns, h = model.rows;
  const int x = static_cast<int>(rng() % w), y = static_cast<int>(rng() % h);
  const TextAttribute attribute = RandomAttribute(rng);
  switch (rng() % 10) {
    case 0:
    case 1:
    case 2: {  // a run of text
      // At least one cell and at most what is left of the row, so a run does not go over into the
      // next one.
      const int length = 1 + static_cast<int>(rng() % (w - x));
      for (int i = 0; i < length; ++i)
        model.cells[y * w + x + i] = Cell{RandomByte(rng), attribute};
      break;
    }
    case 3:  // ClearLineTail
      for (int i = x; i < w; ++i) model.cells[y * w + i] = Cell{' ', attribute};
      break;
    case 4:  // ClearWindow
      for (Cell& cell : model.cells) cell = Cell{' ', attribute};
      break;
    case 5:
    case 6: {  // the window scrolls up
      // Usually one line. One time in four it is anywhere from 1 to h + 1, so scrolls of the full
      // height and beyond are tried as well.
      const int lines = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % (h + 1)) : 1;
      ScrollUp(model, lines, attribute);
      // Added up, since several changes may fall between two updates and RenderUpdate is given one
      // total. Text drawn before or after a scroll within the same update is part of the trial.
      scrolled += lines;
      break;
    }
    case 7:  // the bottom-right cell
      model.cells.back() = Cell{RandomByte(rng), attribute};
      break;
    case 8: {  // a run of one character, blanks as often as not
      const std::uint8_t byte = rng() % 2 == 0 ? ' ' : RandomByte(rng);
      const int length = 1 + static_cast<int>(rng() % (w - x));
      for (int i = 0; i < length; ++i) model.cells[y * w + x + i] = Cell{byte, attribute};
      break;
    }
    // Nothing but the cursor changes, which exercises updates that are a move alone.
    default:
      break;
  }
  model.cursor_column = static_cast<std::uint16_t>(rng() % w);
  model.cursor_row = static_cast<std::uint16_t>(rng() % h);
}

// Incremental output must show on the terminal what a full repaint shows: the model. The pen
// and the cursor carry over from frame to frame, and a forced repaint now and then paints over
// whatever the terminal holds, as after a stop or a window change.
TEST(RendererEmulator, ShowsTheModelAfterRandomChangesScrollsAndRepaints) {
  const int kSizes[][2] = {{80, 25}, {7, 3}, {1, 1}, {2, 1}, {1, 3}};
  for (const Config& config : EmulatorConfigs()) {
    const TerminalCapabilities& caps = config.caps;
    for (const auto& size : kSizes) {
      for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(std::string(config.name) + ", " + std::to_string(size[0]) + "x" +
                     std::to_string(size[1]) + ", seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // True when nothing can fill the last cell: the terminal wraps, wrapping cannot be turned
        // off, and there is either no insert or only one column, where no cell to the left exists
        // to insert at.
        const bool skips_corner =
            caps.auto_margins && caps.rmam.empty() && (caps.ich1.empty() || size[0] < 2);
        Emulator terminal(size[0], size[1], caps.line_feed_returns, config.light_colours_bold);
        Frame model = Blank(size[0], size[1], 0x17);
        if (seed % 2 == 1) {  // start from a screen full of text, so that gaps hold text too
          // Braces evaluate their parts from left to right, so the byte is drawn before the
          // attribute and a seed gives the same screen on each run.
          for (Cell& cell : model.cells) cell = Cell{RandomByte(rng), RandomAttribute(rng)};
        }
        Shown shown;
        std::string out;
        RenderFirst(shown, model, caps, out);
        terminal.Feed(out);
        // Compared with the record and not with the model, because the last cell may rightly lag
        // behind. The record must tell the truth about the terminal in either case.
        ASSERT_EQ(terminal.Mismatch(shown.frame, caps), "") << "first frame";
        for (int step = 0; step < 150; ++step) {
          int scrolled = 0;
          const int changes = 1 + static_cast<int>(rng() % 4);
          for (int i = 0; i < changes; ++i) ChangeModel(model, rng, scrolled);
          out.clear();
          // Steps 36, 73, 110 and 147 repaint in full. The updates after each of them go on from
          // the state that RenderFirst left.
          if (step % 37 == 36) {
            RenderFirst(shown, model, caps, out);
          } else {
            RenderUpdate(shown, model, scrolled, caps, out);
          }
          terminal.Feed(out);
          // Moves are CR, LF and BS; vt100's sgr0 ends in SI, which selects the normal characters.
          EXPECT_EQ(Scan(out).controls.find_first_not_of("\r\n\b\x0f"), std::string::npos)
              << testing::PrintToString(out);
          ASSERT_EQ(terminal.Mismatch(shown.frame, caps), "") << "step " << step;
          // Only a terminal with no safe way to write the bottom-right cell may lag there.
          Frame wanted = model;
          // Takes over the record's own last cell, so that this one may differ from the model and
          // any other difference still fails.
          if (skips_corner) wanted.cells.back() = shown.frame.cells.back();
          ASSERT_TRUE(SameFrame(shown.frame, wanted)) << "step " << step;
          if (step % 10 == 9 && !skips_corner) {
            // Every tenth step a second terminal, fresh and blank, gets a single full repaint.
            // Both must show the model, so errors that build up over many updates cannot hide.
            Emulator repainted(size[0], size[1], caps.line_feed_returns, config.light_colours_bold);
            Shown fresh;
            std::string all;
            RenderFirst(fresh, model, caps, all);
            repainted.Feed(all);
            ASSERT_EQ(repainted.Mismatch(model, caps), "") << "repaint at step " << step;
            ASSERT_EQ(terminal.Mismatch(model, caps), "") << "step " << step;
          }
        }
      }
    }
  }
}

// `model` at the top left of a window of `columns` x `rows`, the rest of it blank.
Frame InWindowFrame(const Frame& model, int columns, int rows) {
  Frame window = Blank(columns, rows);
  for (int y = 0; y < model.rows; ++y) {
    for (int x = 0; x < model.columns; ++x) {
      // The two frames have different row lengths, so each index uses its own width.
      window.cells[y * columns + x] = model.cells[y * model.columns + x];
    }
  }
  return At(window, model.cursor_column, model.cursor_row);
}

// A frame smaller than the window stands at its top left; the rest of the window is cleared by
// a repaint and stays blank through every update, scrolls included, and never scrolls off.
TEST(RendererEmulator, AFrameInALargerWindowLeavesTheRestOfItBlank) {
  // Columns and rows of the frame, then of the window. Two of the entries are larger by only one
  // column or one row, to try each edge by itself.
  const int kSizes[][4] = {{7, 3, 10, 5}, {80, 25, 81, 25}, {80, 25, 80, 26}, {1, 1, 2, 2}};
  for (const Config& config : EmulatorConfigs()) {
    const TerminalCapabilities& caps = config.caps;
    // Without bce a clear leaves the terminal's own background, which the model cannot name.
    if (caps.colours && !caps.back_colour_erase) continue;
    for (const auto& size : kSizes) {
      for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(std::string(config.name) + ", " + std::to_string(size[0]) + "x" +
                     std::to_string(size[1]) + " in " + std::to_string(size[2]) + "x" +
                     std::to_string(size[3]) + ", seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        Emulator terminal(size[2], size[3], caps.line_feed_returns, config.light_colours_bold);
        Frame model = Blank(size[0], size[1], 0x17);
        // The window's size is known from the start and nothing else is, so the first frame has to
        // clear the whole window, not just its own part.
        Shown shown = InWindow(Shown{}, size[2], size[3]);
        std::string out;
        RenderFirst(shown, model, caps, out);
        terminal.Feed(out);
        ASSERT_EQ(terminal.Mismatch(InWindowFrame(model, size[2], size[3]), caps), "");
        for (int step = 0; step < 120; ++step) {
          int scrolled = 0;
          const int changes = 1 + static_cast<int>(rng() % 4);
          for (int i = 0; i < changes; ++i) ChangeModel(model, rng, scrolled);
          out.clear();
          if (step % 37 == 36) {
            RenderFirst(shown, model, caps, out);
          } else {
            RenderUpdate(shown, model, scrolled, caps, out);
          }
          terminal.Feed(out);
          ASSERT_EQ(terminal.Mismatch(InWindowFrame(model, size[2], size[3]), caps), "")
              << "step " << step;
          // No exception for the corner, even for the set without rmam or insert: in each of these
          // sizes the frame's last cell is not the window's, so writing it cannot scroll the
          // screen.
          ASSERT_TRUE(SameFrame(shown.frame, model)) << "step " << step;
        }
        // Only with spare rows below the frame. When the heights are equal, a scroll of the model
        // may well be sent as a scroll of the terminal, and lines then leave the top.
        if (size[3] > size[1]) {
          EXPECT_EQ(terminal.LinesScrolledOff(), 0);
        }
      }
    }
  }
}

// A repaint clears in the model's blank: after it the blanks the model never wrote carry its
// foreground, whatever the first row is drawn in, and the cursor over them looks as before.
TEST(RendererEmulator, ARepaintLeavesTheBlanksInTheForegroundOfTheModelsBlank) {
  for (const Config& config : EmulatorConfigs()) {
    // Without bce or colours the clear does not paint in a chosen colour, so there is no
    // foreground to check.
    if (!config.caps.colours || !config.caps.back_colour_erase) continue;
    SCOPED_TRACE(config.name);
    Frame model = Put(Blank(80, 25), 0, 0, "   Banner in yellow, its blanks too", 0x0E);
    model = At(Put(model, 0, 2, "Proceed? ", 0x0B), 9, 2);
    Emulator terminal(80, 25, config.caps.line_feed_returns, config.light_colours_bold);
    Shown shown;
    std::string out;
    // Leaves the terminal's pen light red on blue. A clear sent before the pen is set again would
    // put those colours on every blank.
    terminal.Feed("\x1b[0;91;44m");  // something else drew meanwhile, in other colours
    RenderFirst(shown, model, config.caps, out);
    terminal.Feed(out);
    EXPECT_EQ(terminal.Mismatch(model, config.caps), "");
    // Needed beside the check above, which passes over the foreground of blanks. The blanks of the
    // banner and the prompt have other attributes and are left out of this one.
    EXPECT_EQ(terminal.BlanksInAnotherForeground(model, 0x07), "");
  }
}

TEST(RendererEmulator, AWholeScreenScrollScrollsTheTerminalOnce) {
  for (const Config& config : EmulatorConfigs()) {
    SCOPED_TRACE(config.name);
    Emulator terminal(80, 25, config.caps.line_feed_returns, config.light_colours_bold);
    Frame model = At(Lettered(), 30, 24);
    Shown shown;
    std::string out;
    RenderFirst(shown, model, config.caps, out);
    terminal.Feed(out);
    ASSERT_EQ(terminal.LinesScrolledOff(), 0) << "the first frame must not scroll";
    ScrollUp(model, 1, 0x07);
    model = Put(model, 0, 24, "the new line");
    model = At(model, 12, 24);
    out.clear();
    RenderUpdate(shown, model, 1, config.caps, out);
    terminal.Feed(out);
    // Exactly one: zero would mean that the rows were painted again, and two that writing the new
    // line wrapped at the corner.
    EXPECT_EQ(terminal.LinesScrolledOff(), 1);
    EXPECT_EQ(terminal.Mismatch(model, config.caps), "");
    // The scroll and the new line; a repaint of the 24 moved rows would take over 700 bytes.
    EXPECT_LT(out.size(), 160u) << out;
  }
}

TEST(RendererEmulator, AFullScreenIncludingTheBottomRightCellNeverScrolls) {
  for (const Config& config : EmulatorConfigs()) {
    // With neither rmam nor insert the last cell may stay unwritten, and the comparison with the
    // full model at the end would not hold.
    if (config.caps.rmam.empty() && config.caps.ich1.empty()) continue;
    SCOPED_TRACE(config.name);
    Emulator terminal(10, 3, config.caps.line_feed_returns, config.light_colours_bold);
    Frame model = Blank(10, 3);
    // Thirty characters from A to ^, all of them visible, so each cell including the corner has to
    // be written.
    for (int i = 0; i < 30; ++i) model.cells[i] = Cell{static_cast<std::uint8_t>('A' + i), 0x1F};
    Shown shown;
    std::string out;
    RenderFirst(shown, model, config.caps, out);
    model.cells.back().character = '#';
    // Cell 9 ends the first row. Together with the corner this has the update write at the right
    // margin both where a wrap would only move the cursor and where it would scroll.
    model.cells[9].character = '$';
    RenderUpdate(shown, model, 0, config.caps, out);
    // The first frame and the update go in together, since RenderUpdate added to the same string.
    terminal.Feed(out);
    EXPECT_EQ(terminal.LinesScrolledOff(), 0);
    EXPECT_EQ(terminal.Mismatch(model, config.caps), "");
  }
}

}  // namespace
