// A VNINSTAL.BAT that cannot be created: the banner, then the run-time error
// report as the only other line, exit code 5, no question asked, and an
// existing file left as it was. Root ignores file permissions, so as root the
// program runs as user nobody (from a copy it can execute).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "pty_screen.h"

namespace e2e {
namespace {

const std::regex kReport("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.");
// The same report on standard error, as a line of its own there.
const std::regex kErrorReport("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n");
constexpr char kOldContent[] = "echo an older line\r\n";

struct UnwritableCase {
  const char* name;
  bool existing_file;  // a read-only VNINSTAL.BAT is there; else none is
};

void PrintTo(const UnwritableCase& c, std::ostream* out) {
  *out << c.name;
}

class UnwritableBatchTest : public ::testing::TestWithParam<UnwritableCase> {
 protected:
  // Makes the directory unwritable (and the file read-only) and picks how the
  // program is run so that the permissions hold for it.
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    ASSERT_TRUE(bin_.Ok());
    if (GetParam().existing_file) {
      ASSERT_TRUE(WriteFile(Batch(), kOldContent));
      ASSERT_EQ(chmod(Batch().c_str(), 0444), 0);
    }
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0555), 0);
    if (RunningAsRoot()) {
      program_ = CopyExecutable(kVninstalPath, bin_);
      ASSERT_FALSE(program_.empty()) << "cannot copy " << kVninstalPath;
      drop_ = true;
    } else {
      program_ = kVninstalPath;
      std::string target = GetParam().existing_file ? Batch() : dir_.Path();
      if (access(target.c_str(), W_OK) == 0) {
        GTEST_SKIP() << "this user can write " << target << " despite its mode";
      }
    }
  }

  std::string Batch() const { return dir_.File(kBatchName); }

  void ExpectFileLeftAsItWas() {
    if (!GetParam().existing_file) {
      EXPECT_FALSE(FileExists(Batch()));
      return;
    }
    EXPECT_EQ(ReadFile(Batch()), kOldContent);
    struct stat info {};
    ASSERT_EQ(stat(Batch().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
  }

  TempDir dir_;
  TempDir bin_;
  std::string program_;
  bool drop_ = false;
};

TEST_P(UnwritableBatchTest, OnATerminalShowsTheBannerThenOnlyTheReport) {
  PtyScreen screen;
  PtyOptions options;
  options.program = program_;
  options.drop_to_nobody = drop_;
  std::string error;
  if (!StartInstaller(&screen, dir_.Path(), &error, options)) {
    if (error.rfind(kDropFailed, 0) == 0) GTEST_SKIP() << error;
    FAIL() << error;
  }
  ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
  EXPECT_EQ(status.code, 5);

  std::string banner = screen.RowText(0);
  EXPECT_EQ(banner.substr(0, kBannerStart.size()), kBannerStart) << screen.Dump();
  EXPECT_EQ(ForegroundMismatch(screen, 0, kWhite), "");
  int reports = 0;
  int report_row = -1;
  for (int row = 1; row < screen.Rows(); ++row) {
    std::string text = screen.RowText(row);
    if (std::regex_match(text, kReport)) {
      ++reports;
      report_row = row;
    } else {
      EXPECT_EQ(text, "") << "row " << row + 1 << " (1-based)\n" << screen.Dump();
    }
  }
  EXPECT_EQ(reports, 1) << screen.Dump();
  EXPECT_EQ(report_row, 1) << "the report belongs right below the banner\n" << screen.Dump();
  EXPECT_EQ(screen.RawLog().find("Runtime error"), screen.RawLog().rfind("Runtime error"));
  EXPECT_EQ(screen.RawLog().find("proceed"), std::string::npos) << "a question was shown";
  EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter()), "");
  ExpectFileLeftAsItWas();
}

TEST_P(UnwritableBatchTest, WithRedirectedOutputWritesTheBannerAndTheReport) {
  TempDir out_dir;
  ASSERT_TRUE(out_dir.Ok());
  PipeRunOptions options;
  options.program = program_;
  options.drop_to_nobody = drop_;
  options.directory = dir_.Path();
  options.output_path = out_dir.File("transcript.txt");
  PipeRunResult result = RunWithPipes(options);
  if (!result.started && result.error.rfind(kDropFailed, 0) == 0) GTEST_SKIP() << result.error;
  ASSERT_TRUE(result.started) << result.error;
  ASSERT_TRUE(result.status.exited) << result.status.Describe();
  EXPECT_EQ(result.status.code, 5);
  const std::regex whole(
      "Varnicle 1\\.1 Installation [^\r\n]+\r\n"
      "Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  EXPECT_TRUE(std::regex_match(result.output, whole)) << Escape(result.output);
  EXPECT_TRUE(std::regex_match(result.error_output, kErrorReport)) << Escape(result.error_output);
  ExpectFileLeftAsItWas();
}

const UnwritableCase kUnwritableCases[] = {
    {"ReadOnlyFileInUnwritableDirectory", true},
    {"NoFileInUnwritableDirectory", false},
};

INSTANTIATE_TEST_SUITE_P(Batch, UnwritableBatchTest, ::testing::ValuesIn(kUnwritableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Wherever standard output goes when it is not a terminal, the report is
// also on standard error, and the status is the error number. VNINSTAL.BAT
// cannot be created in /proc, whoever runs the program.
struct ElsewhereCase {
  const char* name;
  const char* output;  // where standard output goes: a path, or "" for a pipe
};

void PrintTo(const ElsewhereCase& c, std::ostream* out) {
  *out << c.name;
}

const ElsewhereCase kElsewhereCases[] = {
    {"NullDevice", "/dev/null"},
    {"Pipe", ""},
    {"File", "transcript.txt"},
};

class ReportElsewhereTest : public ::testing::TestWithParam<ElsewhereCase> {};

TEST_P(ReportElsewhereTest, IsAlsoWrittenToStandardError) {
  TempDir out_dir;
  ASSERT_TRUE(out_dir.Ok());
  PipeRunOptions options;
  options.directory = "/proc";
  options.input = "y\n";
  const std::string output = GetParam().output;
  options.output_path = output.empty() || output[0] == '/' ? output : out_dir.File(output);
  const PipeRunResult result = RunWithPipes(options);
  ASSERT_TRUE(result.started) << result.error;
  ASSERT_TRUE(result.status.exited) << result.status.Describe();
  const std::regex report("Runtime error (\\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(result.error_output, match, report)) << Escape(result.error_output);
  EXPECT_EQ(std::stoi(match[1].str()), result.status.code);
  EXPECT_NE(result.status.code, 0);
  EXPECT_FALSE(FileExists("/proc/VNINSTAL.BAT"));
}

INSTANTIATE_TEST_SUITE_P(Outputs, ReportElsewhereTest, ::testing::ValuesIn(kElsewhereCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard error and output in one file (`>log 2>&1`): the report once.
TEST(ReportElsewhereTest, StandsOnceInOneFileForBoth) {
  TempDir out_dir;
  ASSERT_TRUE(out_dir.Ok());
  PipeRunOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "\"$0\" >\"$1\" 2>&1; echo $?", kVninstalPath, out_dir.File("log")};
  options.directory = "/proc";
  options.input = "y\n";
  const PipeRunResult result = RunWithPipes(options);
  ASSERT_TRUE(result.started) << result.error;
  ASSERT_TRUE(result.status.exited) << result.status.Describe();
  const std::string log = ReadFile(out_dir.File("log"));
  const std::size_t first = log.find("Runtime error ");
  ASSERT_NE(first, std::string::npos) << Escape(log);
  EXPECT_EQ(first, log.rfind("Runtime error ")) << Escape(log);
  EXPECT_EQ(result.output, std::to_string(std::stoi(log.substr(first + 14, 3))) + "\n")
      << "the status is the number";
}

}  // namespace
}  // namespace e2e
