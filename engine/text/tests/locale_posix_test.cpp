/*
 * Checks how a POSIX locale name becomes a language identifier, a code page and finally a text
 * model. The first tables try the steps as free functions; the PosixLocale tests then join them
 * through TextModelOf or, for the process-wide model, through InitTextModel and
 * ReinitTextModelOnSettingsChange. Environment variables, the C library's locale and the process
 * text model belong to the whole process, so the tests set up scoped objects before they construct
 * a PosixLocale. The last tables cover a code page chosen by number or by encoding name.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "text/locale_posix.h"
#include "text/process_text_model.h"
#include "text/replace_rule.h"
#include "testsupport/locale_environment.h"
#include "testsupport/named_rows.h"
#include "testsupport/text_model_scope.h"

namespace okikae {
namespace {

using test_support::PrintTo;

using test_support::CodePage932LeadBytes;
using test_support::ScopedLibraryLocale;
using test_support::ScopedLocaleEnvironment;
using test_support::ScopedProcessTextModel;

// In the three variable fields nullptr stands for a variable that is not set and "" for one that
// is set but empty. Both are passed over in the search, and a search that finds nothing gives an
// empty name, not an error.
struct EnvironmentRow {
  const char* name;
  const char* lc_all;
  const char* lc_ctype;
  const char* lang;
  const char* expect;
};

class LocaleEnvironment : public ::testing::TestWithParam<EnvironmentRow> {};

TEST_P(LocaleEnvironment, FirstSetAndNonEmptyVariableWins) {
  const EnvironmentRow& row = GetParam();
  ScopedLocaleEnvironment environment(row.lc_all, row.lc_ctype, row.lang);
  EXPECT_EQ(LocaleNameFromEnvironment(), row.expect);
}

const EnvironmentRow kEnvironmentRows[] = {
    {"LcAllFirst", "ja_JP.SJIS", "ko_KR.EUC-KR", "ru_RU.KOI8-R", "ja_JP.SJIS"},
    {"EmptyLcAllSkipped", "", "ko_KR.EUC-KR", "ru_RU.KOI8-R", "ko_KR.EUC-KR"},
    {"LcCtypeBeforeLang", nullptr, "ko_KR.EUC-KR", "ru_RU.KOI8-R", "ko_KR.EUC-KR"},
    {"LangLast", nullptr, "", "ru_RU.KOI8-R", "ru_RU.KOI8-R"},
    {"NothingSet", nullptr, nullptr, nullptr, ""},
    {"AllEmpty", "", "", "", ""},
};

// The row's name becomes part of the test's name. GoogleTest accepts just letters, digits and
// underscores there and wants each name once per suite, so a new row needs a unique name without
// dashes.
INSTANTIATE_TEST_SUITE_P(Rows, LocaleEnvironment, ::testing::ValuesIn(kEnvironmentRows),
                         test_support::RowName());

// An expected value of 0 means that the name gives no language, as for "C", "POSIX", an empty name
// or an unknown language.
struct IdentifierRow {
  const char* name;
  const char* locale;
  std::uint32_t expect;
};

class LocaleIdentifiers : public ::testing::TestWithParam<IdentifierRow> {};

TEST_P(LocaleIdentifiers, NameGivesWindowsIdentifier) {
  EXPECT_EQ(LocaleIdentifierFromName(GetParam().locale), GetParam().expect);
}

// An identifier holds the language in its low ten bits and the territory variant above them:
// Spanish is 0x0A with variant 3, so 0x0C00 + 0x0A = 0x0C0A. With a missing or unknown territory
// the language stands alone, so "ja" and "ja_XX.SJIS" both give 0x0011. Codeset and "@" modifier
// do not alter the result, nor does the case of the name's parts.
const IdentifierRow kIdentifierRows[] = {
    {"Japanese", "ja_JP.SJIS", 0x0411},     {"EnglishUs", "en_US.UTF-8", 0x0409},
    {"ChinesePrc", "zh_CN.GBK", 0x0804},    {"ChineseTaiwan", "zh_TW.Big5", 0x0404},
    {"Korean", "ko_KR.eucKR", 0x0412},      {"Russian", "ru_RU", 0x0419},
    {"Danish", "da_DK", 0x0406},            {"German", "de_DE.UTF-8", 0x0407},
    {"EnglishGb", "en_GB", 0x0809},         {"Spanish", "es_ES", 0x0C0A},
    {"Finnish", "fi_FI", 0x040B},           {"French", "fr_FR@euro", 0x040C},
    {"Italian", "it_IT", 0x0410},           {"Dutch", "nl_NL", 0x0413},
    {"Norwegian", "no_NO", 0x0414},         {"Bokmal", "nb_NO.UTF-8", 0x0414},
    {"Nynorsk", "nn_NO", 0x0814},           {"Portuguese", "pt_PT", 0x0816},
    {"Brazilian", "pt_BR", 0x0416},         {"Swedish", "sv_SE.ISO-8859-1", 0x041D},
    {"UnknownTerritory", "ja_XX.SJIS", 0x0011}, {"NoTerritory", "ja", 0x0011},
    {"CaseOfNameParts", "JA_jp.sjis", 0x0411},  {"C", "C", 0},
    {"CUtf8", "C.UTF-8", 0},                {"Posix", "POSIX", 0},
    {"Empty", "", 0},                       {"UnknownLanguage", "xx_YY.UTF-8", 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, LocaleIdentifiers, ::testing::ValuesIn(kIdentifierRows),
                         test_support::RowName());

// A value of std::nullopt means that the name settles no code page, which is distinct from any
// number, 0 included.
struct CodePageRow {
  const char* name;
  const char* locale;
  std::optional<unsigned> expect;
};

class LocaleCodePages : public ::testing::TestWithParam<CodePageRow> {};

TEST_P(LocaleCodePages, CodesetOrLanguageGivesCodePage) {
  EXPECT_EQ(CodePageFromLocaleName(GetParam().locale), GetParam().expect);
}

// Spellings differ in case and dashes, yet "eucJP" and "EUC-JP" both give 20932. An ISO 8859 part
// gives 28590 plus its number: part 9 gives 28599 and part 15 gives 28605, while part 16 is
// refused. The language's customary code page is used just when the name has no codeset: "ja_JP"
// gives 932, but "ja_JP.BOGUS" gives nothing.
const CodePageRow kCodePageRows[] = {
    {"Utf8", "en_US.UTF-8", 65001},        {"Utf8Lower", "ja_JP.utf8", 65001},
    {"ShiftJis", "ja_JP.Shift_JIS", 932},  {"Sjis", "ja_JP.SJIS", 932},
    {"Cp932", "ja_JP.cp932", 932},         {"Windows31J", "ja_JP.Windows-31J", 932},
    {"EucJp", "ja_JP.eucJP", 20932},       {"EucJpDashes", "ja_JP.EUC-JP", 20932},
    {"Gbk", "zh_CN.GBK", 936},             {"Gb2312", "zh_CN.GB2312", 936},
    {"Gb18030", "zh_CN.GB18030", 936},     {"Cp936", "zh_CN.CP936", 936},
    {"EucKr", "ko_KR.EUC-KR", 949},        {"Uhc", "ko_KR.UHC", 949},
    {"Cp949", "ko_KR.CP949", 949},         {"Big5", "zh_TW.Big5", 950},
    {"Big5Hkscs", "zh_HK.BIG5-HKSCS", 950}, {"Cp950", "zh_TW.cp950", 950},
    {"Iso1", "de_DE.ISO-8859-1", 28591},   {"Iso2", "pl_PL.ISO8859-2", 28592},
    {"Iso9", "tr_TR.iso88599", 28599},     {"Iso13", "lt_LT.ISO-8859-13", 28603},
    {"Iso15", "fr_FR.ISO-8859-15@euro", 28605}, {"Iso16Unknown", "ro_RO.ISO-8859-16", std::nullopt},
    {"Koi8R", "ru_RU.KOI8-R", 20866},      {"Koi8U", "uk_UA.KOI8-U", 21866},
    {"Cp1250", "pl_PL.CP1250", 1250},      {"Cp1251", "ru_RU.cp1251", 1251},
    {"Windows1252", "en_US.windows-1252", 1252}, {"Cp1258", "vi_VN.CP1258", 1258},
    {"Cp1259Unknown", "vi_VN.CP1259", std::nullopt},
    {"Johab", "ko_KR.JOHAB", 1361},
    {"UnknownCodeset", "ja_JP.BOGUS", std::nullopt},
    {"JapaneseCustomary", "ja_JP", 932},   {"ChinaCustomary", "zh_CN", 936},
    {"TaiwanCustomary", "zh_TW", 950},     {"HongKongCustomary", "zh_HK", 950},
    {"KoreanCustomary", "ko_KR", 949},     {"RussianCustomary", "ru_RU", 1251},
    {"WesternCustomary", "de_DE@euro", 1252}, {"SwedishCustomary", "sv", 1252},
    {"CHasNone", "C", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Rows, LocaleCodePages, ::testing::ValuesIn(kCodePageRows),
                         test_support::RowName());

// The locale need not exist on the machine: only its name is read.
TEST(PosixLocale, JapaneseShiftJisWithoutTheLocaleInstalled) {
  ScopedLocaleEnvironment environment("ja_JP.SJIS", nullptr, nullptr);
  PosixLocale locale;
  EXPECT_EQ(locale.Language(), 0x0411u);
  EXPECT_EQ(locale.CodePage(), 932u);
  EXPECT_EQ(locale.NamedCodePage(), 932u);
  const TextModel model = TextModelOf(locale);
  EXPECT_TRUE(model.DoubleByteEnabled());
  EXPECT_EQ(model.LeadByteSet(), CodePage932LeadBytes());
}

// SJIS stands for code page 932 in the table above, but the language decides first: for an English
// locale the model stays single-byte and its lead byte set is empty.
TEST(PosixLocale, EnglishIsSingleByteWhateverTheCodeset) {
  ScopedLocaleEnvironment environment(nullptr, nullptr, "en_US.SJIS");
  PosixLocale locale;
  const TextModel model = TextModelOf(locale);
  EXPECT_FALSE(model.DoubleByteEnabled());
  EXPECT_TRUE(model.LeadByteSet().Empty());
}

TEST(PosixLocale, CLocaleIsEnglish) {
  ScopedLocaleEnvironment environment(nullptr, nullptr, nullptr);
  PosixLocale locale;
  // The C locale has no language identifier, so the value is 0 and not the 0x0409 of en_US; the
  // model is single-byte as it is for English.
  EXPECT_EQ(locale.Language(), 0u);
  EXPECT_FALSE(TextModelOf(locale).DoubleByteEnabled());
}

TEST(PosixLocale, UnknownCodesetFallsToTheLibrarysLocale) {
  // The C library knows no such locale either, so its own is the C locale,
  // whose codeset is ASCII: no lead bytes.
  ScopedLocaleEnvironment environment("ko_KR.NO-SUCH-CODESET", nullptr, nullptr);
  // Holds the library's locale string from before the PosixLocale is made, for comparison at the
  // end of the test.
  const ScopedLibraryLocale library;
  PosixLocale locale;
  EXPECT_EQ(locale.Language(), 0x0412u);
  EXPECT_EQ(locale.SystemCodePage(), 20127u);
  // CodePage() falls back to the system code page, 20127 for ASCII, while NamedCodePage() stays
  // empty because the name itself gave none. Callers can thus tell a named code page from a
  // fallback. The language still comes from the name, so Korean alone does not turn two-byte
  // characters on.
  EXPECT_EQ(locale.CodePage(), 20127u);
  EXPECT_EQ(locale.NamedCodePage(), std::nullopt);
  EXPECT_FALSE(TextModelOf(locale).DoubleByteEnabled());
  // With a null second argument setlocale just reports the current locale. The check shows that
  // finding the system code page left the library's locale as it was.
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), library.Saved());
}

// C.UTF-8 is built into the C library, so it exists on every machine.
TEST(PosixLocale, SystemCodePageIsTheLibrarysCodeset) {
  ScopedLocaleEnvironment environment(nullptr, nullptr, "C.UTF-8");
  const ScopedLibraryLocale library;
  PosixLocale locale;
  EXPECT_EQ(locale.SystemCodePage(), 65001u);
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), library.Saved());
  // An array of twelve zeros means no lead byte ranges. UTF-8 has characters of several bytes, but
  // none of its bytes counts as the lead of a two-byte character here.
  EXPECT_EQ(LeadByteRangesOfCodePage(locale.CodePage()), (std::array<unsigned char, 12>{}));
}

// The order matters: the model is first built from en_US, then LANG changes, then the same
// PosixLocale object is used again. The test passes only if that object takes the new name from
// the environment and does not keep the first one. LANG decides because LC_ALL and LC_CTYPE are
// left unset.
TEST(PosixLocale, SettingsChangeReadsTheEnvironmentAgain) {
  ScopedProcessTextModel saved;
  ScopedLocaleEnvironment environment(nullptr, nullptr, "en_US.UTF-8");
  PosixLocale locale;
  InitTextModel(locale);
  EXPECT_FALSE(ProcessTextModel().DoubleByteEnabled());
  setenv("LANG", "zh_CN.GBK", 1);
  ReinitTextModelOnSettingsChange(locale);
  EXPECT_TRUE(ProcessTextModel().DoubleByteEnabled());
  EXPECT_TRUE(ProcessTextModel().LeadByteSet().Contains(0x81));
  // 0x81 and 0xFE are the two ends of the GBK lead byte range, and 0xFF lies just past it.
  EXPECT_TRUE(ProcessTextModel().LeadByteSet().Contains(0xFE));
  EXPECT_FALSE(ProcessTextModel().LeadByteSet().Contains(0xFF));
}

// A change of the user's locale from English to Japanese while the program
// runs: the next replacement treats 83 41 as one character.
TEST(PosixLocale, SettingsChangeFollowsTheUsersLocale) {
  ScopedProcessTextModel saved;
  ScopedLocaleEnvironment environment(nullptr, nullptr, "en_US.UTF-8");
  PosixLocale locale;
  InitTextModel(locale);
  // With single bytes each 41 is a match of its own, so 83 41 41 becomes 83 42 42.
  EXPECT_EQ(ReplaceAllText(ProcessTextModel(), "\x83\x41\x41", "\x41", "\x42"),
            "\x83\x42\x42");

  setenv("LANG", "ja_JP.SJIS", 1);
  ReinitTextModelOnSettingsChange(locale);

  EXPECT_EQ(locale.Language(), 0x0411u);
  // Now 83 leads and the first 41 is its second byte, so a match there is passed over. Just the
  // last 41 is replaced, which gives 83 41 42.
  EXPECT_EQ(ReplaceAllText(ProcessTextModel(), "\x83\x41\x41", "\x41", "\x42"),
            "\x83\x41\x42");
}

// --code-page and --encoding: a chosen code page stands in for the locale's.
struct ChosenRow {
  const char* name;
  const char* locale;  // LC_ALL; nullptr for none
  unsigned chosen;
  ByteSet leads;  // empty: two-byte characters off
};

class ChosenCodePage : public ::testing::TestWithParam<ChosenRow> {};

// A chosen code page also sets aside the language test: 932 under en_US.UTF-8 turns two-byte
// characters on, although an English locale by itself leaves them off. It works the other way as
// well, since 65001 under ja_JP.SJIS turns them off.
TEST_P(ChosenCodePage, SetsTheTextModelAsItsLocaleWould) {
  const ChosenRow& row = GetParam();
  ScopedProcessTextModel saved;
  ScopedLocaleEnvironment environment(row.locale, nullptr, nullptr);
  PosixLocale locale(row.chosen);
  InitTextModel(locale);
  EXPECT_EQ(ProcessTextModel().DoubleByteEnabled(), !row.leads.Empty());
  EXPECT_EQ(ProcessTextModel().LeadByteSet(), row.leads);
  EXPECT_EQ(locale.CodePage(), row.chosen);
  // The chosen number is reported as the named code page even if the locale's own name gives
  // another one or, as for the C locale, none.
  EXPECT_EQ(locale.NamedCodePage(), row.chosen);
  // A settings change keeps the choice.
  setenv("LC_ALL", "ko_KR.EUC-KR", 1);
  // Read from the environment, ko_KR.EUC-KR would give code page 949. The lead bytes and the named
  // code page must still be those of the row.
  ReinitTextModelOnSettingsChange(locale);
  EXPECT_EQ(ProcessTextModel().LeadByteSet(), row.leads);
  EXPECT_EQ(locale.NamedCodePage(), row.chosen);
}

const ByteSet kNoLeads;

const ChosenRow kChosenRows[] = {
    {"ShiftJisUnderUtf8", "en_US.UTF-8", 932, CodePage932LeadBytes()},
    {"ShiftJisUnderC", nullptr, 932, CodePage932LeadBytes()},
    {"EucJpUnderJapaneseUtf8", "ja_JP.UTF-8", 20932, test_support::LeadBytesOfCodePage(20932)},
    {"GbkUnderUtf8", "en_US.UTF-8", 936, test_support::LeadBytesOfCodePage(936)},
    {"UhcUnderGerman", "de_DE.UTF-8", 949, test_support::LeadBytesOfCodePage(949)},
    {"Big5UnderJapanese", "ja_JP.SJIS", 950, test_support::LeadBytesOfCodePage(950)},
    {"Utf8UnderShiftJis", "ja_JP.SJIS", 65001, kNoLeads},
    {"Cp1252UnderShiftJis", "ja_JP.SJIS", 1252, kNoLeads},
    {"Koi8RUnderC", nullptr, 20866, kNoLeads},
};

INSTANTIATE_TEST_SUITE_P(Rows, ChosenCodePage, ::testing::ValuesIn(kChosenRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds an encoding name by itself, without language or territory, so no customary code page can
// fill in for an unknown one.
struct EncodingNameRow {
  const char* name;
  const char* encoding;
  std::optional<unsigned> expect;
};

class EncodingNames : public ::testing::TestWithParam<EncodingNameRow> {};

TEST_P(EncodingNames, NameGivesCodePage) {
  const auto code_page = CodePageOfEncodingName(GetParam().encoding);
  EXPECT_EQ(code_page, GetParam().expect);
  // A name must not lead to a number that IsKnownCodePage would refuse, so both lists have to be
  // extended together. The rows without a code page skip this check.
  if (code_page) {
    EXPECT_TRUE(IsKnownCodePage(*code_page));
  }
}

// A bare number is not an encoding name: "932" gives nothing, while "cp932" gives 932.
const EncodingNameRow kEncodingNameRows[] = {
    {"ShiftJis", "shift_jis", 932}, {"Cp932", "cp932", 932},     {"Sjis", "sjis", 932},
    {"ShiftJisDash", "Shift-JIS", 932}, {"EucJp", "euc-jp", 20932}, {"Gbk", "gbk", 936},
    {"Big5", "big5", 950},          {"Cp949", "cp949", 949},     {"Uhc", "uhc", 949},
    {"Utf8", "utf-8", 65001},       {"Utf8Plain", "UTF8", 65001}, {"Latin1", "iso-8859-1", 28591},
    {"Windows1251", "windows-1251", 1251}, {"Unknown", "klingon", std::nullopt},
    {"Empty", "", std::nullopt},    {"Number", "932", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Rows, EncodingNames, ::testing::ValuesIn(kEncodingNameRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Several refused numbers lie right beside accepted ones: 1259 follows 1258, 28600 follows 28599,
// and 28604 falls between 28603 and 28605. A plain check of a range from lowest to highest would
// let 28604 through.
TEST(KnownCodePages, OnlyThoseTheTextModelKnows) {
  for (unsigned known : {932u, 936u, 949u, 950u, 20932u, 65001u, 1252u, 28605u, 20866u, 1361u})
    EXPECT_TRUE(IsKnownCodePage(known)) << known;
  for (unsigned unknown : {0u, 1u, 437u, 1200u, 1259u, 28600u, 28604u, 65000u, 51932u})
    EXPECT_FALSE(IsKnownCodePage(unknown)) << unknown;
  // The two list texts are searched for one sample entry each, so their order and separators can
  // change without breaking the test.
  EXPECT_NE(KnownEncodingNames().find("Shift_JIS"), std::string::npos);
  EXPECT_NE(KnownCodePageNumbers().find("20932"), std::string::npos);
}

}  // namespace
}  // namespace okikae
