// The yes/no question: one keystroke, Y, N or Enter.
#include "yes_no.h"

#include <string>
#include <utility>

#include "bounded_string.h"
#include "keyboard.h"
#include "piped_answers.h"
#include "piped_input.h"
#include "screen.h"
#include "termination.h"
#include "text_stream.h"

namespace {
bool answer = false;
KeyCode last_key = 0;

constexpr std::uint8_t kScanY = 0x15;
constexpr std::uint8_t kScanN = 0x31;
constexpr std::uint8_t kScanEnter = 0x1C;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::string_view kQuestionTakes = "y, n, yes, no or an empty line";

bool IsEnter(KeyCode key) {
  return ScanCodeOf(key) == kScanEnter &&
         (CharacterOf(key) == kCarriageReturn || CharacterOf(key) == kLineFeed);
}

bool IsLetter(KeyCode key, char lower_case) {
  return !IsNoKey(key) && (CharacterOf(key) | 0x20) == lower_case;
}

// Ends the run for `read`, refused at the question `asked`.
[[noreturn]] void RefuseAtQuestion(InputPlace place, std::string read, Behind behind,
                                   std::string_view asked) {
  RefuseAnswer({.place = place,
                .read = std::move(read),
                .asked = asked,
                .takes = kQuestionTakes,
                .behind = behind,
                .end_prompt_line = true});
}

// From a pipe or a file nothing is dropped: the answer is a line y, n, yes
// or no in any case or an empty line, or in keystrokes the y, n or Enter
// key; anything else ends the run. The line end and the rest of a word go
// with the answer.
KeyCode ConsumePipedAnswer(std::string_view asked) {
  const InputPlace place = NextKeyPlace();
  const KeyCode key = AnswerKeyOf(WaitKeyCode());
  if (IsEnter(key)) {
    // An LF alone has no other line end; a CR may have its LF.
    if (CharacterOf(key) == kCarriageReturn) ConsumeLineFeedAfterReturn();
    return key;
  }
  std::string read(1, static_cast<char>(CharacterOf(key)));
  const bool yes = IsLetter(key, 'y');
  if (!yes && !IsLetter(key, 'n')) {
    const Behind behind = place.character == 1 ? Behind::kRestOfLine
                          : IsNoKey(key)       ? Behind::kRestOfNoKey
                                               : Behind::kNothing;
    RefuseAtQuestion(place, read, behind, asked);
  }
  const std::string_view rest_of_word = yes ? "es" : "o";
  KeyCode next = 0;
  if (!LookAheadKeyCode(next) || !IsLetter(next, rest_of_word[0])) {
    // A line of one letter, or a keystroke with the next answer behind it.
    (void)ConsumeLineEnd();
    return key;
  }
  // Written as the word the question echoes, the answer is a whole line.
  for (const char letter : rest_of_word) {
    if (!LookAheadKeyCode(next) || !IsLetter(next, letter)) {
      RefuseAtQuestion(place, read, Behind::kRestOfLine, asked);
    }
    read += static_cast<char>(CharacterOf(WaitKeyCode()));
  }
  if (!ConsumeLineEnd() && LookAheadKeyCode(next) &&
      (IsNoKey(next) || CharacterOf(next) != kCarriageReturn)) {
    RefuseAtQuestion(place, read, Behind::kRestOfLine, asked);
  }
  return key;
}
}  // namespace

void StartYesNo() {
  answer = false;
  last_key = 0;
}

bool Answer() {
  return answer;
}
KeyCode LastKey() {
  return last_key;
}

void AskYesNo(std::string_view prompt, char default_choice) {
  const BoundedString question(80, prompt);
  const bool default_yes = default_choice == 'Y';
  const std::string_view suffix = default_yes ? " (Y/n)? " : " (y/N)? ";
  answer = false;
  WriteString(StandardOutput(), question.View());
  WriteString(StandardOutput(), suffix);
  EndWrite(StandardOutput());
  CheckIo();
  ClearLineTail();
  if (KeysTypedAtTerminal()) {
    // Only the scan code decides: case, Shift, Ctrl and Alt make no difference.
    for (;;) {
      last_key = WaitKeyCode();
      const std::uint8_t scan = ScanCodeOf(last_key);
      if (scan == kScanY || scan == kScanN || scan == kScanEnter) break;
    }
  } else {
    std::string asked(question.View());
    asked.append(suffix.substr(0, suffix.size() - 1));  // as shown, without the blank
    last_key = ConsumePipedAnswer(asked);
  }
  const std::uint8_t scan = ScanCodeOf(last_key);
  answer = scan == kScanY || (scan == kScanEnter && default_yes);
  WriteString(StandardOutput(), answer ? "Yes" : "No");
  EndWrite(StandardOutput());
  CheckIo();
}
