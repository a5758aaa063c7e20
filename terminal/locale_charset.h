// The character set of the terminal's text: the locale's, or, when setlocale cannot load the
// locale the environment names (its files missing, as on a bare machine), the one its name says.
#pragma once

// Sets the C library's LC_CTYPE from the environment; true when text is UTF-8.
bool LocaleIsUtf8();

// The rule for a locale without its files: the first of LC_ALL, LC_CTYPE and LANG that is set and
// not empty (null: unset) names UTF-8 when its codeset, the part after the last '.' up to an
// '@modifier', is "UTF-8" or "utf8" in any case.
bool LocaleNameIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang);
