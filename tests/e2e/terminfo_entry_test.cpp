// The terminal's terminfo entry is outside input: an entry whose strings take parameters the
// program does not pass, or that setupterm refuses, still gives a whole run and a terminal
// restored; a capability that does not fit is done without.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answer.h"
#include "pty_screen.h"
#include "terminfo_database.h"

namespace e2e {
namespace {

constexpr std::string_view kEntries =
    "vn-cuf-string|cursor addressing and a cursor-right that takes a string,\n"
    "\tam, colors#8, cr=\\r, clear=\\E[H\\E[2J, el=\\E[K, sgr0=\\E[m,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, cuf=\\E[%p1%sC, hpa=\\E[%i%p1%p3%+%dG,\n"
    "\tsetaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n"
    "vn-cup-string|cursor addressing that takes a string,\n"
    "\tcr=\\r, clear=\\E[H\\E[2J, cup=\\E[%p1%s;%p2%dH,\n"
    "vn-hardcopy|a printing terminal,\n"
    "\thc, os, cr=\\r, bel=^G,\n";

struct EntryRun {
  const char* term;
  bool draws;  // cursor addressing stays: the banner is drawn in colour
};

void PrintTo(const EntryRun& run, std::ostream* out) {
  *out << run.term;
}

class TerminfoEntryTest : public ::testing::TestWithParam<EntryRun> {};

TEST_P(TerminfoEntryTest, AnEntryThatDoesNotFitGivesAWholeRun) {
  TerminfoDatabase database;
  ASSERT_FALSE(database.Path().empty());
  ASSERT_EQ(database.Compile(kEntries), "");
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  PtyOptions options;
  options.env = {std::string("TERM=") + GetParam().term, "TERMINFO=" + database.Path(),
                 "LANG=C.UTF-8"};
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error, options)) << error;
  ASSERT_TRUE(Answer(screen, kProceed, "\r"));
  EXPECT_EQ(screen.ForegroundIndex(0, 0) == kWhite, GetParam().draws) << screen.Dump();
  ASSERT_TRUE(Answer(screen, kFirstTime, "y"));
  ASSERT_TRUE(Answer(screen, kSourcePrompt, "A\r"));
  ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
  ASSERT_TRUE(Answer(screen, kCreatedPrompt, "\r"));
  ASSERT_TRUE(Answer(screen, kSatisfied, "y"));
  ASSERT_NO_FATAL_FAILURE(ExpectInstalled(screen, dir, "install A: C: VN Y\r\n"));
}

const EntryRun kRuns[] = {
    {"vn-cuf-string", true},
    {"vn-cup-string", false},
    {"vn-hardcopy", false},
};

INSTANTIATE_TEST_SUITE_P(Entries, TerminfoEntryTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : std::string(info.param.term)) {
                             if (c != '-') name += c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace e2e
