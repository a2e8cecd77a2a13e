#pragma once
// The code page and the language of the process's locale environment
// (LC_ALL, then LC_CTYPE, then LANG), without needing the locale to be
// generated on the machine: what the text model is made from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace okikae {

class PosixLocale {
 public:
  // Reads the environment. A chosen code page (--code-page, --encoding)
  // stands in for the locale's: the code page, the system code page and the
  // named code page are then as under a locale of that code page, and stay
  // so across settings changes. A double-byte code page brings its language.
  explicit PosixLocale(std::optional<unsigned> chosen_code_page = std::nullopt);

  // The locale's language as a Windows language identifier (0x0411 for
  // Japanese); 0 for C, POSIX and a language the program does not know.
  std::uint32_t Language() const;
  // The code page texts are in: the named one, else the system's.
  unsigned CodePage() const;
  // Reads the environment again (on a settings change); a chosen code page
  // stays.
  void ReadEnvironment();
  // The C library's own locale's code page, where the locale's name names
  // none the program knows.
  unsigned SystemCodePage() const;

  // The code page chosen, else the one the locale's name stands for (by its
  // codeset, or without one by its language); nullopt when neither is known.
  std::optional<unsigned> NamedCodePage() const;

 private:
  std::string locale_name_;  // e.g. "ja_JP.SJIS", empty for C/POSIX
  std::optional<unsigned> chosen_code_page_;
};

// The locale name that the C library would use for LC_CTYPE: LC_ALL, then
// LC_CTYPE, then LANG, the first set and not empty; "" for none.
std::string LocaleNameFromEnvironment();

// "ja_JP.SJIS@x" -> Windows locale identifier (0x0411); 0 for "", C, POSIX.
std::uint32_t LocaleIdentifierFromName(std::string_view name);

// The code page a locale name's codeset (or, without one, its language)
// stands for; nullopt for an unknown codeset.
std::optional<unsigned> CodePageFromLocaleName(std::string_view name);

// The code page an encoding name stands for, by the same names a locale
// name's codeset may have ("Shift_JIS", "sjis", "cp932", "EUC-JP", "UTF-8",
// ...; case, dashes and underscores do not matter); nullopt for an unknown one.
std::optional<unsigned> CodePageOfEncodingName(std::string_view name);

// Whether an encoding name stands for the code page: the ones the text model
// can be set to.
bool IsKnownCodePage(unsigned code_page);

// The known encoding names and code page numbers, for a usage error.
std::string KnownEncodingNames();
std::string KnownCodePageNumbers();

}  // namespace okikae
