// Answers from a pipe or a file are checked, never guessed: no one is there
// to correct them, so an answer that a question or a field does not take
// ends the run with one line on standard error.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "piped_input.h"
#include "run_end.h"

// What a refusal shows behind what was read.
enum class Behind : std::uint8_t {
  kNothing,
  kRestOfLine,   // an answer that began a line, or was written as a word
  kRestOfNoKey,  // input that is no key, among keystrokes
};

// An answer refused: where it began, what of it was read, the question or
// field that `asked` for it and what that `takes`.
struct RefusedAnswer {
  InputPlace place;
  std::string read;
  std::string_view asked;
  std::string_view takes;
  Behind behind = Behind::kNothing;  // what of the input behind it is shown with it
  // The prompt's line is ended first, so that the line on standard error stands below it (a
  // question's; a field's line end was echoed already).
  bool end_prompt_line = false;
};

// The one refusal: a break that came first ends the run as a break; else
// one line on standard error says where the answer stood, shows it, names
// what asked and what that takes, and the run ends for a refused answer
// (EndRun): exit status 255 and no report, as at the end of the answers.
[[noreturn]] void RefuseAnswer(const RefusedAnswer& refused);
// `text` safe to show on a terminal: printable ASCII as itself, a quote and
// a backslash after a backslash, any other byte as \t, \n, \r or \xHH.
[[nodiscard]] std::string EscapedText(std::string_view text);
// `read` as the refusal shows it: escaped, and only the first 40
// characters, followed by "..." when there were more.
[[nodiscard]] std::string ShownAnswer(std::string_view read);
// The run's end notice (ExchangeRunEndNotice): when the answers from a pipe
// or a file ended before the installation was complete, one line on standard
// error says so, below the prompt.
void SayEndOfAnswers(const RunEndRecord& end);
