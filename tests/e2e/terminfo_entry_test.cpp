// The terminal's terminfo entry is outside input: an entry whose strings take parameters the
// program does not pass, or that setupterm refuses, still gives a whole run and a terminal
// restored; a capability that does not fit is done without.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <string_view>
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
    "\thc, os, cr=\\r, bel=^G,\n"
    "vn-long-restore|a restore of 92 bytes,\n"
    "\tam, colors#8, cr=\\r, clear=\\E[H\\E[2J, el=\\E[K, cup=\\E[%i%p1%d;%p2%dH,\n"
    "\tcivis=\\E[?25l, rmam=\\E[?7l,\n"
    "\tsgr0=\\E[0m\\E[0m\\E[0m\\E[0m\\E[0m\\E[0m\\E[0m\\E[0m\\E[0m\\E[0m\\E[0m\\E[0m,\n"
    "\tcnorm=\\E[?25h\\E[?25h\\E[?25h\\E[?25h, smam=\\E[?7h\\E[?7h\\E[?7h\\E[?7h,\n";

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

// A crash writes the terminal's restore from a buffer made ready at the start: an entry whose
// restore is long still gets all of it, and one longer than that buffer the standard sequences.
TEST(TerminfoEntryCrashTest, ACrashRestoresTheTerminalHoweverLongTheEntrysRestoreIs) {
  TerminfoDatabase database;
  ASSERT_FALSE(database.Path().empty());
  // An sgr0 of 280 bytes.
  std::string huge_sgr0;
  for (int i = 0; i < 70; ++i) huge_sgr0 += "\\E[0m";
  ASSERT_EQ(database.Compile(std::string(kEntries) +
                             "vn-huge-restore|a restore longer than the crash path holds,\n"
                             "\tsgr0=" +
                             huge_sgr0 + ", use=vn-long-restore,\n"),
            "");
  std::string long_restore;
  for (int i = 0; i < 12; ++i) long_restore += "\x1b[0m";
  for (int i = 0; i < 4; ++i) long_restore += "\x1b[?25h";
  for (int i = 0; i < 4; ++i) long_restore += "\x1b[?7h";
  const struct {
    const char* term;
    std::string restore;
  } cases[] = {
      {"vn-long-restore", long_restore},
      {"vn-huge-restore", "\x1b[0m\x1b[?25h\x1b[?7h"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.term);
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    PtyOptions options;
    options.env = {std::string("TERM=") + row.term, "TERMINFO=" + database.Path(), "LANG=C.UTF-8"};
    options.limits = {{RLIMIT_CORE, 0}};
    PtyScreen screen;
    std::string error;
    ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error, options)) << error;
    ASSERT_TRUE(Answer(screen, kProceed, "\r"));
    ASSERT_EQ(screen.ForegroundIndex(0, 0), kWhite) << screen.Dump();
    ASSERT_TRUE(screen.Signal(SIGSEGV));
    const ExitStatus status = screen.WaitExit();
    ASSERT_TRUE(status.signaled) << status.Describe();
    EXPECT_EQ(status.signal, SIGSEGV);
    EXPECT_TRUE(std::string_view(screen.RawLog()).ends_with(row.restore)) << screen.RawLogEscaped();
    EXPECT_TRUE(screen.CursorVisible());
    // Text written after the crash shows in the terminal's own colours.
    ASSERT_TRUE(screen.WriteAsAnotherProgram("\x1b[1;1HZ"));
    for (int slice = 0; slice < 100 && screen.CellText(0, 0) != "Z"; ++slice) screen.Pump(30);
    EXPECT_EQ(screen.CellText(0, 0), "Z");
    EXPECT_EQ(screen.ForegroundIndex(0, 0), kDefaultColour) << screen.RawLogEscaped();
  }
}

}  // namespace
}  // namespace e2e
