// okikae-cli's messages as bytes on its standard error and output: English
// under C, Japanese in UTF-8 under ja_JP.UTF-8 and in Shift_JIS under a
// Shift_JIS locale, each generated for the test into its own folder (LOCPATH),
// and English again under a locale that is not installed.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/tests/run_cli.h"
#include "testsupport/named_rows.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

using test_support::TempDir;

// The locales the tests speak, made once for the whole suite.
class GeneratedLocales {
 public:
  GeneratedLocales() {
    Generate("ja_JP", "UTF-8", "ja_JP.UTF-8");
    Generate("ja_JP", "SHIFT_JIS", "ja_JP.SJIS");
  }
  std::string Folder() const { return folder_.Path(); }

 private:
  void Generate(const char* source, const char* charmap, const char* name) {
    // Shift_JIS is no superset of ASCII (0x5C is the yen sign): localedef
    // warns of it and still writes the locale.
    const std::string command = std::string("localedef --no-warnings=ascii -c -i ") + source +
                                " -f " + charmap + " " + Folder() + "/" + name +
                                " >/dev/null 2>&1";
    (void)std::system(command.c_str());
  }
  TempDir folder_;
};

const GeneratedLocales& Locales() {
  static const GeneratedLocales locales;
  return locales;
}

std::string Convert(const std::string& utf8, const char* to) {
  iconv_t cd = ::iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in_ptr = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  const std::size_t done = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  ::iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return "<not convertible>";
  out.resize(out.size() - out_left);
  return out;
}

struct MessageRow {
  const char* name;
  const char* locale;
  std::vector<std::string> args;
  int exit_code;
  std::string err_utf8;      // standard error, in UTF-8 before conversion
  const char* charset;       // the locale's code set: what err must be in
};

class CliMessages : public ::testing::TestWithParam<MessageRow> {};

TEST_P(CliMessages, SpeakTheLocalesLanguageInItsCodeSet) {
  const MessageRow& row = GetParam();
  const TempDir folder;
  folder.Write("a.txt", "foo");
  Invocation how{row.args, "", row.locale, folder.Path()};
  how.env = {{"LOCPATH", Locales().Folder()}};
  const Outcome outcome = RunCli(how);
  EXPECT_EQ(outcome.exit_code, row.exit_code);
  EXPECT_EQ(outcome.err, Convert(row.err_utf8, row.charset));
}

const std::string kNoFileJa = "そのようなファイルやディレクトリはありません";

INSTANTIATE_TEST_SUITE_P(
    Locales, CliMessages,
    ::testing::Values(
        MessageRow{"MissingFileUnderC", "C", {"-s", "a", "-r", "b", "gone.txt"}, 1,
                   "okikae-cli: cannot open file 'gone.txt': No such file or directory\n", "ASCII"},
        MessageRow{"MissingFileUnderJapaneseUtf8", "ja_JP.UTF-8", {"-s", "a", "-r", "b", "gone.txt"}, 1,
                   "okikae-cli: ファイル 'gone.txt' は開けません: " + kNoFileJa + "\n", "UTF-8"},
        MessageRow{"MissingFileUnderShiftJis", "ja_JP.SJIS", {"-s", "a", "-r", "b", "gone.txt"}, 1,
                   "okikae-cli: ファイル 'gone.txt' は開けません: " + kNoFileJa + "\n", "SHIFT_JIS"},
        MessageRow{"NotInstalledGivesEnglish", "de_DE.UTF-8", {"-s", "a", "-r", "b", "gone.txt"}, 1,
                   "okikae-cli: cannot open file 'gone.txt': No such file or directory\n", "ASCII"},
        MessageRow{"CrInPathIsShownUnderC", "C", {"-s", "a", "-r", "b", "a\r.txt"}, 1,
                   "okikae-cli: cannot open file 'a'$'\\r''.txt': No such file or directory\n",
                   "ASCII"},
        MessageRow{"JapanesePathUnderUtf8", "ja_JP.UTF-8", {"-s", "a", "-r", "b", "無.txt"}, 1,
                   "okikae-cli: ファイル '無.txt' は開けません: " + kNoFileJa + "\n", "UTF-8"},
        MessageRow{"Utf8PathUnderCIsEscaped", "C", {"-s", "a", "-r", "b", "無"}, 1,
                   "okikae-cli: cannot open file ''$'\\347\\204\\241': No such file or directory\n",
                   "ASCII"},
        MessageRow{"UsageErrorUnderShiftJis", "ja_JP.SJIS", {"-s", "a", "a.txt"}, 2,
                   "okikae-cli: 置換後の文字列がありません (-r 文字列 または -R ファイル)\n"
                   "使い方: okikae-cli [オプション]... (-s 文字列 | -S ファイル) (-r 文字列 | -R ファイル) [--] パス...\n"
                   "        okikae-cli [オプション]... (-s 文字列 | -S ファイル) (-r 文字列 | -R ファイル) --files-from リスト [-0]\n"
                   "詳しくは 'okikae-cli --help' を実行してください。\n",
                   "SHIFT_JIS"},
        MessageRow{"UnknownEncodingListsTheKnownOnes", "C", {"--encoding", "klingon", "-s", "a", "-r", "b", "a.txt"}, 2,
                   "okikae-cli: unknown encoding 'klingon'; known encodings: UTF-8, Shift_JIS, "
                   "SJIS, CP932, Windows-31J, MS_Kanji, EUC-JP, UJIS, GBK, GB2312, GB18030, CP936, "
                   "EUC-CN, CP949, UHC, EUC-KR, Big5, Big5-HKSCS, CP950, KOI8-R, KOI8-U, JOHAB, "
                   "CP1361, CP874, TIS-620, ANSI_X3.4-1968, ASCII, US-ASCII, ISO-8859-1 to "
                   "ISO-8859-9, ISO-8859-13, ISO-8859-15, CP1250 to CP1258\n"
                   "Usage: okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) [--] PATH...\n"
                   "       okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) --files-from LIST [-0]\n"
                   "Try 'okikae-cli --help' for more information.\n",
                   "ASCII"}),
    test_support::RowName());

}  // namespace
}  // namespace okikae::cli
