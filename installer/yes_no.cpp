#include "yes_no.h"

#include "bounded_string.h"
#include "keyboard.h"
#include "screen.h"
#include "termination.h"
#include "text_stream.h"

namespace {
bool answer = false;
KeyCode last_key = 0;

constexpr std::uint8_t kScanY = 0x15;
constexpr std::uint8_t kScanN = 0x31;
constexpr std::uint8_t kScanEnter = 0x1C;
constexpr std::uint8_t kCarriageReturn = 0x0D;

// From a pipe or a file an answer may be written as the word the question
// echoes ("yes", "No") and end with a line end: the letters behind the
// deciding key and the line end go with it.
void TakeRestOfAnswer(KeyCode answer) {
  if (KeysTypedAtTerminal()) return;
  if (ScanCodeOf(answer) == kScanEnter) {
    // An LF alone has no other line end; a CR may have its LF.
    if (CharacterOf(answer) == kCarriageReturn) TakeLineFeedAfterReturn();
    return;
  }
  const std::string_view rest_of_word = ScanCodeOf(answer) == kScanY ? "es" : "o";
  KeyCode key = 0;
  for (const char letter : rest_of_word) {
    if (!LookAheadKeyCode(key) || (CharacterOf(key) | 0x20) != letter) break;
    (void)WaitKeyCode();
  }
  (void)TakeLineEnd();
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
  answer = false;
  WriteString(StandardOutput(), question.View());
  WriteString(StandardOutput(), default_yes ? " (Y/n)? " : " (y/N)? ");
  EndWrite(StandardOutput());
  CheckIo();
  ClearLineTail();
  // Only the scan code decides: case, Shift, Ctrl and Alt make no difference.
  for (;;) {
    last_key = WaitAnswerKey();
    const std::uint8_t scan = ScanCodeOf(last_key);
    if (scan == kScanY || scan == kScanN || scan == kScanEnter) {
      answer = scan == kScanY || (scan == kScanEnter && default_yes);
      TakeRestOfAnswer(last_key);
      break;
    }
  }
  WriteString(StandardOutput(), answer ? "Yes" : "No");
  EndWrite(StandardOutput());
  CheckIo();
}
