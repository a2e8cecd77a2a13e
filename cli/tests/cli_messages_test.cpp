// okikae-cli's messages as bytes on its standard error and output: English
// under C, Japanese in UTF-8 under ja_JP.UTF-8 and in Shift_JIS under a
// Shift_JIS locale, each generated for the test into its own folder (LOCPATH),
// and English again under a locale that is not installed.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/tests/run_cli.h"
#include "testsupport/generated_locales.h"
#include "testsupport/named_rows.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

using test_support::TempDir;

// Runs okikae-cli once for each table row under a chosen locale and compares its exit code and the
// exact bytes it printed with what the row expects. Expected texts are written in UTF-8: InLocale
// prepares a run, RunCli performs it, and Convert turns the expectation into the locale's code set
// before the comparison. Two tables feed CliMessages and a third feeds UnwritableFile, while the
// help test uses the UTF-8 output of one run as the expectation for the Shift_JIS run. Each row
// works in a folder of its own; the generated locales returned here are shared.
const test_support::GeneratedLocales& Locales() { return test_support::JapaneseLocales(); }

// Builds the run without starting it, so a caller can still change it, as CliMessages does with
// the standard input. A locale outside ja_JP gets no LOCPATH, so "de_DE.UTF-8" is never looked for
// in the generated folder and stays a locale the test did not make.
Invocation InLocale(std::vector<std::string> args, const std::string& locale,
                    const std::string& folder) {
  // The fields are filled by position: arguments, standard input (empty here), locale, then the
  // folder the program runs in, against which the rows' relative paths such as "a.txt" resolve.
  Invocation how{std::move(args), "", locale, folder};
  // Only the Japanese locales need making (C.UTF-8 is the C library's own).
  if (locale.starts_with("ja_JP")) how.env = {{"LOCPATH", Locales().Folder()}};
  return how;
}

// Gives the bytes `utf8` has in the code set `to`. A failure comes back as a text in angle
// brackets rather than an exception, so the comparison that follows fails and shows the reason. An
// empty text converts to an empty one, which is how a row says that a stream must stay silent.
std::string Convert(const std::string& utf8, const char* to) {
  iconv_t cd = ::iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
  // Room for twice the input and 8 bytes more, so one call to iconv is enough for the code sets
  // used here: none of them needs more bytes for a character than UTF-8 does, beyond this margin.
  // "無" is 3 bytes in UTF-8, which gives a buffer of 14.
  std::string out(utf8.size() * 2 + 8, '\0');
  // iconv takes a pointer to non-const char though it only reads the input; it moves this pointer
  // and the counters along as it goes, so they must be variables of their own.
  char* in_ptr = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  // The result is -1 on failure, else the number of characters converted irreversibly, so 0 is the
  // usual success. The descriptor is closed before the result is looked at, which releases it on
  // both paths. No closing call to reset a shift state is needed, since ASCII, UTF-8 and Shift_JIS
  // have none.
  const std::size_t done = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  ::iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return "<not convertible>";
  // Cuts off the part of the buffer that was not written. For "無" in Shift_JIS 2 of the 14 bytes
  // are used and `out_left` is 12, so 2 remain; without this the trailing NULs would make every
  // comparison fail.
  out.resize(out.size() - out_left);
  return out;
}

// One run and all it must print. The fields are filled by position and the last three have
// defaults, so a row may stop after `charset`; a row that needs `files` or `input` must also give
// those before it, if only as "" or {}.
struct MessageRow {
  const char* name;
  const char* locale;
  std::vector<std::string> args;
  // In the rows below 2 goes with a message followed by the usage text, 1 with a file or list that
  // could not be opened or read, and 0 with a completed run, dry runs included.
  int exit_code;
  std::string err_utf8;      // standard error, in UTF-8 before conversion
  // "ASCII" also checks the row itself: a character outside ASCII in the expected text makes
  // Convert fail, so an English row cannot let one through.
  const char* charset;       // the locale's code set: what err and out must be in
  std::string out_utf8 = {};  // standard output, likewise
  std::vector<std::pair<std::string, std::string>> files = {};  // beside a.txt ("foo")
  std::string input = {};  // standard input
};

// Holds no state; it only ties the two tables, Locales and OutsideTexts, to the one test body.
class CliMessages : public ::testing::TestWithParam<MessageRow> {};

TEST_P(CliMessages, SpeakTheLocalesLanguageInItsCodeSet) {
  const MessageRow& row = GetParam();
  const TempDir folder;
  // Has no line break at its end, so a replacement in it is counted but no change to CR LF. Rows
  // that want the latter bring a file such as b.txt with "x\n".
  folder.Write("a.txt", "foo");
  for (const auto& [name, bytes] : row.files) folder.Write(name, bytes);
  Invocation how = InLocale(row.args, row.locale, folder.Path());
  how.input = row.input;
  const Outcome outcome = RunCli(how);
  EXPECT_EQ(outcome.exit_code, row.exit_code);
  // Both streams are compared whole, so an extra line, or a message sent to the wrong stream,
  // fails the row as surely as a wrong word.
  EXPECT_EQ(outcome.err, Convert(row.err_utf8, row.charset));
  EXPECT_EQ(outcome.out, Convert(row.out_utf8, row.charset));
}

// The Japanese for the reason the English rows give as "No such file or directory"; it ends the
// message after the quoted path.
const std::string kNoFileJa = "そのようなファイルやディレクトリはありません";
// Follows the message in the Japanese rows that exit with 2. The later lines are indented by 8
// columns because "使い方: " takes 8: three characters of double width, a colon and a space.
const std::string kUsageJa =
    "使い方: okikae-cli [オプション]... (-s 文字列 | -S ファイル) (-r 文字列 | -R ファイル) [--] パス...\n"
    "        okikae-cli [オプション]... (-s 文字列 | -S ファイル) (-r 文字列 | -R ファイル) --files-from リスト [-0]\n"
    "        okikae-cli [オプション]... (-s 文字列 | -S ファイル) (-r 文字列 | -R ファイル) -\n"
    "        okikae-cli --undo [-n] [実行] | --list-runs | --forget 実行|all\n"
    "詳しくは 'okikae-cli --help' を実行してください。\n";
// The English counterpart, indented by 7 columns, the width of "Usage: ".
const std::string kUsageEn =
    "Usage: okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) [--] PATH...\n"
    "       okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) --files-from LIST [-0]\n"
    "       okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) -\n"
    "       okikae-cli --undo [-n] [RUN] | --list-runs | --forget RUN|all\n"
    "Try 'okikae-cli --help' for more information.\n";
// The length is given because a string built from the literal alone would end at the NUL and hold
// just "fo", leaving nothing to refuse.
const std::string kWithNul("fo\0o", 4);

// Some expectations worked out: "無" is the bytes E7 84 A1, shown under C as \347\204\241 in octal.
// With a.txt "foo" and b.txt "x\n", the first has one replacement and the second only a line break
// to change, so 2 of 2 files change with 1 replacement and 1 file made CR LF. "\x8b\x8c" is
// refused because it is not valid UTF-8, the locale's code set, whatever --encoding names. With
// "-" the converted text takes standard output, so the statistics are expected on standard error.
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
                   "        okikae-cli [オプション]... (-s 文字列 | -S ファイル) (-r 文字列 | -R ファイル) -\n"
                   "        okikae-cli --undo [-n] [実行] | --list-runs | --forget 実行|all\n"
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
                   "       okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) -\n"
                   "       okikae-cli --undo [-n] [RUN] | --list-runs | --forget RUN|all\n"
                   "Try 'okikae-cli --help' for more information.\n",
                   "ASCII"},
        MessageRow{"NulInPatternFileUnderJapaneseUtf8", "ja_JP.UTF-8", {"-S", "s.pat", "-r", "b", "a.txt"}, 2,
                   "okikae-cli: オプション -S: ファイル 's.pat' に NUL バイトが含まれています\n" + kUsageJa,
                   "UTF-8", "", {{"s.pat", kWithNul}}},
        MessageRow{"NulInPatternFileUnderShiftJis", "ja_JP.SJIS", {"-s", "a", "-R", "r.pat", "a.txt"}, 2,
                   "okikae-cli: オプション -R: ファイル 'r.pat' に NUL バイトが含まれています\n" + kUsageJa,
                   "SHIFT_JIS", "", {{"r.pat", kWithNul}}},
        MessageRow{"UnholdableCharacterUnderJapaneseUtf8", "ja_JP.UTF-8",
                   {"--encoding", "shift_jis", "-s", "한", "-r", "b", "a.txt"}, 2,
                   "okikae-cli: オプション -s: コードページ 932 には文字 '한' がありません\n" + kUsageJa, "UTF-8"},
        MessageRow{"NoTextInTheLocalesCodeSetUnderJapaneseUtf8", "ja_JP.UTF-8",
                   {"--encoding", "euc-jp", "-s", "\x8b\x8c", "-r", "b", "a.txt"}, 2,
                   "okikae-cli: オプション -s: 文字列がロケールの文字コード (UTF-8) として正しくありません\n" +
                       kUsageJa,
                   "UTF-8"},
        MessageRow{"DryRunTellsWhatWouldChangeInJapanese", "ja_JP.UTF-8",
                   {"-n", "-s", "foo", "-r", "bar", "a.txt", "b.txt"}, 0, "", "UTF-8",
                   "'a.txt': 置換 1 箇所\n"
                   "'b.txt': 置換 0 箇所, 改行が CR LF になる\n"
                   "変わるファイル 2 個 (全 2 個中): 置換 1 箇所, 改行が CR LF になるファイル 1 個\n",
                   {{"b.txt", "x\n"}}},
        MessageRow{"StatsTellWhatChangedInJapanese", "ja_JP.SJIS",
                   {"--stats", "-s", "foo", "-r", "bar", "a.txt", "b.txt"}, 0, "", "SHIFT_JIS",
                   "変わったファイル 2 個 (全 2 個中): 置換 1 箇所, 改行を CR LF にしたファイル 1 個\n",
                   {{"b.txt", "x\n"}}},
        // Standard input, "-", is named as the summary names it.
        MessageRow{"FilterRefusesNulInJapanese", "ja_JP.UTF-8", {"-s", "foo", "-r", "bar", "-"}, 1,
                   "okikae-cli: ファイル '-' は NUL バイトを含むため読み込めません\n", "UTF-8", "", {},
                   kWithNul},
        MessageRow{"FilterStatsOnStandardErrorInJapanese", "ja_JP.SJIS",
                   {"--stats", "-s", "foo", "-r", "bar", "-"}, 0,
                   "変わったファイル 1 個 (全 1 個中): 置換 1 箇所, 改行を CR LF にしたファイル 1 個\n",
                   "SHIFT_JIS", "bar\r\n", {}, "foo\n"},
        MessageRow{"FilterWithBackupUnderShiftJis", "ja_JP.SJIS", {"-b", "-s", "a", "-r", "b", "-"}, 2,
                   "okikae-cli: -b (--backup) は '-' (標準入力) には使えません: バックアップするファイルがありません\n" +
                       kUsageJa,
                   "SHIFT_JIS"},
        MessageRow{"FilterWithOtherPathsInJapanese", "ja_JP.UTF-8", {"-s", "a", "-r", "b", "-", "a.txt"}, 2,
                   "okikae-cli: '-' (標準入力) は他のパスと一緒には指定できません\n" + kUsageJa, "UTF-8"}),
    test_support::RowName());

// Whatever came from outside (an option, a path, a character) is shown
// quoted, with control characters, DEL and, under UTF-8, the bidirectional
// controls escaped, so that it never acts on the terminal.
INSTANTIATE_TEST_SUITE_P(
    OutsideTexts, CliMessages,
    ::testing::Values(
        MessageRow{"UnknownLongOptionWithEscapeAndBell", "ja_JP.UTF-8",
                   {"--\x1b[31mred\a", "-s", "a", "-r", "b", "a.txt"}, 2,
                   "okikae-cli: オプション '--'$'\\033''[31mred'$'\\a' はありません\n" + kUsageJa, "UTF-8"},
        MessageRow{"UnknownLongOptionWithOverride", "C.UTF-8",
                   {"--\u202E", "-s", "a", "-r", "b", "a.txt"}, 2,
                   "okikae-cli: unrecognized option '--'$'\\u202E'\n" + kUsageEn, "UTF-8"},
        MessageRow{"UnknownShortOptionEscape", "C", {"-b\x1b", "-s", "a", "-r", "b", "a.txt"}, 2,
                   "okikae-cli: invalid option -- ''$'\\033'\n" + kUsageEn, "ASCII"},
        MessageRow{"ShortOptionWithoutValueIsPlain", "C", {"-r", "b", "a.txt", "-s"}, 2,
                   "okikae-cli: option requires an argument -- 's'\n" + kUsageEn, "ASCII"},
        MessageRow{"LongOptionValueRefused", "C", {"--stats=\x9b", "-s", "a", "-r", "b", "a.txt"}, 2,
                   "okikae-cli: option '--stats' doesn't allow an argument\n" + kUsageEn, "ASCII"},
        MessageRow{"NulPatternFileNameWithControls", "C", {"-S", "s\a\x1b.pat", "-r", "b", "a.txt"}, 2,
                   "okikae-cli: option -S: the file 's'$'\\a\\033''.pat' holds a NUL byte\n" + kUsageEn,
                   "ASCII", "", {{"s\a\x1b.pat", kWithNul}}},
        MessageRow{"MissingPathWithOverrideUnderJapaneseUtf8", "ja_JP.UTF-8",
                   {"-s", "a", "-r", "b", "a\u202Etxt.exe"}, 1,
                   "okikae-cli: ファイル 'a'$'\\u202E''txt.exe' は開けません: " + kNoFileJa + "\n", "UTF-8"},
        MessageRow{"MissingPathWithC1ControlUnderUtf8", "C.UTF-8", {"-s", "a", "-r", "b", "a\xc2\x9b" "2J"}, 1,
                   "okikae-cli: cannot open file 'a'$'\\302\\233''2J': No such file or directory\n", "UTF-8"},
        MessageRow{"DryRunLineWithIsolates", "C.UTF-8", {"-n", "-s", "x", "-r", "y", "\u2067b\u2069.txt"}, 0, "",
                   "UTF-8",
                   "''$'\\u2067''b'$'\\u2069''.txt': 1 replacement\n"
                   "1 of 1 file would change: 1 replacement, line breaks would be made CR LF in 0 files\n",
                   {{"\u2067b\u2069.txt", "x"}}},
        MessageRow{"ListWithDeleteAndOverride", "C.UTF-8",
                   {"-s", "a", "-r", "b", "--files-from", "l\x7f\u202E"}, 1,
                   "okikae-cli: cannot open file 'l'$'\\177\\u202E': No such file or directory\n", "UTF-8"}),
    test_support::RowName());

// A file that may not be written is refused with why and what to do: a
// read-only one can be made writable; a file of the kernel's own, which its
// mode calls read-only too, is no file that can be replaced.
struct UnwritableRow {
  const char* name;
  const char* locale;
  // The other rows name an absolute path under /proc, which does not depend on the test's folder.
  const char* path;  // "ro.txt" is made 0444 in the test's folder
  // Compared without Convert, which holds because the rows use only C and ja_JP.UTF-8; a Shift_JIS
  // row would need the conversion.
  std::string err_utf8;
};

class UnwritableFile : public ::testing::TestWithParam<UnwritableRow> {};

TEST_P(UnwritableFile, IsRefusedSayingWhyAndWhatToDo) {
  const UnwritableRow& row = GetParam();
  const TempDir folder;
  // Contains the searched "Name", as /proc/self/status does in its first line, so there is
  // something to replace in either file and the refusal cannot be avoided for want of a match.
  folder.Write("ro.txt", "Name: foo\n");
  // Asserted, since with the file still writable the read-only rows would test an ordinary
  // replacement. There is no skip for root, whom the kernel lets write past this mode, so the
  // refusal has to follow from the mode itself.
  ASSERT_EQ(::chmod((folder / "ro.txt").c_str(), 0444), 0);
  const Outcome outcome = RunCli(InLocale({"-s", "Name", "-r", "b", row.path}, row.locale, folder.Path()));
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, row.err_utf8);
  // The line feed counts too: even a rewrite without a replacement would show, as it would turn
  // the ending into CR LF.
  EXPECT_EQ(folder.Read("ro.txt"), "Name: foo\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnwritableFile,
    ::testing::Values(
        UnwritableRow{"ReadOnlyUnderC", "C", "ro.txt",
                      "okikae-cli: cannot create file 'ro.txt': it is read-only (its mode lets "
                      "nobody write it); make it writable (chmod u+w) to replace it\n"},
        UnwritableRow{"ReadOnlyInJapanese", "ja_JP.UTF-8", "ro.txt",
                      "okikae-cli: ファイル 'ro.txt' を作成できません: 読み取り専用です "
                      "(そのモードでは誰も書き込めません)。置き換えるには書き込めるようにしてください "
                      "(chmod u+w)\n"},
        UnwritableRow{"KernelsOwnFileUnderC", "C", "/proc/self/status",
                      "okikae-cli: cannot create file '/proc/self/status': it is not a file that "
                      "can be replaced (the kernel makes it up as it is read, as on /proc and "
                      "/sys)\n"},
        UnwritableRow{"KernelsOwnFileInJapanese", "ja_JP.UTF-8", "/proc/self/status",
                      "okikae-cli: ファイル '/proc/self/status' を作成できません: "
                      "置き換えられるファイルではありません (/proc や /sys のように、"
                      "読まれるたびにカーネルが作る内容です)\n"}),
    test_support::RowName());

// --help in the user's language, whole in either code set.
TEST(CliHelp, SpeaksJapaneseUnderAJapaneseLocale) {
  const TempDir folder;
  const Outcome utf8 = RunCli(InLocale({"--help"}, "ja_JP.UTF-8", folder.Path()));
  // The same request in the other code set; only the locale differs, so the two outputs must hold
  // the same text.
  const Outcome sjis = RunCli(InLocale({"--help"}, "ja_JP.SJIS", folder.Path()));
  EXPECT_EQ(utf8.exit_code, 0);
  EXPECT_TRUE(utf8.out.starts_with("使い方: okikae-cli [オプション]...")) << utf8.out;
  EXPECT_NE(utf8.out.find("  -s 文字列            文字列を検索する (ロケールの文字コードで入力する)\n"),
            std::string::npos) << utf8.out;
  // Looks for a heading beyond the options, so help that broke off after its first lines would not
  // pass.
  EXPECT_NE(utf8.out.find("\n終了ステータス: "), std::string::npos) << utf8.out;
  EXPECT_EQ(sjis.exit_code, 0);
  // Carries the checks made on the UTF-8 text over to Shift_JIS and covers the rest of the help as
  // well. A character in the help that Shift_JIS lacks makes Convert return its failure text, and
  // the test fails.
  EXPECT_EQ(sjis.out, Convert(utf8.out, "SHIFT_JIS"));
}

}  // namespace
}  // namespace okikae::cli
