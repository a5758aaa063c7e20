#include "piped_answers.h"

#include <cstdint>
#include <string>

#include "file_system.h"
#include "screen.h"
#include "termination.h"

namespace {
constexpr std::size_t kShownCharacters = 40;
constexpr int kStandardError = 2;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
}  // namespace

std::string EscapedText(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (const char character : text) {
    const auto byte = static_cast<std::uint8_t>(character);
    if (character == '"' || character == '\\') {
      shown += '\\';
      shown += character;
    } else if (byte >= 0x20 && byte < 0x7F) {
      shown += character;
    } else if (character == '\t') {
      shown += "\\t";
    } else if (character == '\n') {
      shown += "\\n";
    } else if (character == '\r') {
      shown += "\\r";
    } else {
      shown += "\\x";
      shown += kHexDigits[byte >> 4];
      shown += kHexDigits[byte & 0x0F];
    }
  }
  return shown;
}

std::string ShownAnswer(std::string_view read) {
  std::string shown = EscapedText(read.substr(0, kShownCharacters));
  if (read.size() > kShownCharacters) shown += "...";
  return shown;
}

std::string RestOfInputLine() {
  std::string rest;
  KeyCode key = 0;
  while (rest.size() <= kShownCharacters && LookAheadKeyCode(key)) {
    const std::uint8_t character = CharacterOf(key);
    if (!IsNoKey(key) && (character == kLineFeed || character == kCarriageReturn)) break;
    rest += static_cast<char>(character);
    (void)WaitKeyCode();
  }
  return rest;
}

std::string RestOfNoKey() {
  std::string rest;
  KeyCode key = 0;
  while (rest.size() <= kShownCharacters && LookAheadKeyCode(key) && IsNoKey(key)) {
    rest += static_cast<char>(CharacterOf(key));
    (void)WaitKeyCode();
  }
  return rest;
}

void RefuseAnswer(InputPlace place, std::string_view read, std::string_view asked,
                  std::string_view takes) {
  // A break that came first ends the run as a break.
  ActOnBreak();
  std::string line = "vninstal: line " + std::to_string(place.line);
  if (place.character > 1) line += ", character " + std::to_string(place.character);
  line.append(": \"").append(ShownAnswer(read)).append("\" is not an answer to \"");
  line.append(asked).append("\" (").append(takes).append(")\n");
  (void)CurrentFileSystem().write(kStandardError, line.data(), line.size());
  EndRun(RunEndReason::kAnswerRefused);
}

void SayEndOfAnswers(const RunEndRecord& end) {
  if (!end.Has(RunEndReason::kInputEnded) || KeysTypedAtTerminal()) return;
  // The line stands below the prompt, not behind it, when both share a terminal.
  PutChar(kCarriageReturn);
  PutChar(kLineFeed);
  PresentScreen();
  constexpr std::string_view kAnswersEnded =
      "vninstal: the answers ended before the installation was complete\n";
  (void)CurrentFileSystem().write(kStandardError, kAnswersEnded.data(), kAnswersEnded.size());
}
