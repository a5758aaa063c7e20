// The character set when the locale's files are missing: taken from the name of the locale the
// environment names, as the C library would choose it.
#include "locale_charset.h"

#include <gtest/gtest.h>

namespace {

TEST(LocaleCharset, TheFirstLocaleNameSetSaysWhetherTextIsUtf8) {
  const struct {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, "xx_YY.UTF-8", true},
      {nullptr, nullptr, "xx_YY.utf8", true},
      {nullptr, nullptr, "xx_YY.Utf-8", true},
      {nullptr, nullptr, "xx_YY.UTF8", true},
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "sr_RS.UTF-8@latin", true},  // a modifier after the codeset
      {nullptr, "xx_YY.UTF-8", nullptr, true},
      {"xx_YY.UTF-8", nullptr, nullptr, true},
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "", false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "xx_YY", false},
      {nullptr, nullptr, "xx_YY.ISO-8859-1", false},
      {nullptr, nullptr, "xx_YY.UTF-16", false},
      {nullptr, nullptr, "UTF-8", false},  // no codeset: a language of that name
      {nullptr, nullptr, "xx_YY.UTF-8.latin1", false},
      {nullptr, nullptr, "de_DE@euro.UTF-8", false},
      // The first set wins, as setlocale chooses; an empty one counts as unset.
      {"C", nullptr, "xx_YY.UTF-8", false},
      {"xx_YY", nullptr, "xx_YY.UTF-8", false},
      {nullptr, "xx_YY.ISO-8859-1", "xx_YY.UTF-8", false},
      {"xx_YY.UTF-8", "C", "C", true},
      {"", "", "xx_YY.UTF-8", true},
      {"", "C", "xx_YY.UTF-8", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string("LC_ALL=") + (row.lc_all != nullptr ? row.lc_all : "(unset)") +
                 " LC_CTYPE=" + (row.lc_ctype != nullptr ? row.lc_ctype : "(unset)") +
                 " LANG=" + (row.lang != nullptr ? row.lang : "(unset)"));
    EXPECT_EQ(LocaleNameIsUtf8(row.lc_all, row.lc_ctype, row.lang), row.utf8);
  }
}

}  // namespace
