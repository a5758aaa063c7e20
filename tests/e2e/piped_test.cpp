// Without a terminal: answers piped into standard input are read like typed
// keys, standard output redirected to a file or a pipe gets the plain
// transcript (every character the console puts, no escape sequences), and
// the end of the input ends the program as a break does.
#include <gtest/gtest.h>

#include <string>

#include "pty_screen.h"

namespace e2e {
namespace {

// Everything after the banner line in the transcript of the first-time run
// with the answers "yyA\rC\r\ry".
std::string TranscriptAfterBanner() {
  std::string t;
  // The caller cuts the transcript after the CR LF that ends the banner line, so the text starts
  // with the line end of the blank row below it.
  t += "\r\n";
  t += std::string(kNotice) + "\r\n";
  t += std::string(kProceed) + "Yes\r\n\r\n";
  t += std::string(kFirstTime) + "Yes\r\n\r\n";
  t += std::string(kSourcePrompt) + "A\r\n";
  t += std::string(kTargetPrompt) + "C\r\n";
  // The directory answer is Enter alone, so nothing is echoed after this prompt, while the summary
  // further down shows VN in its place.
  t += std::string(kCreatedPrompt) + "\r\n\r\n";
  t += std::string(kFirstTimeSummary) + "\r\n";
  t += "Source Diskette Drive= A\r\n";
  t += "Target Hard Drive= C\r\n";
  t += "Target Subdirectory= VN\r\n\r\n";
  t += std::string(kSatisfied) + "Yes\r\n\r\n";
  t += std::string(kThankYou) + "\r\n";
  t += std::string(kCreating) + "\r\n";
  t += std::string(kClosing) + "\r\n";
  return t;
}

struct OutputCase {
  const char* name;
  bool to_file;
};

void PrintTo(const OutputCase& c, std::ostream* out) {
  *out << c.name;
}

class PipedAnswersTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(PipedAnswersTest, InstallAndWriteThePlainTranscript) {
  TempDir dir;
  // The transcript goes to a directory of its own, apart from the one the program runs in and
  // writes its batch file to.
  TempDir out_dir;
  ASSERT_TRUE(dir.Ok() && out_dir.Ok());
  PipeRunOptions options;
  options.directory = dir.Path();
  // The questions take a single key and the fields need a closing CR: y to proceed, y for the
  // first time, A and C each with Enter, Enter alone for the directory, y to confirm.
  options.input = "yyA\rC\r\ry";
  // An empty output_path makes RunWithPipes use a pipe; with a path it reads the file back into
  // result.output, so the checks below serve both cases.
  if (GetParam().to_file) options.output_path = out_dir.File("transcript.txt");
  PipeRunResult result = RunWithPipes(options);
  ASSERT_TRUE(result.started) << result.error;
  ASSERT_TRUE(result.status.exited) << result.status.Describe() << "\n" << Escape(result.output);
  EXPECT_EQ(result.status.code, 0) << Escape(result.output);
  EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape("install A: C: VN Y\r\n"));

  const std::string& out = result.output;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "escape byte in " << Escape(out);
  for (std::string_view part :
       {kBannerStart, kNotice, kProceed, std::string_view("Yes"), kFirstTime, kSourcePrompt,
        kTargetPrompt, kCreatedPrompt, kSatisfied, kClosing}) {
    EXPECT_NE(out.find(part), std::string::npos) << "\"" << part << "\" missing";
  }
  for (size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at + 1)) {
    // The test of at > 0 comes first so that an LF as the very first byte fails the assertion
    // instead of indexing before the start of the string.
    ASSERT_TRUE(at > 0 && out[at - 1] == '\r') << "LF without CR at byte " << at;
  }
  // The whole transcript: the banner line (its notice is free), then the rest
  // byte for byte.
  size_t banner_end = out.find("\r\n");
  // This must stop the test: npos + 2 wraps round to 1, and the substr below would then compare
  // nearly the whole output with the expected rest.
  ASSERT_NE(banner_end, std::string::npos) << Escape(out);
  EXPECT_EQ(out.substr(0, kBannerStart.size()), kBannerStart);
  EXPECT_GT(banner_end, kBannerStart.size()) << "no copyright notice";
  EXPECT_EQ(Escape(out.substr(banner_end + 2)), Escape(TranscriptAfterBanner()));
}

const OutputCase kOutputCases[] = {{"ToFile", true}, {"ToPipe", false}};

INSTANTIATE_TEST_SUITE_P(Output, PipedAnswersTest, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct EndOfInputCase {
  const char* name;
  const char* input;
};

void PrintTo(const EndOfInputCase& c, std::ostream* out) {
  *out << c.name;
}

class EndOfInputTest : public ::testing::TestWithParam<EndOfInputCase> {};

TEST_P(EndOfInputTest, EndsWithExitCode255AndAnEmptyBatchFile) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  // Old content is put there first, so that an empty file at the end proves the run emptied it.
  ASSERT_TRUE(WriteFile(dir.File(kBatchName), "older content\r\n"));
  PipeRunOptions options;
  options.directory = dir.Path();
  options.input = GetParam().input;
  PipeRunResult result = RunWithPipes(options);
  ASSERT_TRUE(result.started) << result.error;
  // A run that timed out was killed by a signal, so the exited check would fail as well; asking
  // for the timeout first gives the message that tells the cause.
  ASSERT_FALSE(result.status.timed_out) << "waited past the end of input\n"
                                        << Escape(result.output);
  ASSERT_TRUE(result.status.exited) << result.status.Describe();
  EXPECT_EQ(result.status.code, 255) << Escape(result.output);
  EXPECT_TRUE(FileExists(dir.File(kBatchName)));
  EXPECT_EQ(ReadFile(dir.File(kBatchName)), "");
  EXPECT_EQ(result.output.find("Runtime error"), std::string::npos) << Escape(result.output);
  EXPECT_EQ(result.output.find(kClosing), std::string::npos);
  EXPECT_EQ(result.output.substr(0, kBannerStart.size()), kBannerStart);
}

// Each input stops one step further into the dialog. For example "yyA" ends after the letter but
// before its Enter, and the last case answers everything except the confirmation.
const EndOfInputCase kEndOfInputCases[] = {
    {"NoInputAtAll", ""},
    {"AtTheFirstTimeQuestion", "y"},
    {"InsideAnAnswerLine", "yyA"},
    {"AtTheConfirmation", "yyA\rC\r\r"},
};

INSTANTIATE_TEST_SUITE_P(Input, EndOfInputTest, ::testing::ValuesIn(kEndOfInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
