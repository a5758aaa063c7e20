// The installation dialog: notice, questions, answer fields, summary and
// confirmation, then the batch line.
#pragma once
#include "bounded_string.h"

// True when the current pass is a first-time installation.
extern bool FirstTime;
// The source diskette drive, one character as typed.
extern BoundedString SourceDrive;

// Runs the dialog until the user confirms, then writes and closes the
// batch file. A No to the proceed question ends the program with exit code 1.
void RunDialog();

// The drive answers that are taken: A or B, and C to Z, in either case.
[[nodiscard]] bool IsSourceDriveLetter(const BoundedString& answer);
[[nodiscard]] bool IsTargetDriveLetter(const BoundedString& answer);
