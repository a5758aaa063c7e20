// The console's screen side on small in-memory displays: PutChar's rules
// inside a window, ScrollRect, the attribute setters, clearing, the two
// output paths, and standard output's hand-over to the screen.
// Coordinates in these tests are 0-based screen coordinates.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bounded_string.h"
#include "display.h"
#include "io_error.h"
#include "keyboard.h"
#include "line_editor.h"
#include "program_end.h"
#include "screen.h"
#include "test_platform.h"
#include "text_stream.h"

namespace {

// Every string table below is cut to this size: kPattern has kRows strings of kColumns characters,
// and StartPatternConsole indexes it with these bounds. A change here needs new patterns and new
// expected rows in all the cases.
constexpr std::uint16_t kColumns = 10;
constexpr std::uint16_t kRows = 4;
// What every cell holds before a case runs; no blanks, so a blank is news.
const std::vector<std::string> kPattern = {"0123456789", "abcdefghij", "klmnopqrst", "uvwxyzABCD"};
// The inner window the cases use: columns 2-5, rows 1-3.
constexpr ScreenRect kInner = {2, 1, 5, 3};
// Both corners belong to a rect, so the last column is 9 and the last row is 3 on the 10x4
// display.
constexpr ScreenRect kWhole = {0, 0, kColumns - 1, kRows - 1};

// The tests place the cursor through this device, which skips the 1-based Goto calls and their
// window checks. StartPatternConsole and the start-up test assign it again for the display they
// have just started; a test that starts through StartTestConsole leaves it bound to an earlier
// start.
VideoDevice device;

// A 10x4 display holding kPattern in `attribute`, the cursor at the top
// left, and the console started on it. The pattern is written through the
// device, not through the code under test.
void StartPatternConsole(TextAttribute attribute = 0x07) {
  // The order matters. The display must exist before a device is taken from it, since the device
  // carries its columns and rows, and the pattern must be in place before the console starts,
  // since start-up takes its attribute from the cell under the cursor.
  StartDisplay(kColumns, kRows, attribute);
  device = DisplayDevice(nullptr, RecordPutChar);
  for (std::uint8_t row = 0; row < kRows; ++row) {
    for (std::uint8_t column = 0; column < kColumns; ++column) {
      device.set_cursor({column, row});
      device.write_cell(static_cast<std::uint8_t>(kPattern[row][column]), attribute);
    }
  }
  // The loop leaves the cursor at the last cell, (9,3). Moving it home gives the tests a known
  // place to start from, which the cases with an ignored GotoScreenXY depend on.
  device.set_cursor({0, 0});
  StartTestConsoleOn(device);
  ScriptKeyboard({});
}

// SetWindow takes 1-based corners.
void UseWindow(ScreenRect window) {
  // kInner {2, 1, 5, 3} becomes SetWindow(3, 2, 6, 4). Setting a window also puts the cursor at
  // its top left, as the ignored places in the CursorPlace cases show, so a test has to place its
  // own cursor after this call.
  SetWindow(window.left + 1, window.top + 1, window.right + 1, window.bottom + 1);
}

// Every row in full, trailing blanks kept.
std::vector<std::string> ScreenText() {
  // Reads the display's cells directly, so a fault in the console's own cursor or window state
  // cannot hide itself here. Only the characters are returned; a test that cares about attributes
  // has to go through DisplayCell.
  std::vector<std::string> rows;
  for (std::uint8_t row = 0; row < DisplayRows(); ++row) {
    std::string text;
    for (std::uint8_t column = 0; column < DisplayColumns(); ++column) {
      text += static_cast<char>(DisplayCell(column, row).character);
    }
    rows.push_back(text);
  }
  return rows;
}

// All four edges count as inside. The int parameters let callers pass loop counters of any width
// without narrowing.
bool Inside(ScreenRect rect, int column, int row) {
  return column >= rect.left && column <= rect.right && row >= rect.top && row <= rect.bottom;
}

// True writes straight to the display, false goes through the video services. Start-up turns
// direct output on, so each test starts the console first and selects the path afterwards; the
// other way round, both passes would run the direct path.
constexpr bool kBothPaths[] = {true, false};

// ---------------------------------------------------------------------------
// PutChar

struct PutCharCase {
  // Start and cursor are 0-based screen places, not window places, so a case may begin outside its
  // window. Bells defaults to 0, and only the BEL case has to give it.
  const char* name;
  ScreenRect window;
  CursorPosition start;
  std::string text;
  std::vector<std::string> rows;  // the whole screen afterwards
  CursorPosition cursor;
  int bells = 0;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure message instead of the bytes of the struct.
void PrintTo(const PutCharCase& c, std::ostream* os) {
  *os << c.name;
}

class PutCharTest : public testing::TestWithParam<PutCharCase> {};

// The cursor is set after the window because SetWindow moves it, and through the device because
// some cases start at column 0, left of a window that begins at column 2. Text, cursor and bells
// are compared once the whole string is out, so a case states the end result and not the steps.
TEST_P(PutCharTest, LeavesCellsCursorAndBell) {
  const PutCharCase& c = GetParam();
  for (const bool direct : kBothPaths) {
    SCOPED_TRACE(direct ? "direct video" : "video services");
    StartPatternConsole();
    SetDirectVideoOutput(direct);
    UseWindow(c.window);
    device.set_cursor(c.start);
    for (const char character : c.text) PutChar(static_cast<std::uint8_t>(character));
    EXPECT_EQ(ScreenText(), c.rows);
    EXPECT_EQ(DisplayCursor().column, c.cursor.column);
    EXPECT_EQ(DisplayCursor().row, c.cursor.row);
    EXPECT_EQ(DisplayBellCount(), c.bells);
  }
}

// The wrap comes with the character that fills the last column, not with the next one. So
// "ABCD\r\n" in the four-column window wraps after D to row 2, and the LF goes on to row 3,
// leaving row 2 untouched. On the bottom row the same wrap scrolls: X at (5,3) makes wxyX, which
// moves up to row 2 while row 3 is blanked and the cursor goes to (2,3). Eight characters there
// scroll twice, leaving ABCD on row 1 and EFGH on row 2. The names become parts of test names, so
// they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Window, PutCharTest,
    testing::Values(
        PutCharCase{"LastColumnWrapsAtOnce",
                    kInner,
                    {5, 1},
                    "X",
                    {"0123456789", "abcdeXghij", "klmnopqrst", "uvwxyzABCD"},
                    {2, 2}},
        PutCharCase{"TextWrapsInsideTheWindow",
                    kInner,
                    {2, 1},
                    "ABCDEFG",
                    {"0123456789", "abABCDghij", "klEFGpqrst", "uvwxyzABCD"},
                    {5, 2}},
        PutCharCase{"FullWidthLineThenCrLfLeavesAnEmptyLine",
                    kInner,
                    {2, 1},
                    "ABCD\r\n",
                    {"0123456789", "abABCDghij", "klmnopqrst", "uvwxyzABCD"},
                    {2, 3}},
        PutCharCase{"BottomRightCellScrollsAtOnce",
                    kInner,
                    {5, 3},
                    "X",
                    {"0123456789", "abmnopghij", "klwxyXqrst", "uv    ABCD"},
                    {2, 3}},
        PutCharCase{"TextOnTheBottomRowScrollsTwice",
                    kInner,
                    {2, 3},
                    "ABCDEFGH",
                    {"0123456789", "abABCDghij", "klEFGHqrst", "uv    ABCD"},
                    {2, 3}},
        PutCharCase{"LfOnTheBottomRowScrollsAndKeepsTheColumn",
                    kInner,
                    {4, 3},
                    "\n",
                    {"0123456789", "abmnopghij", "klwxyzqrst", "uv    ABCD"},
                    {4, 3}},
        PutCharCase{
            "LfAboveTheBottomMovesDownAndErasesNothing", kInner, {3, 1}, "\n", kPattern, {3, 2}},
        PutCharCase{"CrGoesToTheLeftEdgeAndKeepsTheRow", kInner, {4, 2}, "\r", kPattern, {2, 2}},
        PutCharCase{"BsMovesLeftAndErasesNothing", kInner, {4, 2}, "\b", kPattern, {3, 2}},
        PutCharCase{"BsAtTheLeftEdgeChangesNothing", kInner, {2, 2}, "\b", kPattern, {2, 2}},
        PutCharCase{"BsBlankBsAtTheLeftEdgeBlanksTheFirstCellOnly",
                    kInner,
                    {2, 2},
                    "\b \b",
                    {"0123456789", "abcdefghij", "kl nopqrst", "uvwxyzABCD"},
                    {2, 2}},
        PutCharCase{
            "BsLeftOfTheWindowKeepsTheCursorOnTheScreen", kInner, {0, 2}, "\b", kPattern, {0, 2}},
        PutCharCase{"TextAfterBsLeftOfTheWindowLandsUnderTheCursor",
                    kInner,
                    {0, 2},
                    "\bX",
                    {"0123456789", "abcdefghij", "Xlmnopqrst", "uvwxyzABCD"},
                    {1, 2}},
        PutCharCase{"BelChangesNothingButRingsOnce", kInner, {3, 2}, "\a", kPattern, {3, 2}, 1},
        PutCharCase{"OneCellWindowScrollsEachCharacterAway",
                    {4, 1, 4, 1},
                    {4, 1},
                    "X",
                    {"0123456789", "abcd fghij", "klmnopqrst", "uvwxyzABCD"},
                    {4, 1}},
        PutCharCase{"WholeScreenBottomRightCellScrolls",
                    kWhole,
                    {9, 3},
                    "X",
                    {"abcdefghij", "klmnopqrst", "uvwxyzABCX", "          "},
                    {0, 3}},
        PutCharCase{"WholeScreenFullLineThenCrLfLeavesAnEmptyLine",
                    kWhole,
                    {0, 0},
                    "ABCDEFGHIJ\r\n",
                    {"ABCDEFGHIJ", "abcdefghij", "klmnopqrst", "uvwxyzABCD"},
                    {0, 2}},
        PutCharCase{"WholeScreenCrLfOnTheBottomRowScrolls",
                    kWhole,
                    {4, 3},
                    "\r\n",
                    {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "          "},
                    {0, 3}}),
    [](const testing::TestParamInfo<PutCharCase>& info) { return std::string(info.param.name); });

// Tab, NUL, ESC and the other codes listed are not acted on: each fills one cell and moves the
// cursor by one. The Z that follows proves the step, landing at column 3 directly behind the code
// at column 2, with the cursor then at 4.
TEST(PutChar, ControlAndHighCodesTakeOneCellLikeLetters) {
  const std::uint8_t kCodes[] = {0x09, 0x00, 0x1B, 0x1A, 0x01, 0x7F, 0x80, 0xB3, 0xFF};
  for (const bool direct : kBothPaths) {
    for (const std::uint8_t code : kCodes) {
      SCOPED_TRACE(testing::Message()
                   << (direct ? "direct, " : "services, ") << "code " << int{code});
      StartPatternConsole();
      SetDirectVideoOutput(direct);
      UseWindow(kInner);
      device.set_cursor({2, 1});
      PutChar(code);
      PutChar('Z');
      std::vector<std::string> expected = kPattern;
      // ScreenText makes the same cast to char, so codes above 0x7F compare equal whether char is
      // signed or not.
      expected[1][2] = static_cast<char>(code);
      expected[1][3] = 'Z';
      EXPECT_EQ(ScreenText(), expected);
      EXPECT_EQ(DisplayCursor().column, 4);
      EXPECT_EQ(DisplayCursor().row, 1);
      EXPECT_EQ(DisplayBellCount(), 0);
    }
  }
}

TEST(PutChar, CellsAndScrolledInLinesTakeTheAttributeOfTheMoment) {
  for (const bool direct : kBothPaths) {
    SCOPED_TRACE(direct ? "direct video" : "video services");
    StartPatternConsole(0x17);
    SetDirectVideoOutput(direct);
    UseWindow(kInner);
    SetForeground(14);
    device.set_cursor({3, 3});
    PutChar('Z');   // a cell in 0x1E
    PutChar('\n');  // a scroll: the new bottom line blank in 0x1E
    SetForeground(12);
    PutChar('\n');  // another: blank in 0x1C, the 0x1E line moves up
    // Z is written at (3,3), making row 3 wZyz. The first LF moves that to row 2 and the second to
    // row 1, so cdef and mnop have left the window and the two lower rows are the ones scrolled
    // in.
    const std::vector<std::string> expected = {"0123456789", "abwZyzghij", "kl    qrst",
                                               "uv    ABCD"};
    EXPECT_EQ(ScreenText(), expected);
    for (std::uint8_t row = 0; row < kRows; ++row) {
      for (std::uint8_t column = 0; column < kColumns; ++column) {
        SCOPED_TRACE(testing::Message() << "cell " << int{column} << "," << int{row});
        TextAttribute want = 0x17;
        // The cell written as 0x1E at (3,3) has moved up two rows with its attribute. Its
        // neighbours w, y and z came along too but keep the 0x17 they had from the start, since a
        // scroll recolours only the line it blanks.
        if (row == 1 && column == 3) want = 0x1E;
        if (Inside(kInner, column, row) && row == 2) want = 0x1E;
        if (Inside(kInner, column, row) && row == 3) want = 0x1C;
        EXPECT_EQ(DisplayCell(column, row).attribute, want);
      }
    }
  }
}

// 255 is the largest size a display takes, so the 1-based place of the last cell is the top of the
// eight-bit range, and one more in eight bits would be 0. X is written at (254,254), the scroll
// carries it to row 253, and the cursor goes to column 0 of the blank last row.
TEST(PutChar, BottomRightCellOfTheLargestScreenScrolls) {
  StartTestConsole(255, 255, 0x07);
  ScriptKeyboard({});
  ASSERT_EQ(ActiveWindow().right, 254);
  ASSERT_EQ(ActiveWindow().bottom, 254);
  GotoScreenXY(255, 255);
  PutChar('X');
  EXPECT_EQ(DisplayCell(254, 253).character, 'X');
  EXPECT_EQ(DisplayCell(254, 254).character, ' ');
  EXPECT_EQ(DisplayCursor().column, 0);
  EXPECT_EQ(DisplayCursor().row, 254);
}

// ---------------------------------------------------------------------------
// ScrollRect

struct ScrollCase {
  // Lines is the distance to move; 0, or any count from the rect's height upwards, blanks the
  // whole rect. Rows is the full screen afterwards, so cells outside the rect are checked as well.
  const char* name;
  ScreenRect rect;
  std::uint8_t lines;
  bool up;
  std::vector<std::string> rows;
};

void PrintTo(const ScrollCase& c, std::ostream* os) {
  *os << c.name;
}

class ScrollRectTest : public testing::TestWithParam<ScrollCase> {};

// The console's own attribute stays 0x07 while the fill is 0x4E, so a scroll that used the current
// attribute instead of its argument would fail. The cursor is parked at (7,0), outside kInner, and
// must still be there after the scroll.
TEST_P(ScrollRectTest, MovesAndBlanksInsideTheRectOnly) {
  const ScrollCase& c = GetParam();
  constexpr TextAttribute kFill = 0x4E;
  for (const bool direct : kBothPaths) {
    SCOPED_TRACE(direct ? "direct video" : "video services");
    StartPatternConsole();
    SetDirectVideoOutput(direct);
    device.set_cursor({7, 0});
    ScrollRect(c.rect, c.lines, c.up, kFill);
    EXPECT_EQ(ScreenText(), c.rows);
    for (std::uint8_t row = 0; row < kRows; ++row) {
      for (std::uint8_t column = 0; column < kColumns; ++column) {
        SCOPED_TRACE(testing::Message() << "cell " << int{column} << "," << int{row});
        // A blank inside the rect can only come from the scroll, because kPattern holds none.
        // Cells that were merely moved must still have the 0x07 they were written with.
        const bool blanked = Inside(c.rect, column, row) && c.rows[row][column] == ' ';
        EXPECT_EQ(DisplayCell(column, row).attribute, blanked ? kFill : 0x07);
      }
    }
    EXPECT_EQ(DisplayCursor().column, 7);
    EXPECT_EQ(DisplayCursor().row, 0);
  }
}

// The pattern with columns 2-5 of rows 1-3 blanked. The ScrollRect cases that blank everything and
// the ClearWindow test both expect it.
const std::vector<std::string> kInnerBlank = {"0123456789", "ab    ghij", "kl    qrst",
                                              "uv    ABCD"};

// Inside kInner the rows are cdef, mnop and wxyz. Down by one gives blank, cdef, mnop, and wxyz is
// lost; up by two leaves wxyz on the first row above two blank ones. The clipped case names
// columns 7-30 but touches only 7-9: hij moves to row 0 and row 1 is blanked from column 7 on.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, ScrollRectTest,
    testing::Values(
        ScrollCase{
            "UpByOne", kInner, 1, true, {"0123456789", "abmnopghij", "klwxyzqrst", "uv    ABCD"}},
        ScrollCase{"DownByOne",
                   kInner,
                   1,
                   false,
                   {"0123456789", "ab    ghij", "klcdefqrst", "uvmnopABCD"}},
        ScrollCase{
            "UpByTwo", kInner, 2, true, {"0123456789", "abwxyzghij", "kl    qrst", "uv    ABCD"}},
        ScrollCase{"DownByTwo",
                   kInner,
                   2,
                   false,
                   {"0123456789", "ab    ghij", "kl    qrst", "uvcdefABCD"}},
        ScrollCase{"ZeroUpBlanks", kInner, 0, true, kInnerBlank},
        ScrollCase{"ZeroDownBlanks", kInner, 0, false, kInnerBlank},
        ScrollCase{"ByTheHeightBlanks", kInner, 3, true, kInnerBlank},
        ScrollCase{"MoreThanTheHeightBlanks", kInner, 4, false, kInnerBlank},
        ScrollCase{"By255Blanks", kInner, 255, true, kInnerBlank},
        ScrollCase{"WholeScreenUpByOne",
                   kWhole,
                   1,
                   true,
                   {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "          "}},
        ScrollCase{"OneColumnDownByOne",
                   {9, 0, 9, 3},
                   1,
                   false,
                   {"012345678 ", "abcdefghi9", "klmnopqrsj", "uvwxyzABCt"}},
        ScrollCase{"OneRowUpByOneBlanksIt",
                   {3, 2, 7, 2},
                   1,
                   true,
                   {"0123456789", "abcdefghij", "klm     st", "uvwxyzABCD"}},
        // A rect reaching past the right edge moves and blanks only what is on the screen.
        ScrollCase{"PastTheRightEdgeIsClipped",
                   {7, 0, 30, 1},
                   1,
                   true,
                   {"0123456hij", "abcdefg   ", "klmnopqrst", "uvwxyzABCD"}}),
    [](const testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Cursor places: the Goto calls and the Where calls count from 1, in the window or on the screen

TEST(CursorPlace, GotoAndWhereCountFromOneInTheWindowAndOnTheScreen) {
  // A place outside the window or screen is ignored as a whole: column 11 with row 2 does not even
  // change the row. The cursor then stays where UseWindow put it, (0,0) for kWhole and (2,1) for
  // kInner. In the last case screen place (5,3) is cursor (4,2), which the window counts as 4-2+1
  // = 3 and 2-1+1 = 2.
  const struct {
    const char* name;
    ScreenRect window;
    bool in_window;  // GotoWindowXY, else GotoScreenXY
    std::uint8_t column, row;
    CursorPosition cursor;  // 0-based, on the display
    int window_x, window_y, screen_x, screen_y;
  } kCases[] = {
      {"screen, first cell", kWhole, false, 1, 1, {0, 0}, 1, 1, 1, 1},
      {"screen, last cell", kWhole, false, 10, 4, {9, 3}, 10, 4, 10, 4},
      {"screen, past the right edge: ignored", kWhole, false, 11, 2, {0, 0}, 1, 1, 1, 1},
      {"window, its top left", kInner, true, 1, 1, {2, 1}, 1, 1, 3, 2},
      {"window, its bottom right", kInner, true, 4, 3, {5, 3}, 4, 3, 6, 4},
      {"window, past its right edge: ignored", kInner, true, 5, 2, {2, 1}, 1, 1, 3, 2},
      {"window, past its bottom: ignored", kInner, true, 2, 4, {2, 1}, 1, 1, 3, 2},
      {"screen place inside the window", kInner, false, 5, 3, {4, 2}, 3, 2, 5, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartPatternConsole();
    UseWindow(c.window);
    if (c.in_window) {
      GotoWindowXY(c.column, c.row);
    } else {
      GotoScreenXY(c.column, c.row);
    }
    EXPECT_EQ(DisplayCursor().column, c.cursor.column);
    EXPECT_EQ(DisplayCursor().row, c.cursor.row);
    EXPECT_EQ(WhereWindowX(), c.window_x);
    EXPECT_EQ(WhereWindowY(), c.window_y);
    EXPECT_EQ(WhereScreenX(), c.screen_x);
    EXPECT_EQ(WhereScreenY(), c.screen_y);
  }
}

// ---------------------------------------------------------------------------
// Attributes

struct AttributeCase {
  // Operations run after the console has started on a display filled with start, so expected is
  // the result of start-up and all the calls together.
  const char* name;
  TextAttribute start;  // on the display at start-up
  std::function<void()> operations;
  TextAttribute expected;
};

TEST(Attributes, SettersChangeTheirBitsOnly) {
  // Bits 0-3 are the foreground, 4-6 the background and 7 the blink. SetForeground takes the
  // colour from the low four bits of its argument, sets the blink in the cases above 15, clears it
  // for 15, and leaves the background alone. So 0x70 over 0x27 keeps 0x20, adds 0x80 for the blink
  // and has colour 0, giving 0xA0; the 7 in the argument's high half is not used as a background.
  const AttributeCase kCases[] = {
      {"15 on light grey", 0x07, [] { SetForeground(15); }, 0x0F},
      {"15 on blue", 0x17, [] { SetForeground(15); }, 0x1F},
      {"15 clears the blink of an earlier 0x87", 0x07,
       [] {
         // The first call gives 0x87 and the second 0x0F. Without the first there would be no
         // blink bit to clear.
         SetForeground(0x87);
         SetForeground(15);
       },
       0x0F},
      {"16 is black blinking", 0x07, [] { SetForeground(16); }, 0x80},
      {"0x9C on blue", 0x17, [] { SetForeground(0x9C); }, 0x9C},
      {"0xFF keeps the background", 0x17, [] { SetForeground(0xFF); }, 0x9F},
      {"0x70 is black blinking on the old background", 0x27, [] { SetForeground(0x70); }, 0xA0},
      {"0 keeps the background", 0x47, [] { SetForeground(0); }, 0x40},
      {"background keeps blink and foreground", 0x07,
       [] {
         // The foreground call turns 0x07 into 0x8E, since 0x1E is above 15. The background 3 then
         // replaces only bits 4-6, giving 0xBE.
         SetForeground(0x1E);
         SetBackground(3);
       },
       0xBE},
      {"background takes the low three bits", 0x07, [] { SetBackground(0x0C); }, 0x47},
      {"high intensity sets bit 3", 0x17, [] { HighIntensity(); }, 0x1F},
      {"low intensity clears bits 3 and 7", 0x07,
       [] {
         // This gives 0x8E, with both the intensity and the blink bit set, so that LowIntensity
         // has both to clear: 0x8E becomes 0x06.
         SetForeground(0x1E);
         LowIntensity();
       },
       0x06},
      {"normal restores the start-up attribute", 0x1E,
       [] {
         // The attribute goes from 0x1E to 0x14 and then 0x24, so both halves differ from the
         // start-up value before NormalVideo brings it back.
         SetForeground(4);
         SetBackground(2);
         NormalVideo();
       },
       0x1E},
  };
  for (const AttributeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    StartTestConsole(kColumns, kRows, c.start);
    c.operations();
    EXPECT_EQ(CurrentAttribute(), c.expected);
    // The setters must leave the start-up attribute alone, or NormalVideo would have nothing to
    // return to. The mask is the start-up rule that drops the blink bit; none of the starts in
    // this table has that bit set.
    EXPECT_EQ(NormalAttribute(), c.start & 0x7F);
  }
}

// The display is filled with 0x42 and only the cell at (3,2) holds the case's attribute, so
// reading the attribute from another cell would show. The blink bit is dropped, 0x9E becoming
// 0x1E, while a bright background such as 0x70 stays as it is.
TEST(StartUp, TakesTheAttributeUnderTheCursorWithoutBlinkAndTouchesNothing) {
  const struct {
    TextAttribute under_cursor;
    TextAttribute expected;
  } kCases[] = {{0x9E, 0x1E}, {0x8F, 0x0F}, {0x07, 0x07}, {0x70, 0x70}, {0xFF, 0x7F}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "under the cursor " << int{c.under_cursor});
    StartDisplay(kColumns, kRows, 0x42);
    device = DisplayDevice();
    device.set_cursor({3, 2});
    device.write_cell('Q', c.under_cursor);
    // A copy is needed, because DisplayCells points at the live cells and comparing those with
    // themselves later would prove nothing. The range holds the display's cells row by row,
    // kColumns * kRows of them.
    const std::vector<Cell> before(DisplayCells(), DisplayCells() + kColumns * kRows);
    StartTestConsoleOn(device);
    EXPECT_EQ(CurrentAttribute(), c.expected);
    EXPECT_EQ(NormalAttribute(), c.expected);
    EXPECT_EQ(ScreenColumns(), kColumns);
    EXPECT_EQ(ScreenRows(), kRows);
    EXPECT_EQ(ActiveWindow().left, 0);
    EXPECT_EQ(ActiveWindow().top, 0);
    EXPECT_EQ(ActiveWindow().right, kColumns - 1);
    EXPECT_EQ(ActiveWindow().bottom, kRows - 1);
    EXPECT_TRUE(DirectVideoOutput());
    const std::vector<Cell> after(DisplayCells(), DisplayCells() + kColumns * kRows);
    EXPECT_EQ(after, before);
    EXPECT_EQ(DisplayCursor().column, 3);
    EXPECT_EQ(DisplayCursor().row, 2);
  }
}

// The cursor starts at (4,2), away from the window's top left, so the move home can be seen. The
// foreground is changed after the pattern is written, so cleared cells in 0x1E stand apart from
// untouched ones in 0x17.
TEST(ClearWindow, BlanksTheWindowInTheNewAttributeAndHomesTheCursor) {
  for (const bool direct : kBothPaths) {
    SCOPED_TRACE(direct ? "direct video" : "video services");
    StartPatternConsole(0x17);
    SetDirectVideoOutput(direct);
    UseWindow(kInner);
    SetForeground(14);
    device.set_cursor({4, 2});
    ClearWindow();
    EXPECT_EQ(ScreenText(), kInnerBlank);
    for (std::uint8_t row = 0; row < kRows; ++row) {
      for (std::uint8_t column = 0; column < kColumns; ++column) {
        SCOPED_TRACE(testing::Message() << "cell " << int{column} << "," << int{row});
        EXPECT_EQ(DisplayCell(column, row).attribute, Inside(kInner, column, row) ? 0x1E : 0x17);
      }
    }
    EXPECT_EQ(DisplayCursor().column, 2);
    EXPECT_EQ(DisplayCursor().row, 1);
  }
}

TEST(ClearLineTail, BlanksFromTheCursorToTheWindowEdgeAndKeepsTheCursor) {
  // The cell under the cursor is blanked too: from column 3 in kInner, columns 3-5 go and
  // "klmnopqrst" becomes "klm   qrst". The last-column cases blank exactly one cell and must
  // neither wrap nor scroll.
  const struct {
    const char* name;
    ScreenRect window;
    CursorPosition cursor;
    std::string row;  // row 2 afterwards
  } kCases[] = {
      {"window, left edge", kInner, {2, 2}, "kl    qrst"},
      {"window, middle", kInner, {3, 2}, "klm   qrst"},
      {"window, last column", kInner, {5, 2}, "klmno qrst"},
      {"whole screen, column 0", kWhole, {0, 2}, "          "},
      {"whole screen, last column", kWhole, {9, 2}, "klmnopqrs "},
  };
  for (const bool direct : kBothPaths) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << (direct ? "direct, " : "services, ") << c.name);
      StartPatternConsole(0x17);
      SetDirectVideoOutput(direct);
      UseWindow(c.window);
      SetForeground(14);
      device.set_cursor(c.cursor);
      ClearLineTail();
      std::vector<std::string> expected = kPattern;
      expected[2] = c.row;
      EXPECT_EQ(ScreenText(), expected);
      for (std::uint8_t column = 0; column < kColumns; ++column) {
        SCOPED_TRACE(testing::Message() << "column " << int{column});
        EXPECT_EQ(DisplayCell(column, 2).attribute, c.row[column] == ' ' ? 0x1E : 0x17);
      }
      EXPECT_EQ(DisplayCursor().column, c.cursor.column);
      EXPECT_EQ(DisplayCursor().row, c.cursor.row);
    }
  }
}

// The rows of the window from the cursor's row down move down (insert) or up
// (delete) by one inside the window's columns; the row left over is blank in
// the current attribute, and the cursor stays.
TEST(InsertAndDeleteLine, MoveTheWindowRowsFromTheCursorDownByOne) {
  // Both operations work on the window's full width although the cursor is at column 3. With mnop
  // on row 2 and wxyz on row 3, insert blanks row 2, moves mnop down and loses wxyz; delete loses
  // mnop, moves wxyz up and blanks row 3. Row 1 lies above the cursor and keeps its text.
  const struct {
    const char* name;
    void (*operation)();
    std::vector<std::string> rows;  // rows 2 and 3 afterwards
  } kCases[] = {
      {"insert", InsertLine, {"kl    qrst", "uvmnopABCD"}},
      {"delete", DeleteLine, {"klwxyzqrst", "uv    ABCD"}},
  };
  for (const bool direct : kBothPaths) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << (direct ? "direct, " : "services, ") << c.name);
      StartPatternConsole(0x17);
      SetDirectVideoOutput(direct);
      UseWindow(kInner);
      SetForeground(14);
      device.set_cursor({3, 2});
      c.operation();
      std::vector<std::string> expected = kPattern;
      expected[2] = c.rows[0];
      expected[3] = c.rows[1];
      EXPECT_EQ(ScreenText(), expected);
      for (std::uint8_t row = 2; row < kRows; ++row) {
        for (std::uint8_t column = 0; column < kColumns; ++column) {
          SCOPED_TRACE(testing::Message() << "cell " << int{column} << "," << int{row});
          EXPECT_EQ(DisplayCell(column, row).attribute, expected[row][column] == ' ' ? 0x1E : 0x17);
        }
      }
      EXPECT_EQ(DisplayCursor().column, 3);
      EXPECT_EQ(DisplayCursor().row, 2);
    }
  }
}

// ---------------------------------------------------------------------------
// The in-memory display under the screen side

TEST(Display, SizeIsClampedTo1Through255AndStartsBlankWithTheCursorHome) {
  // The sizes are 16 bits wide so that values past 255 can be asked for at all. Each dimension is
  // clamped on its own: 0 by 300 gives 1 by 255.
  const struct {
    std::uint16_t columns, rows, want_columns, want_rows;
  } kCases[] = {{80, 25, 80, 25}, {0, 300, 1, 255}, {400, 0, 255, 1}, {255, 255, 255, 255}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
    StartDisplay(c.columns, c.rows, 0x1E);
    EXPECT_EQ(DisplayColumns(), c.want_columns);
    EXPECT_EQ(DisplayRows(), c.want_rows);
    const VideoDevice video = DisplayDevice();
    EXPECT_EQ(video.columns, c.want_columns);
    EXPECT_EQ(video.rows, c.want_rows);
    const Cell* cells = DisplayCells();
    // The assertion stops at the first wrong cell, since the largest display has 255 * 255 = 65025
    // of them and would otherwise report each one.
    for (int i = 0; i < c.want_columns * c.want_rows; ++i)
      ASSERT_EQ(cells[i], (Cell{' ', 0x1E})) << "cell " << i;
    EXPECT_EQ(DisplayCursor().column, 0);
    EXPECT_EQ(DisplayCursor().row, 0);
    EXPECT_EQ(DisplayBellCount(), 0);
  }
}

TEST(Display, CountsOnlyWholeScreenScrollsUp) {
  // The count is in lines, not calls: one scroll by three adds 3. A scroll that only blanks, by 0
  // or by 9 lines on a 4-row screen, adds nothing, and neither does a rect that misses just one
  // column.
  const struct {
    const char* name;
    ScreenRect rect;
    std::uint8_t lines;
    bool up;
    int counted;
  } kCases[] = {
      {"whole screen up by one", kWhole, 1, true, 1},
      {"whole screen up by three", kWhole, 3, true, 3},
      {"whole screen down", kWhole, 1, false, 0},
      {"whole screen blanked with 0", kWhole, 0, true, 0},
      {"whole screen blanked with more than its height", kWhole, 9, true, 0},
      {"a window", kInner, 1, true, 0},
      {"all but the last column", {0, 0, kColumns - 2, kRows - 1}, 1, true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartDisplay(kColumns, kRows, 0x07);
    (void)ConsumeDisplayUpdate().scrolled_up;
    DisplayDevice().scroll(c.rect, c.lines, c.up, 0x07);
    EXPECT_EQ(ConsumeDisplayUpdate().scrolled_up, c.counted);
    EXPECT_EQ(ConsumeDisplayUpdate().scrolled_up, 0);  // taking resets the count
  }
}

// A frame carries the bells rung since the one before; the display's count goes on.
TEST(Display, EachFrameCarriesTheBellsSinceThePreviousOne) {
  StartDisplay(kColumns, kRows, 0x07);
  const VideoDevice video = DisplayDevice();
  video.bell();
  video.bell();
  EXPECT_EQ(ConsumeDisplayUpdate().bells, 2);
  EXPECT_EQ(ConsumeDisplayUpdate().bells, 0);
  video.bell();
  EXPECT_EQ(ConsumeDisplayUpdate().bells, 1);
  // The total is 2 + 1 although the frames have already taken those bells. ConsumeDisplayUpdate
  // resets only the count of the frame, not this one.
  EXPECT_EQ(DisplayBellCount(), 3);
  StartDisplay(kColumns, kRows, 0x07);
  EXPECT_EQ(ConsumeDisplayUpdate().bells, 0) << "a restart forgets the bells";
}

TEST(Display, PutCharScrollsCountAsWholeScreenScrolls) {
  // Start-up makes the whole screen the active window, so a scroll caused by PutChar on the bottom
  // row is a whole-screen one and is counted.
  StartTestConsole(kColumns, kRows, 0x07);
  ScriptKeyboard({});
  (void)ConsumeDisplayUpdate().scrolled_up;
  for (int line = 0; line < 6; ++line) {
    PutChar('\r');
    PutChar('\n');
  }
  EXPECT_EQ(ConsumeDisplayUpdate().scrolled_up, 3);  // rows 1-3 were reached without a scroll
}

// ---------------------------------------------------------------------------
// The two output paths

struct Operation {
  // Kind chooses the call in Apply; the other fields are raw draws that Apply cuts down to the
  // range that call needs, so their meaning changes with the kind.
  int kind = 0;
  int a = 0, b = 0, c = 0, d = 0, e = 0;
};

// The same seed gives the same list on every call in one build. The standard leaves the
// distribution's method to the library, so a failing seed may stand for another sequence with a
// different standard library.
std::vector<Operation> RandomOperations(unsigned seed, int count) {
  std::mt19937 random(seed);
  const auto draw = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<Operation> operations;
  for (int i = 0; i < count; ++i) {
    // Values in braces are evaluated from left to right, so the draws go to the fields in a fixed
    // order. Arguments of an ordinary function call would have no such order.
    operations.push_back(
        {draw(0, 14), draw(0, 255), draw(0, 11), draw(0, 11), draw(0, 11), draw(0, 11)});
  }
  return operations;
}

std::string Describe(const Operation& operation) {
  std::ostringstream text;
  text << "kind " << operation.kind << " (" << operation.a << ", " << operation.b << ", "
       << operation.c << ", " << operation.d << ", " << operation.e << ")";
  return text.str();
}

void Apply(const Operation& o) {
  const auto u8 = [](int value) { return static_cast<std::uint8_t>(value); };
  // Eight entries, matching the o.a % 8 that indexes them; a longer list needs that modulus
  // changed too.
  constexpr std::uint8_t kControls[] = {'\r', '\n', '\b', '\a', '\t', 0, 0x1B, 0x1A};
  switch (o.kind) {
    case 0:
    case 1:
    case 2:  // mostly text, so that the window wraps and scrolls
      // o.a % 0x5F is 0 to 94, so the code is 0x20 to 0x7E, the printable characters with no
      // control codes among them.
      PutChar(u8(0x20 + o.a % 0x5F));
      break;
    case 3:
      PutChar(kControls[o.a % 8]);
      break;
    case 4:
      PutChar(u8(o.a));
      break;
    case 5:
      SetForeground(u8(o.a));
      break;
    case 6:
      // Values 8 to 15 have bit 3 set, which SetBackground must drop on both paths.
      SetBackground(u8(o.a % 16));
      break;
    case 7:  // corners may lie outside the screen or cross: then ignored
      SetWindow(u8(o.b), u8(o.c % 6), u8(o.d), u8(o.e % 6));
      break;
    case 8:
      // Columns are drawn from 0 to 11 and rows from 0 to 5, one step past each side of the
      // 1-based 10x4 screen, so ignored places occur as well as good ones.
      if (o.a % 2 == 0) {
        GotoWindowXY(u8(o.b), u8(o.c % 6));
      } else {
        GotoScreenXY(u8(o.b), u8(o.c % 6));
      }
      break;
    case 9:
      if (o.a % 4 == 0) {
        ClearWindow();
      } else {
        ClearLineTail();
      }
      break;
    case 10:
      if (o.a % 2 == 0) {
        InsertLine();
      } else {
        DeleteLine();
      }
      break;
    case 11:
      if (o.a % 3 == 0) HighIntensity();
      if (o.a % 3 == 1) LowIntensity();
      if (o.a % 3 == 2) NormalVideo();
      break;
    case 12: {
      const ScreenRect rect{u8(std::min(o.b, o.c) % kColumns), u8(std::min(o.d, o.e) % kRows),
                            u8(std::max(o.b, o.c) % kColumns), u8(std::max(o.d, o.e) % kRows)};
      // The modulus is taken after min and max, so it can cross the corners: draws of 3 and 11
      // give left 3 and right 11 % 10 = 1. Such a rect is skipped, and ScrollRect gets only
      // ordered corners that lie on the screen.
      if (rect.left <= rect.right && rect.top <= rect.bottom)
        ScrollRect(rect, u8(o.a % 6), o.b % 2 == 0, u8(o.a));
      break;
    }
    case 13: {
      // The text has 0 to 22 characters and every third one, beginning with the first, is an LF.
      // With length 0 the statement is the EndWrite alone.
      std::string text;
      for (int i = 0; i < o.b + o.c; ++i)
        text += static_cast<char>(i % 3 == 0 ? '\n' : 'a' + (o.a + i) % 26);
      WriteString(StandardOutput(), text);
      EndWrite(StandardOutput());
      break;
    }
    default:
      PutChar('\r');
      PutChar('\n');
      break;
  }
}

// Everything the screen side shows or reports after a step.
std::string Snapshot() {
  // Cells and bell count come straight from the display, while WhereScreenX, CharUnderCursor,
  // CurrentAttribute and the window come from the console. A path that draws correctly but reports
  // a wrong place therefore still differs.
  std::string state;
  for (int i = 0; i < kColumns * kRows; ++i) {
    state += static_cast<char>(DisplayCells()[i].character);
    state += static_cast<char>(DisplayCells()[i].attribute);
  }
  const ScreenRect window = ActiveWindow();
  // A braced list in a range-for needs elements of a single type, hence the int{...} around the
  // narrower values.
  for (const int value :
       {int{DisplayCursor().column}, int{DisplayCursor().row}, int{WhereScreenX()},
        int{WhereScreenY()}, int{CharUnderCursor()}, int{CurrentAttribute()}, int{window.left},
        int{window.top}, int{window.right}, int{window.bottom}, DisplayBellCount()}) {
    // The comma keeps neighbouring numbers apart; without it 1 and 12 would read the same as 11
    // and 2.
    state += std::to_string(value) + ",";
  }
  return state;
}

// kToggled changes path between operations, which shows whether one path leaves state behind that
// the other does not expect.
enum class Path { kDirect, kServices, kToggled };

std::vector<std::string> RunOperations(const std::vector<Operation>& operations, Path path) {
  StartTestConsole(kColumns, kRows, 0x17);
  ScriptKeyboard({});
  std::vector<std::string> snapshots;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    // Set again before each step, because the choice lasts until the next call. For kToggled the
    // sum is even for i = 0, 2, 3, 5, 6 and odd for 1, 4, 7, so the pattern is direct, services,
    // direct, repeated every three steps.
    SetDirectVideoOutput(path == Path::kDirect ||
                         (path == Path::kToggled && (i * 7 + i / 3) % 2 == 0));
    Apply(operations[i]);
    snapshots.push_back(Snapshot());
  }
  return snapshots;
}

// Each seed runs one list of 300 operations three times from a fresh console. Direct is compared
// with both of the others, so a step passes only if all three snapshots are equal.
TEST(OutputPaths, SameRandomOperationsGiveTheSameScreenAndCursorAfterEveryStep) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::vector<Operation> operations = RandomOperations(seed, 300);
    const std::vector<std::string> direct = RunOperations(operations, Path::kDirect);
    const std::vector<std::string> services = RunOperations(operations, Path::kServices);
    const std::vector<std::string> toggled = RunOperations(operations, Path::kToggled);
    for (std::size_t i = 0; i < operations.size(); ++i) {
      if (direct[i] != services[i] || direct[i] != toggled[i]) {
        ADD_FAILURE() << "paths differ after step " << i << ": " << Describe(operations[i]);
        // Later snapshots build on the screen that already differs, so only the first differing
        // step tells where the paths parted.
        break;
      }
    }
    // The sequences must have changed the screen often enough to be worth comparing.
    EXPECT_GT(std::set<std::string>(direct.begin(), direct.end()).size(), operations.size() / 2);
  }
}

// ---------------------------------------------------------------------------
// Standard output

TEST(FlushToScreen, AStatementThatWritesNothingStillRunsTheBreakCheck) {
  const struct {
    const char* name;
    std::function<void()> statement;
  } kCases[] = {
      {"EndWrite alone", [] { EndWrite(StandardOutput()); }},
      {"an empty string",
       [] {
         WriteString(StandardOutput(), "");
         EndWrite(StandardOutput());
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartTestConsole(kColumns, kRows, 0x07);
    ScriptKeyboard({});
    // The key press is only noted here; this line stands outside RunToEnd and returns. The program
    // ends later, when the statement's EndWrite reaches the check, which prints ^C and moves to
    // the next line.
    OnBreakKey();
    const RunEnd end = RunToEnd(c.statement);
    EXPECT_EQ(end.exit_code, 255);
    EXPECT_EQ(end.signal_number, 0);
    EXPECT_EQ(DisplayRowText(0), "^C");
    EXPECT_EQ(DisplayCursor().column, 0);
    EXPECT_EQ(DisplayCursor().row, 1);
  }
}

TEST(FlushToScreen, WithoutABreakAnEmptyStatementShowsNothing) {
  StartTestConsole(kColumns, kRows, 0x07);
  ScriptKeyboard({});
  EndWrite(StandardOutput());
  // DisplayRowText leaves trailing blanks out, so an empty string means the whole row is blank.
  for (std::uint8_t row = 0; row < kRows; ++row) EXPECT_EQ(DisplayRowText(row), "");
  EXPECT_EQ(DisplayCursor().column, 0);
  EXPECT_EQ(DisplayCursor().row, 0);
}

// The characters run from 0x21 to 0x7E. With no blanks among them, DisplayRowText cuts nothing off
// a row's end, and with no control codes each takes exactly one cell.
std::string LongStatement(std::size_t length) {
  std::string text;
  // Period 95, so that pieces shown out of order or twice would show.
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(0x21 + i % 94);
  return text;
}

// 300 characters are more than the 128-byte buffer holds, so the text goes out in several pieces
// that must join without a gap. On 80 columns it fills three rows and 60 cells of the fourth,
// which puts the cursor at (60,3).
TEST(FlushToScreen, AStatementOf300CharactersShowsWholeAndInOrder) {
  StartDisplay(80, 25, 0x07);
  StartTestConsoleOn(DisplayDevice(nullptr, RecordPutChar));
  ScriptKeyboard({});
  const std::string text = LongStatement(300);
  WriteString(StandardOutput(), text);
  EndWrite(StandardOutput());
  EXPECT_EQ(PutCharTranscript(), text);
  EXPECT_EQ(DisplayRowText(0), text.substr(0, 80));
  EXPECT_EQ(DisplayRowText(1), text.substr(80, 80));
  EXPECT_EQ(DisplayRowText(2), text.substr(160, 80));
  EXPECT_EQ(DisplayRowText(3), text.substr(240));
  EXPECT_EQ(DisplayCursor().column, 60);
  EXPECT_EQ(DisplayCursor().row, 3);
}

// The break key, pressed while the 100th character goes to the screen.
void BreakAtTheHundredthCharacter(std::uint8_t character) {
  // Recording comes first so that the size already includes this character and reaches 100 on the
  // hundredth. The transcript only grows during the run, so the key is pressed once, even though
  // the ^C is recorded too.
  RecordPutChar(character);
  if (PutCharTranscript().size() == 100) OnBreakKey();
}

TEST(FlushToScreen, ABreakDuringALongStatementActsAfterTheFirst128Characters) {
  StartDisplay(80, 25, 0x07);
  StartTestConsoleOn(DisplayDevice(nullptr, BreakAtTheHundredthCharacter));
  ScriptKeyboard({});
  const std::string text = LongStatement(300);
  const RunEnd end = RunToEnd([&] {
    WriteString(StandardOutput(), text);
    EndWrite(StandardOutput());
  });
  EXPECT_EQ(end.exit_code, 255);
  // The key comes at character 100, but the 28 characters left in the full buffer still go out
  // before the check. Row 1 thus holds 128 - 80 = 48 characters and then ^C, and the rest of the
  // statement never appears.
  EXPECT_EQ(PutCharTranscript(), text.substr(0, 128) + "^C\r\n");
  EXPECT_EQ(DisplayRowText(0), text.substr(0, 80));
  EXPECT_EQ(DisplayRowText(1), text.substr(80, 48) + "^C");
  EXPECT_EQ(DisplayRowText(2), "");
  EXPECT_EQ(DisplayCursor().column, 0);
  EXPECT_EQ(DisplayCursor().row, 2);
}

int presents = 0;
void CountPresent() {
  ++presents;
}

// The screen reaches the user when the program waits or ends, not after every statement; at
// the end before anything written after the console's output.
TEST(FlushToScreen, PresentsNothingItselfButStandardOutputPresentsAsItCloses) {
  StartDisplay(80, 25, 0x07);
  // The counter outlives a test, so it is cleared before the console starts; a present during
  // start-up would then be counted as well and fail the check for 0.
  presents = 0;
  StartTestConsoleOn(DisplayDevice(CountPresent));
  ScriptKeyboard({});
  // Each line takes four rows, three full ones and 60 characters, so the three lines fill rows 0
  // to 11 and the last tail is on row 11.
  for (int i = 0; i < 3; ++i) {
    WriteString(StandardOutput(), LongStatement(300));
    EndWriteLine(StandardOutput());
  }
  EXPECT_EQ(presents, 0);
  CloseStream(StandardOutput());
  EXPECT_EQ(presents, 1);
  EXPECT_EQ(DisplayRowText(11), LongStatement(300).substr(240)) << "the last line is on the screen";
}

TEST(StandardStreams, StartUpAttachesBothToTheConsole) {
  StartTestConsole(kColumns, kRows, 0x07);
  ScriptKeyboard({});
  // The stream is bound by reference because its buffer is expected to point into the object
  // itself, at internal_buffer.
  const TextStream& output = StandardOutput();
  EXPECT_EQ(output.mode, kModeWriting);
  EXPECT_EQ(output.buffer, output.internal_buffer);
  EXPECT_EQ(output.buffer_size, 128);
  EXPECT_EQ(output.name[0], '\0');
  const TextStream& input = StandardInput();
  EXPECT_EQ(input.mode, kModeReading);
  EXPECT_EQ(input.buffer, input.internal_buffer);
  EXPECT_EQ(input.buffer_size, 128);
  EXPECT_EQ(input.buffer_position, 0);
  EXPECT_EQ(input.buffer_end, 0);
  EXPECT_EQ(LineLimit(), 126);
  // Their other routines do nothing and succeed.
  TextStream& writable = StandardOutput();
  TextStream& readable = StandardInput();
  EXPECT_EQ(writable.close_routine(writable), 0);
  EXPECT_EQ(readable.flush_routine(readable), 0);
  EXPECT_EQ(readable.close_routine(readable), 0);
}

// Output reaches the screen at the end of each statement, and input is read
// through the line editor, which echoes what is typed; closed and opened
// again, both streams still go to the console.
TEST(StandardStreams, WriteToTheScreenAndReadEditedLines) {
  // The second pass closes and reopens both streams without giving them a name. The typed keys
  // must survive that, since they are scripted before the close and read only afterwards.
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "closed and opened again" : "as started");
    StartTestConsole(kColumns, kRows, 0x07);
    ScriptKeyboard(Typed("abc\r"));
    if (reopened) {
      CloseStream(StandardOutput());
      CloseStream(StandardInput());
      OpenForWriting(StandardOutput());
      OpenForReading(StandardInput());
    }
    // The text stays in the stream's buffer until EndWrite, so the row is still empty at the first
    // check. "Hi " then reads back as "Hi" because trailing blanks are cut, but the cursor stands
    // behind the blank and the echo makes "Hi abc".
    WriteString(StandardOutput(), "Hi ");
    EXPECT_EQ(DisplayRowText(0), "");
    EndWrite(StandardOutput());
    EXPECT_EQ(DisplayRowText(0), "Hi");
    BoundedString line(20);
    ReadString(StandardInput(), line);
    EndReadLine(StandardInput());
    EXPECT_EQ(line.View(), "abc");
    EXPECT_EQ(DisplayRowText(0), "Hi abc");
    EXPECT_EQ(PendingIoError(), 0);
    EXPECT_EQ(StandardOutputBytes(), "") << "nothing goes to handle 1 past the console";
  }
}

}  // namespace
