// The terminal output over the in-memory display: the bell, the transcript, NO_COLOR and a
// window of another size than the display. Standard output is a pipe for these tests; what the
// module writes is read back from it and, for the window sizes, shown on libvterm.
#include "terminal_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "display.h"

namespace {

// Standard output's stand-in, one pipe for the whole test program: the output module keeps a
// descriptor of its own to what it found on standard output at its first start.
const int* OutputPipe() {
  static int ends[2] = {-1, -1};
  static const bool made =
      ::pipe2(ends, O_CLOEXEC) == 0 && ::fcntl(ends[0], F_SETFL, O_NONBLOCK) == 0;
  return made ? ends : nullptr;
}

// Writes `text` into the display from (x, y) on.
void Put(const VideoDevice& video, int x, int y, std::string_view text, TextAttribute attribute) {
  for (const char c : text) {
    video.memory[y * video.columns + x++] = Cell{static_cast<std::uint8_t>(c), attribute};
  }
}

class TerminalOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pipe_ = OutputPipe();
    ASSERT_NE(pipe_, nullptr);
    saved_output_ = ::dup(1);
    ASSERT_GE(saved_output_, 0);
    ::unsetenv("NO_COLOR");
    (void)Written([] {});  // nothing left from before
  }
  void TearDown() override {
    ::unsetenv("NO_COLOR");
    ::close(saved_output_);
  }

  // Runs `step` with standard output on the pipe and returns what it wrote.
  template <typename Step>
  std::string Written(Step step) {
    (void)std::fflush(stdout);
    ::dup2(pipe_[1], 1);
    step();
    ::dup2(saved_output_, 1);
    std::string bytes;
    char buffer[4096];
    for (ssize_t count; (count = ::read(pipe_[0], buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
  }

  // A display of `columns` x `rows`, and the output started on it.
  VideoDevice Start(std::uint16_t columns, std::uint16_t rows, const TerminalCapabilities& caps,
                    bool transcript = false) {
    StartDisplay(columns, rows, 0x07);
    (void)Written([&] { StartTerminalOutput(caps, ConsumeDisplayUpdate, transcript); });
    return DisplayDevice([] { (void)Present(); }, transcript ? TranscribeChar : nullptr);
  }

  const int* pipe_ = nullptr;
  int saved_output_ = -1;
};

TerminalCapabilities Xterm() {
  return LoadTerminalCapabilities("xterm-256color", true);
}

// The SGR sequences in `bytes`.
std::vector<std::string> Sgrs(const std::string& bytes) {
  std::vector<std::string> found;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
    if (end < bytes.size() && bytes[end] == 'm') found.push_back(bytes.substr(at, end + 1 - at));
  }
  return found;
}

TEST_F(TerminalOutputTest, TheBellGoesOutAfterTheUpdateItCameWith) {
  const VideoDevice video = Start(20, 5, Xterm());
  const std::string first = Written(Present);
  ASSERT_NE(first, "");
  EXPECT_EQ(first.find('\a'), std::string::npos);
  Put(video, 0, 0, "A", 0x07);
  *video.cursor_record = CursorPosition{1, 0};
  video.bell();
  video.bell();
  EXPECT_EQ(Written(Present), "A\a\a") << "the pen of the first frame draws A";
  EXPECT_EQ(Written(Present), "") << "each bell rings once";
}

TEST_F(TerminalOutputTest, ATranscriptLeavesTheBellOut) {
  const VideoDevice video = Start(20, 5, Xterm(), true);
  EXPECT_EQ(Written([&] {
              video.teletype('A');
              video.teletype(0x07);
              video.bell();
              video.teletype('\r');
              (void)Present();
            }),
            "A\r");
}

TEST_F(TerminalOutputTest, NoColourSetAndNotEmptyDrawsAsWithoutColours) {
  const struct {
    const char* value;  // nullptr: unset
    bool colours;
  } cases[] = {{nullptr, true}, {"", true}, {"1", false}, {"no", false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.value == nullptr ? "unset" : std::string("\"") + row.value + "\"");
    if (row.value == nullptr) {
      ::unsetenv("NO_COLOR");
    } else {
      ::setenv("NO_COLOR", row.value, 1);
    }
    const VideoDevice video = Start(20, 5, Xterm());
    Put(video, 0, 0, "Banner", 0x0F);
    Put(video, 0, 1, "Blinking", 0x9E);
    *video.cursor_record = CursorPosition{8, 1};
    const std::string first = Written(Present);
    Put(video, 8, 1, "!", 0x1C);
    *video.cursor_record = CursorPosition{9, 1};
    const std::string bytes = first + Written(Present);
    EXPECT_NE(bytes.find("Banner"), std::string::npos);
    EXPECT_NE(bytes.find("Blinking"), std::string::npos);
    EXPECT_NE(bytes.find('!'), std::string::npos);
    const std::vector<std::string> sgrs = Sgrs(bytes);
    if (row.colours) {
      EXPECT_GT(sgrs.size(), 1u);
    } else {
      EXPECT_EQ(sgrs, std::vector<std::string>{"\x1b[m"}) << "only sgr0's reset";
    }
  }
}

// libvterm of the window's size, fed with what the module wrote.
class Window {
 public:
  Window(int columns, int rows) : vt_(vterm_new(rows, columns)), columns_(columns), rows_(rows) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Window() { vterm_free(vt_); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void Resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    vterm_set_size(vt_, rows, columns);
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int y = 0; y < rows_; ++y) {
      std::string text;
      for (int x = 0; x < columns_; ++x) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell);
        text += cell.chars[0] == 0 ? ' ' : static_cast<char>(cell.chars[0]);
      }
      rows.push_back(text);
    }
    return rows;
  }
  std::pair<int, int> Cursor() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return {position.col, position.row};
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_ = nullptr;
  int columns_, rows_;
};

// The display: row y holds "row y" and, from column 8, letters to column 19.
void FillRows(const VideoDevice& video) {
  for (int y = 0; y < video.rows; ++y) {
    Put(video, 0, y, "row " + std::to_string(y), 0x07);
    Put(video, 8, y, std::string("abcdefghijkl").substr(0, video.columns - 8), 0x0E);
  }
}

TEST_F(TerminalOutputTest, AWindowOfAnotherSizeShowsTheDisplayCutAndInSightOfTheCursor) {
  const struct {
    const char* name;
    int columns, rows;
    int cursor_row;
    std::vector<std::string> expected;
    std::pair<int, int> cursor;
  } cases[] = {
      {"larger: at the top left, the rest blank",
       24,
       7,
       4,
       {"row 0   abcdefghijkl    ", "row 1   abcdefghijkl    ", "row 2   abcdefghijkl    ",
        "row 3   abcdefghijkl    ", "row 4   abcdefghijkl    ", std::string(24, ' '),
        std::string(24, ' ')},
       {5, 4}},
      {"narrower: cut at the right edge",
       10,
       5,
       4,
       {"row 0   ab", "row 1   ab", "row 2   ab", "row 3   ab", "row 4   ab"},
       {5, 4}},
      {"lower, the cursor's row fits: from the top",
       20,
       3,
       2,
       {"row 0   abcdefghijkl", "row 1   abcdefghijkl", "row 2   abcdefghijkl"},
       {5, 2}},
      {"lower, the cursor's row below: the rows ending at it",
       12,
       2,
       4,
       {"row 3   abcd", "row 4   abcd"},
       {5, 1}},
      // Shown here on a screen of 24x7; nothing is stored for the rest.
      {"the largest window a terminal can claim: at the top left, the rest blank",
       65535,
       65535,
       4,
       {"row 0   abcdefghijkl    ", "row 1   abcdefghijkl    ", "row 2   abcdefghijkl    ",
        "row 3   abcdefghijkl    ", "row 4   abcdefghijkl    ", std::string(24, ' '),
        std::string(24, ' ')},
       {5, 4}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const VideoDevice video = Start(20, 5, Xterm());
    FillRows(video);
    *video.cursor_record = CursorPosition{5, static_cast<std::uint8_t>(row.cursor_row)};
    Window window(20, 5);
    window.Feed(Written(Present));
    window.Resize(std::min(row.columns, 24), std::min(row.rows, 7));
    window.Feed(Written([&] {
      SetTerminalSize(
          {static_cast<std::uint16_t>(row.columns), static_cast<std::uint16_t>(row.rows)});
      (void)Present();
    }));
    EXPECT_EQ(window.Rows(), row.expected);
    EXPECT_EQ(window.Cursor(), row.cursor);
    // Typing at the cursor keeps the view.
    Put(video, 5, row.cursor_row, "X", 0x07);
    *video.cursor_record = CursorPosition{6, static_cast<std::uint8_t>(row.cursor_row)};
    window.Feed(Written(Present));
    std::vector<std::string> typed = row.expected;
    typed[row.cursor.second][5] = 'X';
    EXPECT_EQ(window.Rows(), typed);
    EXPECT_EQ(window.Cursor(), (std::pair<int, int>{6, row.cursor.second}));
  }
}

}  // namespace
