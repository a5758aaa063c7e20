// WriteBatchLine: the continuation line's bytes, the one write at the
// close, and the failures of that write.
#include "batch_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <regex>
#include <string>

#include "bounded_string.h"
#include "installer_texts.h"
#include "io_error.h"
#include "program_end.h"
#include "startup.h"
#include "test_platform.h"
#include "text_stream.h"

namespace {

using installer_text::kBatchName;
// The batch file as StartUp leaves it: named, with its 4096-byte buffer, created.
void OpenBatchFile() {
  // Creation comes first because WriteBatchLine writes to a file that is already open. A pending
  // error is ruled out here, since WriteBatchLine would report it as its own failure.
  CreateBatchFile();
  ASSERT_EQ(PendingIoError(), 0);
}

// Capacities are 1 for each drive and 40 for the directory, so the eight-letter directories of
// these tests go in uncut.
void WriteLine(std::string_view source, std::string_view target, std::string_view dir,
               bool first_time) {
  WriteBatchLine(BoundedString(1, source), BoundedString(1, target), BoundedString(40, dir),
                 first_time);
}

// How a WriteBatchLine that may end the program came out.
RunEnd WriteLineExpectingEnd(std::string_view source, std::string_view target, std::string_view dir,
                             bool first_time) {
  // RunToEnd calls the lambda before this function returns, so capturing the arguments by
  // reference is sound.
  return RunToEnd([&] { WriteLine(source, target, dir, first_time); });
}

std::string BatchBytes() {
  return FakeFiles()[kBatchName].bytes;
}

class WriteBatchLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTestConsole();
    ScriptKeyboard({});
  }
};

struct LineCase {
  const char* name;
  const char* source;
  const char* target;
  const char* dir;
  bool first_time;
  std::string expected;
};

TEST_F(WriteBatchLineTest, WritesTheLineByteExact) {
  const LineCase cases[] = {
      {"first time with the default directory", "A", "C", "VN", true, "install A: C: VN Y\r\n"},
      {"update ends in N", "B", "D", "VN", false, "install B: D: VN N\r\n"},
      {"eight-character directory is the longest line", "A", "Z", "ABCDEFGH", true,
       "install A: Z: ABCDEFGH Y\r\n"},
      {"letters keep their case", "a", "c", "MyDir", false, "install a: c: MyDir N\r\n"},
      {"blanks of the directory go in as typed", "A", "C", "  ", true, "install A: C:    Y\r\n"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases after the first would otherwise start on the console and the closed file that the
    // previous case left.
    StartTestConsole();
    OpenBatchFile();
    WriteLine(c.source, c.target, c.dir, c.first_time);
    EXPECT_EQ(BatchBytes(), c.expected);
    // 0x1A is the DOS end-of-file mark; none may follow the line.
    EXPECT_EQ(BatchBytes().find('\x1A'), std::string::npos);
    EXPECT_EQ(PendingIoError(), 0);
    EXPECT_EQ(BatchFile().mode, kModeClosed);
  }
}

// The count is 8 for "install ", 3 for each drive with its colon and blank, 3 for "VN ", 1 for Y
// and 2 for the line end: 20. Eight letters instead of two add 6, so the line end sits at offsets
// 24 and 25.
TEST_F(WriteBatchLineTest, TranscriptLineIsTwentyBytesAndLongestIsTwentySix) {
  OpenBatchFile();
  WriteLine("A", "C", "VN", true);
  EXPECT_EQ(BatchBytes().size(), 20u);

  StartTestConsole();
  OpenBatchFile();
  WriteLine("A", "C", "ABCDEFGH", false);
  EXPECT_EQ(BatchBytes().size(), 26u);
  EXPECT_EQ(BatchBytes().substr(24), "\r\n");
}

TEST_F(WriteBatchLineTest, ReachesTheFileInOneWriteAtTheClose) {
  OpenBatchFile();
  // Creating the file writes nothing, so the single call counted below is the one that carries the
  // line.
  EXPECT_EQ(FakeWriteCalls(), 0);
  WriteLine("A", "C", "VN", true);
  EXPECT_EQ(FakeWriteCalls(), 1);
  EXPECT_EQ(BatchBytes(), "install A: C: VN Y\r\n");
}

TEST_F(WriteBatchLineTest, ReplacesAnExistingFileWithOtherContent) {
  // The old content is longer than the new 20-byte line, so a file that was overwritten but not
  // emptied would show a leftover tail.
  FakeFiles()[kBatchName].bytes = "@echo off\r\ninstall B: E: OLDNAME N\r\n\x1A";
  OpenBatchFile();
  EXPECT_EQ(BatchBytes(), "");
  WriteLine("A", "C", "VN", true);
  EXPECT_EQ(BatchBytes(), "install A: C: VN Y\r\n");
}

struct FailureCase {
  const char* name;
  // Without a value the write has no byte limit and write_error decides the failure; with one,
  // write_error is 0 and the write merely falls short of the 20 bytes.
  std::optional<long> write_limit;
  int write_error;
  int exit_code;
  std::string file_after;
};

TEST_F(WriteBatchLineTest, FailedWriteAtTheCloseEndsWithTheReport) {
  const FailureCase cases[] = {
      {"short write: the file is left empty, not with a cut-off command", 7, 0, 101, ""},
      {"nothing taken at all", 0, 0, 101, ""},
      {"one byte short: no line without its end either", 19, 0, 101, ""},
      {"disk full", std::nullopt, ENOSPC, 101, ""},
      {"quota exceeded", std::nullopt, EDQUOT, 101, ""},
      {"file too large", std::nullopt, EFBIG, 101, ""},
      {"device write fault", std::nullopt, EIO, 160, ""},
      {"write-protected medium", std::nullopt, EROFS, 150, ""},
  };
  // The group captures the error number. Because regex_match needs the whole output to fit, text
  // before or after the report fails too.
  const std::regex report(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)");
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartTestConsole();
    OpenBatchFile();
    // The failures are set after OpenBatchFile so that creation succeeds and the write at the
    // close is what fails.
    FakeFileSystemFailures().write_limit = c.write_limit;
    FakeFileSystemFailures().write_error = c.write_error;
    const RunEnd end = WriteLineExpectingEnd("A", "C", "VN", true);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.exit_code, c.exit_code);
    std::smatch match;
    const std::string written = StandardOutputBytes();
    ASSERT_TRUE(std::regex_match(written, match, report)) << written;
    EXPECT_EQ(std::stoi(match[1].str()), c.exit_code);
    EXPECT_EQ(BatchBytes(), c.file_after);
    // The file is closed all the same.
    EXPECT_EQ(BatchFile().mode, kModeClosed);
  }
}

TEST_F(WriteBatchLineTest, ErrorAlreadyPendingIsReportedBeforeTheDiskIsTouched) {
  OpenBatchFile();
  // The error is set after the file is open, so it can come neither from the creation nor from the
  // line's own write.
  SetPendingIoError(152);
  const RunEnd end = WriteLineExpectingEnd("A", "C", "VN", true);
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit_code, 152);
  EXPECT_TRUE(StandardOutputBytes().starts_with("Runtime error 152 at ")) << StandardOutputBytes();
  // The report goes out one byte per call, so the calls equal its length; one write to the batch
  // file would make the count too high by one.
  EXPECT_EQ(FakeWriteCalls(), static_cast<int>(StandardOutputBytes().size()))
      << "only the report's bytes reach a handle";
  EXPECT_EQ(BatchBytes(), "");
}

}  // namespace
