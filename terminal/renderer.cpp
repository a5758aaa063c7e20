// The terminal renderer: compares what the terminal shows with what the model holds, cell by
// cell, and sends the differences only: the shortest cursor move, the smallest SGR change the
// next cell needs, erases, repeats, scrolls and glyphs. 0-based screen coordinates; a cell's
// "look" is what the eye sees, so two blanks that differ only in foreground colour are the same.
#include "renderer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "glyphs.h"

namespace {

constexpr std::uint32_t kUnknownLook = 0xFFFFFFFFu;  // a cell the terminal may show in any way
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kMostCellsRewritten = 10;  // a cursor move is never longer than this many cells
constexpr int kMostRepeatedSteps = 8;    // single steps (cub1, cud1...) beyond this never win
constexpr Cell kBlank{' ', 0x07};        // the model's blank, and the window beyond the frame

bool IsBlank(std::uint8_t ch) {
  return ch == 0x00 || ch == 0x20;
}

// What the eye sees of `cell` on this terminal: the glyph, and the colours that show.
std::uint32_t LookOf(Cell cell, bool utf8, bool colours) {
  const std::uint32_t glyph = ShownByte(cell.character, utf8);
  if (!colours) return glyph;
  const std::uint32_t attribute = glyph == ' ' ? (cell.attribute & 0x70u) : cell.attribute;
  return glyph | attribute << 8;
}

std::uint32_t LookOf(Cell cell, const TerminalCapabilities& caps) {
  return LookOf(cell, caps.utf8, caps.colours);
}

int ForegroundSgr(int colour) {
  return (colour < 8 ? 30 : 90) + kAnsiOfPc[colour & 7];
}

int BackgroundSgr(int colour) {
  return 40 + kAnsiOfPc[colour & 7];
}

bool FrameIsWhole(const Frame& frame) {
  return frame.columns > 0 && frame.rows > 0 &&
         frame.cells.size() == static_cast<std::size_t>(frame.columns) * frame.rows;
}

std::string Repeated(const std::string& step, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += step;
  return result;
}

// The state of one render: what the terminal shows, where its cursor is, what its pen draws.
struct Painter {
  const TerminalCapabilities& caps;
  const Frame* target;  // what the terminal is to show; during a scroll, rows before it
  std::string& out;
  int width = 0, height = 0;
  std::vector<std::uint32_t> have;  // look of the cells on the terminal, of the rows looked at
  std::vector<std::uint32_t> want;  // look of the same cells in the target
  // Per row, where its looks start in `have` and `want`, or -1 for a row whose cells are those
  // of the terminal already: it costs no look at all and its cells count as alike. Empty: every
  // row is looked at, in order.
  std::vector<int> row_start;
  bool cursor_known = false;
  int cursor_x = 0, cursor_y = 0;
  Pen pen{};
  int jumps = 0;  // cursor moves made by an escape sequence
  // The frame's last column and last row are the window's: erases and scrolls reach no further,
  // and writing the bottom-right cell may scroll. Otherwise the rest of the window is blank.
  bool right_edge = true;
  bool bottom_edge = true;
  bool autowrap_off = false;
  bool corner_skipped = false;
  Cell corner_had{};  // the terminal's bottom-right cell, kept when it cannot be written
  std::size_t shortest_repeat = 0;  // the length of a repeat of two; 0: not known yet
};

// Where cell `index` has its looks in `have` and `want`, or -1 when its row is not looked at.
int LookSlot(const Painter& p, int index) {
  if (p.row_start.empty()) return index;
  const int start = p.row_start[index / p.width];
  return start < 0 ? -1 : start + index % p.width;
}

std::uint32_t ShownLook(const Painter& p, int index) {
  const int slot = LookSlot(p, index);
  return slot < 0 ? 0 : p.have[slot];
}

std::uint32_t WantedLook(const Painter& p, int index) {
  const int slot = LookSlot(p, index);
  return slot < 0 ? 0 : p.want[slot];
}

// The terminal now shows cell `index` as the target has it.
void ShownAsWanted(Painter& p, int index) {
  const int slot = LookSlot(p, index);
  if (slot >= 0) p.have[slot] = p.want[slot];
}

// What the terminal is to show from now on, and the look of each of its cells.
void SetTarget(Painter& p, const Frame* target) {
  p.target = target;
  const std::size_t size = target->cells.size();
  p.want.resize(size);
  const Cell* const cells = target->cells.data();
  std::uint32_t* const want = p.want.data();
  const bool utf8 = p.caps.utf8;
  const bool colours = p.caps.colours;
  for (std::size_t i = 0; i < size; ++i) want[i] = LookOf(cells[i], utf8, colours);
}

// A repeat is never shorter than one of two cells: runs no longer than that are not tried.
std::size_t ShortestRepeat(Painter& p) {
  if (p.shortest_repeat == 0)
    p.shortest_repeat = std::max<std::size_t>(WithParameters(p.caps.rep, 'x', 2).size(), 1);
  return p.shortest_repeat;
}

bool Differs(const Painter& p, int index) {
  return ShownLook(p, index) != WantedLook(p, index);
}

// True when the pen draws `cell` as it should look: a blank shows only its background.
bool PenFits(const Painter& p, Cell cell) {
  if (!p.caps.colours) return true;
  if (!p.pen.known || p.pen.background != ((cell.attribute >> 4) & 7)) return false;
  if (IsBlank(cell.character)) return true;
  return p.pen.foreground == (cell.attribute & 0x0F) &&
         p.pen.blink == ((cell.attribute & 0x80) != 0);
}

// Sends the smallest SGR that makes the pen draw `attribute` (only its background when not
// `whole`). Only a pen that is unknown or must stop blinking is reset first.
void SetPen(Painter& p, TextAttribute attribute, bool whole) {
  if (!p.caps.colours) return;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const bool blink = (attribute & 0x80) != 0;
  Pen next = p.pen;
  std::string parameters;
  const auto add = [&parameters](int code) {
    if (!parameters.empty()) parameters += ';';
    parameters += std::to_string(code);
  };
  if (!p.pen.known || (whole && p.pen.blink && !blink)) {
    parameters = "0";
    next = Pen{true, -1, -1, false};
  }
  if (whole && next.foreground != foreground) {
    // Where light colours are bold, the light one drawn last left bold on, which would make
    // the dark one light: SGR 22 turns it off.
    if (p.caps.light_colours_bold && next.foreground >= 8 && foreground < 8) add(22);
    add(ForegroundSgr(foreground));
    next.foreground = foreground;
  }
  if (next.background != background) {
    add(BackgroundSgr(background));
    next.background = background;
  }
  if (whole && blink && !next.blink) {
    add(5);
    next.blink = true;
  }
  if (parameters.empty()) return;
  p.out += "\x1b[";
  p.out += parameters;
  p.out += 'm';
  p.pen = next;
}

void SetPenFor(Painter& p, Cell cell) {
  if (!PenFits(p, cell)) SetPen(p, cell.attribute, !IsBlank(cell.character));
}

// The bytes without parameters that take the cursor along its row `row` from column `from` to
// `to`: a CR, single steps, or the unchanged cells in between written again; or none.
std::optional<std::string> StepsAlong(const Painter& p, int from, int to, int row) {
  if (from == to) return std::string();
  std::optional<std::string> best;
  const auto consider = [&best](std::string candidate) {
    if (!candidate.empty() && (!best || candidate.size() < best->size())) {
      best = std::move(candidate);
    }
  };
  if (to == 0) consider(p.caps.cr);
  const int distance = to > from ? to - from : from - to;
  if (distance <= kMostRepeatedSteps) {
    consider(Repeated(to > from ? p.caps.cuf1 : p.caps.cub1, distance));
  }
  if (to > from && distance <= kMostCellsRewritten) {
    std::string glyphs;
    bool fits = true;
    for (int x = from; x < to && fits; ++x) {
      const int index = row * p.width + x;
      const Cell cell = p.target->cells[index];
      fits = !Differs(p, index) && PenFits(p, cell);
      glyphs += TerminalGlyph(cell.character, p.caps.utf8);
    }
    if (fits) consider(glyphs);
  }
  return best;
}

// As StepsAlong, but also by hpa (`to_column` is its sequence for `to`) or by cuf and cub.
std::optional<std::string> Across(const Painter& p, int from, int to, int row,
                                  const std::string& to_column) {
  std::optional<std::string> best = StepsAlong(p, from, to, row);
  if (from == to) return best;
  const auto consider = [&best](std::string candidate) {
    if (!candidate.empty() && (!best || candidate.size() < best->size())) {
      best = std::move(candidate);
    }
  };
  consider(to_column);
  consider(WithParameters(to > from ? p.caps.cuf : p.caps.cub, to > from ? to - from : from - to));
  return best;
}

struct Place {
  bool known;
  int x, y;
};

// Line feeds that take the cursor down `rows` rows into column 0, or none.
std::optional<std::string> LineFeeds(const Painter& p, Place from, int rows) {
  if (rows <= 0 || rows > kMostRepeatedSteps || p.caps.cud1 != "\n") return std::nullopt;
  // Line feeds end in column 0 when the tty adds a CR to each, or after a CR of our own.
  // None of them is written on the bottom row, so none scrolls.
  if (p.caps.line_feed_returns || from.x == 0) return Repeated("\n", rows);
  if (p.caps.cr.empty()) return std::nullopt;
  return p.caps.cr + Repeated("\n", rows);
}

// The shortest bytes that take the cursor from `from` to (x, y).
std::string BestMove(const Painter& p, Place from, int x, int y) {
  const auto address = [&p, x, y] {
    std::string cup = CursorAddress(p.caps, x, y);
    if (x == 0 && y == 0 && !p.caps.home.empty() && p.caps.home.size() < cup.size()) {
      return p.caps.home;
    }
    return cup;
  };
  if (!from.known) return address();
  if (from.x == x && from.y == y) return {};
  const int dy = y - from.y;
  const int steps = dy > 0 ? dy : -dy;

  // Most moves of a dialog are a CR, a BS, a line feed or a few cells: nothing else is shorter.
  std::optional<std::string> quick;
  if (dy == 0) {
    quick = StepsAlong(p, from.x, x, y);
  } else if (const auto down = LineFeeds(p, from, dy)) {
    if (const auto along = StepsAlong(p, 0, x, y)) quick = *down + *along;
  }
  if (quick && quick->size() <= 2) return *quick;

  std::string best = address();
  if (quick && quick->size() < best.size()) best = *quick;
  struct Vertical {
    std::string bytes;
    int column;  // where the move leaves the cursor
  };
  std::vector<Vertical> verticals;
  const auto add = [&verticals](std::optional<std::string> bytes, int column) {
    if (bytes && !bytes->empty()) verticals.push_back({*bytes, column});
  };
  if (dy == 0) verticals.push_back({"", from.x});
  add(WithParameters(p.caps.vpa, y), from.x);
  if (dy > 0) {
    add(WithParameters(p.caps.cud, dy), from.x);
    if (p.caps.cud1 != "\n" && steps <= kMostRepeatedSteps) add(Repeated(p.caps.cud1, dy), from.x);
    add(LineFeeds(p, from, dy), 0);
  } else if (dy < 0) {
    add(WithParameters(p.caps.cuu, steps), from.x);
    if (steps <= kMostRepeatedSteps) add(Repeated(p.caps.cuu1, steps), from.x);
  }
  // The horizontal part depends only on the column a vertical move leaves.
  const std::string to_column = WithParameters(p.caps.hpa, x);
  std::optional<std::string> across_from[2];
  bool computed[2] = {false, false};
  for (const Vertical& vertical : verticals) {
    const int slot = vertical.column == from.x ? 0 : 1;
    if (!computed[slot]) {
      across_from[slot] = Across(p, vertical.column, x, y, to_column);
      computed[slot] = true;
    }
    const std::optional<std::string>& across = across_from[slot];
    if (across && vertical.bytes.size() + across->size() < best.size()) {
      best = vertical.bytes + *across;
    }
  }
  return best;
}

void MoveTo(Painter& p, int x, int y) {
  if (p.cursor_known && p.cursor_x == x && p.cursor_y == y) return;
  const std::string bytes = BestMove(p, {p.cursor_known, p.cursor_x, p.cursor_y}, x, y);
  if (bytes.find('\x1b') != std::string::npos) ++p.jumps;
  p.out += bytes;
  p.cursor_known = true;
  p.cursor_x = x;
  p.cursor_y = y;
}

std::size_t MoveCost(const Painter& p, int from_x, int from_y, int x, int y) {
  return BestMove(p, {true, from_x, from_y}, x, y).size();
}

// The cursor has passed the last column: terminals disagree on where it stays.
void AdvanceCursor(Painter& p, int cells) {
  if (p.cursor_x + cells < p.width) {
    p.cursor_x += cells;
  } else {
    p.cursor_known = false;
  }
}

void EmitCell(Painter& p, Cell cell) {
  SetPenFor(p, cell);
  p.out += TerminalGlyph(cell.character, p.caps.utf8);
  AdvanceCursor(p, 1);
}

// Without rmam, writing the bottom-right cell would scroll: the cell is written one column early
// and pushed into the corner by inserting a blank before it, which then takes its own cell.
void PaintCornerByInsert(Painter& p) {
  const int corner = p.width * p.height - 1;
  MoveTo(p, p.width - 2, p.height - 1);
  EmitCell(p, p.target->cells[corner]);
  MoveTo(p, p.width - 2, p.height - 1);
  p.out += p.caps.ich1;
  EmitCell(p, p.target->cells[corner - 1]);
  ShownAsWanted(p, corner - 1);
  ShownAsWanted(p, corner);
}

bool AtCorner(const Painter& p) {
  return p.caps.auto_margins && p.right_edge && p.bottom_edge;
}

void PaintCell(Painter& p, int x, int y) {
  const int index = y * p.width + x;
  if (index == p.width * p.height - 1 && AtCorner(p)) {
    if (!p.caps.rmam.empty()) {
      if (!p.autowrap_off) p.out += p.caps.rmam;
      p.autowrap_off = true;
    } else if (!p.caps.ich1.empty() && p.width >= 2) {
      PaintCornerByInsert(p);
      return;
    } else {
      p.corner_skipped = true;
      return;
    }
  }
  MoveTo(p, x, y);
  EmitCell(p, p.target->cells[index]);
  ShownAsWanted(p, index);
}

// el and ech fill with the SGR background only on a bce terminal; without colours nothing else
// shows.
bool CanErase(const TerminalCapabilities& caps) {
  return caps.back_colour_erase || !caps.colours;
}

// Paints the cells [x, end) of row y, which all look alike, by one erase or one repeat when
// that is shorter than their glyphs; `next` is the next cell of the row to paint, or -1.
bool PaintRunAtOnce(Painter& p, int x, int end, int y, int next) {
  const int base = y * p.width;
  const Cell cell = p.target->cells[base + x];
  const int count = end - x;
  const std::string_view glyph = TerminalGlyph(cell.character, p.caps.utf8);
  const std::size_t glyphs = count * glyph.size();
  const std::string erase =
      IsBlank(cell.character) && CanErase(p.caps) ? WithParameters(p.caps.ech, count) : "";
  // After an erase the cursor is still at x; after the glyphs it is at `end`.
  if (!erase.empty() && erase.size() + (next < 0 ? 0 : MoveCost(p, x, y, next, y)) <
                            glyphs + (next < 0 || next == end ? 0 : MoveCost(p, end, y, next, y))) {
    MoveTo(p, x, y);
    SetPenFor(p, cell);
    p.out += erase;
    for (int i = x; i < end; ++i) ShownAsWanted(p, base + i);
    return true;
  }
  // rep sends one byte of the character, so only a glyph of one byte goes that way. The
  // bottom-right cell is left to PaintCell, which writes it safely.
  const bool reaches_corner = AtCorner(p) && y == p.height - 1 && end == p.width;
  const int repeated = reaches_corner ? count - 1 : count;
  if (p.caps.rep.empty() || glyph.size() != 1 || repeated < 2) return false;
  if (static_cast<std::size_t>(repeated) <= ShortestRepeat(p)) return false;
  const std::string repeat =
      WithParameters(p.caps.rep, static_cast<unsigned char>(glyph[0]), repeated);
  if (repeat.empty() || repeat.size() >= repeated * glyph.size()) return false;
  MoveTo(p, x, y);
  SetPenFor(p, cell);
  p.out += repeat;
  for (int i = x; i < x + repeated; ++i) ShownAsWanted(p, base + i);
  AdvanceCursor(p, repeated);
  // Some emulators take a repeat that stops just before the last column for one that filled
  // it, and wrap the next character: the next move is made by address.
  if (p.cursor_x == p.width - 1) p.cursor_known = false;
  if (reaches_corner) PaintCell(p, end - 1, y);
  return true;
}

int NextDiffering(const Painter& p, int from, int limit, int y) {
  const int start = LookSlot(p, y * p.width);
  if (start < 0) return -1;
  const std::uint32_t* const have = p.have.data() + start;
  const std::uint32_t* const want = p.want.data() + start;
  for (int x = from; x < limit; ++x) {
    if (have[x] != want[x]) return x;
  }
  return -1;
}

void PaintRow(Painter& p, int y) {
  if (!p.row_start.empty() && p.row_start[y] < 0) return;
  const int base = y * p.width;
  const int first = NextDiffering(p, 0, p.width, y);
  if (first < 0) return;

  // A changed tail of blanks in one background goes as one el, unless it would colour the
  // blank window beyond the frame.
  const int start = LookSlot(p, base);  // a row painted is a row looked at
  int erase_from = p.width;
  const Cell last = p.target->cells[base + p.width - 1];
  if (!p.caps.el.empty() && CanErase(p.caps) && IsBlank(last.character) &&
      (p.right_edge || LookOf(last, p.caps) == LookOf(kBlank, p.caps))) {
    const std::uint32_t* const have = p.have.data() + start;
    const std::uint32_t* const want = p.want.data() + start;
    int tail = p.width - 1;
    while (tail > first && want[tail - 1] == want[p.width - 1]) --tail;
    int changed = 0;
    for (int x = tail; x < p.width; ++x) changed += have[x] != want[x] ? 1 : 0;
    if (changed > static_cast<int>(p.caps.el.size())) erase_from = tail;
  }

  for (int x = NextDiffering(p, first, erase_from, y); x >= 0;) {
    // The changed cells from x on that look alike, up to the last changed one of them.
    const std::uint32_t* const have = p.have.data() + start;
    const std::uint32_t* const want = p.want.data() + start;
    const std::uint32_t look = want[x];
    int end = x + 1;
    for (int i = x + 1; i < erase_from && want[i] == look; ++i) {
      if (have[i] != want[i]) end = i + 1;
    }
    const int after = NextDiffering(p, end, erase_from, y);
    const int next = after >= 0 ? after : (erase_from < p.width ? erase_from : -1);
    if (end - x >= 2 && PaintRunAtOnce(p, x, end, y, next)) {
      x = after;
      continue;
    }
    PaintCell(p, x, y);
    x = NextDiffering(p, x + 1, erase_from, y);
  }
  if (erase_from < p.width) {
    MoveTo(p, erase_from, y);
    SetPenFor(p, last);
    p.out += p.caps.el;
    for (int x = erase_from; x < p.width; ++x) ShownAsWanted(p, base + x);
  }
}

// What the terminal fills new lines with after a scroll or clear in the pen of `fill`.
std::uint32_t ErasedLook(const TerminalCapabilities& caps, Cell fill) {
  if (!caps.colours) return ' ';
  return caps.back_colour_erase ? LookOf(fill, caps) : kUnknownLook;
}

// Turns the model's whole-screen scrolls into terminal scrolls when fewer cells differ after.
void ScrollIfCheaper(Painter& p, int scrolled_up) {
  // Below a frame that ends above the window's bottom row, ind only moves the cursor.
  if (scrolled_up <= 0 || scrolled_up >= p.height || p.caps.ind.empty() || !p.bottom_edge) return;
  const int shift = scrolled_up * p.width;
  const int size = p.width * p.height;
  // The new lines are blank across the whole window: beyond the frame in the model's blank.
  const Cell fill = p.right_edge ? Cell{' ', p.target->cells[size - 1].attribute} : kBlank;
  const std::uint32_t new_look = ErasedLook(p.caps, fill);
  int differ_now = 0, differ_scrolled = 0;
  for (int i = 0; i < size; ++i) {
    const std::uint32_t want = p.want[i];
    differ_now += p.have[i] != want ? 1 : 0;
    differ_scrolled += (i + shift < size ? p.have[i + shift] : new_look) != want ? 1 : 0;
  }
  if (differ_scrolled >= differ_now) return;

  // The rows that stay are painted first, where they stand before the scroll: text that the
  // model wrote on the bottom row goes out before the line feed that moves it up, as it came.
  Frame before_scroll = *p.target;
  std::copy(p.target->cells.begin(), p.target->cells.end() - shift,
            before_scroll.cells.begin() + shift);
  const Frame* const after_scroll = p.target;
  SetTarget(p, &before_scroll);
  for (int y = scrolled_up; y < p.height; ++y) PaintRow(p, y);
  SetTarget(p, after_scroll);

  // A line feed that the tty turns into CR LF scrolls from any column of the bottom row.
  const bool any_column = p.caps.line_feed_returns && p.caps.ind == "\n";
  if (!any_column || !p.cursor_known || p.cursor_y != p.height - 1) MoveTo(p, 0, p.height - 1);
  if (p.caps.back_colour_erase) SetPenFor(p, fill);
  for (int n = 0; n < scrolled_up; ++n) p.out += p.caps.ind;
  std::copy(p.have.begin() + shift, p.have.end(), p.have.begin());
  std::fill(p.have.end() - shift, p.have.end(), new_look);
  p.corner_had = fill;
  p.corner_skipped = false;  // a corner left out before the scroll has moved up: no longer one
  // ind keeps the column (0); a newline that the tty turns into CR LF gives column 0 as well.
  p.cursor_known = true;
  p.cursor_x = 0;
  p.cursor_y = p.height - 1;
}

// Ends a render: autowrap back on, the cursor to the model's cursor. When the cursor jumped by
// escape sequences more than once, it would be seen wandering: it was hidden from the start
// of the render and is shown again. Text written where the cursor is needs no hiding.
void Finish(Painter& p, std::size_t start) {
  if (p.autowrap_off) p.out += p.caps.smam;
  MoveTo(p, std::min<int>(p.target->cursor_column, p.width - 1),
         std::min<int>(p.target->cursor_row, p.height - 1));
  if (p.jumps > 1 && !p.caps.civis.empty()) {
    p.out.insert(start, p.caps.civis);
    p.out += p.caps.cnorm;
  }
}

void SetWindow(Painter& p, const Shown& shown) {
  p.right_edge = shown.window_columns <= p.width;
  p.bottom_edge = shown.window_rows <= p.height;
}

// The render is done: `shown` now holds what the terminal shows, its cursor and its pen.
void RecordShown(Shown& shown, const Frame& target, const Painter& p) {
  if (p.row_start.empty()) {
    shown.frame.columns = target.columns;
    shown.frame.rows = target.rows;
    shown.frame.cursor_column = target.cursor_column;
    shown.frame.cursor_row = target.cursor_row;
    // Sized first, then copied: cells are copied as bytes.
    shown.frame.cells.resize(target.cells.size());
    std::copy(target.cells.begin(), target.cells.end(), shown.frame.cells.begin());
  } else {
    // Only the rows looked at can have changed.
    for (int y = 0; y < p.height; ++y) {
      if (p.row_start[y] < 0) continue;
      const auto row = target.cells.begin() + static_cast<std::ptrdiff_t>(y) * p.width;
      std::copy(row, row + p.width,
                shown.frame.cells.begin() + static_cast<std::ptrdiff_t>(y) * p.width);
    }
    shown.frame.cursor_column = target.cursor_column;
    shown.frame.cursor_row = target.cursor_row;
  }
  if (p.corner_skipped) shown.frame.cells.back() = p.corner_had;
  shown.cursor_known = p.cursor_known;
  shown.pen = p.pen;
}

}  // namespace

void RenderUpdate(Shown& shown, const Frame& target, int scrolled_up,
                  const TerminalCapabilities& caps, std::string& out) {
  if (!caps.can_address_cursor) {
    shown.frame = target;
    return;
  }
  if (!FrameIsWhole(target)) return;
  const Frame& before = shown.frame;
  if (before.columns != target.columns || before.rows != target.rows || !FrameIsWhole(before)) {
    RenderFirst(shown, target, caps, out);
    return;
  }
  Painter p{caps, &target, out, target.columns, target.rows, {}, {}, {}};
  if (scrolled_up > 0) {
    SetTarget(p, &target);
    p.have.resize(before.cells.size());
    for (std::size_t i = 0; i < p.have.size(); ++i) p.have[i] = LookOf(before.cells[i], caps);
  } else {
    // Without a scroll only the rows whose cells changed can differ, and only they are looked
    // at: a keystroke changes one row, and costs the same on the largest screen as on 80x25.
    static_assert(sizeof(Cell) == 2, "cells are compared as bytes");
    const std::size_t width = p.width;
    p.row_start.assign(p.height, -1);
    for (std::size_t first = 0; first < target.cells.size(); first += width) {
      if (std::memcmp(&before.cells[first], &target.cells[first], width * sizeof(Cell)) == 0) {
        continue;
      }
      p.row_start[first / width] = static_cast<int>(p.have.size());
      for (std::size_t i = first; i < first + width; ++i) {
        p.have.push_back(LookOf(before.cells[i], caps));
        p.want.push_back(LookOf(target.cells[i], caps));
      }
    }
  }
  p.cursor_known =
      shown.cursor_known && before.cursor_column < p.width && before.cursor_row < p.height;
  p.cursor_x = before.cursor_column;
  p.cursor_y = before.cursor_row;
  p.pen = shown.pen;
  p.corner_had = before.cells.back();
  SetWindow(p, shown);
  const std::size_t start = out.size();
  ScrollIfCheaper(p, scrolled_up);
  for (int y = 0; y < p.height; ++y) PaintRow(p, y);
  Finish(p, start);
  RecordShown(shown, target, p);
}

void RenderFirst(Shown& shown, const Frame& target, const TerminalCapabilities& caps,
                 std::string& out) {
  if (!caps.can_address_cursor) {
    shown.frame = target;
    return;
  }
  if (!FrameIsWhole(target)) return;
  Painter p{caps, &target, out, target.columns, target.rows, {}, {}, {}};
  SetTarget(p, &target);
  SetWindow(p, shown);
  const std::size_t start = out.size();
  // Also selects the normal character set, should the terminal have been left in another.
  out += caps.sgr0;
  if (!caps.sgr0.empty()) p.pen = Pen{true, -1, -1, false};
  if (!caps.clear.empty()) {
    // The clear is made under the model's blank, so that cleared cells, and the cursor over
    // them, look as the model's blanks do whatever the first row drawn is in: blanks are never
    // sent again for their foreground alone.
    const Cell fill = kBlank;
    if (caps.back_colour_erase) SetPen(p, fill.attribute, true);
    out += caps.clear;
    p.have.assign(target.cells.size(), ErasedLook(caps, fill));
    p.corner_had = fill;
    p.cursor_known = true;
    p.cursor_x = 0;
    p.cursor_y = 0;
  } else {
    p.have.assign(target.cells.size(), kUnknownLook);
  }
  for (int y = 0; y < p.height; ++y) PaintRow(p, y);
  Finish(p, start);
  RecordShown(shown, target, p);
}

void RenderRelease(const TerminalCapabilities& caps, std::string& out) {
  if (!caps.can_address_cursor) return;
  if (!caps.sgr0.empty()) {
    out += caps.sgr0;
  } else if (caps.colours) {
    out += "\x1b[0m";
  }
  out += caps.cnorm;
  out += caps.smam;
}

void RenderStandardRelease(const TerminalCapabilities& caps, std::string& out) {
  if (!caps.can_address_cursor) return;
  if (!caps.sgr0.empty() || caps.colours) out += "\x1b[0m";
  if (!caps.cnorm.empty()) out += "\x1b[?25h";
  if (!caps.smam.empty()) out += "\x1b[?7h";
}

Frame TerminalView(const Frame& model, int columns, int rows, int* first_row) {
  Frame view;
  view.columns =
      static_cast<std::uint16_t>(std::clamp<int>(columns, 1, std::max<int>(model.columns, 1)));
  view.rows = static_cast<std::uint16_t>(std::clamp<int>(rows, 1, std::max<int>(model.rows, 1)));
  view.cells.assign(static_cast<std::size_t>(view.columns) * view.rows, kBlank);
  int first = 0;
  if (model.rows > view.rows && model.cursor_row >= view.rows) {
    first = model.cursor_row - view.rows + 1;
  }
  if (first_row != nullptr) *first_row = first;
  if (!FrameIsWhole(model)) return view;
  for (int y = 0; y < view.rows; ++y) {
    const auto from = model.cells.begin() + static_cast<std::ptrdiff_t>(first + y) * model.columns;
    std::copy(from, from + view.columns,
              view.cells.begin() + static_cast<std::ptrdiff_t>(y) * view.columns);
  }
  view.cursor_column = std::min<std::uint16_t>(model.cursor_column, view.columns - 1);
  view.cursor_row = static_cast<std::uint16_t>(model.cursor_row - first);
  return view;
}
