// Descriptions of a few common terminals carried in the program, for a machine without a
// terminfo database (a bare machine's first stage): the capabilities the program reads, as the
// system's entries hold them.
#pragma once

struct BuiltinTerminal;

// The description carried for the terminal type `term`, or null when none is.
const BuiltinTerminal* FindBuiltinTerminal(const char* term);

// A capability of the description, answered as tigetflag, tigetnum and tigetstr answer for a
// loaded entry: false, -1 or null when the description lacks it.
bool BuiltinFlag(const BuiltinTerminal& terminal, const char* name);
int BuiltinNumber(const BuiltinTerminal& terminal, const char* name);
const char* BuiltinString(const BuiltinTerminal& terminal, const char* name);
