#include "gui/code_page.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "charsets/code_page_charsets.h"
#include "text/locale_posix.h"
#include "gui/message_boxes.h"
#include "testsupport/locale_environment.h"
#include "testsupport/named_rows.h"
#include "testsupport/text_model_scope.h"

namespace okikae::gui {
namespace {

using test_support::PrintTo;

struct EncodeCase {
  const char* name;
  const char* charset;
  QString typed;
  std::string bytes;
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, TypedTextBecomesBoxBytes) {
  const EncodeCase& c = GetParam();
  // Encode has no failure result: a character the charset lacks becomes one question mark, and a
  // surrogate pair counts as one character. The line breaks in the table all come out as CR LF, so
  // the three characters of "a\rb" make four bytes.
  EXPECT_EQ(CodePageText(c.charset).Encode(c.typed), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeTest,
    ::testing::Values(
        EncodeCase{"AsciiUnchanged", "CP932", u"abc"_qs, "abc"},
        EncodeCase{"HiraganaInCp932", "CP932", u"あ"_qs, "\x82\xa0"},
        EncodeCase{"BackslashStaysBackslashInCp932", "CP932", u"\\~"_qs, "\\~"},
        EncodeCase{"NecCharacterInCp932", "CP932", u"①"_qs, "\x87\x40"},
        EncodeCase{"HangulIsQuestionMarkInCp932", "CP932", u"a한b"_qs, "a?b"},
        EncodeCase{"EmojiIsOneQuestionMark", "CP932", u"a😀b"_qs, "a?b"},
        EncodeCase{"LineFeedBecomesCrLf", "CP932", u"a\nb"_qs, "a\r\nb"},
        EncodeCase{"CrLfStaysOneBreak", "UTF-8", u"a\r\nb"_qs, "a\r\nb"},
        EncodeCase{"LoneCrBecomesCrLf", "UTF-8", u"a\rb"_qs, "a\r\nb"},
        EncodeCase{"ParagraphSeparatorBecomesCrLf", "UTF-8", QString::fromUtf16(u"a\u2029b"), "a\r\nb"},
        EncodeCase{"LineSeparatorBecomesCrLf", "UTF-8", QString::fromUtf16(u"a\u2028b"), "a\r\nb"},
        EncodeCase{"Utf8", "UTF-8", u"あ"_qs, "\xe3\x81\x82"},
        EncodeCase{"Latin1CodePage", "CP1252", u"é€"_qs, "\xe9\x80"},
        EncodeCase{"Cp1252CannotHoldKana", "CP1252", u"éあ"_qs, "\xe9?"},
        EncodeCase{"EmptyText", "CP932", QString(), ""},
        // The JIS forms that input methods type fold to code page 932's own.
        EncodeCase{"WaveDashIsFullwidthTildeIn932", "CP932", QString::fromUtf16(u"\u301C"), "\x81\x60"},
        EncodeCase{"DoubleVerticalLineIsParallelIn932", "CP932", QString::fromUtf16(u"\u2016"), "\x81\x61"},
        EncodeCase{"MinusSignIsFullwidthHyphenMinusIn932", "CP932", QString::fromUtf16(u"\u2212"), "\x81\x7C"},
        EncodeCase{"EmDashIsHorizontalBarIn932", "CP932", QString::fromUtf16(u"\u2014"), "\x81\x5C"},
        EncodeCase{"CentSignIn932", "CP932", QString::fromUtf16(u"\u00A2"), "\x81\x91"},
        EncodeCase{"PoundSignIn932", "CP932", QString::fromUtf16(u"\u00A3"), "\x81\x92"},
        EncodeCase{"NotSignIn932", "CP932", QString::fromUtf16(u"\u00AC"), "\x81\xCA"},
        EncodeCase{"YenSignIsByte5CIn932", "CP932", QString::fromUtf16(u"\u00A5"), "\x5C"},
        EncodeCase{"OverlineIsByte7EIn932", "CP932", QString::fromUtf16(u"\u203E"), "\x7E"},
        EncodeCase{"Cp932FormsStayAsTheyAre", "CP932", QString::fromUtf16(u"\uFF5E\u2225\uFF0D\u2015"),
                   "\x81\x60\x81\x61\x81\x7C\x81\x5C"},
        EncodeCase{"WaveDashStaysInUtf8", "UTF-8", QString::fromUtf16(u"\u301C"), "\xE3\x80\x9C"},
        EncodeCase{"WaveDashFoldsInEucJpToo", "EUC-JP", QString::fromUtf16(u"\u301C"), "\xA1\xC1"},
        EncodeCase{"MinusSignIsNotFoldedInGbk", "GBK", QString::fromUtf16(u"\u2212"), "?"},
        // Johab, which Qt lacks, with the C library's converter; 5C is the
        // backslash, as on Windows.
        EncodeCase{"HangulInJohab", "JOHAB", u"한국어"_qs, "\xd0\x65\x8a\x82\xb4\xe1"},
        EncodeCase{"BackslashInJohab", "JOHAB", u"C:\\"_qs, "C:\x5c"},
        EncodeCase{"KanaInJohab", "JOHAB", u"あ"_qs, "\xdd\xa2"},
        EncodeCase{"EmojiIsOneQuestionMarkInJohab", "JOHAB", u"a😀b"_qs, "a?b"},
        EncodeCase{"WonSignIsQuestionMarkInJohab", "JOHAB", QString::fromUtf16(u"\u20A9"), "?"},
        // A text holds no NUL byte: a NUL character is dropped.
        EncodeCase{"NulDroppedIn932", "CP932", QString::fromUtf16(u"a\u0000b", 3), "ab"},
        EncodeCase{"NulDroppedInUtf8", "UTF-8", QString::fromUtf16(u"\u0000a\u0000", 3), "a"}),
    test_support::RowName());

struct HeldCase {
  const char* name;
  const char* charset;
  QString typed;  // one character
  // Empty when the box holds nothing for the character, as with NUL.
  QString held;
};

class AsHeldTest : public ::testing::TestWithParam<HeldCase> {};

// What a box shows for a typed character is what its bytes decode to.
TEST_P(AsHeldTest, IsWhatTheBytesDecodeTo) {
  const HeldCase& c = GetParam();
  const CodePageText code_page(c.charset);
  // For the wave dash in CP932, U+301C encodes to 81 60, which decodes to U+FF5E, so AsHeld has to
  // give U+FF5E and not the character typed.
  EXPECT_EQ(code_page.AsHeld(c.typed), c.held);
  EXPECT_EQ(code_page.Decode(code_page.Encode(c.typed)), c.held);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsHeldTest,
    ::testing::Values(
        HeldCase{"KanaItself", "CP932", u"あ"_qs, u"あ"_qs},
        HeldCase{"WaveDashFolded", "CP932", QString::fromUtf16(u"\u301C"), QString::fromUtf16(u"\uFF5E")},
        HeldCase{"HangulQuestionMark", "CP932", u"한"_qs, u"?"_qs},
        HeldCase{"EmojiOneQuestionMark", "CP932", u"😀"_qs, u"?"_qs},
        HeldCase{"NulNothing", "CP932", QString(QChar(0)), QString()},
        HeldCase{"WaveDashItselfInUtf8", "UTF-8", QString::fromUtf16(u"\u301C"), QString::fromUtf16(u"\u301C")},
        HeldCase{"KanaQuestionMarkIn1252", "CP1252", u"あ"_qs, u"?"_qs},
        HeldCase{"HangulItselfInJohab", "JOHAB", u"한"_qs, u"한"_qs},
        // ICU writes FC FC for what CP932 cannot hold, and reads FC FC as
        // U+FFFD: that is a substitute both ways, not a character held.
        HeldCase{"ReplacementCharacterQuestionMarkInCp932", "CP932", QString::fromUtf16(u"\uFFFD"), u"?"_qs},
        HeldCase{"ReplacementCharacterQuestionMarkInEucJp", "EUC-JP", QString::fromUtf16(u"\uFFFD"), u"?"_qs},
        HeldCase{"EmojiQuestionMarkInJohab", "JOHAB", u"😀"_qs, u"?"_qs}),
    test_support::RowName());

TEST(DecodeTest, ShowsCodePageBytesAsCharacters) {
  // Decode leaves the line break as CR LF and does not turn it into LF; the two bytes before it
  // and the two after it make one character each.
  EXPECT_EQ(CodePageText("CP932").Decode("\x82\xa0\r\n\x87\x40"), u"あ\r\n①"_qs);
}

TEST(DecodeTest, UndecodableByteShowsAsOneSubstitute) {
  // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
  // the \xff escape.
  const QString shown = CodePageText("UTF-8").Decode("a\xff" "b");
  // The length has to be 3 before the characters are indexed. Which substitute stands in the
  // middle is left open.
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(shown[0], u'a');
  EXPECT_EQ(shown[2], u'b');
}

// Each conversion says whether it substituted, whatever came before it and
// wherever the code page's object has been moved to.
TEST(EncodeHeldTest, RefusesASubstituteAfterAMoveAndHoldsAfterARefusal) {
  CodePageText original("CP932");
  const CodePageText moved = std::move(original);
  EXPECT_EQ(moved.EncodeHeld(QString::fromUtf16(u"\uFFFD")), std::nullopt);
  EXPECT_EQ(moved.EncodeHeld(u"한"_qs), std::nullopt);
  EXPECT_EQ(moved.EncodeHeld(u"あ"_qs), std::optional<Text>("\x82\xa0"));
  EXPECT_EQ(moved.DecodeValid("\xfc\xfc"), std::nullopt);
  EXPECT_EQ(moved.DecodeValid("\x82\xa0"), std::optional<QString>(u"あ"_qs));
}

TEST(DecodeTest, JohabBytesShowAsHangulAndACutOneAsASubstitute) {
  EXPECT_EQ(CodePageText("JOHAB").Decode("\xd0\x65\x5c\xd0"), QString::fromUtf16(u"한\\\uFFFD"));
}

TEST(DecodeTest, UnknownCharsetFallsBackToUtf8) {
  EXPECT_EQ(CodePageText("NO-SUCH-CHARSET").Decode("\xe3\x81\x82"), u"あ"_qs);
}

struct MessageCase {
  const char* name;
  std::string message;
  QString shown;
};

class MessageDisplayTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageDisplayTest, Utf8WordingWithCodePagePath) {
  const MessageCase& c = GetParam();
  // The byte 82 cannot begin a UTF-8 character, so in the Cp932Path row 82 A0 has to be taken as
  // one CP932 character while the wording around it stays UTF-8.
  EXPECT_EQ(DisplayTextOfMessage(c.message, CodePageText("CP932")), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageDisplayTest,
    ::testing::Values(
        MessageCase{"Utf8Only", "メモリが足りません", u"メモリが足りません"_qs},
        MessageCase{"Cp932Path", "ファイル /tmp/\x82\xa0.txt は開けません",
                    u"ファイル /tmp/あ.txt は開けません"_qs},
        MessageCase{"Empty", "", QString()}),
    test_support::RowName());

// The code page the window types and shows in, from the locale's name or a
// chosen code page, across a settings change.
struct ActiveRow {
  const char* name;
  const char* locale;  // LC_ALL; nullptr for none
  // Empty leaves the decision to the locale's name; a value wins over it.
  std::optional<unsigned> chosen;
  unsigned active;
};

class ActiveCodePageRows : public ::testing::TestWithParam<ActiveRow> {};

TEST_P(ActiveCodePageRows, FollowsTheChoiceElseTheLocale) {
  const ActiveRow& row = GetParam();
  const test_support::ScopedProcessTextModel model;
  // The environment and the library's locale are in place before the PosixLocale is built and the
  // text model initialised, because the result depends on them. The setenv further down runs while
  // this object is still alive.
  const test_support::ScopedLocaleEnvironment environment(row.locale, nullptr, nullptr);
  // The C library's own locale is the system code page, the last fallback:
  // the C locale's, whatever the test program started under.
  const test_support::ScopedLibraryLocale library("C");
  PosixLocale locale(row.chosen);
  InitTextModel(locale);
  EXPECT_EQ(ActiveCodePage(locale), row.active);
  EXPECT_EQ(ActiveCharset(locale), charsets::CharsetNameOfCodePage(row.active));
  // Rows without a choice are left out, since for them a new LC_ALL may change the answer. With
  // 932 chosen under en_US.UTF-8, 932 must still be active after LC_ALL names a Korean charset.
  if (row.chosen) {
    // A settings change keeps the choice.
    ::setenv("LC_ALL", "ko_KR.EUC-KR", 1);
    ReinitTextModelOnSettingsChange(locale);
    EXPECT_EQ(ActiveCodePage(locale), row.active);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ActiveCodePageRows,
    ::testing::Values(
        // The locale need not exist on the machine: only its name is read.
        ActiveRow{"ShiftJisLocale", "ja_JP.SJIS", std::nullopt, 932},
        // The window types and shows UTF-8 rather than plain ASCII.
        ActiveRow{"UnknownCodesetIsUtf8NotAscii", "ko_KR.NO-SUCH-CODESET", std::nullopt, 65001},
        ActiveRow{"ShiftJisUnderUtf8", "en_US.UTF-8", 932, 932},
        ActiveRow{"ShiftJisUnderC", nullptr, 932, 932},
        ActiveRow{"EucJpUnderJapaneseUtf8", "ja_JP.UTF-8", 20932, 20932},
        ActiveRow{"GbkUnderUtf8", "en_US.UTF-8", 936, 936},
        ActiveRow{"UhcUnderGerman", "de_DE.UTF-8", 949, 949},
        ActiveRow{"Big5UnderJapanese", "ja_JP.SJIS", 950, 950},
        ActiveRow{"Utf8UnderShiftJis", "ja_JP.SJIS", 65001, 65001},
        ActiveRow{"Cp1252UnderShiftJis", "ja_JP.SJIS", 1252, 1252},
        ActiveRow{"Koi8RUnderC", nullptr, 20866, 20866}),
    test_support::RowName());

}  // namespace
}  // namespace okikae::gui
