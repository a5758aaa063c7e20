// The descriptions are the system's entries cut down to what the program reads (terminfo.cpp
// and the key decoder), each string as the compiled entry holds it, padding included: the loader
// removes it as it does from the database's. A test compares them with the system's entries.
#include "builtin_terminfo.h"

#include <span>
#include <string_view>

// Answers capability queries from constant tables compiled into the program. A caller first gets a
// description from FindBuiltinTerminal by its exact name, then passes it to the three lookups, one
// for each kind of capability. Each lookup starts at that description and follows `base` until one
// supplies an answer, so a derived terminal lists only what differs and its own value wins over
// the inherited one. Nothing here is allocated or changed after compilation, so the returned
// pointers stay valid for the whole run and must not be freed.
struct BuiltinTerminal {
  struct String {
    std::string_view name;
    // Handed out as it stands and ends at its first zero byte, so a value cannot contain one.
    const char* value;
  };
  std::string_view name;
  // An entry can add flags to those of its base but cannot take one away, since the lookup goes on
  // to the base whenever a name is not listed here.
  std::span<const std::string_view> flags;  // the boolean capabilities that are set
  // With a base, -1 passes the question on: tmux holds -1 and answers 8 from screen. A derived
  // entry therefore cannot say that it has no colours when its base has some.
  int colours;                              // terminfo colors; -1: none
  std::span<const String> strings;
  // The chain must end in null, because the lookups have no other stop when a name is missing. The
  // target must outlive the entry, which the namespace-scope constants do.
  const BuiltinTerminal* base;  // the description it adds to, as terminfo's use=; null: none
};

namespace {

constexpr std::string_view kAutoMargins[] = {"am"};
// With bce, erased cells take the current background colour instead of the default one.
constexpr std::string_view kAutoMarginsAndBackColourErase[] = {"am", "bce"};
// XT: xterm-compatible, which tells that the light colours are colours of their own.
constexpr std::string_view kXtermFlags[] = {"am", "bce", "XT"};

// In cup, %i adds one to both parameters, because terminfo counts rows and columns from 0 and the
// terminal from 1: row 4, column 9 becomes ESC [5;10H. F1 to F5 have a second bracket here, unlike
// in the other tables.
constexpr BuiltinTerminal::String kLinuxStrings[] = {
    {"cup", "\x1b[%i%p1%d;%p2%dH"},
    {"cr", "\r"},
    {"clear", "\x1b[H\x1b[J"},
    {"el", "\x1b[K"},
    {"ind", "\n"},
    {"civis", "\x1b[?25l\x1b[?1c"},
    {"cnorm", "\x1b[?25h\x1b[?0c"},
    {"rmam", "\x1b[?7l"},
    {"smam", "\x1b[?7h"},
    {"ich1", "\x1b[@"},
    {"ich", "\x1b[%p1%d@"},
    {"sgr0", "\x1b[m\x0f"},
    {"home", "\x1b[H"},
    {"hpa", "\x1b[%i%p1%dG"},
    {"vpa", "\x1b[%i%p1%dd"},
    {"cuf", "\x1b[%p1%dC"},
    {"cub", "\x1b[%p1%dD"},
    {"cuu", "\x1b[%p1%dA"},
    {"cud", "\x1b[%p1%dB"},
    {"cuf1", "\x1b[C"},
    {"cub1", "\b"},
    {"cuu1", "\x1b[A"},
    {"cud1", "\n"},
    {"ech", "\x1b[%p1%dX"},
    {"bel", "\a"},
    {"kcuu1", "\x1b[A"},
    {"kcud1", "\x1b[B"},
    {"kcuf1", "\x1b[C"},
    {"kcub1", "\x1b[D"},
    {"khome", "\x1b[1~"},
    {"kend", "\x1b[4~"},
    {"kich1", "\x1b[2~"},
    {"kdch1", "\x1b[3~"},
    {"kpp", "\x1b[5~"},
    {"knp", "\x1b[6~"},
    {"kcbt", "\x1b\t"},
    {"kf1", "\x1b[[A"},
    {"kf2", "\x1b[[B"},
    {"kf3", "\x1b[[C"},
    {"kf4", "\x1b[[D"},
    {"kf5", "\x1b[[E"},
    {"kf6", "\x1b[17~"},
    {"kf7", "\x1b[18~"},
    {"kf8", "\x1b[19~"},
    {"kf9", "\x1b[20~"},
    {"kf10", "\x1b[21~"},
    {"kf11", "\x1b[23~"},
    {"kf12", "\x1b[24~"},
};
// The $<5> endings are padding, a delay in milliseconds, and not bytes for the terminal. There is
// no ich, ech, hpa or civis here, so those lookups give null.
constexpr BuiltinTerminal::String kVt100Strings[] = {
    {"cup", "\x1b[%i%p1%d;%p2%dH$<5>"},
    {"cr", "\r"},
    {"clear", "\x1b[H\x1b[J$<50>"},
    {"el", "\x1b[K$<3>"},
    {"ind", "\n"},
    {"rmam", "\x1b[?7l"},
    {"smam", "\x1b[?7h"},
    {"sgr0", "\x1b[m\x0f$<2>"},
    {"home", "\x1b[H"},
    {"cuf", "\x1b[%p1%dC"},
    {"cub", "\x1b[%p1%dD"},
    {"cuu", "\x1b[%p1%dA"},
    {"cud", "\x1b[%p1%dB"},
    {"cuf1", "\x1b[C$<2>"},
    {"cub1", "\b"},
    {"cuu1", "\x1b[A$<2>"},
    {"cud1", "\n"},
    {"bel", "\a"},
    {"kcuu1", "\x1bOA"},
    {"kcud1", "\x1bOB"},
    {"kcuf1", "\x1bOC"},
    {"kcub1", "\x1bOD"},
    {"kent", "\x1bOM"},
    {"kf1", "\x1bOP"},
    {"kf2", "\x1bOQ"},
    {"kf3", "\x1bOR"},
    {"kf4", "\x1bOS"},
    {"kf5", "\x1bOt"},
    {"kf6", "\x1bOu"},
    {"kf7", "\x1bOv"},
    {"kf8", "\x1bOl"},
    {"kf9", "\x1bOw"},
    {"kf10", "\x1bOx"},
};
// The value of ind is written as two literals because D is a hexadecimal digit: joined, "\x1bD"
// would be read as one over-long escape. kf5 is absent, so its lookup gives null although its
// neighbours are present.
constexpr BuiltinTerminal::String kVt220Strings[] = {
    {"cup", "\x1b[%i%p1%d;%p2%dH"},
    {"cr", "\r"},
    {"clear", "\x1b[H\x1b[J"},
    {"el", "\x1b[K"},
    {"ind",
     "\x1b"
     "D"},
    {"civis", "\x1b[?25l"},
    {"cnorm", "\x1b[?25h"},
    {"rmam", "\x1b[?7l"},
    {"smam", "\x1b[?7h"},
    {"ich", "\x1b[%p1%d@"},
    {"sgr0", "\x1b[m\x1b(B"},
    {"home", "\x1b[H"},
    {"cuf", "\x1b[%p1%dC"},
    {"cub", "\x1b[%p1%dD"},
    {"cuu", "\x1b[%p1%dA"},
    {"cud", "\x1b[%p1%dB"},
    {"cuf1", "\x1b[C"},
    {"cub1", "\b"},
    {"cuu1", "\x1b[A"},
    {"cud1", "\n"},
    {"ech", "\x1b[%p1%dX"},
    {"bel", "\a"},
    {"kcuu1", "\x1b[A"},
    {"kcud1", "\x1b[B"},
    {"kcuf1", "\x1b[C"},
    {"kcub1", "\x1b[D"},
    {"kich1", "\x1b[2~"},
    {"kdch1", "\x1b[3~"},
    {"kpp", "\x1b[5~"},
    {"knp", "\x1b[6~"},
    {"kfnd", "\x1b[1~"},
    {"kslt", "\x1b[4~"},
    {"kf1", "\x1bOP"},
    {"kf2", "\x1bOQ"},
    {"kf3", "\x1bOR"},
    {"kf4", "\x1bOS"},
    {"kf6", "\x1b[17~"},
    {"kf7", "\x1b[18~"},
    {"kf8", "\x1b[19~"},
    {"kf9", "\x1b[20~"},
    {"kf10", "\x1b[21~"},
    {"kf11", "\x1b[23~"},
    {"kf12", "\x1b[24~"},
};
// rep prints the character once and then asks for count minus one repeats: 'x' five times becomes
// x ESC [4b. In the shifted keys the parameter 2 is the Shift modifier.
constexpr BuiltinTerminal::String kXtermStrings[] = {
    {"cup", "\x1b[%i%p1%d;%p2%dH"},
    {"cr", "\r"},
    {"clear", "\x1b[H\x1b[2J"},
    {"el", "\x1b[K"},
    {"ind", "\n"},
    {"civis", "\x1b[?25l"},
    {"cnorm", "\x1b[?12l\x1b[?25h"},
    {"rmam", "\x1b[?7l"},
    {"smam", "\x1b[?7h"},
    {"ich", "\x1b[%p1%d@"},
    {"sgr0", "\x1b(B\x1b[m"},
    {"home", "\x1b[H"},
    {"hpa", "\x1b[%i%p1%dG"},
    {"vpa", "\x1b[%i%p1%dd"},
    {"cuf", "\x1b[%p1%dC"},
    {"cub", "\x1b[%p1%dD"},
    {"cuu", "\x1b[%p1%dA"},
    {"cud", "\x1b[%p1%dB"},
    {"cuf1", "\x1b[C"},
    {"cub1", "\b"},
    {"cuu1", "\x1b[A"},
    {"cud1", "\n"},
    {"ech", "\x1b[%p1%dX"},
    {"rep", "%p1%c\x1b[%p2%{1}%-%db"},
    {"bel", "\a"},
    {"kcuu1", "\x1bOA"},
    {"kcud1", "\x1bOB"},
    {"kcuf1", "\x1bOC"},
    {"kcub1", "\x1bOD"},
    {"khome", "\x1bOH"},
    {"kend", "\x1bOF"},
    {"kich1", "\x1b[2~"},
    {"kdch1", "\x1b[3~"},
    {"kpp", "\x1b[5~"},
    {"knp", "\x1b[6~"},
    {"kbeg", "\x1bOE"},
    {"kent", "\x1bOM"},
    {"kcbt", "\x1b[Z"},
    {"kLFT", "\x1b[1;2D"},
    {"kRIT", "\x1b[1;2C"},
    {"kHOM", "\x1b[1;2H"},
    {"kEND", "\x1b[1;2F"},
    {"kIC", "\x1b[2;2~"},
    {"kDC", "\x1b[3;2~"},
    {"kPRV", "\x1b[5;2~"},
    {"kNXT", "\x1b[6;2~"},
    {"kf1", "\x1bOP"},
    {"kf2", "\x1bOQ"},
    {"kf3", "\x1bOR"},
    {"kf4", "\x1bOS"},
    {"kf5", "\x1b[15~"},
    {"kf6", "\x1b[17~"},
    {"kf7", "\x1b[18~"},
    {"kf8", "\x1b[19~"},
    {"kf9", "\x1b[20~"},
    {"kf10", "\x1b[21~"},
    {"kf11", "\x1b[23~"},
    {"kf12", "\x1b[24~"},
};
// tmux inherits this table, so a change here reaches both terminals. It has no rmam, smam, ech or
// rep, and cuu1 is ESC M, not the one-row form of cuu.
constexpr BuiltinTerminal::String kScreenStrings[] = {
    {"cup", "\x1b[%i%p1%d;%p2%dH"},
    {"cr", "\r"},
    {"clear", "\x1b[H\x1b[J"},
    {"el", "\x1b[K"},
    {"ind", "\n"},
    {"civis", "\x1b[?25l"},
    {"cnorm", "\x1b[34h\x1b[?25h"},
    {"ich", "\x1b[%p1%d@"},
    {"sgr0", "\x1b[m\x0f"},
    {"home", "\x1b[H"},
    {"hpa", "\x1b[%i%p1%dG"},
    {"vpa", "\x1b[%i%p1%dd"},
    {"cuf", "\x1b[%p1%dC"},
    {"cub", "\x1b[%p1%dD"},
    {"cuu", "\x1b[%p1%dA"},
    {"cud", "\x1b[%p1%dB"},
    {"cuf1", "\x1b[C"},
    {"cub1", "\b"},
    {"cuu1", "\x1bM"},
    {"cud1", "\n"},
    {"bel", "\a"},
    {"kcuu1", "\x1bOA"},
    {"kcud1", "\x1bOB"},
    {"kcuf1", "\x1bOC"},
    {"kcub1", "\x1bOD"},
    {"khome", "\x1b[1~"},
    {"kend", "\x1b[4~"},
    {"kich1", "\x1b[2~"},
    {"kdch1", "\x1b[3~"},
    {"kpp", "\x1b[5~"},
    {"knp", "\x1b[6~"},
    {"kcbt", "\x1b[Z"},
    {"kf1", "\x1bOP"},
    {"kf2", "\x1bOQ"},
    {"kf3", "\x1bOR"},
    {"kf4", "\x1bOS"},
    {"kf5", "\x1b[15~"},
    {"kf6", "\x1b[17~"},
    {"kf7", "\x1b[18~"},
    {"kf8", "\x1b[19~"},
    {"kf9", "\x1b[20~"},
    {"kf10", "\x1b[21~"},
    {"kf11", "\x1b[23~"},
    {"kf12", "\x1b[24~"},
};

// tmux is screen with the shifted cursor and editing keys.
constexpr BuiltinTerminal::String kTmuxStrings[] = {
    {"kLFT", "\x1b[1;2D"}, {"kRIT", "\x1b[1;2C"}, {"kHOM", "\x1b[1;2H"}, {"kEND", "\x1b[1;2F"},
    {"kIC", "\x1b[2;2~"},  {"kDC", "\x1b[3;2~"},  {"kPRV", "\x1b[5;2~"}, {"kNXT", "\x1b[6;2~"},
};

// A named object, because xterm-256color needs an address for its base; the table below holds a
// copy of it.
constexpr BuiltinTerminal kXterm = {"xterm", kXtermFlags, 8, kXtermStrings, nullptr};
constexpr BuiltinTerminal kScreen = {"screen", kAutoMargins, 8, kScreenStrings, nullptr};

// Empty braces leave flags or strings with no elements, so the search falls through to the base.
// For xterm-256color, "colors" stops at its own 256, while "XT" and "cup" come from xterm.
constexpr BuiltinTerminal kTerminals[] = {
    {"linux", kAutoMarginsAndBackColourErase, 8, kLinuxStrings, nullptr},
    {"vt100", kAutoMargins, -1, kVt100Strings, nullptr},
    {"vt220", kAutoMargins, -1, kVt220Strings, nullptr},
    kXterm,
    // xterm-256color is xterm with 256 colours: the flags and strings come from xterm.
    {"xterm-256color", {}, 256, {}, &kXterm},
    kScreen,
    {"tmux", {}, -1, kTmuxStrings, &kScreen},
};

}  // namespace

const BuiltinTerminal* FindBuiltinTerminal(const char* term) {
  // Must come before the loop: comparing a string_view with a null pointer would read through it.
  if (term == nullptr) return nullptr;
  for (const BuiltinTerminal& terminal : kTerminals) {
    // The whole name has to match, with no fallback to a shorter one: "xterm-16color" finds
    // nothing, although "xterm" is listed.
    if (terminal.name == term) return &terminal;
  }
  return nullptr;
}

// A name that no table knows gives false, just like a flag that is not set. `name` must not be
// null.
bool BuiltinFlag(const BuiltinTerminal& terminal, const char* name) {
  for (const BuiltinTerminal* each = &terminal; each != nullptr; each = each->base) {
    for (const std::string_view flag : each->flags) {
      if (flag == name) return true;
    }
  }
  return false;
}

int BuiltinNumber(const BuiltinTerminal& terminal, const char* name) {
  // Colours are the one number stored, so any other name gives -1 at once. The string_view makes
  // this a comparison of text; two bare pointers would be compared by address.
  if (std::string_view(name) != "colors") return -1;
  for (const BuiltinTerminal* each = &terminal; each != nullptr; each = each->base) {
    // Zero would count as an answer and end the search; only a negative value moves on to the
    // base.
    if (each->colours >= 0) return each->colours;
  }
  return -1;
}

// The value comes back unexpanded, with its % parameters and any $<> padding, so it is not ready
// to send as it is.
const char* BuiltinString(const BuiltinTerminal& terminal, const char* name) {
  for (const BuiltinTerminal* each = &terminal; each != nullptr; each = each->base) {
    for (const BuiltinTerminal::String& string : each->strings) {
      // Case matters: "kend" is End and "kEND" is Shift-End. On tmux the first is found in
      // screen's table, the second in its own.
      if (string.name == name) return string.value;
    }
  }
  return nullptr;
}
