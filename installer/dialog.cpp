// The installation dialog: notice, questions, answer fields, summary, confirmation.
#include "dialog.h"

#include <string>
#include <string_view>

#include "batch_file.h"
#include "keyboard.h"
#include "line_editor.h"
#include "piped_answers.h"
#include "piped_input.h"
#include "screen.h"
#include "termination.h"
#include "text_stream.h"
#include "yes_no.h"

namespace {

// The answers of the current pass; only the confirmed pass reaches the
// batch line.
bool first_time = false;
BoundedString source_drive(1);
BoundedString target_drive(1);
BoundedString target_dir(40);
// True once the user has confirmed the summary.
bool satisfied = false;
// True when the answer just read into a field was rejected.
bool retry_prompt = false;

constexpr std::uint8_t kYellow = 14;
constexpr std::uint8_t kLightGreen = 10;
constexpr std::uint8_t kCyan = 3;
constexpr std::uint8_t kWhite = 15;
constexpr int kMaxTargetDirLength = 8;

// The statements of the dialog, each followed by its I/O check. The check
// reports the place of the statement, not of these helpers.
using Where = CallSite;

void WriteLine(std::string_view text, Where where = Where::Here()) {
  WriteString(StandardOutput(), text);
  EndWriteLine(StandardOutput());
  CheckIo(where);
}

void LineEnd(Where where = Where::Here()) {
  EndWriteLine(StandardOutput());
  CheckIo(where);
}

void WritePrompt(std::string_view text, Where where = Where::Here()) {
  WriteString(StandardOutput(), text);
  EndWrite(StandardOutput());
  CheckIo(where);
}

void ReadField(BoundedString& field, Where where = Where::Here()) {
  ReadString(StandardInput(), field);
  EndReadLine(StandardInput());
  CheckIo(where);
}

// ASCII only: the terminal binding takes LC_CTYPE from the environment, and
// a locale's toupper can map 'i' elsewhere (Turkish) and so reject drive I.
bool DriveLetterBetween(std::string_view answer, char first, char last) {
  if (answer.size() != 1) return false;
  char letter = answer[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return letter >= first && letter <= last;
}

// The subdirectory goes into the batch line unquoted: a character that no
// directory name may have, or one that the command interpreter acts on
// (redirect, pipe, expand, chain), would change what the line does. Blanks
// only split the arguments; bytes above 127 are code page 437 letters.
bool IsTargetDirCharacter(char character) {
  const auto byte = static_cast<std::uint8_t>(character);
  if (byte < 0x20 || byte == 0x7F) return false;
  return std::string_view(R"("*+,/:;<=>?[\]|%&^)").find(character) == std::string_view::npos;
}

bool IsTargetDirTaken(std::string_view answer) {
  if (answer.size() > kMaxTargetDirLength) return false;
  for (const char character : answer) {
    if (!IsTargetDirCharacter(character)) return false;
  }
  return true;
}

bool IsTargetDirRejected(const BoundedString& answer) {
  return !IsTargetDirTaken(answer.View());
}

// What a field takes from a pipe or a file, where nothing is retried: the
// line as it came, keys that a terminal's editor erases or ignores included.
struct PipedRule {
  bool (*takes)(std::string_view line);
  std::string_view described;
};

const PipedRule kSourceDriveLine = {
    [](std::string_view line) { return DriveLetterBetween(line, 'A', 'B'); }, "A or B"};
const PipedRule kTargetDriveLine = {
    [](std::string_view line) { return DriveLetterBetween(line, 'C', 'Z'); },
    "one letter from C to Z"};
const PipedRule kTargetDirLine = {
    IsTargetDirTaken,
    R"(up to 8 characters, not " * + , / : ; < = > ? [ \ ] | % & ^ nor a control character; )"
    "an empty line gives VN"};

// Reads a field until it is taken; every try after the first shows the
// field's error line above the prompt. From a pipe or a file a line the
// field does not take ends the run instead.
void AskField(BoundedString& field, std::string_view prompt, std::string_view error_line,
              bool (*rejected)(const BoundedString&), const PipedRule& piped,
              std::string_view default_answer = {}) {
  do {
    if (retry_prompt) {
      WriteLine(error_line);
      retry_prompt = false;
    }
    WritePrompt(prompt);
    const InputPlace place = NextKeyPlace();
    ReadField(field);
    if (!KeysTypedAtTerminal() && (LineHeldNoKey() || !piped.takes(LineAsItCame()))) {
      RefuseAnswer({.place = place,
                    .read = std::string(LineAsItCame()),
                    .asked = prompt,
                    .takes = piped.described});
    }
    if (field.Empty() && !default_answer.empty()) field.Assign(default_answer);
    if (rejected(field)) retry_prompt = true;
  } while (retry_prompt);
}

void WriteJoinedLine(std::string_view label, const BoundedString& value,
                     Where where = Where::Here()) {
  WriteLine(std::string(label).append(value.View()), where);
}

}  // namespace

void StartDialog() {
  first_time = false;
  source_drive.Clear();
  target_drive.Clear();
  target_dir.Clear();
  satisfied = false;
  retry_prompt = false;
}

bool RetryPrompt() {
  return retry_prompt;
}

bool IsSourceDriveLetter(const BoundedString& answer) {
  return DriveLetterBetween(answer.View(), 'A', 'B');
}
bool IsTargetDriveLetter(const BoundedString& answer) {
  return DriveLetterBetween(answer.View(), 'C', 'Z');
}

void RunDialog() {
  SetForeground(kYellow);
  LineEnd();
  WriteLine("This program installs Varnicle onto your hard disk.  Running Varnicle on");
  AskYesNo("diskettes is not recommended.  Do you want to proceed", 'Y');
  LineEnd();
  LineEnd();
  if (!Answer()) {
    WriteLine("Installation cancelled.");
    Terminate(1);
  }
  do {
    SetForeground(kLightGreen);
    AskYesNo("Is this a first time installation of Varnicle", 'Y');
    first_time = Answer();
    LineEnd();
    LineEnd();
    AskField(
        source_drive, "Enter source diskette location (A/B)->",
        "Please enter a diskette drive letter!",
        [](const BoundedString& a) { return !IsSourceDriveLetter(a); }, kSourceDriveLine);
    AskField(
        target_drive, "Enter target hard disk drive letter (C-Z)->",
        "Please enter a hard disk drive letter!",
        [](const BoundedString& a) { return !IsTargetDriveLetter(a); }, kTargetDriveLine);
    AskField(target_dir,
             first_time ? "Enter target subdirectory name to be created (VN is default)->"
                        : "Enter target subdirectory name to be updated (VN is default)->",
             "Please enter a subdirectory name!", IsTargetDirRejected, kTargetDirLine, "VN");
    SetForeground(kCyan);
    LineEnd();
    WriteLine(first_time ? "First time installation." : "Updating Previous installation.");
    WriteJoinedLine("Source Diskette Drive= ", source_drive);
    WriteJoinedLine("Target Hard Drive= ", target_drive);
    WriteJoinedLine("Target Subdirectory= ", target_dir);
    SetForeground(kWhite);
    LineEnd();
    AskYesNo("Satisfied with answers", 'Y');
    if (Answer()) satisfied = true;
  } while (!satisfied);
  LineEnd();
  LineEnd();
  WriteLine("Thank you...");
  WriteLine("Creating VNINSTAL.BAT file...");
  WriteBatchLine(source_drive, target_drive, target_dir, first_time);
}
