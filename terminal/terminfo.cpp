// Terminfo through libtinfo: the entry is set up only for the time it is read, so that the
// current terminal of another user of libtinfo stays as it was. Without an entry, the
// description the program carries for the terminal (builtin_terminfo) is read the same way.
#include "terminfo.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include <curses.h>
#include <term.h>

#include "builtin_terminfo.h"

namespace {

// The description being read in place of a terminfo entry; null while an entry is read.
const BuiltinTerminal* carried = nullptr;

// Every capability is read through these three, from the entry or the description alike.
const char* RawString(const char* name) {
  if (carried != nullptr) return BuiltinString(*carried, name);
  const char* value = tigetstr(name);
  // tigetstr answers (char*)-1 for a name that is not a string capability.
  const bool not_a_string =
      value == reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
  return not_a_string ? nullptr : value;
}

int Number(const char* name) {
  return carried != nullptr ? BuiltinNumber(*carried, name) : tigetnum(name);
}

bool Flag(const char* name) {
  return carried != nullptr ? BuiltinFlag(*carried, name) : tigetflag(name) > 0;
}

// "$<5>" and the like are delays for tputs; the bytes go out without them.
std::string WithoutPadding(const char* capability) {
  std::string result;
  for (const char* p = capability; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr && std::all_of(p + 2, end, [](char c) {
            return (c >= '0' && c <= '9') || c == '.' || c == '*' || c == '/';
          })) {
        p = end;
        continue;
      }
    }
    result.push_back(*p);
  }
  return result;
}

std::string StringCapability(const char* name) {
  const char* value = RawString(name);
  return value == nullptr ? std::string() : WithoutPadding(value);
}

// Whether tiparm can expand `capability` with `count` numeric parameters: every parameter it
// names is among them, none is taken as a string (%s, %l), and every directive is one terminfo
// defines. An entry is outside input; a string that fails counts as absent.
bool FitsNumericParameters(const std::string& capability, int count) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  constexpr std::string_view kOperations = "%icdoxX+-*/m&|^=><AO!~?te;";
  const char* p = capability.c_str();
  while (*p != '\0') {
    if (*p++ != '%') continue;
    const char directive = *p++;
    if (directive == 'p') {
      if (*p < '1' || *p - '0' > count) return false;
      ++p;
    } else if (directive == 'P' || directive == 'g') {
      if (!is_letter(*p++)) return false;
    } else if (directive == '\'') {
      if (*p == '\0' || p[1] != '\'') return false;
      p += 2;
    } else if (directive == '{') {
      if (!is_digit(*p)) return false;
      while (is_digit(*p)) ++p;
      if (*p++ != '}') return false;
    } else if (directive == ':' || directive == '#' || directive == ' ' || directive == '.' ||
               is_digit(directive)) {
      // A printf-like format, [:][flags][width][.precision], then a numeric conversion.
      --p;
      if (*p == ':') ++p;
      while (*p == '-' || *p == '+' || *p == '#' || *p == ' ') ++p;
      while (is_digit(*p)) ++p;
      if (*p == '.') ++p;
      while (is_digit(*p)) ++p;
      if (std::string_view("doxXc").find(*p++) == std::string_view::npos) return false;
    } else if (directive == '\0' || kOperations.find(directive) == std::string_view::npos) {
      return false;  // %s, %l, a cut-off directive, or one terminfo does not define
    }
  }
  return true;
}

// A parameterized capability that takes `count` numbers; absent when it would take more, or
// take one as a string.
std::string ParameterizedCapability(const char* name, int count) {
  std::string value = StringCapability(name);
  if (!FitsNumericParameters(value, count)) value.clear();
  return value;
}

// The raw string, padding and all: key strings carry none.
const char* EntryString(const char* name) {
  return RawString(name);
}

// Whether an SGR sequence of `sequence` turns bold (SGR 1) on.
bool TurnsBoldOn(std::string_view sequence) {
  constexpr std::string_view kParameterBytes = "0123456789;";
  for (std::size_t at = sequence.find("\x1b["); at != std::string_view::npos;
       at = sequence.find("\x1b[", at + 2)) {
    const std::size_t end =
        std::min(sequence.find_first_not_of(kParameterBytes, at + 2), sequence.size());
    if (end == sequence.size() || sequence[end] != 'm') continue;
    // The parameters, each between semicolons: "1" alone is bold.
    std::string_view parameters = sequence.substr(at + 2, end - at - 2);
    for (;;) {
      const std::size_t semicolon = parameters.find(';');
      if (parameters.substr(0, semicolon) == "1") return true;
      if (semicolon == std::string_view::npos) break;
      parameters.remove_prefix(semicolon + 1);
    }
  }
  return false;
}

// Whether the terminal shows the light colours (SGR 90-97) as bold in the dark ones. A terminal
// that says it is xterm-compatible (XT) has them as colours of their own, as xterm has. Of the
// others, an entry of fewer than 16 colours does not know the light colours and may show them as
// bold, as the Linux console does; one of 16 or more tells by its setaf for the first light
// colour (an entry that shows them as bold does so for all of them, in one branch).
bool LightColoursBold(int colours) {
  if (Flag("XT")) return false;
  if (colours < 16) return true;
  constexpr int kFirstLightColour = 8;
  return TurnsBoldOn(WithParameters(ParameterizedCapability("setaf", 1), kFirstLightColour));
}

}  // namespace

// tiparm answers in a buffer of its own: the bytes are copied out at once. It reads as many
// arguments as it counts operations in the string, up to nine: all nine are passed.
std::string WithParameters(const std::string& capability, int first, int second) {
  if (capability.empty() || !FitsNumericParameters(capability, 2)) return {};
  const char* sequence = tiparm(capability.c_str(), first, second, 0, 0, 0, 0, 0, 0, 0);
  return sequence == nullptr ? std::string() : std::string(sequence);
}

namespace {

// Reads the entry for `term` from the database, or with `use_database` false or without an entry
// there, the description carried for it.
TerminalEntry Load(const char* term, bool utf8, std::span<const char* const> key_names,
                   bool use_database) {
  TerminalEntry read;
  TerminalCapabilities& caps = read.capabilities;
  caps.utf8 = utf8;
  const auto no_entry = [&] { return read; };
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return no_entry();
  TERMINAL* const previous = cur_term;
  TERMINAL* entry = nullptr;
  bool refused = false;
  if (use_database) {
    int status = 0;
    if (setupterm(term, STDOUT_FILENO, &status) == OK) {
      entry = cur_term;
    } else {
      // An entry it read and refused (a hardcopy or generic terminal) may be left current.
      TERMINAL* const refused_entry = cur_term;
      if (refused_entry != previous) {
        set_curterm(previous);
        del_curterm(refused_entry);
      }
      // 1: the entry was found and is of a terminal the program cannot draw on.
      refused = status == 1;
    }
  }
  if (entry == nullptr) {
    if (refused) return no_entry();
    carried = FindBuiltinTerminal(term);
    if (carried == nullptr) {
      caps.no_entry = true;
      return no_entry();
    }
  }
  const int colours = Number("colors");
  caps.colours = colours >= 8;
  caps.light_colours_bold = caps.colours && LightColoursBold(colours);
  caps.back_colour_erase = Flag("bce");
  caps.auto_margins = Flag("am");
  caps.cup = ParameterizedCapability("cup", 2);
  caps.cr = StringCapability("cr");
  caps.clear = StringCapability("clear");
  caps.el = StringCapability("el");
  caps.ind = StringCapability("ind");
  caps.civis = StringCapability("civis");
  caps.cnorm = StringCapability("cnorm");
  caps.rmam = StringCapability("rmam");
  caps.smam = StringCapability("smam");
  caps.ich1 = StringCapability("ich1");
  caps.sgr0 = StringCapability("sgr0");
  caps.home = StringCapability("home");
  caps.hpa = ParameterizedCapability("hpa", 1);
  caps.vpa = ParameterizedCapability("vpa", 1);
  caps.cuf = ParameterizedCapability("cuf", 1);
  caps.cub = ParameterizedCapability("cub", 1);
  caps.cuu = ParameterizedCapability("cuu", 1);
  caps.cud = ParameterizedCapability("cud", 1);
  caps.cuf1 = StringCapability("cuf1");
  caps.cub1 = StringCapability("cub1");
  caps.cuu1 = StringCapability("cuu1");
  caps.cud1 = StringCapability("cud1");
  caps.ech = ParameterizedCapability("ech", 1);
  caps.rep = ParameterizedCapability("rep", 2);
  caps.bel = StringCapability("bel");
  if (caps.ich1.empty()) caps.ich1 = WithParameters(ParameterizedCapability("ich", 1), 1, 0);
  read.key_strings.reserve(key_names.size());
  for (const char* name : key_names) {
    if (const char* value = EntryString(name); value != nullptr) {
      read.key_strings.push_back({name, value});
    }
  }
  carried = nullptr;
  // Given up again: an entry that was current before stays current.
  if (entry != nullptr && entry != previous) {
    set_curterm(previous);
    del_curterm(entry);
  }
  caps.can_address_cursor = !WithParameters(caps.cup, 0, 0).empty();
  return read;
}

}  // namespace

const std::string* FindEntryString(const EntryStrings& strings, std::string_view name) {
  for (const NamedString& each : strings) {
    if (each.name == name) return &each.value;
  }
  return nullptr;
}

TerminalEntry LoadTerminalEntry(const char* term, bool utf8,
                                std::span<const char* const> key_names) {
  return Load(term, utf8, key_names, true);
}

TerminalEntry LoadBuiltinTerminalEntry(const char* term, bool utf8,
                                       std::span<const char* const> key_names) {
  return Load(term, utf8, key_names, false);
}

TerminalCapabilities LoadTerminalCapabilities(const char* term, bool utf8) {
  return LoadTerminalEntry(term, utf8).capabilities;
}

TerminalCapabilities LoadBuiltinTerminalCapabilities(const char* term, bool utf8) {
  return LoadBuiltinTerminalEntry(term, utf8).capabilities;
}

std::string CursorAddress(const TerminalCapabilities& caps, int column, int row) {
  return WithParameters(caps.cup, row, column);
}
