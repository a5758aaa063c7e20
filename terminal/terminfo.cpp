// Terminfo through libtinfo: the entry is set up only for the time it is read, so that the
// current terminal of another user of libtinfo stays as it was.
#include "terminfo.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <curses.h>
#include <term.h>

namespace {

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
  const char* value = tigetstr(name);
  // tigetstr answers (char*)-1 for a name that is not a string capability.
  if (value == nullptr ||
      value == reinterpret_cast<const char*>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    return {};
  }
  return WithoutPadding(value);
}

// The raw string, padding and all: key strings carry none.
const char* EntryString(const char* name) {
  const char* value = tigetstr(name);
  const bool not_a_string =
      value == reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
  return not_a_string ? nullptr : value;
}

}  // namespace

// tiparm answers in a buffer of its own: the bytes are copied out at once.
std::string WithParameters(const std::string& capability, int first, int second) {
  if (capability.empty()) return {};
  const char* sequence = tiparm(capability.c_str(), first, second);
  return sequence == nullptr ? std::string() : std::string(sequence);
}

TerminalCapabilities LoadTerminalCapabilities(const char* term, bool utf8, EntryReader read_rest) {
  TerminalCapabilities caps;
  caps.utf8 = utf8;
  const auto no_entry = [&] {
    if (read_rest != nullptr) read_rest(nullptr, utf8);
    return caps;
  };
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return no_entry();
  TERMINAL* const previous = cur_term;
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    if (cur_term != previous) set_curterm(previous);
    return no_entry();
  }
  TERMINAL* const entry = cur_term;
  caps.colours = tigetnum("colors") >= 8;
  caps.back_colour_erase = tigetflag("bce") > 0;
  caps.auto_margins = tigetflag("am") > 0;
  caps.cup = StringCapability("cup");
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
  caps.hpa = StringCapability("hpa");
  caps.vpa = StringCapability("vpa");
  caps.cuf = StringCapability("cuf");
  caps.cub = StringCapability("cub");
  caps.cuu = StringCapability("cuu");
  caps.cud = StringCapability("cud");
  caps.cuf1 = StringCapability("cuf1");
  caps.cub1 = StringCapability("cub1");
  caps.cuu1 = StringCapability("cuu1");
  caps.cud1 = StringCapability("cud1");
  caps.ech = StringCapability("ech");
  caps.rep = StringCapability("rep");
  caps.bel = StringCapability("bel");
  if (caps.ich1.empty()) caps.ich1 = WithParameters(StringCapability("ich"), 1, 0);
  if (read_rest != nullptr) read_rest(EntryString, utf8);
  // Given up again: an entry that was current before stays current.
  if (entry != previous) {
    set_curterm(previous);
    del_curterm(entry);
  }
  caps.can_address_cursor = !WithParameters(caps.cup, 0, 0).empty();
  return caps;
}

std::string CursorAddress(const TerminalCapabilities& caps, int column, int row) {
  return WithParameters(caps.cup, row, column);
}
