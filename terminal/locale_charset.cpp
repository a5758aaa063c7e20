// The text's character set: the locale's, or the one its name says when its files are missing.
#include "locale_charset.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Only `text` is folded, and only A to Z, so `lower_case` must already be in lower case.
bool EqualIgnoringCase(std::string_view text, std::string_view lower_case) {
  if (text.size() != lower_case.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower_case[i]) return false;
  }
  return true;
}

}  // namespace

// The first variable that is set and not empty decides alone: LC_ALL=C gives false even when LANG
// is en_US.UTF-8.
bool LocaleNameIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = nullptr;
  for (const char* each : {lc_all, lc_ctype, lang}) {
    if (each != nullptr && *each != '\0') {
      name = each;
      break;
    }
  }
  if (name == nullptr) return false;
  std::string_view codeset(name);
  // Drops a modifier: de_DE.UTF-8@euro becomes de_DE.UTF-8. Without an @, find gives npos and the
  // whole name stays.
  codeset = codeset.substr(0, codeset.find('@'));
  const std::size_t dot = codeset.rfind('.');
  if (dot == std::string_view::npos) return false;
  codeset.remove_prefix(dot + 1);
  return EqualIgnoringCase(codeset, "utf-8") || EqualIgnoringCase(codeset, "utf8");
}

bool LocaleIsUtf8() {
  // Sets the process's LC_CTYPE from the environment, which nl_langinfo below reads. On failure
  // the old locale stays in force, so its codeset would say nothing about the environment.
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    return LocaleNameIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  }
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}
