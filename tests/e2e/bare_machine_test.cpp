// A bare machine: without a terminfo database, the terminals the program carries descriptions of
// get the same screen as with the database, and for any other TERM without an entry one line on
// standard error says so and the plain transcript follows; without the locale's files, the
// character set comes from the locale's name.
//
// libtinfo looks in its compiled-in directories whatever TERMINFO says, so the database (or the
// locales) is hidden in a mount namespace of the program's own (unshare -m as root, -r -m in a
// user namespace otherwise), under an empty tmpfs on each directory; TERMINFO, TERMINFO_DIRS and
// HOME point at an empty directory as well.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "answer.h"
#include "pty_screen.h"

namespace e2e {
namespace {

// Mounts an empty tmpfs on each directory named before "--" that exists, then runs the rest.
constexpr const char* kHideDirectories =
    "while [ \"$1\" != -- ]; do"
    "  if [ -d \"$1\" ]; then mount -t tmpfs -o size=64k vn-hidden \"$1\" || exit 125; fi; shift;"
    "done; shift; exec \"$@\"";

constexpr const char* kTerminfoDirectories[] = {"/etc/terminfo", "/lib/terminfo",
                                                "/usr/share/terminfo"};
constexpr const char* kLocaleDirectories[] = {"/usr/lib/locale"};

std::string UnsharePath() {
  for (const char* path : {"/usr/bin/unshare", "/bin/unshare"}) {
    if (FileExists(path)) return path;
  }
  return {};
}

// The arguments of unshare that run `program` with the directories hidden.
template <std::size_t kCount>
std::vector<std::string> HiddenArgs(const char* const (&directories)[kCount],
                                    const std::string& program) {
  std::vector<std::string> args;
  if (!RunningAsRoot()) args.emplace_back("-r");
  for (const char* arg : {"-m", "sh", "-c", kHideDirectories, "sh"}) args.emplace_back(arg);
  args.insert(args.end(), std::begin(directories), std::end(directories));
  args.emplace_back("--");
  args.push_back(program);
  return args;
}

class BareMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    ASSERT_TRUE(empty_.Ok());
  }

  // Empty when the database can be hidden here, else why not. The probe looks for the system's
  // xterm entry with the database hidden.
  std::string CannotHide() {
    const std::string unshare = UnsharePath();
    if (unshare.empty()) return "no unshare (util-linux)";
    PipeRunOptions probe;
    probe.program = unshare;
    probe.args = HiddenArgs(kTerminfoDirectories, "/bin/sh");
    probe.args.insert(probe.args.end(),
                      {"-c", "! ls /lib/terminfo/x/xterm /usr/share/terminfo/x/xterm 2>/dev/null"});
    const PipeRunResult result = RunWithPipes(probe);
    if (!result.started || !result.status.exited || result.status.code != 0) {
      return "no mount namespace with an empty tmpfs here (" + result.status.Describe() + ": " +
             result.error + result.error_output + ")";
    }
    return {};
  }

  PtyOptions Options(const std::string& term, bool hidden) {
    PtyOptions options;
    options.env = {"TERM=" + term,
                   "LANG=C.UTF-8",
                   "TERMINFO=" + empty_.Path(),
                   "TERMINFO_DIRS=" + empty_.Path(),
                   "HOME=" + empty_.Path(),
                   "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    options.error_path = dir_.File("errors");
    if (hidden) {
      options.program = UnsharePath();
      options.args = HiddenArgs(kTerminfoDirectories, kVninstalPath);
    }
    return options;
  }

  // Runs the whole dialog; the screen each prompt is shown on, once the program waits there, and
  // last every byte the program wrote.
  std::vector<std::string> RunDialog(const PtyOptions& options) {
    std::vector<std::string> screens;
    PtyScreen screen;
    std::string error;
    EXPECT_TRUE(StartInstaller(&screen, dir_.Path(), &error, options)) << error;
    const struct {
      std::string_view prompt;
      std::string_view keys;
    } steps[] = {{kProceed, "\r"},       {kFirstTime, "y"},      {kSourcePrompt, "A\r"},
                 {kTargetPrompt, "C\r"}, {kCreatedPrompt, "\r"}, {kSatisfied, "y"}};
    for (const auto& step : steps) {
      if (!WaitForPrompt(&screen, step.prompt)) {
        ADD_FAILURE() << "waiting for \"" << step.prompt << "\"\n" << screen.Dump();
        return screens;
      }
      (void)screen.WaitUntilNothingDue();
      std::string shown = screen.Dump();
      for (int row = 0; row < screen.Rows(); ++row) {
        std::string background;
        for (int col = 0; col < screen.Cols(); ++col) {
          const int index = screen.BackgroundIndex(row, col);
          background += index == kDefaultColour ? '.' : "0123456789ABCDEF?"[index & 0x0F];
        }
        if (background != std::string(screen.Cols(), '.')) {
          shown += "bg " + std::to_string(row) + " |" + background + "\n";
        }
      }
      screens.push_back(shown);
      EXPECT_TRUE(screen.Send(step.keys));
    }
    ExpectInstalled(screen, dir_, "install A: C: VN Y\r\n");
    screens.push_back(screen.Dump());
    screens.push_back(screen.RawLogEscaped());
    return screens;
  }

  TempDir dir_;
  TempDir empty_;
};

class CarriedTerminalTest : public BareMachineTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(CarriedTerminalTest, DrawsTheDialogAsWithTheDatabase) {
  if (const std::string why = CannotHide(); !why.empty()) GTEST_SKIP() << why;
  PtyOptions with_database = Options(GetParam(), false);
  with_database.env.resize(2);  // TERM and LANG only: the system's database
  const std::vector<std::string> expected = RunDialog(with_database);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(ReadFile(dir_.File("errors")), "");
  ASSERT_NE(expected.front().find(std::string(kProceed)), std::string::npos);

  const std::vector<std::string> shown = RunDialog(Options(GetParam(), true));
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i], expected[i]) << "screen " << i;
  }
  EXPECT_EQ(ReadFile(dir_.File("errors")), "");
}

INSTANTIATE_TEST_SUITE_P(Terminals, CarriedTerminalTest,
                         ::testing::Values("linux", "vt100", "vt220", "xterm", "xterm-256color",
                                           "screen", "tmux"),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : std::string(info.param)) {
                             if (c != '-') name += c;
                           }
                           return name;
                         });

struct MissingEntry {
  const char* term;
  bool hidden;        // the database hidden; otherwise a TERM that no database has
  const char* shown;  // TERM as the line shows it
};

void PrintTo(const MissingEntry& entry, std::ostream* out) {
  *out << entry.term;
}

class MissingEntryTest : public BareMachineTest,
                         public ::testing::WithParamInterface<MissingEntry> {};

TEST_P(MissingEntryTest, SaysSoInOneLineAndWritesTheTranscript) {
  if (GetParam().hidden) {
    if (const std::string why = CannotHide(); !why.empty()) GTEST_SKIP() << why;
  }
  const PtyOptions options = Options(GetParam().term, GetParam().hidden);
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir_.Path(), &error, options)) << error;
  ASSERT_TRUE(Answer(screen, kProceed, "\r"));
  // A transcript: the banner is not drawn in white where the screen would have it.
  EXPECT_NE(screen.ForegroundIndex(0, 0), kWhite) << screen.Dump();
  ASSERT_TRUE(Answer(screen, kFirstTime, "y"));
  ASSERT_TRUE(Answer(screen, kSourcePrompt, "A\r"));
  ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
  ASSERT_TRUE(Answer(screen, kCreatedPrompt, "\r"));
  ASSERT_TRUE(Answer(screen, kSatisfied, "y"));
  ASSERT_NO_FATAL_FAILURE(ExpectInstalled(screen, dir_, "install A: C: VN Y\r\n"));
  EXPECT_EQ(ReadFile(dir_.File("errors")), std::string("vninstal: no terminfo entry for TERM=") +
                                               GetParam().shown + "; a plain transcript follows\n");

  // Without a terminal for the output the transcript follows anyway: nothing to say.
  PipeRunOptions piped;
  static_cast<ProgramOptions&>(piped) = options;
  piped.directory = dir_.Path();
  piped.input = "y\ny\nA\nC\n\ny\n";
  const PipeRunResult result = RunWithPipes(piped);
  ASSERT_TRUE(result.started) << result.error;
  EXPECT_TRUE(result.status.exited && result.status.code == 0) << result.status.Describe();
  EXPECT_EQ(result.error_output, "");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, MissingEntryTest,
    ::testing::Values(MissingEntry{"vn-no-such-terminal", false, "vn-no-such-terminal"},
                      // Bytes that are not printable ASCII do not reach the terminal.
                      MissingEntry{"vn\x1b[2J\\\xc3\x84", false, "vn\\x1B[2J\\x5C\\xC3\\x84"},
                      MissingEntry{"vt52", true, "vt52"}),
    [](const auto& info) {
      std::string name;
      for (const char c : std::string(info.param.term)) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
      }
      return name;
    });

// The issue's own case: C.UTF-8 is a locale of files too, and with them hidden setlocale fails.
TEST_F(BareMachineTest, WithoutTheLocalesFilesTypedTextIsStillTakenInUtf8) {
  if (const std::string why = CannotHide(); !why.empty()) GTEST_SKIP() << why;
  PtyOptions options;
  options.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  options.program = UnsharePath();
  options.args = HiddenArgs(kLocaleDirectories, kVninstalPath);
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir_.Path(), &error, options)) << error;
  ASSERT_TRUE(Answer(screen, kProceed, "\r"));
  ASSERT_TRUE(Answer(screen, kFirstTime, "y"));
  ASSERT_TRUE(Answer(screen, kSourcePrompt, "A\r"));
  ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
  ASSERT_TRUE(Answer(screen, kCreatedPrompt, "\xC3\x84\xE2\x94\x82\r"));  // A-umlaut, box bar
  ASSERT_TRUE(Answer(screen, kSatisfied, "y"));
  ASSERT_NO_FATAL_FAILURE(ExpectInstalled(screen, dir_, "install A: C: \x8E\xB3 Y\r\n"));
  EXPECT_TRUE(WaitForRow(&screen, 14, "Target Subdirectory= Ä│")) << screen.Dump();
}

}  // namespace
}  // namespace e2e
