// Answers from a pipe or a file are checked, never guessed: no one is there
// to correct them, so an answer that a question or a field does not take
// ends the run with one line on standard error.
#pragma once
#include <string>
#include <string_view>

#include "keyboard.h"
#include "run_end.h"

// Ends the run for the answer `read`, which began at `place`: one line on
// standard error says where it stood, shows it, names the question `asked`
// and what the question `takes`; the run ends for a refused answer (EndRun):
// exit status 255 and no report, as at the end of the answers.
[[noreturn]] void RefuseAnswer(InputPlace place, std::string_view read, std::string_view asked,
                               std::string_view takes);
// The rest of the input line behind a refused answer, as far as it has come
// within the short wait: enough of it to be shown.
[[nodiscard]] std::string RestOfInputLine();
// The bytes of input that gives no keystroke (NoKeyCodes) that follow, as
// far as they have come within the short wait: the rest of what was refused.
[[nodiscard]] std::string RestOfNoKey();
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
