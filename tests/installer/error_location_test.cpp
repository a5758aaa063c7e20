// The location in the run-time error report names the check that found the
// error: the source file's number and the check's line. The same check
// always shows the same location, and different checks show different ones.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "batch_file.h"
#include "bounded_string.h"
#include "io_error.h"
#include "program_end.h"
#include "startup.h"
#include "termination.h"
#include "test_platform.h"
#include "text_stream.h"
#include "yes_no.h"

namespace {

struct Report {
  int number = 0;
  std::string file;  // the four digits before the colon
  std::string line;  // the four digits after it
  [[nodiscard]] std::string Location() const { return file + ":" + line; }
};

// The report that handle 1 received, or nothing when it holds no report.
std::optional<Report> ParseWrittenReport() {
  static const std::regex kReport(R"(Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n)");
  std::smatch match;
  const std::string written = StandardOutputBytes();
  if (!std::regex_match(written, match, kReport)) {
    ADD_FAILURE() << "handle 1 got: " << written;
    return std::nullopt;
  }
  return Report{std::stoi(match[1].str()), match[2].str(), match[3].str()};
}

// Runs the body to the program's end and returns the report written.
std::optional<Report> ReportOf(const std::function<void()>& body, const char* failure) {
  if (RunToEnd(body).ended) return ParseWrittenReport();
  ADD_FAILURE() << failure;
  return std::nullopt;
}

// Runs StartUp to its end and returns the report it wrote.
std::optional<Report> RunToReport() {
  return ReportOf(StartUp, "the run did not end");
}

// StartUp installs the table itself; the pieces run alone get it here.
void StartRun(std::string_view keys) {
  StartTestConsole();
  SetCheckedSourceFiles(CheckedSourceFiles());
  ScriptKeyboard(Typed(keys));
}

// A device fault that arrives while the program waits for the key typed next.
constexpr std::uint16_t kInjected = 161;
std::string keys_after_fault;
void FaultThenType() {
  SetPendingIoError(kInjected);
  AppendKeys(Typed(keys_after_fault));
}

std::optional<Report> FaultWhileWaiting(std::string_view keys_before, std::string keys_after) {
  StartRun(keys_before);
  keys_after_fault = std::move(keys_after);
  SetKeyboardIdleHook(FaultThenType);
  return RunToReport();
}

std::optional<Report> CreateFails() {
  StartRun("\ryA\rC\r\ry");
  FakeFileSystemFailures().create_error = EACCES;
  return RunToReport();
}

std::optional<Report> CloseWriteFails(std::optional<long> limit, int error) {
  StartRun("\ryA\rC\r\ry");
  FakeFileSystemFailures().write_limit = limit;
  FakeFileSystemFailures().write_error = error;
  return RunToReport();
}

std::optional<Report> BannerFails() {
  StartRun("\ryA\rC\r\ry");
  SetPendingIoError(152);
  return RunToReport();
}

TEST(ErrorLocationTest, SameFailureGivesTheSameLocation) {
  const std::optional<Report> first = CreateFails();
  const std::optional<Report> second = CreateFails();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->number, 5);
  EXPECT_EQ(first->Location(), second->Location());

  const std::optional<Report> short_write = CloseWriteFails(3, 0);
  const std::optional<Report> again = CloseWriteFails(3, 0);
  ASSERT_TRUE(short_write && again);
  EXPECT_EQ(short_write->Location(), again->Location());
}

TEST(ErrorLocationTest, SameCheckGivesTheSameLocationWhateverTheCause) {
  // A short write and a full disk both surface at the check after the close.
  const std::optional<Report> short_write = CloseWriteFails(3, 0);
  const std::optional<Report> disk_full = CloseWriteFails(std::nullopt, ENOSPC);
  const std::optional<Report> write_fault = CloseWriteFails(std::nullopt, EIO);
  ASSERT_TRUE(short_write && disk_full && write_fault);
  EXPECT_EQ(write_fault->number, 160);
  EXPECT_EQ(short_write->Location(), disk_full->Location());
  EXPECT_EQ(short_write->Location(), write_fault->Location());

  // The echo check of the question is one check for every question.
  const std::optional<Report> proceed = FaultWhileWaiting("", "y");
  const std::optional<Report> confirmation = FaultWhileWaiting("\ryA\rC\r\r", "y");
  ASSERT_TRUE(proceed && confirmation);
  EXPECT_EQ(proceed->number, kInjected);
  EXPECT_EQ(proceed->Location(), confirmation->Location());
}

// An error left pending before a question surfaces at the check after its prompt.
std::optional<Report> PromptFails() {
  StartRun("y");
  SetPendingIoError(152);
  return ReportOf([] { AskYesNo("Go on", 'Y'); }, "the question went on with an error pending");
}

// An error pending before the batch line surfaces at the check after its first write.
std::optional<Report> FirstBatchWriteFails() {
  StartRun("");
  CreateBatchFile();
  SetPendingIoError(152);
  return ReportOf(
      [] {
        WriteBatchLine(BoundedString(1, "A"), BoundedString(1, "C"), BoundedString(40, "VN"), true);
      },
      "the batch line was written with an error pending");
}

TEST(ErrorLocationTest, DifferentChecksGiveDifferentLocations) {
  struct Place {
    const char* name;
    const char* file;  // the source file that holds the check
    std::optional<Report> report;
  };
  const Place places[] = {
      {"banner", "startup", BannerFails()},
      {"first line end of the dialog", "dialog", CreateFails()},
      {"field read", "dialog", FaultWhileWaiting("\ry", "A\r")},
      {"question prompt", "yes_no", PromptFails()},
      {"question echo", "yes_no", FaultWhileWaiting("", "y")},
      {"batch line first write", "batch_file", FirstBatchWriteFails()},
      {"batch line close", "batch_file", CloseWriteFails(std::nullopt, ENOSPC)},
  };
  for (const Place& place : places) ASSERT_TRUE(place.report.has_value()) << place.name;
  for (const Place& a : places) {
    for (const Place& b : places) {
      if (&a == &b) continue;
      SCOPED_TRACE(std::string(a.name) + " / " + b.name);
      EXPECT_NE(a.report->Location(), b.report->Location());
      // The part before the colon numbers the source file.
      EXPECT_EQ(a.report->file == b.report->file, std::string(a.file) == b.file)
          << a.report->Location() << " " << b.report->Location();
    }
  }
}

}  // namespace
