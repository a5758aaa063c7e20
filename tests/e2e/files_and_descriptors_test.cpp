// Odd files and descriptors: whatever stands at VNINSTAL.BAT besides a
// regular file, closed standard descriptors, a limit on open files or on
// file size, output into a pipe nobody reads, and two runs in one directory.
// Each ends at once with its own status, leaves the terminal as it was and
// leaves what it did not create as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "answer.h"
#include "pty_screen.h"

namespace e2e {
namespace {

constexpr char kOldContent[] = "echo an older line\r\n";
constexpr char kAnswers[] = "yyA\rC\r\ry";
constexpr char kLine[] = "install A: C: VN Y\r\n";

std::string ReportOf(int number) {
  std::string digits = std::to_string(number);
  digits.insert(0, 3 - digits.size(), '0');
  return "Runtime error " + digits + " at ";
}

bool HasReport(const PtyScreen& screen, int number) {
  for (int row = 0; row < screen.Rows(); ++row) {
    if (screen.RowText(row).rfind(ReportOf(number), 0) == 0) return true;
  }
  return false;
}

// When the program draws nothing on the terminal, the keys are typed once it
// has set the terminal's modes (up to 3 s), so that none is lost.
void TypeOnceTheTerminalIsTaken(PtyScreen& screen, std::string_view keys) {
  for (int tries = 0;
       tries < 300 && screen.Running() &&
       CompareAttributes(screen.AttributesBefore(), screen.CurrentAttributes()).empty();
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(screen.Send(keys));
}

// The names in the directory, sorted.
std::vector<std::string> NamesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---- What stands at VNINSTAL.BAT -------------------------------------------

struct BatchKindCase {
  const char* name;
  // Puts the thing at `batch` in `dir`; false: the host cannot make it here.
  std::function<bool(const TempDir& dir, const std::string& batch)> make;
  // True when it is still there as it was made.
  std::function<bool(const TempDir& dir, const std::string& batch)> intact;
};

void PrintTo(const BatchKindCase& c, std::ostream* out) {
  *out << c.name;
}

bool IsLinkTo(const std::string& path, const std::string& target) {
  std::error_code error;
  return std::filesystem::is_symlink(path, error) &&
         std::filesystem::read_symlink(path, error).string() == target;
}

bool HasType(const std::string& path, mode_t type) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == type;
}

const BatchKindCase kBatchKinds[] = {
    {"Fifo",
     [](const TempDir&, const std::string& batch) { return ::mkfifo(batch.c_str(), 0600) == 0; },
     [](const TempDir&, const std::string& batch) { return HasType(batch, S_IFIFO); }},
    {"LinkToAnOldFile",
     [](const TempDir& dir, const std::string& batch) {
       return WriteFile(dir.File("old.bat"), kOldContent) &&
              ::symlink(dir.File("old.bat").c_str(), batch.c_str()) == 0;
     },
     [](const TempDir& dir, const std::string& batch) {
       return IsLinkTo(batch, dir.File("old.bat")) && ReadFile(dir.File("old.bat")) == kOldContent;
     }},
    {"DanglingLink",
     [](const TempDir& dir, const std::string& batch) {
       return ::symlink(dir.File("nowhere.bat").c_str(), batch.c_str()) == 0;
     },
     [](const TempDir& dir, const std::string& batch) {
       return IsLinkTo(batch, dir.File("nowhere.bat")) && !FileExists(dir.File("nowhere.bat"));
     }},
    {"Directory",
     [](const TempDir&, const std::string& batch) { return ::mkdir(batch.c_str(), 0755) == 0; },
     [](const TempDir&, const std::string& batch) {
       return HasType(batch, S_IFDIR) && std::filesystem::is_empty(batch);
     }},
    {"LinkToDevNull",
     [](const TempDir&, const std::string& batch) {
       return ::symlink("/dev/null", batch.c_str()) == 0;
     },
     [](const TempDir&, const std::string& batch) { return IsLinkTo(batch, "/dev/null"); }},
    {"HardLinkToAnotherFile",
     [](const TempDir& dir, const std::string& batch) {
       return WriteFile(dir.File("precious.txt"), kOldContent) &&
              ::link(dir.File("precious.txt").c_str(), batch.c_str()) == 0;
     },
     [](const TempDir& dir, const std::string& batch) {
       struct stat status {};
       return ::stat(batch.c_str(), &status) == 0 && status.st_nlink == 2 &&
              ReadFile(dir.File("precious.txt")) == kOldContent;
     }},
    {"DevNullDevice",
     [](const TempDir&, const std::string& batch) {
       return ::mknod(batch.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
     },
     [](const TempDir&, const std::string& batch) { return HasType(batch, S_IFCHR); }},
};

class BatchKindTest : public ::testing::TestWithParam<BatchKindCase> {};

TEST_P(BatchKindTest, IsRefusedAtOnceWithAccessDeniedAndLeftAsItIs) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string batch = dir.File(kBatchName);
  if (!GetParam().make(dir, batch)) GTEST_SKIP() << "cannot make it here: " << std::strerror(errno);
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error)) << error;
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
  EXPECT_EQ(status.code, 5) << screen.Dump();
  EXPECT_TRUE(HasReport(screen, 5)) << screen.Dump();
  EXPECT_EQ(screen.RowText(0).rfind(kBannerStart, 0), 0u) << screen.Dump();
  EXPECT_TRUE(GetParam().intact(dir, batch)) << "what stood at " << kBatchName << " was changed";
  EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter()), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, BatchKindTest, ::testing::ValuesIn(kBatchKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- VNINSTAL.BAT changed by another process during the dialog -----------

// The answers up to the confirmation, which waits for its key.
bool AnswerUpToTheConfirmation(PtyScreen& screen) {
  return Answer(screen, kProceed, "y") && Answer(screen, kFirstTime, "y") &&
         Answer(screen, kSourcePrompt, "A\r") && Answer(screen, kTargetPrompt, "C\r") &&
         Answer(screen, kCreatedPrompt, "\r") && WaitForPrompt(&screen, kSatisfied);
}

bool HasOneLinkAndHolds(const std::string& path, std::string_view content) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
         ReadFile(path) == content;
}

// What another process does to the name while the questions are asked; the
// file the program created is empty then.
const BatchKindCase kNameChanges[] = {
    {"Renamed",
     [](const TempDir& dir, const std::string& batch) {
       return ::rename(batch.c_str(), dir.File("moved.bat").c_str()) == 0;
     },
     [](const TempDir& dir, const std::string& batch) {
       return !FileExists(batch) && HasOneLinkAndHolds(dir.File("moved.bat"), "");
     }},
    {"Removed",
     [](const TempDir&, const std::string& batch) { return ::unlink(batch.c_str()) == 0; },
     [](const TempDir&, const std::string& batch) { return !FileExists(batch); }},
    {"ReplacedByAnotherFile",
     [](const TempDir& dir, const std::string& batch) {
       return WriteFile(dir.File("other.bat"), kOldContent) &&
              ::rename(dir.File("other.bat").c_str(), batch.c_str()) == 0;
     },
     [](const TempDir&, const std::string& batch) {
       return HasOneLinkAndHolds(batch, kOldContent);
     }},
    {"HardLinked",
     [](const TempDir& dir, const std::string& batch) {
       return ::link(batch.c_str(), dir.File("second.bat").c_str()) == 0;
     },
     [](const TempDir& dir, const std::string& batch) {
       struct stat status {};
       return ::stat(batch.c_str(), &status) == 0 && status.st_nlink == 2 &&
              ReadFile(batch).empty() && ReadFile(dir.File("second.bat")).empty();
     }},
    {"ReplacedByALink",
     [](const TempDir& dir, const std::string& batch) {
       return WriteFile(dir.File("old.bat"), kOldContent) &&
              ::symlink(dir.File("old.bat").c_str(), dir.File("link.bat").c_str()) == 0 &&
              ::rename(dir.File("link.bat").c_str(), batch.c_str()) == 0;
     },
     [](const TempDir& dir, const std::string& batch) {
       return IsLinkTo(batch, dir.File("old.bat")) && ReadFile(dir.File("old.bat")) == kOldContent;
     }},
};

class NameChangeTest : public ::testing::TestWithParam<BatchKindCase> {};

// The line is written only where the name still names the file the program
// created: else nothing is written, the run ends with 005, and the name is
// left as the other process left it, with no file of the program's beside.
TEST_P(NameChangeTest, EndsWithAccessDeniedAndWritesNothing) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string batch = dir.File(kBatchName);
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error)) << error;
  ASSERT_TRUE(AnswerUpToTheConfirmation(screen)) << screen.Dump();
  ASSERT_TRUE(GetParam().make(dir, batch)) << std::strerror(errno);
  ASSERT_TRUE(screen.Send("y"));
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
  EXPECT_EQ(status.code, 5) << screen.Dump();
  EXPECT_TRUE(HasReport(screen, 5)) << screen.Dump();
  EXPECT_TRUE(GetParam().intact(dir, batch)) << "what the other process left was changed";
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_EQ(ReadFile(entry.path().string()).find("install"), std::string::npos)
        << entry.path() << " holds the line";
  }
  EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter()), "");
}

INSTANTIATE_TEST_SUITE_P(Changes, NameChangeTest, ::testing::ValuesIn(kNameChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// The line reaches the name in a new file that replaces the empty one in one
// step once it is on the disk, so that a power cut leaves the empty file or
// the whole line, never the line's size without its data. The new file has
// the mode the old one had, and nothing is left beside it.
TEST(BatchLineTest, ReplacesTheEmptyFileWholeWithItsMode) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string batch = dir.File(kBatchName);
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error)) << error;
  ASSERT_TRUE(AnswerUpToTheConfirmation(screen)) << screen.Dump();
  ASSERT_EQ(::chmod(batch.c_str(), 0640), 0) << std::strerror(errno);
  const int old_file = ::open(batch.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old_file, 0) << std::strerror(errno);
  ASSERT_TRUE(screen.Send("y"));
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited && status.code == 0) << status.Describe() << "\n" << screen.Dump();
  EXPECT_EQ(Escape(ReadFile(batch)), Escape(kLine));
  struct stat old_status {};
  struct stat new_status {};
  ASSERT_EQ(::fstat(old_file, &old_status), 0);
  ASSERT_EQ(::stat(batch.c_str(), &new_status), 0);
  std::string old_content(64, '\0');
  old_content.resize(static_cast<std::size_t>(
      std::max<ssize_t>(0, ::pread(old_file, old_content.data(), old_content.size(), 0))));
  ::close(old_file);
  EXPECT_NE(old_status.st_ino, new_status.st_ino) << "the line was written into the empty file";
  EXPECT_EQ(old_content.find(kLine), std::string::npos)
      << "the line was written into the empty file";
  EXPECT_EQ(new_status.st_mode & 07777, 0640u);
  EXPECT_EQ(NamesIn(dir), std::vector<std::string>{kBatchName});
}

// Sets or clears the append-only flag (`chattr +a`); false where the file
// system or the user cannot.
bool SetAppendOnly(const std::string& path, bool on) {
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return false;
  int flags = 0;
  bool done = ::ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  done = done && ::ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(handle);
  return done;
}

// An append-only file keeps any byte written into it. Made so during the
// dialog, it cannot take the line in one step: the run ends with the
// run-time error, says on standard error that the file could not be
// emptied, and the file holds nothing. Made so before the start, it is
// refused at once with 005, as lsattr shows it.
TEST(AppendOnlyTest, NeverKeepsAPartOrTheLineOfAFailedRun) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string batch = dir.File(kBatchName);
  struct ClearFlag {
    std::string path;
    ~ClearFlag() { (void)SetAppendOnly(path, false); }
  } clear_flag{batch};
  {
    PtyScreen screen;
    std::string error;
    ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error)) << error;
    ASSERT_TRUE(AnswerUpToTheConfirmation(screen)) << screen.Dump();
    if (!SetAppendOnly(batch, true)) {
      GTEST_SKIP() << "no append-only files here: " << std::strerror(errno);
    }
    ASSERT_TRUE(screen.Send("y"));
    const ExitStatus status = screen.WaitExit();
    ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
    EXPECT_NE(status.code, 0) << screen.Dump();
    EXPECT_NE(screen.RawLog().find("vninstal: VNINSTAL.BAT could not be emptied: "),
              std::string::npos)
        << screen.RawLogEscaped();
    EXPECT_EQ(Escape(ReadFile(batch)), "");
    EXPECT_EQ(NamesIn(dir), std::vector<std::string>{kBatchName}) << "the new file is left";
  }
  PtyScreen screen;
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error)) << error;
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
  EXPECT_EQ(status.code, 5) << screen.Dump();
  EXPECT_TRUE(HasReport(screen, 5)) << screen.Dump();
  EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter()), "");
}

// ---- Closed standard descriptors ---------------------------------------------

struct ClosedCase {
  const char* name;
  int descriptor;
  int status;               // the exit status
  const char* batch_bytes;  // what VNINSTAL.BAT holds afterwards
  bool drawn;               // the screen is drawn: only the closed descriptor is replaced
};

void PrintTo(const ClosedCase& c, std::ostream* out) {
  *out << c.name;
}

// No input: the end of the keyboard input at once. No output or no error
// output: the run goes on as always, and nothing else takes the number.
const ClosedCase kClosedCases[] = {
    {"StandardInput", 0, 255, "", true},
    {"StandardOutput", 1, 0, kLine, false},
    {"StandardError", 2, 0, kLine, true},
};

class ClosedDescriptorTest : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptorTest, TakesTheNullDeviceInItsPlace) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  PtyScreen screen;
  PtyOptions options;
  options.closed_fds = {GetParam().descriptor};
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error, options)) << error;
  if (GetParam().status == 0) {
    if (GetParam().descriptor == 1) {
      // Nothing is drawn: the keys are typed once the program has the terminal.
      TypeOnceTheTerminalIsTaken(screen, kAnswers);
    } else {
      ASSERT_TRUE(Answer(screen, kProceed, "y"));
      ASSERT_TRUE(Answer(screen, kFirstTime, "y"));
      ASSERT_TRUE(Answer(screen, kSourcePrompt, "A\r"));
      ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
      ASSERT_TRUE(Answer(screen, kCreatedPrompt, "\r"));
      ASSERT_TRUE(Answer(screen, kSatisfied, "y"));
    }
  }
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
  EXPECT_EQ(status.code, GetParam().status) << screen.Dump();
  EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape(GetParam().batch_bytes));
  EXPECT_EQ(screen.RowText(0).rfind(kBannerStart, 0) == 0, GetParam().drawn) << screen.Dump();
  EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter()), "");
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedDescriptorTest, ::testing::ValuesIn(kClosedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- One standard descriptor to a file ---------------------------------------

// Whether the screen is drawn or a transcript written goes by standard output alone: `> FILE`
// from a terminal writes a transcript without escape sequences into the file, while `2> FILE`
// leaves the screen drawn on the terminal.
struct RedirectedCase {
  const char* name;
  int descriptor;  // to the file; the other two stay on the terminal
  bool drawn;
};

void PrintTo(const RedirectedCase& c, std::ostream* out) {
  *out << c.name;
}

const RedirectedCase kRedirectedCases[] = {
    {"OutputToAFile", 1, false},
    {"ErrorToAFile", 2, true},
};

class RedirectedDescriptorTest : public ::testing::TestWithParam<RedirectedCase> {};

TEST_P(RedirectedDescriptorTest, StandardOutputAloneDecidesWhetherTheScreenIsDrawn) {
  TempDir dir;
  TempDir out_dir;
  ASSERT_TRUE(dir.Ok() && out_dir.Ok());
  const std::string file = out_dir.File("redirected.txt");
  PtyScreen screen;
  PtyOptions options;
  (GetParam().descriptor == 1 ? options.output_path : options.error_path) = file;
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error, options)) << error;
  if (GetParam().drawn) {
    ASSERT_TRUE(Answer(screen, kProceed, "y"));
    ASSERT_TRUE(Answer(screen, kFirstTime, "y"));
    ASSERT_TRUE(Answer(screen, kSourcePrompt, "A\r"));
    ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
    ASSERT_TRUE(Answer(screen, kCreatedPrompt, "\r"));
    ASSERT_TRUE(Answer(screen, kSatisfied, "y"));
  } else {
    TypeOnceTheTerminalIsTaken(screen, kAnswers);
  }
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
  EXPECT_EQ(status.code, 0) << screen.Dump();
  EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape(kLine));
  const std::string written = ReadFile(file);
  if (GetParam().drawn) {
    EXPECT_EQ(screen.RowText(0).rfind(kBannerStart, 0), 0u) << screen.Dump();
    EXPECT_NE(screen.RawLog().find("\x1b["), std::string::npos) << "no screen drawn\n"
                                                                << screen.RawLogEscaped();
    EXPECT_EQ(Escape(written), "") << "standard error holds more than the screen";
  } else {
    EXPECT_EQ(screen.RawLog(), "") << "written on the terminal\n" << screen.RawLogEscaped();
    EXPECT_NE(written.find(kBannerStart), std::string::npos) << Escape(written);
    EXPECT_NE(written.find(kSatisfied), std::string::npos) << Escape(written);
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << "escape sequences in the file\n"
                                                       << Escape(written);
  }
  EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter()), "");
}

INSTANTIATE_TEST_SUITE_P(Descriptors, RedirectedDescriptorTest,
                         ::testing::ValuesIn(kRedirectedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Limits ----------------------------------------------------------------

// With so few descriptors no handle above the standard ones can be had: too
// many open files, and the old file keeps its bytes.
TEST(LimitTest, FourOpenFilesLeaveTheOldFileAndReport004) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_TRUE(WriteFile(dir.File(kBatchName), kOldContent));
  PtyScreen screen;
  PtyOptions options;
  options.limits = {{RLIMIT_NOFILE, 4}};
  // The leak check of a sanitizer build needs descriptors of its own.
  options.env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error, options)) << error;
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
  EXPECT_EQ(status.code, 4) << screen.Dump();
  EXPECT_TRUE(HasReport(screen, 4)) << screen.Dump();
  EXPECT_EQ(ReadFile(dir.File(kBatchName)), kOldContent);
  EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter()), "");
}

// Seven are enough: the three standard ones, the two of the wake-up pipe,
// the batch file on handle 5, where it stays, and at the final write the new
// file that takes its name.
TEST(LimitTest, SevenOpenFilesAreEnoughWithOutputToAFile) {
  TempDir dir;
  TempDir out_dir;
  ASSERT_TRUE(dir.Ok() && out_dir.Ok());
  PipeRunOptions options;
  options.directory = dir.Path();
  options.input = "y\ny\nA\nC\n\ny\n";
  options.output_path = out_dir.File("transcript.txt");
  options.limits = {{RLIMIT_NOFILE, 7}};
  options.env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  const PipeRunResult result = RunWithPipes(options);
  ASSERT_TRUE(result.started) << result.error;
  ASSERT_TRUE(result.status.exited) << result.status.Describe();
  EXPECT_EQ(result.status.code, 0) << result.output;
  EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape(kLine));
}

// A file-size limit makes the write of the batch line fail, at once or
// after part of it: a short write, 101, the limit's signal does not end the
// program, and the file is left empty, never with a cut-off command.
TEST(LimitTest, AFileSizeLimitEndsWith101AndLeavesTheFileEmpty) {
  for (const rlim_t limit : {rlim_t{0}, rlim_t{10}}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    TempDir dir;
    TempDir out_dir;
    ASSERT_TRUE(dir.Ok() && out_dir.Ok());
    PipeRunOptions options;
    options.directory = dir.Path();
    options.input = kAnswers;
    options.output_path = out_dir.File("transcript.txt");
    options.limits = {{RLIMIT_FSIZE, limit}};
    const PipeRunResult result = RunWithPipes(options);
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_TRUE(result.status.exited) << result.status.Describe();
    EXPECT_EQ(result.status.code, 101);
    EXPECT_TRUE(FileExists(dir.File(kBatchName)));
    EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), "");
    EXPECT_EQ(NamesIn(dir), std::vector<std::string>{kBatchName}) << "the new file is left";
  }
}

// ---- Output into a pipe nobody reads ---------------------------------------

struct UnreadPipeCase {
  const char* name;
  bool batch_is_directory;  // the run ends with report 005; else it completes
  int status;
};

void PrintTo(const UnreadPipeCase& c, std::ostream* out) {
  *out << c.name;
}

const UnreadPipeCase kUnreadPipeCases[] = {
    {"WithAReport", true, 5},
    {"WithoutAReport", false, 0},
};

class UnreadPipeTest : public ::testing::TestWithParam<UnreadPipeCase> {};

// The keyboard is the terminal and standard output a pipe whose reader has
// gone (as in `vninstal | true`): the status is the program's own, and the
// terminal is as it was.
TEST_P(UnreadPipeTest, EndsWithItsOwnStatusAndRestoresTheTerminal) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  if (GetParam().batch_is_directory) {
    ASSERT_EQ(::mkdir(dir.File(kBatchName).c_str(), 0755), 0);
  }
  PtyScreen screen;
  PtyOptions options;
  options.program = "/bin/sh";
  // The reader is gone before the program starts; the shell keeps its status.
  options.args = {"-c", "{ sleep 0.3; \"$0\"; echo $? >status; } | true", kVninstalPath};
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error, options)) << error;
  if (!GetParam().batch_is_directory) {
    TypeOnceTheTerminalIsTaken(screen, kAnswers);
  }
  const ExitStatus status = screen.WaitExit();
  ASSERT_TRUE(status.exited) << status.Describe();
  EXPECT_EQ(ReadFile(dir.File("status")), std::to_string(GetParam().status) + "\n");
  EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter()), "");
  if (!GetParam().batch_is_directory) {
    EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape(kLine));
  }
}

INSTANTIATE_TEST_SUITE_P(Pipes, UnreadPipeTest, ::testing::ValuesIn(kUnreadPipeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A lock held by another process ---------------------------------------

constexpr std::string_view kLockNotice =
    "vninstal: waiting for another process to unlock VNINSTAL.BAT";

// Another process holding the exclusive lock on a file, as `flock FILE sleep
// 30` does. It ends by itself after 30 s; Release and the destructor kill and
// reap it.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe after a fork.
      ::close(ready[0]);
      const int handle = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
      if (handle < 0 || ::flock(handle, LOCK_EX) != 0) ::_exit(1);
      (void)!::write(ready[1], "L", 1);
      ::alarm(30);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    pollfd ready_fd = {ready[0], POLLIN, 0};
    char byte = 0;
    held_ =
        pid_ > 0 && ::poll(&ready_fd, 1, kDefaultTimeoutMs) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool Held() const { return held_; }
  void Release() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    (void)::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    held_ = false;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// What ends the wait for the lock.
enum class LockEnd { kCtrlC, kSignal, kRelease };

struct LockCase {
  const char* name;
  bool at_the_final_write;  // else when the file is created, before any question
  LockEnd end;
  int signal;  // kSignal: the one sent
  // false: the terminal is not the controlling one, and Ctrl-C comes as a byte
  bool controlling_terminal = true;
};

void PrintTo(const LockCase& c, std::ostream* out) {
  *out << c.name;
}

const LockCase kLockCases[] = {
    {"CreateCtrlC", false, LockEnd::kCtrlC, 0},
    {"CreateCtrlCAsAByte", false, LockEnd::kCtrlC, 0, false},
    {"CreateSigint", false, LockEnd::kSignal, SIGINT},
    {"CreateSigterm", false, LockEnd::kSignal, SIGTERM},
    {"CreateSighup", false, LockEnd::kSignal, SIGHUP},
    {"CreateSigquit", false, LockEnd::kSignal, SIGQUIT},
    {"CreateReleased", false, LockEnd::kRelease, 0},
    {"FinalWriteCtrlC", true, LockEnd::kCtrlC, 0},
    {"FinalWriteCtrlCAsAByte", true, LockEnd::kCtrlC, 0, false},
    {"FinalWriteSigterm", true, LockEnd::kSignal, SIGTERM},
    {"FinalWriteReleased", true, LockEnd::kRelease, 0},
};

class LockTest : public ::testing::TestWithParam<LockCase> {};

// The program says once on standard error what it waits for; a break or a
// termination signal ends the wait as it ends the program anywhere else,
// terminal restored, and a lock given up lets it go on.
TEST_P(LockTest, TheWaitSaysWhatItWaitsForAndEndsAsTheProgramDoes) {
  const LockCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string batch = dir.File(kBatchName);
  ASSERT_TRUE(WriteFile(batch, kOldContent));
  std::optional<LockHolder> holder;
  if (!c.at_the_final_write) {
    holder.emplace(batch);
    ASSERT_TRUE(holder->Held());
  }
  PtyScreen screen;
  PtyOptions options;
  options.controlling_terminal = c.controlling_terminal;
  std::string error;
  ASSERT_TRUE(StartInstaller(&screen, dir.Path(), &error, options)) << error;
  if (c.at_the_final_write) {
    ASSERT_TRUE(Answer(screen, kProceed, "y"));
    ASSERT_TRUE(Answer(screen, kFirstTime, "y"));
    ASSERT_TRUE(Answer(screen, kSourcePrompt, "A\r"));
    ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
    ASSERT_TRUE(Answer(screen, kCreatedPrompt, "\r"));
    ASSERT_TRUE(WaitForPrompt(&screen, kSatisfied)) << screen.Dump();
    holder.emplace(batch);
    ASSERT_TRUE(holder->Held());
    ASSERT_TRUE(screen.Send("y"));
  }
  const auto noticed = [](const PtyScreen& s) {
    return s.RawLog().find(kLockNotice) != std::string::npos;
  };
  ASSERT_TRUE(screen.WaitFor(noticed)) << screen.RawLogEscaped();
  if (c.at_the_final_write) {
    // The wait shows the screen as far as the program has come: the
    // confirmation answered and the file about to be written.
    const auto creating = [](const PtyScreen& s) {
      for (int row = 0; row < s.Rows(); ++row) {
        if (s.RowText(row).find("Creating VNINSTAL.BAT file...") != std::string::npos) return true;
      }
      return false;
    };
    EXPECT_TRUE(screen.WaitFor(creating)) << screen.Dump();
  }
  switch (c.end) {
    case LockEnd::kCtrlC:
      ASSERT_TRUE(screen.Send("\x03"));
      break;
    case LockEnd::kSignal:
      ASSERT_TRUE(screen.Signal(c.signal));
      break;
    case LockEnd::kRelease:
      holder->Release();
      if (!c.at_the_final_write) {
        ASSERT_TRUE(Answer(screen, kProceed, "y"));
        ASSERT_TRUE(Answer(screen, kFirstTime, "y"));
        ASSERT_TRUE(Answer(screen, kSourcePrompt, "A\r"));
        ASSERT_TRUE(Answer(screen, kTargetPrompt, "C\r"));
        ASSERT_TRUE(Answer(screen, kCreatedPrompt, "\r"));
        ASSERT_TRUE(Answer(screen, kSatisfied, "y"));
      }
      break;
  }
  const ExitStatus status = screen.WaitExit();
  EXPECT_FALSE(status.timed_out) << screen.Dump();
  if (c.end == LockEnd::kSignal && c.signal != SIGINT) {
    EXPECT_TRUE(status.signaled && status.signal == c.signal) << status.Describe();
  } else {
    ASSERT_TRUE(status.exited) << status.Describe() << "\n" << screen.Dump();
    EXPECT_EQ(status.code, c.end == LockEnd::kRelease ? 0 : 255) << screen.Dump();
  }
  EXPECT_EQ(CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter()), "");
  const std::string& log = screen.RawLog();
  EXPECT_EQ(log.find(kLockNotice), log.rfind(kLockNotice)) << "the notice comes once";
  if (c.end == LockEnd::kRelease) {
    EXPECT_EQ(Escape(ReadFile(batch)), Escape(kLine));
    // The screen is the dialog's own again: the notice no longer stands in it.
    for (int row = 0; row < screen.Rows(); ++row) {
      EXPECT_EQ(screen.RowText(row).find("vninstal:"), std::string::npos) << screen.Dump();
    }
  } else if (c.at_the_final_write) {
    EXPECT_EQ(Escape(ReadFile(batch)), "") << "the line was never written";
  } else {
    EXPECT_EQ(ReadFile(batch), kOldContent) << "a file never taken is left as it was";
    EXPECT_EQ(log.find("proceed"), std::string::npos) << "a question was shown";
  }
}

INSTANTIATE_TEST_SUITE_P(Locks, LockTest, ::testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Two runs in one directory ---------------------------------------------

// Two runs at once, the one with the longer line and the one with the
// shorter, 100 times: the file always ends as exactly one of the two lines.
TEST(OverlappingRunsTest, LeaveExactlyOneWholeLine) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  constexpr char kLongLine[] = "install B: Z: LONGNAME N\r\n";
  PipeRunOptions options;
  options.program = "/bin/sh";
  options.directory = dir.Path();
  options.args = {"-c",
                  "printf 'ynB\\rZ\\rLONGNAME\\ry' | \"$0\" >/dev/null 2>&1 & "
                  "printf 'yyA\\rC\\r\\ry' | \"$0\" >/dev/null 2>&1 & "
                  "wait %1; a=$?; wait %2; echo \"$a $?\"",
                  kVninstalPath};
  options.timeout_ms = 10000;
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const PipeRunResult result = RunWithPipes(options);
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_TRUE(result.status.exited) << result.status.Describe();
    ASSERT_EQ(result.output, "0 0\n") << result.error_output;
    const std::string bytes = ReadFile(dir.File(kBatchName));
    ASSERT_TRUE(bytes == kLine || bytes == kLongLine) << Escape(bytes);
    ASSERT_EQ(NamesIn(dir), std::vector<std::string>{kBatchName}) << "a new file is left";
  }
}

}  // namespace
}  // namespace e2e
