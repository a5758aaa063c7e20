// The command line: --help and --version print and exit 0, anything else is
// refused with exit 2 and a pointer to --help. None of them creates,
// truncates or draws anything, on a terminal or through pipes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_screen.h"

namespace e2e {
namespace {

// Runs the installer with tables of argument lists and compares exit status, standard output,
// standard error and VNINSTAL.BAT with what the row expects. A row of kInvocations is run twice:
// through pipes, where the two output streams can be told apart, and on a pseudo-terminal, where
// they arrive mixed. Two smaller tables cover the argument lists that do start the installation
// and output that cannot be written. The first two fixtures put an older batch file in a temporary
// directory before the run, so that a run that touches it, or fails to replace it, shows in the
// file's content.
constexpr char kOldContent[] = "echo an older line\r\n";
// The rows below wrap the text before it in std::string because two character arrays cannot be
// joined with +.
constexpr char kTryHelp[] = "Try 'vninstal --help' for more information.\n";

struct InvocationCase {
  // Ends up in the test's name, so it must be unique within its table and hold no spaces or
  // punctuation.
  const char* name;
  std::vector<std::string> args;
  int status;
  // Empty means that nothing at all may be printed there, not that anything is accepted.
  std::string out_start;  // standard output begins with this
  // Looked for anywhere in the output, in no particular order, and only in the run through pipes.
  std::vector<std::string> out_has;
  std::string error;  // standard error, exactly
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the struct's raw bytes.
void PrintTo(const InvocationCase& c, std::ostream* out) {
  *out << c.name;
}

// A row with status 0 has an empty error, and one with status 2 an empty out_start. The terminal
// test relies on this when it picks the one text to expect.
const InvocationCase kInvocations[] = {
    {"Help",
     {"--help"},
     0,
     "Usage: vninstal [OPTION]\n",
     {"--help", "--version", "VNINSTAL.BAT", "Ctrl-C", "Enter", "Exit status:", "  0 ", "  1 ",
      "  2 ", "  255 ", "Runtime error", "TERM", "LANG", "LC_", "NO_COLOR", "TERMINFO",
      "  6  satisfied", "asks again from 2", "Ctrl-C ends the wait.\n"},
     ""},
    {"Version",
     {"--version"},
     0,
     "vninstal (Varnicle) 1.1\nCopyright (C) 2026 The Varnicle Project\n",
     {"MIT"},
     ""},
    {"UnknownLongOption",
     {"--bogus"},
     2,
     "",
     {},
     std::string("vninstal: unrecognized option '--bogus'\n") + kTryHelp},
    {"UnknownShortOption",
     {"-x"},
     2,
     "",
     {},
     std::string("vninstal: invalid option -- 'x'\n") + kTryHelp},
    {"Operand", {"foo"}, 2, "", {}, std::string("vninstal: extra operand 'foo'\n") + kTryHelp},
    {"HelpWithAnOperand",
     {"--help", "extra"},
     2,
     "",
     {},
     std::string("vninstal: extra operand 'extra'\n") + kTryHelp},
    {"HelpWithAnArgument",
     {"--help=yes"},
     2,
     "",
     {},
     std::string("vninstal: option '--help' doesn't allow an argument\n") + kTryHelp},
    {"HelpBeforeTheEndOfOptions", {"--help", "--"}, 0, "Usage: vninstal [OPTION]\n", {}, ""},
    {"OperandAfterTheEndOfOptions",
     {"--", "--help"},
     2,
     "",
     {},
     std::string("vninstal: extra operand '--help'\n") + kTryHelp},
    // An argument is shown escaped: a control sequence in it must not reach
    // the terminal (this one would set the window's title), and the whole of
    // it is shown.
    {"OperandWithAControlSequence",
     {"x\x1b]0;PWNED\x07"},
     2,
     "",
     {},
     std::string("vninstal: extra operand 'x\\x1B]0;PWNED\\x07'\n") + kTryHelp},
    {"LongOptionWithAControlSequence",
     {"--no-\x1b[2J" + std::string(40, 'x') + "\\"},
     2,
     "",
     {},
     "vninstal: unrecognized option '--no-\\x1B[2J" + std::string(40, 'x') + "\\\\'\n" + kTryHelp},
    {"ShortOptionThatIsAControlByte",
     {"-\x1b"},
     2,
     "",
     {},
     std::string("vninstal: invalid option -- '\\x1B'\n") + kTryHelp},
};

class CommandLineTest : public ::testing::TestWithParam<InvocationCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    // The old line makes damage visible: a truncated file would read back as "", a rewritten one
    // as other text.
    ASSERT_TRUE(WriteFile(Batch(), kOldContent));
  }
  std::string Batch() const { return dir_.File(kBatchName); }

  TempDir dir_;
};

TEST_P(CommandLineTest, ThroughPipesPrintsAndLeavesTheBatchFile) {
  const InvocationCase& c = GetParam();
  PipeRunOptions options;
  options.args = c.args;
  options.directory = dir_.Path();
  const PipeRunResult result = RunWithPipes(options);
  ASSERT_TRUE(result.started) << result.error;
  ASSERT_TRUE(result.status.exited) << result.status.Describe();
  EXPECT_EQ(result.status.code, c.status);
  // substr stops at the end of a shorter output, so too little text fails the comparison instead
  // of throwing.
  EXPECT_EQ(result.output.substr(0, c.out_start.size()), c.out_start) << result.output;
  // With an empty out_start the comparison above is "" against "" and passes whatever was printed,
  // so the refusals need this check of their own.
  if (c.out_start.empty()) {
    EXPECT_EQ(result.output, "");
  }
  for (const std::string& part : c.out_has) {
    EXPECT_NE(result.output.find(part), std::string::npos) << "no \"" << part << "\" in\n"
                                                           << result.output;
  }
  EXPECT_EQ(result.error_output, c.error);
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << Escape(result.output);
  EXPECT_EQ(ReadFile(Batch()), kOldContent);
}

TEST_P(CommandLineTest, OnATerminalDrawsNothingAndLeavesTheTerminalAsItWas) {
  const InvocationCase& c = GetParam();
  PtyScreen screen;
  PtyOptions options;
  options.args = c.args;
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir_.Path(), &error, options)) << error;
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe();
  EXPECT_EQ(status.code, c.status);
  // This holds for the rows with an escape byte in an argument too: it has to come back as the
  // four characters \x1B.
  EXPECT_EQ(screen.RawLog().find('\x1b'), std::string::npos) << screen.RawLogEscaped();
  // The terminal's output processing turns each LF into CR LF.
  std::string shown;
  // Dropping the CRs gives the form the table uses: "[OPTION]\r\n" compares as "[OPTION]\n".
  for (const char byte : screen.RawLog()) {
    if (byte != '\r') shown += byte;
  }
  // Both streams share the terminal, so the status decides which text must come first. Only the
  // beginning is compared, as out_start is just the start of the help.
  const std::string& expected = c.status == 0 ? c.out_start : c.error;
  EXPECT_EQ(shown.substr(0, expected.size()), expected) << screen.RawLogEscaped();
  EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter()), "");
  EXPECT_EQ(ReadFile(Batch()), kOldContent);
}

INSTANTIATE_TEST_SUITE_P(Invocations, CommandLineTest, ::testing::ValuesIn(kInvocations),
                         [](const auto& info) { return std::string(info.param.name); });

struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const ArgsCase& c, std::ostream* out) {
  *out << c.name;
}

// "--" ends the options; with nothing after it the installer runs as without it.
const ArgsCase kRuns[] = {
    {"NoArgument", {}},
    {"EndOfOptionsAlone", {"--"}},
};

class CommandLineRunTest : public ::testing::TestWithParam<ArgsCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    ASSERT_TRUE(WriteFile(Batch(), kOldContent));
  }
  std::string Batch() const { return dir_.File(kBatchName); }

  TempDir dir_;
};

TEST_P(CommandLineRunTest, RunsTheInstaller) {
  PipeRunOptions options;
  options.args = GetParam().args;
  options.directory = dir_.Path();
  // One line for each prompt: two yes answers, source drive B, target drive D, the subdirectory
  // and the final confirmation.
  options.input = "y\ny\nB\nD\nVARNICLE\ny\n";
  const PipeRunResult result = RunWithPipes(options);
  ASSERT_TRUE(result.started) << result.error;
  ASSERT_TRUE(result.status.exited) << result.status.Describe();
  EXPECT_EQ(result.status.code, 0) << result.error_output;
  EXPECT_EQ(result.error_output, "");
  // The exact match also shows that the older line was replaced, not appended to.
  EXPECT_EQ(ReadFile(Batch()), "install B: D: VARNICLE Y\r\n");
}

struct WriteErrorCase {
  const char* name;
  std::vector<std::string> args;
  bool output_closed;  // else standard output is /dev/full
  const char* error;
};

void PrintTo(const WriteErrorCase& c, std::ostream* out) {
  *out << c.name;
}

// The words after "write error: " are the C library's messages for ENOSPC and EBADF.
const WriteErrorCase kWriteErrors[] = {
    {"Help", {"--help"}, false, "vninstal: write error: No space left on device\n"},
    {"Version", {"--version"}, false, "vninstal: write error: No space left on device\n"},
    {"HelpToAClosedOutput", {"--help"}, true, "vninstal: write error: Bad file descriptor\n"},
    {"VersionToAClosedOutput", {"--version"}, true, "vninstal: write error: Bad file descriptor\n"},
};

class CommandLineWriteErrorTest : public ::testing::TestWithParam<WriteErrorCase> {};

// A full disk or a closed standard output: the text is lost, which must not
// pass for success.
TEST_P(CommandLineWriteErrorTest, IsReportedWithStatusOne) {
  const WriteErrorCase& c = GetParam();
  // No older batch file is written here, so the last check is that none was created.
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  PipeRunOptions options;
  options.args = c.args;
  options.directory = dir.Path();
  if (c.output_closed) {
    // Descriptor 1 is standard output; writing to it once closed fails with EBADF.
    options.closed_fds = {1};
  } else {
    // This Linux device can be opened, but writes to it fail with ENOSPC, as on a full disk.
    options.output_path = "/dev/full";
  }
  const PipeRunResult result = RunWithPipes(options);
  ASSERT_TRUE(result.started) << result.error;
  ASSERT_TRUE(result.status.exited) << result.status.Describe();
  EXPECT_EQ(result.status.code, 1);
  EXPECT_EQ(result.error_output, c.error);
  EXPECT_FALSE(FileExists(dir.File(kBatchName)));
}

// The prefix Invocations can be used again because it only has to be unique within one test suite.
INSTANTIATE_TEST_SUITE_P(Invocations, CommandLineRunTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Invocations, CommandLineWriteErrorTest, ::testing::ValuesIn(kWriteErrors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
