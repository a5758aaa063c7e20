// Answers piped in one a line, as a here-document or a file gives them: LF
// and CR LF end a field's line, the line end after a question's key goes
// with it, and a line end alone at a question is Enter. The keystroke form
// still works. Answers that end too early, and answers a question does not
// take, are reported on standard error and end the run with an empty batch
// file: nothing is retried.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_screen.h"

namespace e2e {
namespace {

// Runs the installer once per table row with its answers on standard input instead of a terminal,
// and compares exit status, batch file and standard error with the row. Each row carries all its
// expectations, so the single test body has no branches for success or failure; its one branch
// picks how the answers are delivered. The texts below are built before the table that uses them,
// which works because variables in one source file are initialized from top to bottom. Keep them
// above it.
constexpr const char* kAnswersEnded =
    "vninstal: the answers ended before the installation was complete\n";

std::string NotAnAnswer(const std::string& where_and_what, const std::string& asked,
                        const std::string& takes) {
  return "vninstal: " + where_and_what + " is not an answer to \"" + asked + "\" (" + takes + ")\n";
}
const std::string kFirstTimeAsked = "Is this a first time installation of Varnicle (Y/n)?";
const std::string kQuestionTakes = "y, n, yes, no or an empty line";
const std::string kDirAsked = "Enter target subdirectory name to be created (VN is default)->";
const std::string kDirTakes =
    "up to 8 characters, not \" * + , / : ; < = > ? [ \\ ] | % & ^ nor a control character; an "
    "empty line gives VN";

// One run and what it must leave behind. In the table, status 0 goes with a batch line and no
// error text, and status 255 with an empty batch line and an error text.
struct AnswerLinesCase {
  const char* name;
  std::string input;
  // Must end with a line feed, since the closing END is appended directly and the shell only
  // recognizes it on a line of its own. Null means that `input` is piped to the program directly.
  const char* here_document;  // when set: the answers through `sh -c` with `<<`
  int exit_code;
  std::string batch_line;
  // Everything expected on standard error, so an empty string also asserts that a successful run
  // prints nothing there.
  std::string error_output;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Failures then show the case name instead of a dump of the fields.
void PrintTo(const AnswerLinesCase& c, std::ostream* out) {
  *out << c.name;
}

class AnswerLinesTest : public ::testing::TestWithParam<AnswerLinesCase> {};

TEST_P(AnswerLinesTest, GiveTheBatchLine) {
  const AnswerLinesCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  // Gives the batch file content beforehand, so that an empty file after a refused run shows it
  // was really emptied and not just left alone.
  ASSERT_TRUE(WriteFile(dir.File(kBatchName), "older content\r\n"));
  PipeRunOptions options;
  options.directory = dir.Path();
  options.input = c.input;
  // The argument after the command string becomes $0, which hands the program's path to the script
  // without quoting it into the text. The quoted 'END' stops the shell from expanding anything in
  // the answers, and exec replaces the shell, so the status seen is the program's own.
  if (c.here_document != nullptr) {
    options.program = "/bin/sh";
    options.args = {"-c", std::string("exec \"$0\" <<'END'\n") + c.here_document + "END\n",
                    kVninstalPath};
  }
  PipeRunResult result = RunWithPipes(options);
  // Start, timeout and normal exit are asserted first because the exit code means something only
  // once all three hold.
  ASSERT_TRUE(result.started) << result.error;
  ASSERT_FALSE(result.status.timed_out) << Escape(result.output);
  ASSERT_TRUE(result.status.exited) << result.status.Describe();
  EXPECT_EQ(result.status.code, c.exit_code) << Escape(result.output);
  // Checked apart from the content, so an expected empty batch line means a file that is present
  // and empty, not one that is gone.
  EXPECT_TRUE(FileExists(dir.File(kBatchName)));
  // Both sides are escaped so that a mismatch in CR or LF is readable in the failure message.
  EXPECT_EQ(Escape(ReadFile(dir.File(kBatchName))), Escape(c.batch_line));
  EXPECT_EQ(result.error_output, c.error_output);
}

const AnswerLinesCase kAnswerLinesCases[] = {
    {"Lf", "y\ny\nA\nC\n\ny\n", nullptr, 0, "install A: C: VN Y\r\n", ""},
    {"CrLf", "y\r\ny\r\nA\r\nC\r\n\r\ny\r\n", nullptr, 0, "install A: C: VN Y\r\n", ""},
    {"Keystrokes", "yyA\rC\r\ry", nullptr, 0, "install A: C: VN Y\r\n", ""},
    // A CR after a question's key is the next question's Enter, not a line end.
    {"KeystrokesWithEnterForTheDefaults", "y\rA\rC\r\r\r", nullptr, 0, "install A: C: VN Y\r\n",
     ""},
    {"LineEndsAloneAreTheDefaults", "\n\nA\nC\n\n\n", nullptr, 0, "install A: C: VN Y\r\n", ""},
    {"HereDocument", "", "y\ny\nA\nC\n\ny\n", 0, "install A: C: VN Y\r\n", ""},
    {"EndedAtAField", "y\ny\nA\n", nullptr, 255, "", kAnswersEnded},
    {"EndedAtTheConfirmation", "y\r\ny\r\nA\r\nC\r\n\r\n", nullptr, 255, "", kAnswersEnded},
    {"UpdateOfANamedDirectory", "y\nn\nB\nD\nVARNICLE\ny\n", nullptr, 0,
     "install B: D: VARNICLE N\r\n", ""},
    {"WordsForTheQuestions", "yes\nno\nB\nD\nX\nYes\n", nullptr, 0, "install B: D: X N\r\n", ""},
    {"UpdateWithCrLfAndLowerCase", "y\r\nN\r\nb\r\nd\r\nsub\r\ny\r\n", nullptr, 0,
     "install b: d: sub N\r\n", ""},
    {"CapitalsAndWords", "Y\nYES\nA\nC\n\nyes\n", nullptr, 0, "install A: C: VN Y\r\n", ""},
    {"NoAndNOAtTheConfirmationAskAgain", "y\ny\nA\nC\n\nno\nno\nB\nD\nSUB\nNO\nn\nA\nE\n\nY\n",
     nullptr, 0, "install A: E: VN N\r\n", ""},
    // Refused: the run ends at once, nothing is retried, the batch file stays empty.
    {"False", "y\nfalse\nA\nC\n\ny\n", nullptr, 255, "",
     NotAnAnswer("line 2: \"false\"", kFirstTimeAsked, kQuestionTakes)},
    {"True", "y\ntrue\nA\nC\n\ny\n", nullptr, 255, "",
     NotAnAnswer("line 2: \"true\"", kFirstTimeAsked, kQuestionTakes)},
    {"Ok", "ok\ny\nA\nC\n\ny\n", nullptr, 255, "",
     NotAnAnswer("line 1: \"ok\"", "diskettes is not recommended.  Do you want to proceed (Y/n)?",
                 kQuestionTakes)},
    {"One", "y\n1\nA\nC\n\ny\n", nullptr, 255, "",
     NotAnAnswer("line 2: \"1\"", kFirstTimeAsked, kQuestionTakes)},
    {"Yeah", "y\nyeah\nA\nC\n\ny\n", nullptr, 255, "",
     NotAnAnswer("line 2: \"yeah\"", kFirstTimeAsked, kQuestionTakes)},
    {"Nope", "y\nnope\nA\nC\n\ny\n", nullptr, 255, "",
     NotAnAnswer("line 2: \"nope\"", kFirstTimeAsked, kQuestionTakes)},
    {"NopeWithCrLf", "y\r\nnope\r\nA\r\nC\r\n\r\ny\r\n", nullptr, 255, "",
     NotAnAnswer("line 2: \"nope\"", kFirstTimeAsked, kQuestionTakes)},
    {"EAtTheSourceDrive", "y\ny\nE\nC\n\ny\n", nullptr, 255, "",
     NotAnAnswer("line 3: \"E\"", "Enter source diskette location (A/B)->", "A or B")},
    {"BAtTheTargetDrive", "y\ny\nA\nB\nC\n\ny\n", nullptr, 255, "",
     NotAnAnswer("line 4: \"B\"", "Enter target hard disk drive letter (C-Z)->",
                 "one letter from C to Z")},
    {"NineCharacterDirectory", "y\ny\nA\nC\nABCDEFGHI\nABCDEFGH\ny\n", nullptr, 255, "",
     NotAnAnswer("line 5: \"ABCDEFGHI\"",
                 "Enter target subdirectory name to be created (VN is default)->", kDirTakes)},
    {"AControlByteShownEscaped", "y\ny\nA\x01\nC\n\ny\n", nullptr, 255, "",
     NotAnAnswer("line 3: \"A\\x01\"", "Enter source diskette location (A/B)->", "A or B")},
    // Input that gives no key at all is refused too, shown as the bytes that came.
    {"AnUnknownSequenceInADriveLine", "y\ny\nA\x1b[2J\nC\n\ny\n", nullptr, 255, "",
     NotAnAnswer("line 3: \"A\\x1B[2J\"", "Enter source diskette location (A/B)->", "A or B")},
    {"AnUnknownSequenceAtAQuestion", "y\n\x1b[99z\nA\nC\n\ny\n", nullptr, 255, "",
     NotAnAnswer("line 2: \"\\x1B[99z\"", kFirstTimeAsked, kQuestionTakes)},
    {"AnInvalidUtf8ByteInTheDirectoryLine",
     "y\ny\nA\nC\nSU\xff"
     "B\ny\n",
     nullptr, 255, "",
     NotAnAnswer("line 5: \"SU\\xFFB\"",
                 "Enter target subdirectory name to be created (VN is default)->", kDirTakes)},
    {"AStrayContinuationByteInTheDirectoryLine", "y\ny\nA\nC\n\x80\ny\n", nullptr, 255, "",
     NotAnAnswer("line 5: \"\\x80\"",
                 "Enter target subdirectory name to be created (VN is default)->", kDirTakes)},
    {"ACharacterWithoutACodePage437Byte", "y\ny\nA\nC\nPRICE\xe2\x82\xac\ny\n", nullptr, 255, "",
     NotAnAnswer("line 5: \"PRICE\\xE2\\x82\\xAC\"",
                 "Enter target subdirectory name to be created (VN is default)->", kDirTakes)},
    {"AnUnknownSequenceAmongKeystrokes", "y\x1b[2JyA\rC\r\ry", nullptr, 255, "",
     NotAnAnswer("line 1, character 2: \"\\x1B[2J\"", kFirstTimeAsked, kQuestionTakes)},
    {"AKeyIgnoredAmongKeystrokes", "yxA\rC\r\ry", nullptr, 255, "",
     NotAnAnswer("line 1, character 2: \"x\"", kFirstTimeAsked, kQuestionTakes)},
    // Unquoted in the batch line, these would redirect, pipe or chain.
    {"ARedirectionInTheDirectoryLine", "y\ny\nA\nC\nx>CONFIG\ny\n", nullptr, 255, "",
     NotAnAnswer("line 5: \"x>CONFIG\"", kDirAsked, kDirTakes)},
    {"APipeInTheDirectoryLine", "y\ny\nA\nC\na|more\ny\n", nullptr, 255, "",
     NotAnAnswer("line 5: \"a|more\"", kDirAsked, kDirTakes)},
    {"ASecondCommandInTheDirectoryLine", "y\ny\nA\nC\nx&format\ny\n", nullptr, 255, "",
     NotAnAnswer("line 5: \"x&format\"", kDirAsked, kDirTakes)},
    {"ACodePage437LetterAndMarksInTheDirectoryLine", "y\ny\nA\nC\n\xc3\x84 x!$()\ny\n", nullptr, 0,
     "install A: C: \x8e x!$() Y\r\n", ""},
    // An Esc is a key from a pipe, decided by the byte behind it; at the end of the input it is
    // one at once, and so is any sequence left unfinished there.
    {"ALoneEscAtTheEnd", "\x1b", nullptr, 255, "",
     NotAnAnswer("line 1: \"\\x1B\"",
                 "diskettes is not recommended.  Do you want to proceed (Y/n)?", kQuestionTakes)},
    {"AnEscBehindAKeystrokeAtTheEnd", "y\x1b", nullptr, 255, "",
     NotAnAnswer("line 1, character 2: \"\\x1B\"", kFirstTimeAsked, kQuestionTakes)},
    {"AnEscInAFieldAtTheEnd", "y\ny\nA\x1b", nullptr, 255, "", kAnswersEnded},
    {"AnUnfinishedSequenceAtTheEnd", "y\ny\nA\x1b[1;", nullptr, 255, "", kAnswersEnded},
    // An LF ends the line an Esc stands in: the Esc is refused as what was read.
    {"AnEscLineAtAQuestion", "y\n\x1b\nA\nC\n\ny\n", nullptr, 255, "",
     NotAnAnswer("line 2: \"\\x1B\"", kFirstTimeAsked, kQuestionTakes)},
    {"AnEscLineAtAField", "y\ny\n\x1b\nC\n\ny\n", nullptr, 255, "",
     NotAnAnswer("line 3: \"\\x1B\"", "Enter source diskette location (A/B)->", "A or B")},
    {"AnEscLineLast", "y\ny\n\x1b\n", nullptr, 255, "",
     NotAnAnswer("line 3: \"\\x1B\"", "Enter source diskette location (A/B)->", "A or B")},
    {"RefusedInAHereDocument", "", "y\ny\nA\nC\nsub dir 9\ny\n", 255, "",
     NotAnAnswer("line 5: \"sub dir 9\"",
                 "Enter target subdirectory name to be created (VN is default)->", kDirTakes)},
};

// The case name becomes part of the test name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Answers, AnswerLinesTest, ::testing::ValuesIn(kAnswerLinesCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
