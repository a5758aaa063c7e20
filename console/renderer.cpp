// The terminal renderer: compares what the terminal shows with what the model holds, cell by
// cell, and sends cursor moves, SGR changes, erases, scrolls and glyphs for the differences only.
// 0-based screen coordinates; a cell's "look" is what the eye sees, so two blanks that differ
// only in foreground colour are the same.
#include "renderer.h"

#include <algorithm>
#include <array>

#include "glyphs.h"

namespace {

constexpr std::uint32_t kUnknownLook = 0xFFFFFFFFu;  // a cell the terminal may show in any way
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kMostCellsRewritten = 10;  // a cursor address is never longer than this

bool IsBlank(std::uint8_t ch) {
  return ch == 0x00 || ch == 0x20;
}

// What the eye sees of `cell` on this terminal: the glyph, and the colours that show.
std::uint32_t LookOf(Cell cell, const TerminalCapabilities& caps) {
  const std::uint32_t glyph = ShownByte(cell.character, caps.utf8);
  if (!caps.colours) return glyph;
  const std::uint32_t attribute = glyph == ' ' ? (cell.attribute & 0x70u) : cell.attribute;
  return glyph | attribute << 8;
}

// Every SGR is complete (reset, then set), so the terminal's state cannot drift.
void AppendSgr(TextAttribute attribute, std::string& out) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  out += "\x1b[0;";
  out += std::to_string((foreground < 8 ? 30 : 90) + kAnsiOfPc[foreground & 7]);
  out += ';';
  out += std::to_string(40 + kAnsiOfPc[background]);
  if ((attribute & 0x80) != 0) out += ";5";
  out += 'm';
}

bool FrameIsWhole(const Frame& frame) {
  return frame.columns > 0 && frame.rows > 0 &&
         frame.cells.size() == static_cast<std::size_t>(frame.columns) * frame.rows;
}

// The state of one render: what the terminal shows and where its cursor and pen are.
struct Painter {
  const TerminalCapabilities& caps;
  const Frame& target;
  std::string& out;
  int width = 0, height = 0;
  std::vector<std::uint32_t> have;  // look of every cell on the terminal
  bool cursor_known = false;
  int cursor_x = 0, cursor_y = 0;
  int pen = -1;  // attribute of the last SGR sent in this render, -1 before the first
  int moves = 0;
  bool autowrap_off = false;
  bool corner_skipped = false;
  Cell corner_had{};  // the terminal's bottom-right cell, kept when it cannot be written
};

std::uint32_t TargetLook(const Painter& p, int index) {
  return LookOf(p.target.cells[index], p.caps);
}

bool Differs(const Painter& p, int index) {
  return p.have[index] != TargetLook(p, index);
}

// Sends a cursor motion to (x, y), a CR where that is enough; nothing when the cursor is there.
void SendCursorTo(Painter& p, int x, int y) {
  if (p.cursor_known && p.cursor_x == x && p.cursor_y == y) return;
  ++p.moves;
  if (p.cursor_known && p.cursor_y == y && x == 0 && !p.caps.cr.empty()) {
    p.out += p.caps.cr;
  } else {
    p.out += CursorAddress(p.caps, x, y);
  }
  p.cursor_known = true;
  p.cursor_x = x;
  p.cursor_y = y;
}

// True when the pen draws `cell` as it should look without a new SGR.
bool PenFits(const Painter& p, Cell cell) {
  if (!p.caps.colours || p.pen == cell.attribute) return true;
  return IsBlank(cell.character) && p.pen >= 0 && ((p.pen ^ cell.attribute) & 0x70) == 0;
}

void SetPenFor(Painter& p, Cell cell) {
  if (PenFits(p, cell)) return;
  AppendSgr(cell.attribute, p.out);
  p.pen = cell.attribute;
}

// Sends `cell` at the cursor; the cursor advances unless it was in the last column, where
// terminals disagree on where it stays.
void EmitCell(Painter& p, Cell cell) {
  SetPenFor(p, cell);
  p.out += TerminalGlyph(cell.character, p.caps.utf8);
  if (p.cursor_x + 1 < p.width) {
    ++p.cursor_x;
  } else {
    p.cursor_known = false;
  }
}

// Moves to (x, y); on the cursor's row, rewriting the unchanged cells in between is taken when
// it is shorter than a cursor address and needs no SGR.
void MoveCursorCheapest(Painter& p, int x, int y) {
  if (p.cursor_known && p.cursor_y == y && p.cursor_x < x &&
      x - p.cursor_x <= kMostCellsRewritten) {
    std::size_t bytes = 0;
    bool fits = true;
    for (int gx = p.cursor_x; gx < x && fits; ++gx) {
      const int index = y * p.width + gx;
      const Cell cell = p.target.cells[index];
      fits = !Differs(p, index) && PenFits(p, cell);
      bytes += TerminalGlyph(cell.character, p.caps.utf8).size();
    }
    if (fits && bytes <= CursorAddress(p.caps, x, y).size()) {
      while (p.cursor_x < x) EmitCell(p, p.target.cells[y * p.width + p.cursor_x]);
      return;
    }
  }
  SendCursorTo(p, x, y);
}

// Without rmam, writing the bottom-right cell would scroll: the cell is written one column early
// and pushed into the corner by inserting a blank before it, which then takes its own cell.
void PaintCornerByInsert(Painter& p) {
  const int corner = p.width * p.height - 1;
  SendCursorTo(p, p.width - 2, p.height - 1);
  EmitCell(p, p.target.cells[corner]);
  SendCursorTo(p, p.width - 2, p.height - 1);
  p.out += p.caps.ich1;
  EmitCell(p, p.target.cells[corner - 1]);
  p.have[corner - 1] = TargetLook(p, corner - 1);
  p.have[corner] = TargetLook(p, corner);
}

void PaintCell(Painter& p, int x, int y) {
  const int index = y * p.width + x;
  if (index == p.width * p.height - 1 && p.caps.auto_margins) {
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
  MoveCursorCheapest(p, x, y);
  EmitCell(p, p.target.cells[index]);
  p.have[index] = TargetLook(p, index);
}

// el fills with the SGR background only on a bce terminal; without colours nothing else shows.
bool CanEraseToEnd(const TerminalCapabilities& caps) {
  return !caps.el.empty() && (caps.back_colour_erase || !caps.colours);
}

void PaintRow(Painter& p, int y) {
  const int base = y * p.width;
  int first = 0;
  while (first < p.width && !Differs(p, base + first)) ++first;
  if (first == p.width) return;

  // A changed tail of blanks in one background goes as one el.
  int erase_from = p.width;
  const Cell last = p.target.cells[base + p.width - 1];
  if (CanEraseToEnd(p.caps) && IsBlank(last.character)) {
    int tail = p.width - 1;
    while (tail > first &&
           LookOf(p.target.cells[base + tail - 1], p.caps) == LookOf(last, p.caps)) {
      --tail;
    }
    int changed = 0;
    for (int x = tail; x < p.width; ++x) changed += Differs(p, base + x) ? 1 : 0;
    if (changed > static_cast<int>(p.caps.el.size())) erase_from = tail;
  }

  for (int x = first; x < erase_from; ++x) {
    if (Differs(p, base + x)) PaintCell(p, x, y);
  }
  if (erase_from < p.width) {
    MoveCursorCheapest(p, erase_from, y);
    SetPenFor(p, last);
    p.out += p.caps.el;
    for (int x = erase_from; x < p.width; ++x) p.have[base + x] = LookOf(last, p.caps);
  }
}

// What the terminal fills new lines with after a scroll or clear in the pen of `fill`.
std::uint32_t ErasedLook(const TerminalCapabilities& caps, Cell fill) {
  if (!caps.colours) return ' ';
  return caps.back_colour_erase ? LookOf(fill, caps) : kUnknownLook;
}

// Turns the model's whole-screen scrolls into terminal scrolls when fewer cells differ after.
void ScrollIfCheaper(Painter& p, int scrolled_up) {
  if (scrolled_up <= 0 || scrolled_up >= p.height || p.caps.ind.empty()) return;
  const int shift = scrolled_up * p.width;
  const int size = p.width * p.height;
  const Cell fill{' ', p.target.cells[size - 1].attribute};
  const std::uint32_t new_look = ErasedLook(p.caps, fill);
  int differ_now = 0, differ_scrolled = 0;
  for (int i = 0; i < size; ++i) {
    const std::uint32_t want = TargetLook(p, i);
    differ_now += p.have[i] != want ? 1 : 0;
    differ_scrolled += (i + shift < size ? p.have[i + shift] : new_look) != want ? 1 : 0;
  }
  if (differ_scrolled >= differ_now) return;

  SendCursorTo(p, 0, p.height - 1);
  if (p.caps.colours && p.caps.back_colour_erase) SetPenFor(p, fill);
  for (int n = 0; n < scrolled_up; ++n) p.out += p.caps.ind;
  std::copy(p.have.begin() + shift, p.have.end(), p.have.begin());
  std::fill(p.have.end() - shift, p.have.end(), new_look);
  p.corner_had = fill;
  // ind keeps the column (0); a newline that the tty turns into CR LF gives column 0 as well.
  p.cursor_known = true;
  p.cursor_x = 0;
  p.cursor_y = p.height - 1;
}

// Ends a render: autowrap back on, the cursor to the model's cursor, shown again; the cursor is
// hidden from the start of the render when the render moved it around.
void Finish(Painter& p, std::size_t start, bool always_hide) {
  if (p.autowrap_off) p.out += p.caps.smam;
  const int moves_before = p.moves;
  MoveCursorCheapest(p, std::min<int>(p.target.cursor_column, p.width - 1),
                     std::min<int>(p.target.cursor_row, p.height - 1));
  if (always_hide || moves_before > 0) {
    p.out.insert(start, p.caps.civis);
    p.out += p.caps.cnorm;
  }
}

void Adopt(Frame& shown, const Frame& target, const Painter& p) {
  shown = target;
  if (p.corner_skipped) shown.cells.back() = p.corner_had;
}

}  // namespace

void RenderUpdate(Frame& shown, const Frame& target, int scrolled_up,
                  const TerminalCapabilities& caps, std::string& out) {
  if (!caps.can_address_cursor) {
    shown = target;
    return;
  }
  if (!FrameIsWhole(target)) return;
  if (shown.columns != target.columns || shown.rows != target.rows || !FrameIsWhole(shown)) {
    RenderFirst(shown, target, caps, out);
    return;
  }
  Painter p{caps, target, out, target.columns, target.rows, {}};
  p.have.resize(shown.cells.size());
  for (std::size_t i = 0; i < shown.cells.size(); ++i) p.have[i] = LookOf(shown.cells[i], caps);
  p.cursor_known = shown.cursor_column < p.width && shown.cursor_row < p.height;
  p.cursor_x = shown.cursor_column;
  p.cursor_y = shown.cursor_row;
  p.corner_had = shown.cells.back();
  const std::size_t start = out.size();
  ScrollIfCheaper(p, scrolled_up);
  for (int y = 0; y < p.height; ++y) PaintRow(p, y);
  Finish(p, start, false);
  Adopt(shown, target, p);
}

void RenderFirst(Frame& shown, const Frame& target, const TerminalCapabilities& caps,
                 std::string& out) {
  if (!caps.can_address_cursor) {
    shown = target;
    return;
  }
  if (!FrameIsWhole(target)) return;
  Painter p{caps, target, out, target.columns, target.rows, {}};
  p.have.assign(target.cells.size(), kUnknownLook);
  const std::size_t start = out.size();
  // Also selects the normal character set, should the terminal have been left in another.
  out += caps.sgr0;
  if (!caps.clear.empty()) {
    // On a bce terminal the clear paints the background of most blanks, so they need no text.
    std::array<int, 8> blanks_of_background{};
    for (const Cell cell : target.cells) {
      if (IsBlank(cell.character)) ++blanks_of_background[(cell.attribute >> 4) & 7];
    }
    const int background = static_cast<int>(
        std::max_element(blanks_of_background.begin(), blanks_of_background.end()) -
        blanks_of_background.begin());
    Cell fill{' ', static_cast<TextAttribute>(background << 4 | 0x07)};
    for (const Cell cell : target.cells) {
      if (IsBlank(cell.character) && ((cell.attribute >> 4) & 7) == background) {
        fill = cell;
        break;
      }
    }
    if (caps.colours && caps.back_colour_erase) SetPenFor(p, fill);
    out += caps.clear;
    p.have.assign(target.cells.size(), ErasedLook(caps, fill));
    p.corner_had = fill;
    p.cursor_known = true;
    p.cursor_x = 0;
    p.cursor_y = 0;
  }
  for (int y = 0; y < p.height; ++y) PaintRow(p, y);
  Finish(p, start, true);
  Adopt(shown, target, p);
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
