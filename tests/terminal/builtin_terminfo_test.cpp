// The descriptions carried for a machine without a terminfo database, against the system's
// entries: each of the carried terminals must give every capability the program reads, output
// and key strings alike, exactly as the system's entry does, so that the two cannot drift apart.
#include "builtin_terminfo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "key_decoder.h"
#include "terminfo.h"

namespace {

constexpr const char* kCarried[] = {"linux",          "vt100",  "vt220", "xterm",
                                    "xterm-256color", "screen", "tmux"};

// The key strings the key decoder asks of the entry, by name.
std::map<std::string, std::string> asked;

// Loads the entry with the key decoder's names and notes what each name gave.
TerminalCapabilities LoadRecordingKeyStrings(TerminalEntry (*load)(const char*, bool,
                                                                   std::span<const char* const>),
                                             const char* term) {
  const TerminalEntry entry = load(term, true, TerminfoKeyNames());
  for (const char* name : TerminfoKeyNames()) {
    const std::string* const found = FindEntryString(entry.key_strings, name);
    asked[name] = found == nullptr ? "(absent)" : *found;
  }
  StartKeyDecoderWithKeyStrings(entry.key_strings, true);
  return entry.capabilities;
}

std::string Escaped(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\x1b') {
      shown += "\\E";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      shown += '^';
      shown += static_cast<char>(c + '@');
    } else {
      shown += c;
    }
  }
  return shown;
}

// What the output takes, for the message when the two differ.
std::string Describe(const TerminalCapabilities& caps) {
  using T = TerminalCapabilities;
  const struct {
    const char* name;
    std::string T::*field;
  } strings[] = {
      {"cup", &T::cup},   {"cr", &T::cr},       {"clear", &T::clear}, {"el", &T::el},
      {"ind", &T::ind},   {"civis", &T::civis}, {"cnorm", &T::cnorm}, {"rmam", &T::rmam},
      {"smam", &T::smam}, {"ich1", &T::ich1},   {"sgr0", &T::sgr0},   {"home", &T::home},
      {"hpa", &T::hpa},   {"vpa", &T::vpa},     {"cuf", &T::cuf},     {"cub", &T::cub},
      {"cuu", &T::cuu},   {"cud", &T::cud},     {"cuf1", &T::cuf1},   {"cub1", &T::cub1},
      {"cuu1", &T::cuu1}, {"cud1", &T::cud1},   {"ech", &T::ech},     {"rep", &T::rep},
      {"bel", &T::bel},
  };
  std::string text = std::string("addressable ") + (caps.can_address_cursor ? "yes" : "no") +
                     ", colours " + (caps.colours ? "yes" : "no") + ", bce " +
                     (caps.back_colour_erase ? "yes" : "no") + ", am " +
                     (caps.auto_margins ? "yes" : "no") + "\n";
  for (const auto& each : strings) {
    text += std::string(each.name) + "=" + Escaped(caps.*each.field) + "\n";
  }
  return text;
}

// The key strings whose values differ, one line each.
std::string KeyDifferences(const std::map<std::string, std::string>& carried,
                           const std::map<std::string, std::string>& system) {
  std::string text;
  for (const auto& [name, value] : system) {
    const auto found = carried.find(name);
    const std::string shown = found == carried.end() ? "(not asked)" : Escaped(found->second);
    if (shown != Escaped(value))
      text += name + ": carried " + shown + ", system " + Escaped(value) + "\n";
  }
  for (const auto& [name, value] : carried) {
    if (system.count(name) == 0) text += name + ": asked of the carried description alone\n";
  }
  return text;
}

TEST(BuiltinTerminfo, EachCarriedTerminalReadsAsTheSystemsEntry) {
  for (const char* term : kCarried) {
    SCOPED_TRACE(term);
    asked.clear();
    const TerminalCapabilities system = LoadRecordingKeyStrings(LoadTerminalEntry, term);
    const std::map<std::string, std::string> system_keys = asked;
    ASSERT_TRUE(system.can_address_cursor) << "the system has no terminfo entry for " << term;
    ASSERT_FALSE(system_keys.empty());
    asked.clear();
    const TerminalCapabilities carried = LoadRecordingKeyStrings(LoadBuiltinTerminalEntry, term);
    EXPECT_TRUE(carried == system) << "carried:\n"
                                   << Describe(carried) << "the system's entry:\n"
                                   << Describe(system);
    EXPECT_EQ(KeyDifferences(asked, system_keys), "");
  }
  StopKeyDecoder();
}

TEST(BuiltinTerminfo, OnlyTheCarriedTerminalsHaveADescription) {
  for (const char* term : kCarried) EXPECT_NE(FindBuiltinTerminal(term), nullptr) << term;
  for (const char* term : {"vt52", "xterm-color", "screen-256color", "linux ", "", "dumb"}) {
    SCOPED_TRACE(term);
    EXPECT_EQ(FindBuiltinTerminal(term), nullptr);
    const TerminalCapabilities caps = LoadBuiltinTerminalCapabilities(term, true);
    EXPECT_FALSE(caps.can_address_cursor);
  }
  EXPECT_EQ(FindBuiltinTerminal(nullptr), nullptr);
}

}  // namespace
