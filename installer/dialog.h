// The installation dialog: notice, questions, answer fields, summary and
// confirmation, then the batch line.
#pragma once
#include "bounded_string.h"

// No answers yet, not satisfied, no retry pending: the state the dialog
// starts from.
void StartDialog();

// Runs the dialog until the user confirms, then writes and closes the
// batch file. A No to the proceed question ends the program with exit code 1.
void RunDialog();

// The drive answers that are taken: A or B, and C to Z, in either case.
[[nodiscard]] bool IsSourceDriveLetter(const BoundedString& answer);
[[nodiscard]] bool IsTargetDriveLetter(const BoundedString& answer);

// For tests: true when the answer just read into a field was rejected; every field loop
// ends with it false.
[[nodiscard]] bool RetryPrompt();
