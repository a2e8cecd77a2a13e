// The locale environment's code page and language. Only the locale's name is
// read, never the generated locale data, so a Shift_JIS locale works on a
// machine that has none installed. The C library's own locale is consulted
// only as the system code page, the last fallback.
#include "text/locale_posix.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <vector>

#include "text/ascii_case.h"

namespace okikae {
namespace {

constexpr std::uint32_t kSublanguageDefault = 0x0400;  // SUBLANG_DEFAULT << 10

// A language by its ISO 639 code: its Windows primary language, the
// territory for which its sublanguage is the default one, and the Windows
// code page its texts customarily use (0: none that is not Unicode).
struct Language {
  std::string_view code;
  std::uint32_t primary;
  std::string_view home_territory;
  unsigned customary_code_page;
};

constexpr Language kLanguages[] = {
    {"af", 0x36, "ZA", 1252}, {"ar", 0x01, "SA", 1256}, {"az", 0x2C, "AZ", 1254},
    {"be", 0x23, "BY", 1251}, {"bg", 0x02, "BG", 1251}, {"bn", 0x45, "IN", 0},
    {"bs", 0x1A, "BA", 1250}, {"ca", 0x03, "ES", 1252}, {"cs", 0x05, "CZ", 1250},
    {"cy", 0x52, "GB", 1252}, {"da", 0x06, "DK", 1252}, {"de", 0x07, "DE", 1252},
    {"el", 0x08, "GR", 1253}, {"en", 0x09, "US", 1252}, {"es", 0x0A, "ES", 1252},
    {"et", 0x25, "EE", 1257}, {"eu", 0x2D, "ES", 1252}, {"fa", 0x29, "IR", 1256},
    {"fi", 0x0B, "FI", 1252}, {"fo", 0x38, "FO", 1252}, {"fr", 0x0C, "FR", 1252},
    {"ga", 0x3C, "IE", 1252}, {"gl", 0x56, "ES", 1252}, {"he", 0x0D, "IL", 1255},
    {"hi", 0x39, "IN", 0},    {"hr", 0x1A, "HR", 1250}, {"hu", 0x0E, "HU", 1250},
    {"hy", 0x2B, "AM", 0},    {"id", 0x21, "ID", 1252}, {"is", 0x0F, "IS", 1252},
    {"it", 0x10, "IT", 1252}, {"ja", 0x11, "JP", 932},  {"ka", 0x37, "GE", 0},
    {"kk", 0x3F, "KZ", 1251}, {"ko", 0x12, "KR", 949},  {"lt", 0x27, "LT", 1257},
    {"lv", 0x26, "LV", 1257}, {"mk", 0x2F, "MK", 1251}, {"ms", 0x3E, "MY", 1252},
    {"nb", 0x14, "NO", 1252}, {"nl", 0x13, "NL", 1252}, {"nn", 0x14, "NO", 1252},
    {"no", 0x14, "NO", 1252}, {"pl", 0x15, "PL", 1250}, {"pt", 0x16, "BR", 1252},
    {"rm", 0x17, "CH", 1252}, {"ro", 0x18, "RO", 1250}, {"ru", 0x19, "RU", 1251},
    {"sk", 0x1B, "SK", 1250}, {"sl", 0x24, "SI", 1250}, {"sq", 0x1C, "AL", 1250},
    {"sr", 0x1A, "RS", 1251}, {"sv", 0x1D, "SE", 1252}, {"sw", 0x41, "KE", 1252},
    {"ta", 0x49, "IN", 0},    {"te", 0x4A, "IN", 0},    {"th", 0x1E, "TH", 874},
    {"tr", 0x1F, "TR", 1254}, {"uk", 0x22, "UA", 1251}, {"ur", 0x20, "PK", 1256},
    {"uz", 0x43, "UZ", 1254}, {"vi", 0x2A, "VN", 1258}, {"zh", 0x04, "TW", 950},
};

// Language and territory pairs whose identifier is not the default
// sublanguage of the language.
struct Territory {
  std::string_view language;
  std::string_view territory;
  std::uint32_t identifier;
};

constexpr Territory kTerritories[] = {
    {"zh", "CN", 0x0804}, {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004}, {"zh", "MO", 0x1404},
    {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009}, {"en", "NZ", 0x1409},
    {"en", "IE", 0x1809}, {"en", "ZA", 0x1C09}, {"en", "IN", 0x4009}, {"en", "SG", 0x4809},
    {"de", "CH", 0x0807}, {"de", "AT", 0x0C07}, {"de", "LU", 0x1007}, {"de", "LI", 0x1407},
    {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "AR", 0x2C0A}, {"es", "CO", 0x240A},
    {"es", "CL", 0x340A}, {"es", "US", 0x540A}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C},
    {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"it", "CH", 0x0810}, {"nl", "BE", 0x0813},
    {"nn", "NO", 0x0814}, {"pt", "PT", 0x0816}, {"sv", "FI", 0x081D}, {"ar", "EG", 0x0C01},
    {"sr", "RS", 0x241A}, {"bs", "BA", 0x141A}, {"ko", "KR", 0x0412}, {"ja", "JP", 0x0411},
};

// Chinese texts of these territories use the traditional characters of 950.
constexpr std::string_view kTraditionalChineseTerritories[] = {"TW", "HK", "MO"};

struct LocaleNameParts {
  std::string language;   // lower case
  std::string territory;  // upper case
  std::string codeset;    // as written
  bool has_codeset = false;
};

// language[_territory][.codeset][@modifier]
LocaleNameParts SplitLocaleName(std::string_view name) {
  LocaleNameParts parts;
  if (auto at = name.find('@'); at != std::string_view::npos) name = name.substr(0, at);
  if (auto dot = name.find('.'); dot != std::string_view::npos) {
    parts.codeset = std::string(name.substr(dot + 1));
    parts.has_codeset = true;
    name = name.substr(0, dot);
  }
  std::string_view territory;
  if (auto bar = name.find('_'); bar != std::string_view::npos) {
    territory = name.substr(bar + 1);
    name = name.substr(0, bar);
  }
  for (char c : name) parts.language += AsciiLower(c);
  for (char c : territory) parts.territory += AsciiUpper(c);
  return parts;
}

const Language* FindLanguage(std::string_view code) {
  for (const Language& language : kLanguages)
    if (language.code == code) return &language;
  return nullptr;
}

bool IsTraditionalChineseTerritory(std::string_view territory) {
  return std::find(std::begin(kTraditionalChineseTerritories),
                   std::end(kTraditionalChineseTerritories),
                   territory) != std::end(kTraditionalChineseTerritories);
}

// The code page customary for a language and territory when the locale name
// names no codeset.
std::optional<unsigned> CustomaryCodePage(const LocaleNameParts& parts) {
  if (parts.language == "zh") return IsTraditionalChineseTerritory(parts.territory) ? 950u : 936u;
  const Language* language = FindLanguage(parts.language);
  if (language == nullptr || language->customary_code_page == 0) return std::nullopt;
  return language->customary_code_page;
}

// Codeset names compare without regard to case, dashes and underscores, as
// "Shift_JIS", "shift-jis" and "SHIFTJIS" all occur in the wild.
std::string FoldCodesetName(std::string_view codeset) {
  std::string folded;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    folded += AsciiLower(c);
  }
  return folded;
}

// Every encoding name the program knows, as locale names' codesets and the
// command line's --encoding give it; the first name of a code page is the one
// a usage error lists first.
struct Codeset {
  std::string_view name;
  unsigned code_page;
};

constexpr Codeset kCodesets[] = {
    {"UTF-8", 65001},     {"Shift_JIS", 932},   {"SJIS", 932},        {"CP932", 932},
    {"Windows-31J", 932}, {"MS_Kanji", 932},    {"EUC-JP", 20932},    {"UJIS", 20932},
    {"GBK", 936},         {"GB2312", 936},      {"GB18030", 936},     {"CP936", 936},
    {"EUC-CN", 936},      {"CP949", 949},       {"UHC", 949},         {"EUC-KR", 949},
    {"Big5", 950},        {"Big5-HKSCS", 950},  {"CP950", 950},       {"KOI8-R", 20866},
    {"KOI8-U", 21866},    {"JOHAB", 1361},      {"CP1361", 1361},     {"CP874", 874},
    {"TIS-620", 874},     {"ANSI_X3.4-1968", 20127}, {"ASCII", 20127}, {"US-ASCII", 20127},
};

// "iso88591".."iso88599", "iso885913", "iso885915": Windows numbers them
// 28590 + n.
std::optional<unsigned> IsoCodePage(std::string_view folded) {
  constexpr std::string_view prefix = "iso8859";
  if (!folded.starts_with(prefix)) return std::nullopt;
  const std::string_view part = folded.substr(prefix.size());
  if (part.size() == 1 && part[0] >= '1' && part[0] <= '9') return 28590u + (part[0] - '0');
  if (part == "13") return 28603u;
  if (part == "15") return 28605u;
  return std::nullopt;
}

// "cp1250".."cp1258" and "windows1250".."windows1258".
std::optional<unsigned> WindowsCodePage(std::string_view folded) {
  for (std::string_view prefix : {std::string_view("cp"), std::string_view("windows")}) {
    if (!folded.starts_with(prefix)) continue;
    const std::string_view digits = folded.substr(prefix.size());
    if (digits.size() == 4 && digits.substr(0, 3) == "125" && digits[3] >= '0' && digits[3] <= '8')
      return 1250u + (digits[3] - '0');
  }
  return std::nullopt;
}

std::optional<unsigned> CodePageOfCodeset(std::string_view codeset) {
  const std::string folded = FoldCodesetName(codeset);
  for (const Codeset& known : kCodesets)
    if (FoldCodesetName(known.name) == folded) return known.code_page;
  if (auto iso = IsoCodePage(folded)) return iso;
  return WindowsCodePage(folded);
}

// The locale a double-byte code page belongs to: a chosen code page brings
// its language along, since the text model looks at two-byte characters only
// for the languages that have them.
std::uint32_t HomeLocaleOfCodePage(unsigned code_page) {
  switch (code_page) {
    case 932:
    case 20932: return 0x0411;  // Japanese
    case 936: return 0x0804;    // Chinese (PRC)
    case 949:
    case 1361: return 0x0412;   // Korean
    case 950: return 0x0404;    // Chinese (Taiwan)
    default: return 0;
  }
}

// The codeset of the C library's locale as the environment selects it. The
// process's own locale is put back afterwards, so that nothing else notices.
std::string CodesetOfLibraryLocale() {
  const char* current = std::setlocale(LC_ALL, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  std::string result = codeset != nullptr ? codeset : "";
  std::setlocale(LC_ALL, saved.c_str());
  return result;
}

// The Windows code page to assume when even the C library's codeset is of
// no known kind; the modern Linux desktop is UTF-8.
constexpr unsigned kFallbackCodePage = 65001;

}  // namespace

PosixLocale::PosixLocale(std::optional<unsigned> chosen_code_page)
    : locale_name_(LocaleNameFromEnvironment()), chosen_code_page_(chosen_code_page) {}

std::uint32_t PosixLocale::Language() const {
  if (chosen_code_page_) {
    if (const std::uint32_t home = HomeLocaleOfCodePage(*chosen_code_page_)) return home;
  }
  return LocaleIdentifierFromName(locale_name_);
}

unsigned PosixLocale::CodePage() const {
  const std::optional<unsigned> named = NamedCodePage();
  return named ? *named : SystemCodePage();
}

void PosixLocale::ReadEnvironment() { locale_name_ = LocaleNameFromEnvironment(); }

unsigned PosixLocale::SystemCodePage() const {
  if (chosen_code_page_) return *chosen_code_page_;
  const std::optional<unsigned> code_page = CodePageOfCodeset(CodesetOfLibraryLocale());
  return code_page ? *code_page : kFallbackCodePage;
}

std::optional<unsigned> PosixLocale::NamedCodePage() const {
  return chosen_code_page_ ? chosen_code_page_ : CodePageFromLocaleName(locale_name_);
}

std::string LocaleNameFromEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

std::uint32_t LocaleIdentifierFromName(std::string_view name) {
  const LocaleNameParts parts = SplitLocaleName(name);
  for (const Territory& pair : kTerritories)
    if (pair.language == parts.language && pair.territory == parts.territory) return pair.identifier;
  const Language* language = FindLanguage(parts.language);
  // Also "C", "POSIX" and "": no language of their own.
  if (language == nullptr) return 0;
  if (language->home_territory == parts.territory) return kSublanguageDefault | language->primary;
  return language->primary;
}

std::optional<unsigned> CodePageFromLocaleName(std::string_view name) {
  const LocaleNameParts parts = SplitLocaleName(name);
  if (parts.has_codeset) return CodePageOfCodeset(parts.codeset);
  return CustomaryCodePage(parts);
}

std::optional<unsigned> CodePageOfEncodingName(std::string_view name) {
  return CodePageOfCodeset(name);
}

bool IsKnownCodePage(unsigned code_page) {
  for (const Codeset& known : kCodesets)
    if (known.code_page == code_page) return true;
  return (code_page >= 1250 && code_page <= 1258) || (code_page >= 28591 && code_page <= 28599) ||
         code_page == 28603 || code_page == 28605;
}

std::string KnownEncodingNames() {
  std::string names;
  for (const Codeset& known : kCodesets) {
    names += known.name;
    names += ", ";
  }
  return names + "ISO-8859-1 to ISO-8859-9, ISO-8859-13, ISO-8859-15, CP1250 to CP1258";
}

std::string KnownCodePageNumbers() {
  std::vector<unsigned> numbers;
  for (const Codeset& known : kCodesets)
    if (std::find(numbers.begin(), numbers.end(), known.code_page) == numbers.end())
      numbers.push_back(known.code_page);
  std::sort(numbers.begin(), numbers.end());
  std::string text;
  for (unsigned number : numbers) text += std::to_string(number) + ", ";
  return text + "1250 to 1258, 28591 to 28599, 28603, 28605";
}

}  // namespace okikae
