// A question answered with one keystroke: the Y key, the N key or Enter.
#pragma once
#include <string_view>

#include "key_code.h"

// No answer and no key yet.
void StartYesNo();

// Shows `prompt` (cut to 80 characters) with the suffix of the default,
// waits for a decision key and echoes "Yes" or "No" without a line end.
// `default_choice` 'Y' makes Enter mean yes; any other character, no.
void AskYesNo(std::string_view prompt, char default_choice);

// The result of the last question.
[[nodiscard]] bool Answer();

// For tests: the last keystroke the question took; only its scan code is looked at.
[[nodiscard]] KeyCode LastKey();
