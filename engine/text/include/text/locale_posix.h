#pragma once
// The text model's questions answered from the process's locale environment
// (LC_ALL, then LC_CTYPE, then LANG), without needing the locale to be
// generated on the machine. The platform is always of the NT family.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/text_model.h"

namespace okikae {

class PosixLocale : public LocaleQueries {
 public:
  // Reads the environment. A chosen code page (--code-page, --encoding)
  // stands in for the locale's: the text model, the system code page and the
  // named code page are then as under a locale of that code page, and stay
  // so across settings changes. A double-byte code page brings its language.
  explicit PosixLocale(std::optional<unsigned> chosen_code_page = std::nullopt);
  PlatformFamily Platform() override;
  std::uint32_t ThreadLocale() override;
  void SetThreadLocaleToUserDefault() override;
  std::optional<std::string> DefaultCodePageText(std::uint32_t locale) override;
  unsigned SystemCodePage() override;
  LeadByteRangeList LeadByteRanges(unsigned code_page) override;
  int DoubleByteSystemMetric() override;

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

// The lead-byte ranges of a known double-byte code page (932, 936, 949, 950,
// 20932, 1361); none for any other. The one table of them: tests and
// benchmarks take theirs from here.
LeadByteRangeList LeadByteRangesOfCodePage(unsigned code_page);

}  // namespace okikae
