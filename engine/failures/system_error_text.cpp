#include "failures/system_error_text.h"

#include <locale.h>
#include <string.h>

#include <cstdlib>
#include <string_view>

namespace okikae {

namespace {

// The locale name the C library would take for LC_MESSAGES.
std::string MessageLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return {};
}

// "ja_JP.SJIS@x" -> "ja_JP".
std::string LanguageAndTerritory(std::string_view name) {
  return std::string(name.substr(0, name.find_first_of(".@")));
}

// Messages from `name`, characters in UTF-8: the translation is converted
// to the locale's character set, and a Shift_JIS or EUC-JP reason would not
// read in a UTF-8 message. (locale_t)0 when the system lacks the locale.
locale_t Utf8MessageLocale(const std::string& name) {
  if (name.empty() || name == "C" || name == "POSIX") return static_cast<locale_t>(0);
  const std::string base = LanguageAndTerritory(name);
  for (const char* codeset : {".UTF-8", ".utf8"}) {
    if (locale_t both = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, (base + codeset).c_str(), static_cast<locale_t>(0)))
      return both;
  }
  locale_t messages = ::newlocale(LC_MESSAGES_MASK, name.c_str(), static_cast<locale_t>(0));
  if (!messages) return static_cast<locale_t>(0);
  if (locale_t both = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", messages)) return both;
  ::freelocale(messages);
  return static_cast<locale_t>(0);
}

}  // namespace

std::string SystemErrorText(int error_number) {
  locale_t locale = Utf8MessageLocale(MessageLocaleName());
  if (!locale) {
    locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (!locale) return "error " + std::to_string(error_number);
  }
  std::string text = ::strerror_l(error_number, locale);
  ::freelocale(locale);
  return text;
}

}  // namespace okikae
