#include "gui/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/message_boxes.h"

namespace okikae::gui {
namespace {

struct EncodeCase {
  const char* name;
  const char* charset;
  QString typed;
  std::string bytes;
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, TypedTextBecomesBoxBytes) {
  const EncodeCase& c = GetParam();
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
        EncodeCase{"EmptyText", "CP932", QString(), ""}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

TEST(DecodeTest, ShowsCodePageBytesAsCharacters) {
  EXPECT_EQ(CodePageText("CP932").Decode("\x82\xa0\r\n\x87\x40"), u"あ\r\n①"_qs);
}

TEST(DecodeTest, UndecodableByteShowsAsOneSubstitute) {
  const QString shown = CodePageText("UTF-8").Decode("a\xff" "b");
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(shown[0], u'a');
  EXPECT_EQ(shown[2], u'b');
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
  EXPECT_EQ(DisplayTextOfMessage(c.message, CodePageText("CP932")), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageDisplayTest,
    ::testing::Values(
        MessageCase{"Utf8Only", "メモリが足りません", u"メモリが足りません"_qs},
        MessageCase{"Cp932Path", "ファイル /tmp/\x82\xa0.txt は開けません",
                    u"ファイル /tmp/あ.txt は開けません"_qs},
        MessageCase{"Empty", "", QString()}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace okikae::gui
