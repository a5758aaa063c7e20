// The terminal's capabilities, read from the terminfo entry of TERM through libtinfo (or, without
// one, from the description the program carries for a few terminals), and cursor addressing with
// them. This module is the program's only user of libtinfo's output side.
#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the output may send. The strings are terminfo capabilities, named as in terminfo, with
// padding removed; an empty string means the terminal lacks it.
struct TerminalCapabilities {
  bool can_address_cursor = false;  // false: TERM unset, "dumb", or no cup -> a transcript
  // TERM names a terminal that has neither a terminfo entry nor a description carried.
  bool no_entry = false;
  bool colours = false;  // terminfo `colors` >= 8; without it no colour escapes at all
  // terminfo bce: erasing and scrolling fill with the SGR background
  bool back_colour_erase = false;
  bool utf8 = false;          // locale charset; glyphs of code page 437, else ASCII and '?'
  bool auto_margins = false;  // terminfo am: writing the bottom-right cell may scroll
  // The terminal shows a light colour (SGR 90-97) as bold in the dark one: bold stays on after
  // it until SGR 22 or 0, and makes any dark colour set later light.
  bool light_colours_bold = false;
  // Not from terminfo: the tty turns each LF written into CR LF (OPOST and ONLCR).
  bool line_feed_returns = false;
  std::string cup;    // cursor address, a parameterized string (row, column)
  std::string cr;     // to column 0 of the same row
  std::string clear;  // erase the screen and home the cursor
  std::string el;     // erase to the end of the line
  std::string ind;    // scroll the screen up one line when the cursor is on the bottom row
  std::string civis;  // cursor invisible
  std::string cnorm;  // cursor normal
  std::string rmam;   // autowrap off
  std::string smam;   // autowrap on
  std::string ich1;   // insert one blank at the cursor (from ich1, or ich with 1)
  std::string sgr0;   // all attributes off
  std::string home;   // cursor to the top-left cell
  std::string hpa;    // cursor to a column of the same row (column)
  std::string vpa;    // cursor to a row, same column (row)
  std::string cuf;    // cursor right by n (n)
  std::string cub;    // cursor left by n (n)
  std::string cuu;    // cursor up by n (n)
  std::string cud;    // cursor down by n (n)
  std::string cuf1;   // cursor right by one
  std::string cub1;   // cursor left by one
  std::string cuu1;   // cursor up by one
  std::string cud1;   // cursor down by one; a line feed may also go to column 0 (the tty's ONLCR)
  std::string ech;    // erase n cells from the cursor, which stays (n)
  std::string rep;    // repeat a character n times (character, n)
  std::string bel;    // the bell

  bool operator==(const TerminalCapabilities&) const = default;
};

// A string capability of an entry by terminfo name ("kcuu1"), as the entry has it (padding and
// all). The name is one of the static names asked for.
struct NamedString {
  std::string_view name;
  std::string value;
};
// The string capabilities asked for that the entry has, in the order asked. A short list, read
// once at the start: a map's allocations and comparisons cost more there than a walk.
using EntryStrings = std::vector<NamedString>;

// The value of `name` in `strings`, or null when the entry lacks it.
const std::string* FindEntryString(const EntryStrings& strings, std::string_view name);

// A terminal's entry as the program reads it, once: what the output may send, and the key
// strings asked for.
struct TerminalEntry {
  TerminalCapabilities capabilities;
  EntryStrings key_strings;
};

// Reads the terminfo entry for `term` (nullptr -> not addressable) once: the output capabilities
// and the string capabilities named in `key_names`. Without an entry (no database, or none for
// `term`), the description carried for `term` is read instead (builtin_terminfo). Never prints,
// never exits: a terminal with neither gives one that cannot address the cursor, and no strings.
TerminalEntry LoadTerminalEntry(const char* term, bool utf8,
                                std::span<const char* const> key_names = {});
// The same from the description carried for `term` alone, as on a machine without a database.
TerminalEntry LoadBuiltinTerminalEntry(const char* term, bool utf8,
                                       std::span<const char* const> key_names = {});

// The bytes of `caps.cup` for the 0-based cell (column, row); empty when it gives none.
std::string CursorAddress(const TerminalCapabilities& caps, int column, int row);

// The bytes of a parameterized capability such as `caps.hpa` with its parameters as terminfo
// numbers them; empty when the capability is empty or gives none.
std::string WithParameters(const std::string& capability, int first, int second = 0);

// For tests and the bench: the output capabilities alone.
TerminalCapabilities LoadTerminalCapabilities(const char* term, bool utf8);
TerminalCapabilities LoadBuiltinTerminalCapabilities(const char* term, bool utf8);
