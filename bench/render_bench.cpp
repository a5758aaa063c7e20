// Bytes and time of the renderer's typical updates on an 80x25 screen, for xterm-256color, and
// of a typed character in the largest model inside a window of the largest size a terminal claims.
#include <benchmark/benchmark.h>

#include <string>

#include "renderer.h"

namespace {

constexpr std::size_t kColumns = 80;
constexpr std::size_t kRows = 25;

const TerminalCapabilities& Xterm() {
  static const TerminalCapabilities caps = LoadTerminalCapabilities("xterm-256color", true);
  return caps;
}

// A dialog screen: a banner, some coloured lines of text, the rest blank in the start colour.
Frame DialogScreen(std::size_t columns = kColumns, std::size_t rows = kRows) {
  Frame frame;
  frame.columns = static_cast<std::uint16_t>(columns);
  frame.rows = static_cast<std::uint16_t>(rows);
  frame.cells.assign(columns * rows, Cell{' ', 0x07});
  for (std::size_t y = 0; y < rows; ++y) {
    const TextAttribute attribute = y == 0 ? 0x0F : (y % 3 == 0 ? 0x0E : 0x0A);
    for (std::size_t x = 0; x < 50 + y % 20; ++x) {
      frame.cells[y * columns + x] =
          Cell{static_cast<std::uint8_t>('a' + (x * 7 + y * 3) % 26), attribute};
    }
  }
  frame.cursor_row = static_cast<std::uint16_t>(rows - 1);
  return frame;
}

void ReportBytes(benchmark::State& state, std::size_t bytes) {
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Times the update from `before` to `after` and reports its bytes.
void MeasureUpdate(benchmark::State& state, const Frame& before, const Frame& after, int scrolled) {
  std::string out;
  std::size_t bytes = 0;
  for ([[maybe_unused]] auto _ : state) {
    Shown shown{before, true, Pen{true, 7, 0, false}};
    out.clear();
    RenderUpdate(shown, after, scrolled, Xterm(), out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  ReportBytes(state, bytes);
}

// Times a keystroke's update back and forth between `before` and `after` on one shown screen,
// so that no copy of the screen is timed with it; reports its bytes.
void MeasureKeystroke(benchmark::State& state, const Frame& before, const Frame& after,
                      std::uint16_t window_columns = 0, std::uint16_t window_rows = 0) {
  Shown shown{before, true, Pen{true, 7, 0, false}, window_columns, window_rows};
  std::string out;
  std::size_t bytes = 0;
  bool forth = true;
  for ([[maybe_unused]] auto _ : state) {
    out.clear();
    RenderUpdate(shown, forth ? after : before, 0, Xterm(), out);
    forth = !forth;
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  ReportBytes(state, bytes);
}

void FirstFrame(benchmark::State& state) {
  const Frame target = DialogScreen();
  std::string out;
  std::size_t bytes = 0;
  for ([[maybe_unused]] auto _ : state) {
    Shown shown;
    out.clear();
    RenderFirst(shown, target, Xterm(), out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  ReportBytes(state, bytes);
}
BENCHMARK(FirstFrame);

void OneLineOf60Changed(benchmark::State& state) {
  const Frame before = DialogScreen();
  Frame after = before;
  for (std::size_t x = 0; x < 60; ++x) after.cells[12 * kColumns + x] = Cell{'X', 0x0B};
  after.cursor_column = 60;
  after.cursor_row = 12;
  MeasureUpdate(state, before, after, 0);
}
BENCHMARK(OneLineOf60Changed);

// A character typed into a field: one cell, at the cursor.
void TypedCharacter(benchmark::State& state) {
  Frame before = DialogScreen();
  before.cursor_column = 70;
  before.cursor_row = 12;
  Frame after = before;
  after.cells[12 * kColumns + 70] = Cell{'x', 0x0A};
  after.cursor_column = 71;
  MeasureKeystroke(state, before, after);
}
BENCHMARK(TypedCharacter);

// The same keystroke in the largest model (255x255) that a 65535x65535 window gives: the cost of
// an update follows what changed, not the size of the window or the model.
void TypedCharacterInAHugeWindow(benchmark::State& state) {
  constexpr std::size_t kLargest = 255;
  Frame before = DialogScreen(kLargest, kLargest);
  before.cursor_column = 70;
  before.cursor_row = 12;
  Frame after = before;
  after.cells[12 * kLargest + 70] = Cell{'x', 0x0A};
  after.cursor_column = 71;
  MeasureKeystroke(state, before, after, 65535, 65535);
}
BENCHMARK(TypedCharacterInAHugeWindow);

void FullScreenScroll(benchmark::State& state) {
  const Frame before = DialogScreen();
  Frame after = before;
  after.cells.erase(after.cells.begin(), after.cells.begin() + kColumns);
  after.cells.insert(after.cells.end(), kColumns, Cell{' ', 0x07});
  for (std::size_t x = 0; x < 40; ++x) {
    after.cells[(kRows - 1) * kColumns + x] = Cell{static_cast<std::uint8_t>('A' + x % 26), 0x0A};
  }
  after.cursor_column = 40;
  MeasureUpdate(state, before, after, 1);
}
BENCHMARK(FullScreenScroll);

// The same scroll sent as a repaint, for comparison.
void FullScreenScrollRepainted(benchmark::State& state) {
  const Frame before = DialogScreen();
  Frame after = before;
  after.cells.erase(after.cells.begin(), after.cells.begin() + kColumns);
  after.cells.insert(after.cells.end(), kColumns, Cell{' ', 0x07});
  MeasureUpdate(state, before, after, 0);
}
BENCHMARK(FullScreenScrollRepainted);

}  // namespace

BENCHMARK_MAIN();
