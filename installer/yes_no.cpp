#include "yes_no.h"

#include "bounded_string.h"
#include "keyboard.h"
#include "screen.h"
#include "termination.h"
#include "text_stream.h"

bool Answer = false;
KeyCode LastKey = 0;

namespace {
constexpr std::uint8_t kScanY = 0x15;
constexpr std::uint8_t kScanN = 0x31;
constexpr std::uint8_t kScanEnter = 0x1C;
}  // namespace

void AskYesNo(std::string_view prompt, char default_choice) {
  const BoundedString question(80, prompt);
  const bool default_yes = default_choice == 'Y';
  Answer = false;
  WriteString(StandardOutput(), question.View());
  WriteString(StandardOutput(), default_yes ? " (Y/n)? " : " (y/N)? ");
  EndWrite(StandardOutput());
  CheckIo();
  ClearLineTail();
  // Only the scan code decides: case, Shift, Ctrl and Alt make no difference.
  for (;;) {
    LastKey = WaitKeyCode();
    const std::uint8_t scan = ScanCodeOf(LastKey);
    if (scan == kScanY || scan == kScanN || scan == kScanEnter) {
      Answer = scan == kScanY || (scan == kScanEnter && default_yes);
      break;
    }
  }
  WriteString(StandardOutput(), Answer ? "Yes" : "No");
  EndWrite(StandardOutput());
  CheckIo();
}
