// The shortest encoding is a shortest path over (cursor, pen, what is erased ahead of the
// cursor), cells taken in row-major order. Each step is a byte string: print a cell, print one
// and rep it, an SGR change, el, ed, ech, or a cursor move (cup, cr, lf, bs, cuf/cub/cud/cuu,
// cha, vpa, ri, whichever is shortest). A full clear (ed 2) is tried as a first step.
#include "screen_floor.h"

#include <vterm.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace floors {
namespace {

constexpr std::string_view kCsi = "\x1b[";
// The underline style is a two-bit number from 0 to 3, so it is compared and extracted as a whole,
// while the other attributes are tested bit by bit.
constexpr std::uint8_t kUnderlineMask = 3 << kUnderlineShift;

// Each continuation byte carries six bits: U+2500 takes the three-byte branch and becomes E2 94
// 80.
void AppendUtf8(std::uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Gives cells that look alike one representation, so that plain == can decide whether a cell is
// already right. A bold red space on blue becomes the same value as a plain space on blue. Cells
// read from the terminal and cells the search imagines printing both pass through here; a cell
// that skips it could compare unequal to one that looks the same.
void Normalise(ScreenCell& cell) {
  if (cell.text.empty()) cell.text = " ";
  // On a blank only the background shows, unless the pen draws on it.
  constexpr std::uint8_t kShowsOnBlank = kReverse | kStrike | kUnderlineMask;
  if (cell.text == " " && (cell.pen.attrs & kShowsOnBlank) == 0) {
    cell.pen.fg = kDefaultColour;
    cell.pen.attrs = 0;
  }
}

// Folds the three kinds of colour into one integer: the default marker, a palette index, or
// kRgbColour with red, green and blue in the low 24 bits, from where AppendColour takes them apart
// again.
std::int32_t ColourOf(const VTermColor& colour, bool foreground) {
  const bool is_default =
      foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour);
  // Tested first because libvterm marks a default colour with a flag beside its indexed or RGB
  // value; without this test the default would be taken for an explicit colour.
  if (is_default) return kDefaultColour;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return kRgbColour | (colour.rgb.red << 16) | (colour.rgb.green << 8) | colour.rgb.blue;
}

ScreenCell ReadCell(VTermScreen* screen, int row, int col) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
  // The search counts one column per cell and knows only the attributes packed below, so a cell
  // outside that model stops the run instead of yielding a wrong length.
  if (cell.width != 1 || cell.attrs.font != 0 || cell.attrs.dwl != 0 || cell.attrs.dhl != 0) {
    throw std::runtime_error("cell " + std::to_string(row) + "," + std::to_string(col) +
                             ": wide characters, fonts and double-size lines are not modelled");
  }
  ScreenCell out;
  // A cell can hold a base character followed by combining ones; the list ends at the first zero
  // or when the array is full. An empty cell gives empty text, which Normalise turns into a space.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    AppendUtf8(cell.chars[i], out.text);
  }
  out.pen.fg = ColourOf(cell.fg, true);
  out.pen.bg = ColourOf(cell.bg, false);
  out.pen.attrs = static_cast<std::uint8_t>(
      (cell.attrs.bold ? kBold : 0) | (cell.attrs.italic ? kItalic : 0) |
      (cell.attrs.blink ? kBlink : 0) | (cell.attrs.reverse ? kReverse : 0) |
      (cell.attrs.strike ? kStrike : 0) | (cell.attrs.underline << kUnderlineShift));
  Normalise(out);
  return out;
}

// ---------------------------------------------------------------------------
// Escape sequences

std::string Csi(int n, char final_byte, int default_n = 1) {
  // A parameter equal to the default is left out, which saves its digits: Csi(1, 'C') is three
  // bytes, Csi(12, 'C') is five. CsiLen counts on the default being 1.
  std::string out(kCsi);
  if (n != default_n) out += std::to_string(n);
  out += final_byte;
  return out;
}

void AppendColour(std::int32_t colour, bool foreground, std::vector<std::string>& params) {
  if (colour == kDefaultColour) {
    params.emplace_back(foreground ? "39" : "49");
  } else if (colour < 8) {
    params.push_back(std::to_string((foreground ? 30 : 40) + colour));
  } else if (colour < 16) {
    // The bright half of the 16 colours has its own short codes: foreground 9 gives 90 + 9 - 8 =
    // 91, two characters where the 38;5;9 form takes six.
    params.push_back(std::to_string((foreground ? 90 : 100) + colour - 8));
  } else if (colour < 256) {
    params.push_back((foreground ? "38;5;" : "48;5;") + std::to_string(colour));
  } else {
    params.push_back((foreground ? "38;2;" : "48;2;") + std::to_string((colour >> 16) & 0xFF) +
                     ";" + std::to_string((colour >> 8) & 0xFF) + ";" +
                     std::to_string(colour & 0xFF));
  }
}

void AppendUnderline(std::uint8_t attrs, std::vector<std::string>& params) {
  // Indexed by the two underline bits: off, single, double, curly. The colon in the last keeps the
  // style a subparameter of 4; with a semicolon, the 3 would be read as italic.
  static constexpr const char* kOn[] = {"24", "4", "21", "4:3"};
  params.emplace_back(kOn[(attrs & kUnderlineMask) >> kUnderlineShift]);
}

std::string SgrOf(const std::vector<std::string>& params) {
  std::string out(kCsi);
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out += ';';
    out += params[i];
  }
  out += 'm';
  return out;
}

struct AttrCode {
  std::uint8_t bit;
  const char* on;
  const char* off;
};
// Sgr walks this table for both of its candidates. Underline is left out because it has four
// values rather than an on and an off.
constexpr AttrCode kAttrCodes[] = {
    {kBold, "1", "22"},    {kItalic, "3", "23"}, {kBlink, "5", "25"},
    {kReverse, "7", "27"}, {kStrike, "9", "29"},
};

// The shorter of: switching only what differs, or a reset and what `to` needs.
std::string Sgr(const Pen& from, const Pen& to) {
  // Equal pens cost nothing, and an empty parameter list must not reach SgrOf: it would give ESC [
  // m, which resets the pen.
  if (from == to) return "";
  std::vector<std::string> change;
  for (const AttrCode& code : kAttrCodes) {
    if ((from.attrs & code.bit) != (to.attrs & code.bit)) {
      change.emplace_back((to.attrs & code.bit) != 0 ? code.on : code.off);
    }
  }
  if ((from.attrs & kUnderlineMask) != (to.attrs & kUnderlineMask))
    AppendUnderline(to.attrs, change);
  if (from.fg != to.fg) AppendColour(to.fg, true, change);
  if (from.bg != to.bg) AppendColour(to.bg, false, change);

  // For the default pen the reset needs no parameters at all, so three bytes compete with the list
  // of changes.
  if (to == Pen{}) {
    std::string a = SgrOf(change);
    std::string b = std::string(kCsi) + "m";
    return a.size() <= b.size() ? a : b;
  }
  // The reset comes first because parameters apply from left to right; a 0 after the others would
  // undo them.
  std::vector<std::string> reset{"0"};
  for (const AttrCode& code : kAttrCodes) {
    if ((to.attrs & code.bit) != 0) reset.emplace_back(code.on);
  }
  if ((to.attrs & kUnderlineMask) != 0) AppendUnderline(to.attrs, reset);
  if (to.fg != kDefaultColour) AppendColour(to.fg, true, reset);
  if (to.bg != kDefaultColour) AppendColour(to.bg, false, reset);
  // Going from bold, italic, reverse and colour 2 to colour 2 alone, the changes are 22;27;23 in
  // some order, 11 bytes with the framing, while 0;32 takes 7, so the reset wins. Dropping bold
  // alone takes 5 bytes and the change wins. A tie keeps the change.
  std::string a = SgrOf(change);
  std::string b = SgrOf(reset);
  return a.size() <= b.size() ? a : b;
}

// Returns one of its arguments by reference, and `a` on a tie. The callers pass temporaries, so
// the result has to be copied within the same expression, as they do by assigning it to `best`.
const std::string& Shorter(const std::string& a, const std::string& b) {
  return b.size() < a.size() ? b : a;
}

// Rows only; the column stays.
std::string VerticalMove(int from, int to) {
  if (from == to) return "";
  // The absolute form counts rows from 1, hence to + 1. It is the starting candidate because it
  // works in both directions.
  std::string best = Csi(to + 1, 'd');
  if (to > from) {
    // Two rows down costs two line feeds against four bytes for either escape sequence. The target
    // row lies on the screen, so these line feeds do not scroll it.
    best = Shorter(best, std::string(static_cast<std::size_t>(to - from), '\n'));
    best = Shorter(best, Csi(to - from, 'B'));
  } else {
    // ri moves up one row in two bytes, one fewer than ESC [ A.
    if (from - to == 1) best = Shorter(best, "\x1bM");
    best = Shorter(best, Csi(from - to, 'A'));
  }
  return best;
}

// Columns only; `from` < 0 means the column is not known (the cursor stands past the last
// column, where a further character would wrap).
std::string HorizontalMove(int from, int to) {
  if (from == to) return "";
  std::string best = Csi(to + 1, 'G');
  // Both candidates here and the one above ignore the starting column, so they also serve when it
  // is unknown. For column 0 a lone carriage return beats the three-byte cha.
  best = Shorter(best, to == 0 ? std::string("\r") : "\r" + Csi(to, 'C'));
  if (from >= 0 && to > from) best = Shorter(best, Csi(to - from, 'C'));
  if (from >= 0 && to < from) {
    best = Shorter(best, std::string(static_cast<std::size_t>(from - to), '\b'));
    best = Shorter(best, Csi(from - to, 'D'));
  }
  return best;
}

std::string CursorAddress(int row, int col) {
  if (row == 0 && col == 0) return std::string(kCsi) + "H";
  if (col == 0) return std::string(kCsi) + std::to_string(row + 1) + "H";
  return std::string(kCsi) + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// The cheapest move; `from_col` == cols means past the last column.
std::string Move(int from_row, int from_col, int cols, int to_row, int to_col) {
  // A cursor past the last column has a wrap pending, so it equals no real position: even a move
  // to the last column of the same row sends bytes.
  const bool phantom = from_col == cols;
  if (!phantom && from_row == to_row && from_col == to_col) return "";
  // The absolute address competes with a vertical and a horizontal move joined together. From
  // (4,10) to (5,0) the pair is a line feed and a carriage return, two bytes, against four for ESC
  // [ 6 H.
  std::string best = CursorAddress(to_row, to_col);
  // Past the last column the column is fixed first, so that no move depends on the wrap state.
  best = Shorter(best, phantom ? HorizontalMove(-1, to_col) + VerticalMove(from_row, to_row)
                               : VerticalMove(from_row, to_row) + HorizontalMove(from_col, to_col));
  return best;
}

// The lengths of the strings above, without building them: the search asks for millions.
int Digits(int n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// Mirrors Csi with its default of 1: three bytes of framing plus the digits of any other number.
// The length functions must change together with the string builders, since Solve compares the
// searched cost with the real length and throws when they differ.
int CsiLen(int n) {
  return 3 + (n == 1 ? 0 : Digits(n));
}

int VerticalLen(int from, int to) {
  if (from == to) return 0;
  int best = CsiLen(to + 1);
  if (to > from) return std::min({best, to - from, CsiLen(to - from)});
  // The two bytes of ri.
  if (from - to == 1) best = std::min(best, 2);
  return std::min(best, CsiLen(from - to));
}

int HorizontalLen(int from, int to) {
  if (from == to) return 0;
  // The second candidate is a carriage return and, unless the target is column 0, a cuf from
  // there.
  int best = std::min(CsiLen(to + 1), 1 + (to == 0 ? 0 : CsiLen(to)));
  if (from >= 0 && to > from) best = std::min(best, CsiLen(to - from));
  if (from >= 0 && to < from) best = std::min({best, from - to, CsiLen(from - to)});
  return best;
}

int CursorAddressLen(int row, int col) {
  if (row == 0 && col == 0) return 3;
  if (col == 0) return 3 + Digits(row + 1);
  return 4 + Digits(row + 1) + Digits(col + 1);
}

int MoveLen(int from_row, int from_col, int cols, int to_row, int to_col) {
  const bool phantom = from_col == cols;
  if (!phantom && from_row == to_row && from_col == to_col) return 0;
  return std::min(CursorAddressLen(to_row, to_col),
                  VerticalLen(from_row, to_row) + HorizontalLen(phantom ? -1 : from_col, to_col));
}

// ---------------------------------------------------------------------------
// The search

constexpr std::int32_t kUnreached = std::numeric_limits<std::int32_t>::max() / 2;

// kPrint writes one cell, kRep writes a cell and repeats it, kEch erases and then moves on, and
// kJump only moves. The others leave the position as it is or begin the path.
enum class Op : std::uint8_t { kStart, kSgr, kEl, kEd, kPrint, kRep, kEch, kJump };

// How a state was reached most cheaply: the state before it and the step between. What `arg` means
// depends on `op`: the index of the start, the new pen, or the count for rep and ech; the other
// steps ignore it.
struct Back {
  std::int32_t prev = -1;
  Op op = Op::kStart;
  std::int32_t arg = 0;
};

// A way into the search: the position and pen index that hold once `bytes` have been sent. Nothing
// in front of that position may still need painting, because the search goes forward only.
struct Start {
  int row = 0, col = 0;
  int pen = 0;
  std::string bytes;
};

// The constructor prepares tables that depend on the target alone, so one object can run Solve for
// several starting screens. Solve visits positions in ascending order, and each step either stays
// at its position or leads to a later one, so a position's costs are final once its own steps have
// been tried. The price is that the path never goes back to an earlier cell, except in the final
// move to the target's cursor.
class Search {
 public:
  // Keeps a reference to `target`, which must outlive the object.
  Search(const Screen& target, Pen start_pen) : target_(target) {
    rows_ = target.rows;
    cols_ = target.cols;
    cells_ = rows_ * cols_;
    // Every row has one position more than it has cells: the cursor standing past the last column
    // after that cell was printed.
    positions_ = rows_ * (cols_ + 1);
    // The starting pen comes first and so has index 0, whether or not the target uses it.
    pens_.push_back(start_pen);
    for (const ScreenCell& cell : target.cells) AddPen(cell.pen);
    erase_bgs_.push_back(kDefaultColour);  // index 0: nothing erased
    for (const Pen& pen : pens_) {
      // The search skips index 0, which stands for "nothing erased". Otherwise the default
      // background would be found there and erasing with it would look like no erase.
      if (std::find(erase_bgs_.begin() + 1, erase_bgs_.end(), pen.bg) == erase_bgs_.end()) {
        erase_bgs_.push_back(pen.bg);
      }
    }
    for (const Pen& pen : pens_) {
      pen_erase_.push_back(static_cast<int>(
          std::find(erase_bgs_.begin() + 1, erase_bgs_.end(), pen.bg) - erase_bgs_.begin()));
    }
    const int pens = static_cast<int>(pens_.size());
    sgr_len_.assign(static_cast<std::size_t>(pens) * static_cast<std::size_t>(pens), 0);
    for (int a = 0; a < pens; ++a) {
      for (int b = 0; b < pens; ++b)
        sgr_len_[Idx(a * pens + b)] = Len(Sgr(pens_[Idx(a)], pens_[Idx(b)]));
    }
    // Whether pen k, printing the text of cell i, gives the look the target wants. Thanks to
    // Normalise several pens can fit a blank: any with the right background and no reverse, strike
    // or underline, which often avoids an SGR change.
    compat_.assign(static_cast<std::size_t>(pens) * static_cast<std::size_t>(cells_), 0);
    for (int k = 0; k < pens; ++k) {
      for (int i = 0; i < cells_; ++i) {
        ScreenCell printed{target.cells[Idx(i)].text, pens_[Idx(k)]};
        Normalise(printed);
        compat_[Idx(k * cells_ + i)] = printed == target.cells[Idx(i)] ? 1 : 0;
      }
    }
    same_after_.assign(Idx(cells_), 0);
    // How many cells after this one in its row are equal to it, filled from the right: a row
    // "aaab" gives 2, 1, 0, 0. The row-end test comes first, which also keeps i + 1 inside the
    // array at the last cell.
    for (int i = cells_ - 1; i >= 0; --i) {
      if ((i + 1) % cols_ != 0 && target.cells[Idx(i)] == target.cells[Idx(i + 1)]) {
        same_after_[Idx(i)] = same_after_[Idx(i + 1)] + 1;
      }
    }
    prev_not_blank_.resize(erase_bgs_.size());
    for (std::size_t e = 1; e < erase_bgs_.size(); ++e) {
      const ScreenCell blank = Blank(erase_bgs_[e]);
      // Index 0 of these per-background tables stays empty, so they may be read only with a
      // nonzero erase index.
      prev_not_blank_[e].assign(Idx(cells_), -1);
      for (int i = 0; i < cells_; ++i) {
        const int before = i > 0 ? prev_not_blank_[e][Idx(i - 1)] : -1;
        prev_not_blank_[e][Idx(i)] = target.cells[Idx(i)] == blank ? before : i;
      }
    }
    next_not_blank_.resize(erase_bgs_.size());
    blank_run_.resize(erase_bgs_.size());
    for (std::size_t e = 1; e < erase_bgs_.size(); ++e) {
      const ScreenCell blank = Blank(erase_bgs_[e]);
      // One entry beyond the last cell lets the loop read i + 1 without a special case; cells_
      // means that no such cell follows.
      next_not_blank_[e].assign(Idx(cells_ + 1), cells_);
      blank_run_[e].assign(Idx(cells_ + 1), 0);
      for (int i = cells_ - 1; i >= 0; --i) {
        const bool is_blank = target.cells[Idx(i)] == blank;
        next_not_blank_[e][Idx(i)] = is_blank ? next_not_blank_[e][Idx(i + 1)] : i;
        // A blank run stops at the row's end because ech does not reach into the next row, while
        // next_not_blank_ runs on across rows.
        const bool row_end = (i + 1) % cols_ == 0;
        blank_run_[e][Idx(i)] = is_blank ? 1 + (row_end ? 0 : blank_run_[e][Idx(i + 1)]) : 0;
      }
    }
  }

  // What el, ed and ech leave behind under a pen with background `bg`. It is already in the form
  // Normalise produces, so it compares directly with target cells.
  static ScreenCell Blank(std::int32_t bg) { return ScreenCell{" ", Pen{kDefaultColour, bg, 0}}; }

  // Gives PenCount() for a pen the search does not know, which is no valid index; the starting pen
  // and the target's pens are known.
  int PenIndex(const Pen& pen) const {
    return static_cast<int>(std::find(pens_.begin(), pens_.end(), pen) - pens_.begin());
  }
  int PenCount() const { return static_cast<int>(pens_.size()); }
  const Pen& PenAt(int k) const { return pens_[Idx(k)]; }
  // Element 0 is the "nothing erased" entry, so loops over real backgrounds begin at 1.
  const std::vector<std::int32_t>& EraseBackgrounds() const { return erase_bgs_; }

  // Shortest bytes from `shown` (as the terminal holds it, plus the starts on offer) to the
  // target; sets *end_pen. Returns false when no start leads there.
  bool Solve(const std::vector<ScreenCell>& shown, const std::vector<Start>& starts,
             std::string* bytes, Pen* end_pen) {
    // These two tables depend on `shown` and are rebuilt on each call. If only cell 5 of 10
    // differs, next_diff_ is 5 up to index 5 and 10 after it, and prev_diff_ is -1 before index 5
    // and 5 from there on.
    next_diff_.assign(Idx(cells_ + 1), cells_);
    for (int i = cells_ - 1; i >= 0; --i) {
      next_diff_[Idx(i)] = shown[Idx(i)] == target_.cells[Idx(i)] ? next_diff_[Idx(i + 1)] : i;
    }
    prev_diff_.assign(Idx(cells_), -1);
    for (int i = 0; i < cells_; ++i) {
      const int before = i > 0 ? prev_diff_[Idx(i - 1)] : -1;
      prev_diff_[Idx(i)] = shown[Idx(i)] == target_.cells[Idx(i)] ? before : i;
    }
    const int pens = PenCount();
    const int erases = static_cast<int>(erase_bgs_.size());
    // States per position: a pen, what el erased in this row and what ed erased below. State and
    // its inverses use it, so it must be set before any of them is called.
    per_pos_ = pens * erases * erases;
    dist_.assign(static_cast<std::size_t>(positions_) * static_cast<std::size_t>(per_pos_),
                 kUnreached);
    back_.assign(dist_.size(), Back{});
    reached_.assign(Idx(positions_), 0);
    end_cost_ = kUnreached;
    for (std::size_t s = 0; s < starts.size(); ++s) {
      const Start& start = starts[s];
      const int state = State(Pos(start.row, start.col), start.pen, 0, 0);
      Relax(state, Len(start.bytes), Back{-1, Op::kStart, static_cast<std::int32_t>(s)});
    }
    // In-place steps go first, so that Advance sees the cheapest cost of each pen and erase state
    // here.
    for (int pos = 0; pos < positions_; ++pos) {
      if (reached_[Idx(pos)] == 0) continue;
      RelaxInPlace(pos);
      Advance(pos);
    }
    if (end_cost_ >= kUnreached) return false;
    std::vector<std::pair<int, Back>> chain;  // (state reached, how)
    // The end is not a state of its own: -1 stands for it, with the step that led there. The chain
    // is gathered backwards up to the start, whose prev is -1, and then reversed.
    chain.emplace_back(-1, end_back_);
    for (int state = end_back_.prev; state >= 0; state = back_[Idx(state)].prev) {
      chain.emplace_back(state, back_[Idx(state)]);
    }
    std::reverse(chain.begin(), chain.end());
    bytes->clear();
    int last_pen = 0;
    for (const auto& [state, how] : chain) {
      Emit(how, state, starts, *bytes);
      if (state >= 0) last_pen = PenOf(state);
    }
    *end_pen = pens_[Idx(last_pen)];
    // Checks that the length functions agree with the strings actually built.
    if (Len(*bytes) != end_cost_) {
      throw std::runtime_error("the shortest encoding's length is not the length searched for");
    }
    return true;
  }

 private:
  static std::size_t Idx(int i) { return static_cast<std::size_t>(i); }
  static std::int32_t Len(const std::string& s) { return static_cast<std::int32_t>(s.size()); }

  void AddPen(const Pen& pen) {
    if (std::find(pens_.begin(), pens_.end(), pen) == pens_.end()) pens_.push_back(pen);
  }

  // Not the cell index: with 80 columns, position 80 is past the end of row 0 and (1,0) is
  // position 81, while the cell at (1,0) is 80.
  int Pos(int row, int col) const { return row * (cols_ + 1) + col; }
  int PosOfCell(int cell) const { return Pos(cell / cols_, cell % cols_); }
  // Packs the four parts as digits of a mixed-radix number. With 2 pens and 3 erase entries
  // per_pos_ is 18, and (2, 1, 2, 1) gives 2 * 18 + (1 * 3 + 2) * 3 + 1 = 52. The functions below
  // undo it: 52 / 18 is 2, and the remainder 16 gives pen 1 and row erase 2; 52 % 3 is 1.
  int State(int pos, int pen, int row_erase, int screen_erase) const {
    const int erases = static_cast<int>(erase_bgs_.size());
    return pos * per_pos_ + (pen * erases + row_erase) * erases + screen_erase;
  }
  int PosOf(int state) const { return state / per_pos_; }
  int PenOf(int state) const {
    const int erases = static_cast<int>(erase_bgs_.size());
    return (state % per_pos_) / (erases * erases);
  }
  int RowEraseOf(int state) const {
    const int erases = static_cast<int>(erase_bgs_.size());
    return (state % per_pos_) / erases % erases;
  }
  int ScreenEraseOf(int state) const { return state % static_cast<int>(erase_bgs_.size()); }

  bool Relax(int state, std::int32_t cost, Back how) {
    // Only a strictly cheaper path replaces the old one, so among equals the first found stays.
    if (cost >= dist_[Idx(state)]) return false;
    dist_[Idx(state)] = cost;
    back_[Idx(state)] = how;
    reached_[Idx(state / per_pos_)] = 1;
    return true;
  }

  // The first cell at or after (row, col) that does not yet look as the target wants, or -1.
  // Cells from the cursor to the end of its row were erased by el (row_erase), and those to the
  // end of the screen by ed (screen_erase).
  int FirstChanged(int row, int col, int row_erase, int screen_erase) const {
    if (col < cols_) {
      const int cell = row * cols_ + col;
      // An el is the later of the two whenever both are set, since ed clears the row's entry; so
      // it decides in the cursor's row.
      const int erase = row_erase != 0 ? row_erase : screen_erase;
      const int found = erase != 0 ? next_not_blank_[Idx(erase)][Idx(cell)] : next_diff_[Idx(cell)];
      // The tables run on into later rows, where an el in this row has no say, so a hit beyond the
      // row is dropped and the lookup repeated from the next row.
      if (found < (row + 1) * cols_) return found;
    }
    const int next_row = (row + 1) * cols_;
    if (next_row >= cells_) return -1;
    const int found = screen_erase != 0 ? next_not_blank_[Idx(screen_erase)][Idx(next_row)]
                                        : next_diff_[Idx(next_row)];
    return found < cells_ ? found : -1;
  }

  // The last cell in [from, to] of the row that does not yet look as the target wants, or -1.
  int LastChanged(int row, int from, int to, int row_erase, int screen_erase) const {
    if (to < from) return -1;
    const int erase = row_erase != 0 ? row_erase : screen_erase;
    const int found = erase != 0 ? prev_not_blank_[Idx(erase)][Idx(to)] : prev_diff_[Idx(to)];
    // The table may point to a cell before `from`, which the caller did not ask about.
    return found >= from && found / cols_ == row ? found : -1;
  }

  // The counts worth trying for rep or ech over a run of `run` cells: all of it, up to the last
  // cell that needs painting (`needed`), and 9 or 99 where one digit fewer pays.
  static std::vector<int> Counts(int run, int needed) {
    std::vector<int> counts;
    // With a run of 12 and 10 needed the counts are 12, 10 and 9: a count of 9 saves a digit and
    // leaves the rest to other steps. Zero or negative `needed`, as when LastChanged finds
    // nothing, is filtered out.
    for (int n : {run, needed, 9, 99}) {
      if (n >= 1 && n <= run && std::find(counts.begin(), counts.end(), n) == counts.end()) {
        counts.push_back(n);
      }
    }
    return counts;
  }

  std::string MoveFrom(int pos, int to_row, int to_col) const {
    return Move(pos / (cols_ + 1), pos % (cols_ + 1), cols_, to_row, to_col);
  }
  std::int32_t MoveLenFrom(int pos, int cell) const {
    // A negative cell means that nothing is left to paint; the remaining move goes to the target's
    // cursor.
    if (cell < 0) {
      return MoveLen(pos / (cols_ + 1), pos % (cols_ + 1), cols_, target_.cursor_row,
                     target_.cursor_col);
    }
    return MoveLen(pos / (cols_ + 1), pos % (cols_ + 1), cols_, cell / cols_, cell % cols_);
  }

  // SGR changes, el and ed leave the cursor where it is. One SGR change goes straight to any
  // pen, so the sequences worth trying are (el|ed) sgr (el|ed) sgr.
  void RelaxInPlace(int pos) {
    const bool phantom = pos % (cols_ + 1) == cols_;
    const int pens = PenCount();
    const int erases = static_cast<int>(erase_bgs_.size());
    auto erase_pass = [&] {
      // Past the last column the terminal's cursor still stands on that column, so el or ed would
      // wipe the cell just printed.
      if (phantom) return;
      for (int k = 0; k < pens; ++k) {
        for (int e1 = 0; e1 < erases; ++e1) {
          for (int e2 = 0; e2 < erases; ++e2) {
            const int state = State(pos, k, e1, e2);
            const std::int32_t d = dist_[Idx(state)];
            if (d >= kUnreached) continue;
            // el overrides the entry for this row and keeps the one for the screen; ed covers the
            // row as well and so clears its entry. Both cost three bytes.
            Relax(State(pos, k, pen_erase_[Idx(k)], e2), d + 3, {state, Op::kEl, 0});
            Relax(State(pos, k, 0, pen_erase_[Idx(k)]), d + 3, {state, Op::kEd, 0});
          }
        }
      }
    };
    auto sgr_pass = [&] {
      for (int e1 = 0; e1 < erases; ++e1) {
        for (int e2 = 0; e2 < erases; ++e2) {
          // From the pens reached before this pass only.
          std::vector<std::pair<int, std::int32_t>> from;
          for (int k = 0; k < pens; ++k) {
            const std::int32_t d = dist_[Idx(State(pos, k, e1, e2))];
            if (d < kUnreached) from.emplace_back(k, d);
          }
          for (const auto& [k, d] : from) {
            const int state = State(pos, k, e1, e2);
            for (int k2 = 0; k2 < pens; ++k2) {
              if (k2 != k) {
                Relax(State(pos, k2, e1, e2), d + sgr_len_[Idx(k * pens + k2)],
                      {state, Op::kSgr, k2});
              }
            }
          }
        }
      }
    };
    // The order matters: an erase may use the pen it arrives with, or one switched to just for its
    // background, after which another change brings the pen for printing.
    erase_pass();
    sgr_pass();
    erase_pass();
    sgr_pass();
  }

  void ReachCell(int found, int row, int row_erase, int screen_erase, int pen, std::int32_t cost,
                 Back how) {
    // No cell left to paint, so `cost`, which includes the move to the target's cursor, is that of
    // a complete encoding.
    if (found < 0) {
      if (cost < end_cost_) {
        end_cost_ = cost;
        end_back_ = how;
      }
      return;
    }
    const int found_row = found / cols_;
    // The mark left by el ends with its row, while the one left by ed stays valid to the end of
    // the screen.
    Relax(State(PosOfCell(found), pen, found_row == row ? row_erase : 0, screen_erase), cost, how);
  }

  // Printing, rep, ech and cursor moves go forward.
  void Advance(int pos) {
    const int row = pos / (cols_ + 1);
    const int col = pos % (cols_ + 1);
    const int cell = row * cols_ + col;
    const int pens = PenCount();
    const int erases = static_cast<int>(erase_bgs_.size());
    struct Ech {
      int n, next;
      std::int32_t cost;
    };
    // The ech steps depend on the pen only through its background, so pens that share one also
    // share the list. ech_done is cleared for each pair of erase entries, because those change
    // which cell comes next.
    std::vector<std::vector<Ech>> echs(Idx(erases));
    std::vector<std::uint8_t> ech_done(Idx(erases));
    for (int e1 = 0; e1 < erases; ++e1) {
      for (int e2 = 0; e2 < erases; ++e2) {
        const int found = FirstChanged(row, col, e1, e2);
        // If this very cell needs painting, a jump would lead back to the same position; it has to
        // be printed or erased instead.
        const bool may_jump = col == cols_ || found != cell;
        const std::int32_t jump = may_jump ? MoveLenFrom(pos, found) : 0;
        std::fill(ech_done.begin(), ech_done.end(), 0);
        for (int k = 0; k < pens; ++k) {
          const int state = State(pos, k, e1, e2);
          const std::int32_t d = dist_[Idx(state)];
          if (d >= kUnreached) continue;
          if (may_jump) ReachCell(found, row, e1, e2, k, d + jump, {state, Op::kJump, 0});
          if (col == cols_) continue;
          // Cells that already look right may be printed too: passing over one costs a byte for an
          // ASCII character, while ESC [ C takes three.
          if (compat_[Idx(k * cells_ + cell)] != 0) {
            const std::int32_t glyph = Len(target_.cells[Idx(cell)].text);
            Relax(State(pos + 1, k, e1, e2), d + glyph, {state, Op::kPrint, 0});
            // rep repeats the character just printed, so a count of n covers 1 + n cells. In the
            // last column the next position is the one past the row.
            const int run = same_after_[Idx(cell)];
            for (int n : Counts(run, LastChanged(row, cell + 1, cell + run, e1, e2) - cell)) {
              Relax(State(pos + 1 + n, k, e1, e2), d + glyph + CsiLen(n), {state, Op::kRep, n});
            }
          }
          const int erase = pen_erase_[Idx(k)];
          std::vector<Ech>& ech = echs[Idx(erase)];
          if (ech_done[Idx(erase)] == 0) {
            ech_done[Idx(erase)] = 1;
            ech.clear();
            const int run = blank_run_[Idx(erase)][Idx(cell)];
            for (int n : Counts(run, LastChanged(row, cell, cell + run - 1, e1, e2) - cell + 1)) {
              const int next = FirstChanged(row, col + n, e1, e2);
              // ech leaves the cursor in place, so the move to the next unfinished cell starts
              // from `pos` and its cost belongs to the step.
              ech.push_back({n, next, CsiLen(n) + MoveLenFrom(pos, next)});
            }
          }
          for (const Ech& step : ech) {
            ReachCell(step.next, row, e1, e2, k, d + step.cost, {state, Op::kEch, step.n});
          }
        }
      }
    }
  }

  // Appends the bytes of one step; `state` is where it led (-1: the end).
  void Emit(const Back& how, int state, const std::vector<Start>& starts, std::string& out) const {
    auto move_to = [&](int from_pos) {
      if (state < 0) return MoveFrom(from_pos, target_.cursor_row, target_.cursor_col);
      const int pos = PosOf(state);
      return MoveFrom(from_pos, pos / (cols_ + 1), pos % (cols_ + 1));
    };
    const int from_pos = how.prev >= 0 ? PosOf(how.prev) : 0;
    // Drops the extra position of each row. It is used by the print steps only, which start on a
    // real column.
    const int from_cell = (from_pos / (cols_ + 1)) * cols_ + from_pos % (cols_ + 1);
    switch (how.op) {
      case Op::kStart:
        out += starts[Idx(how.arg)].bytes;
        break;
      case Op::kSgr:
        out += Sgr(pens_[Idx(PenOf(how.prev))], pens_[Idx(how.arg)]);
        break;
      case Op::kEl:
        out += kCsi;
        out += 'K';
        break;
      case Op::kEd:
        out += kCsi;
        out += 'J';
        break;
      case Op::kPrint:
        out += target_.cells[Idx(from_cell)].text;
        break;
      case Op::kRep:
        out += target_.cells[Idx(from_cell)].text;
        out += Csi(how.arg, 'b');
        break;
      case Op::kEch:
        out += Csi(how.arg, 'X');
        out += move_to(from_pos);
        break;
      case Op::kJump:
        out += move_to(from_pos);
        break;
    }
  }

  const Screen& target_;
  // per_pos_ is set by Solve; the others are fixed by the constructor.
  int rows_ = 0, cols_ = 0, cells_ = 0, positions_ = 0, per_pos_ = 0;
  std::vector<Pen> pens_;
  std::vector<std::int32_t> erase_bgs_;
  std::vector<int> pen_erase_;
  std::vector<std::int32_t> sgr_len_;
  std::vector<std::uint8_t> compat_;
  std::vector<int> same_after_;
  std::vector<std::vector<int>> next_not_blank_;
  std::vector<std::vector<int>> blank_run_;
  std::vector<std::vector<int>> prev_not_blank_;
  std::vector<int> next_diff_;
  std::vector<int> prev_diff_;
  std::vector<std::int32_t> dist_;
  std::vector<Back> back_;
  std::vector<std::uint8_t> reached_;  // per position: some state there has a cost
  std::int32_t end_cost_ = kUnreached;
  // Has a meaning only while end_cost_ is below kUnreached.
  Back end_back_;
};

// Shortest bytes from `shown`, whose pen is `pen`, to `target`.
std::string Shortest(const Screen& shown, const Pen& pen, const Screen& target, Pen* end_pen) {
  Search search(target, pen);
  std::string best;
  bool found = false;
  // Starts: paint on from the cursor when nothing before it changes, or move first.
  auto starts_for = [&](const std::vector<ScreenCell>& cells, int pen_index,
                        const std::string& prefix) {
    std::vector<Start> starts;
    // The first cell that differs from the target, or the number of cells when none does.
    int first = 0;
    while (first < static_cast<int>(cells.size()) &&
           cells[static_cast<std::size_t>(first)] ==
               target.cells[static_cast<std::size_t>(first)]) {
      ++first;
    }
    const int cursor = shown.cursor_row * shown.cols + shown.cursor_col;
    // With 80 columns, the cursor at (0,5) and the first difference at cell 85, three starts are
    // offered: stay, a line feed to (1,5), or a carriage return to (0,0). The last allows an erase
    // from the top. If the first difference lies before the cursor, staying is not offered, as the
    // search could not go back to it.
    if (first >= cursor) starts.push_back({shown.cursor_row, shown.cursor_col, pen_index, prefix});
    if (first < static_cast<int>(cells.size()) && first != cursor) {
      starts.push_back({first / shown.cols, first % shown.cols, pen_index,
                        prefix + Move(shown.cursor_row, shown.cursor_col, shown.cols,
                                      first / shown.cols, first % shown.cols)});
    }
    if (cursor != 0) {
      starts.push_back(
          {0, 0, pen_index, prefix + Move(shown.cursor_row, shown.cursor_col, shown.cols, 0, 0)});
    }
    return starts;
  };
  auto take = [&](const std::vector<ScreenCell>& cells, const std::vector<Start>& starts) {
    std::string bytes;
    Pen last;
    // Only a shorter result replaces the best, and its pen is taken with it, since the caller must
    // know the pen that these bytes leave.
    if (search.Solve(cells, starts, &bytes, &last) && (!found || bytes.size() < best.size())) {
      best = bytes;
      *end_pen = last;
      found = true;
    }
  };
  take(shown.cells, starts_for(shown.cells, search.PenIndex(pen), ""));
  // A full clear first, in each background the target erases with.
  const auto& bgs = search.EraseBackgrounds();
  // From the top-left cell ed clears all that a full clear does, and is shorter.
  const bool at_home = shown.cursor_row == 0 && shown.cursor_col == 0;
  for (std::size_t e = 1; e < bgs.size() && !at_home; ++e) {
    // Every run of equal cells that is not blank after the clear takes a byte at least.
    const ScreenCell blank = Search::Blank(bgs[e]);
    // The four bytes are those of ESC [ 2 J. With 26 runs the bound is 30, so a best of 30 bytes
    // or fewer makes this search pointless.
    std::size_t at_least = 4;
    for (std::size_t i = 0; i < target.cells.size(); ++i) {
      if (target.cells[i] == blank) continue;
      if (i % static_cast<std::size_t>(target.cols) == 0 ||
          !(target.cells[i] == target.cells[i - 1])) {
        ++at_least;
      }
    }
    if (found && at_least >= best.size()) continue;
    // ed 2 blanks the whole screen but leaves the cursor, so the starts still move from the shown
    // cursor.
    std::vector<ScreenCell> cleared(shown.cells.size(), blank);
    std::vector<Start> starts;
    for (int k = 0; k < search.PenCount(); ++k) {
      if (search.PenAt(k).bg != bgs[e]) continue;
      // The pen must be set before the clear, because the clear paints with its background. Each
      // pen with that background is offered, so that the one set here may also suit the first
      // text.
      const std::string prefix = Sgr(pen, search.PenAt(k)) + std::string(kCsi) + "2J";
      for (Start& start : starts_for(cleared, k, prefix)) starts.push_back(std::move(start));
    }
    take(cleared, starts);
  }
  if (!found) throw std::runtime_error("no encoding found for the screen");
  return best;
}

void AppendKey(const Pen& pen, std::string& key) {
  // Fixed-width raw bytes need no separator. The key is used only in memory, so their byte order
  // does not matter.
  key.append(reinterpret_cast<const char*>(&pen.fg), sizeof pen.fg);
  key.append(reinterpret_cast<const char*>(&pen.bg), sizeof pen.bg);
  key += static_cast<char>(pen.attrs);
}

void AppendKey(const Screen& screen, std::string& key) {
  key += std::to_string(screen.cursor_row) + "," + std::to_string(screen.cursor_col) + ";";
  for (const ScreenCell& cell : screen.cells) {
    key += cell.text;
    // Cell text varies in length; the zero byte, which ReadCell never puts into it, marks where
    // the pen begins.
    key += '\0';
    AppendKey(cell.pen, key);
  }
}

struct Cached {
  std::string bytes;
  Pen end_pen;
};

// The same changes recur in every run; their encodings are searched once.
std::unordered_map<std::string, Cached>& Cache() {
  // One map for the whole process, so a result found for one FloorTerminal serves the others too.
  static std::unordered_map<std::string, Cached> cache;
  return cache;
}

}  // namespace

// For messages: colours and attributes are left out and trailing spaces cut, so two screens with
// the same text here can still be unequal.
std::string Screen::Text() const {
  std::string out;
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < cols; ++c) line += At(r, c).text;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  out += "cursor " + std::to_string(cursor_row) + "," + std::to_string(cursor_col) + "\n";
  return out;
}

// Takes the cells from libvterm's screen layer and the cursor from its state layer. The cells are
// stored row by row, the order in which the search indexes them; ReadCell throws on one it cannot
// model.
Screen Capture(VTerm* vt) {
  Screen screen;
  vterm_get_size(vt, &screen.rows, &screen.cols);
  VTermScreen* vscreen = vterm_obtain_screen(vt);
  screen.cells.reserve(static_cast<std::size_t>(screen.rows) *
                       static_cast<std::size_t>(screen.cols));
  for (int r = 0; r < screen.rows; ++r) {
    for (int c = 0; c < screen.cols; ++c) screen.cells.push_back(ReadCell(vscreen, r, c));
  }
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
  screen.cursor_row = cursor.row;
  screen.cursor_col = cursor.col;
  return screen;
}

bool Shows(VTerm* vt, const Screen& screen) {
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
  // The cheap tests come first, and the sizes must match before the cells are compared by row and
  // column.
  if (cursor.row != screen.cursor_row || cursor.col != screen.cursor_col) return false;
  int rows = 0, cols = 0;
  vterm_get_size(vt, &rows, &cols);
  if (rows != screen.rows || cols != screen.cols) return false;
  VTermScreen* vscreen = vterm_obtain_screen(vt);
  // Bottom up: the program draws top down, so a half-drawn screen fails on the first cell.
  for (int r = rows - 1; r >= 0; --r) {
    for (int c = 0; c < cols; ++c) {
      if (!(ReadCell(vscreen, r, c) == screen.At(r, c))) return false;
    }
  }
  return true;
}

// The text in the cursor's row to the left of the cursor, with its spaces kept.
std::string TextBeforeCursor(const Screen& screen) {
  std::string out;
  for (int c = 0; c < screen.cursor_col && c < screen.cols; ++c)
    out += screen.At(screen.cursor_row, c).text;
  return out;
}

std::string Differences(const Screen& a, const Screen& b) {
  std::string out;
  // Stops here because the loops below index both screens with the sizes of `a`.
  if (a.rows != b.rows || a.cols != b.cols) return "sizes differ\n";
  if (a.cursor_row != b.cursor_row || a.cursor_col != b.cursor_col) {
    out += "cursor " + std::to_string(a.cursor_row) + "," + std::to_string(a.cursor_col) + " vs " +
           std::to_string(b.cursor_row) + "," + std::to_string(b.cursor_col) + "\n";
  }
  // Ten cells are enough for a message; both loop conditions stop at the limit. Equal screens give
  // an empty string.
  int shown = 0;
  for (int r = 0; r < a.rows && shown < 10; ++r) {
    for (int c = 0; c < a.cols && shown < 10; ++c) {
      const ScreenCell& x = a.At(r, c);
      const ScreenCell& y = b.At(r, c);
      if (x == y) continue;
      ++shown;
      out += "cell " + std::to_string(r) + "," + std::to_string(c) + ": '" + x.text + "' fg " +
             std::to_string(x.pen.fg) + " bg " + std::to_string(x.pen.bg) + " attrs " +
             std::to_string(x.pen.attrs) + " vs '" + y.text + "' fg " + std::to_string(y.pen.fg) +
             " bg " + std::to_string(y.pen.bg) + " attrs " + std::to_string(y.pen.attrs) + "\n";
    }
  }
  return out;
}

FloorTerminal::FloorTerminal(int rows, int cols) {
  vt_ = vterm_new(rows, cols);
  // Characters are sent as UTF-8, so the emulator must decode them that way for the replay to
  // match.
  vterm_set_utf8(vt_, 1);
  VTermScreen* screen = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen, 1);
}

FloorTerminal::~FloorTerminal() {
  // Also frees the screen and state layers, which belong to the VTerm.
  vterm_free(vt_);
}

std::size_t FloorTerminal::Draw(const Screen& target) {
  const Screen shown = Capture(vt_);
  // The pen is part of the key because the cells do not show it, yet it decides which SGR changes
  // are needed.
  std::string key;
  AppendKey(shown, key);
  AppendKey(pen_, key);
  AppendKey(target, key);
  auto found = Cache().find(key);
  if (found == Cache().end()) {
    Cached entry;
    // If the search throws, nothing has been stored or written to the terminal.
    entry.bytes = Shortest(shown, pen_, target, &entry.end_pen);
    found = Cache().emplace(std::move(key), std::move(entry)).first;
  }
  last_ = found->second.bytes;
  vterm_input_write(vt_, last_.data(), last_.size());
  // Proves the encoding by replay: what the emulator shows must equal the target, including the
  // cursor. The target has to be in the normalised form Capture gives, or equal looks would fail
  // here.
  const Screen replayed = Capture(vt_);
  if (!(replayed == target)) {
    throw std::runtime_error("the shortest encoding does not replay to the screen it encodes:\n" +
                             Differences(replayed, target) + "target:\n" + target.Text());
  }
  // The next Draw starts from this pen, which Capture does not report.
  pen_ = found->second.end_pen;
  return last_.size();
}

}  // namespace floors
