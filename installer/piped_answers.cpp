// Piped answers checked, never guessed: the refusal and what each question takes.
#include "piped_answers.h"

#include <cstdint>
#include <string>

#include "file_system.h"
#include "keyboard.h"
#include "screen.h"
#include "termination.h"
#include "text_stream.h"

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
    // Unsigned, so that a byte from 0x80 up still gives kHexDigits an index of 0 to 15 where char
    // is signed: 0xE9 becomes \xE9.
    const auto byte = static_cast<std::uint8_t>(character);
    // Without this, a typed backslash and n would look like a line feed, and a typed quote like
    // the end of the quoted answer.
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
  // Cut before escaping, so no escape is split; the limit counts bytes read, and forty bytes of
  // 0x01 show as 160 characters.
  std::string shown = EscapedText(read.substr(0, kShownCharacters));
  if (read.size() > kShownCharacters) shown += "...";
  return shown;
}

void RefuseAnswer(const RefusedAnswer& refused) {
  // A break that came first ends the run as a break.
  ActOnBreak();
  std::string read = refused.read;
  if (refused.behind == Behind::kRestOfLine) read += RestOfInputLine();
  if (refused.behind == Behind::kRestOfNoKey) read += RestOfNoKey();
  // The second check lets a break that arrived since the first one still win over the refusal.
  if (refused.end_prompt_line) {
    EndWriteLine(StandardOutput());
    ActOnBreak();
  }
  const InputPlace place = refused.place;
  std::string line = "vninstal: line " + std::to_string(place.line);
  if (place.character > 1) line += ", character " + std::to_string(place.character);
  line.append(": \"").append(ShownAnswer(read)).append("\" is not an answer to \"");
  line.append(refused.asked).append("\" (").append(refused.takes).append(")\n");
  (void)CurrentFileSystem().write(kStandardError, line.data(), line.size());
  // The message is written first because this call does not come back; a failed write leaves the
  // end reason unchanged.
  EndRun(RunEndReason::kAnswerRefused);
}

void SayEndOfAnswers(const RunEndRecord& end) {
  if (!end.Has(RunEndReason::kInputEnded) || KeysTypedAtTerminal()) return;
  // The line stands below the prompt, not behind it, when both share a terminal.
  PutChar(kCarriageReturn);
  PutChar(kLineFeed);
  // Presented before the write, which bypasses the screen's output and would otherwise come out
  // ahead of the line end.
  PresentScreen();
  constexpr std::string_view kAnswersEnded =
      "vninstal: the answers ended before the installation was complete\n";
  (void)CurrentFileSystem().write(kStandardError, kAnswersEnded.data(), kAnswersEnded.size());
}
