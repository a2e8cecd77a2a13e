// Paths are quoted as GNU tools quote them for a shell, under the locale's
// idea of what prints.
#include "messages/shell_quote.h"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/locale_environment.h"

namespace okikae::messages {
namespace {

// Paths are bytes, not text. Where a letter that is also a hex digit follows a \x escape, the
// literal is split ("a\x01" "b"), or the b would be read as part of the escape.
struct QuoteRow {
  const char* name;
  const char* locale;  // C.UTF-8 is built into the C library: always there
  std::string path;
  std::string quoted;
};

class ShellQuoting : public ::testing::TestWithParam<QuoteRow> {
 protected:
  // A fatal failure here keeps the test body from running, so a missing locale is reported as such
  // and not as wrong quoting.
  void SetUp() override { ASSERT_TRUE(locale_.Set()) << GetParam().locale; }

 private:
  // Set while the fixture is built, before SetUp, and put back when it is destroyed, so no row
  // inherits the locale of the one before.
  test_support::ScopedLibraryLocale locale_{GetParam().locale};
};

TEST_P(ShellQuoting, QuotesAsGnuToolsDo) { EXPECT_EQ(ShellQuote(GetParam().path), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(
    Rows, ShellQuoting,
    ::testing::Values(
        QuoteRow{"Plain", "C", "a.txt", "'a.txt'"},
        QuoteRow{"Empty", "C", "", "''"},
        QuoteRow{"Space", "C", "my file.txt", "'my file.txt'"},
        QuoteRow{"CrInTheMiddle", "C", "a\r.txt", "'a'$'\\r''.txt'"},
        QuoteRow{"NewlineFirst", "C", "\nb", "''$'\\n''b'"},
        QuoteRow{"TabLast", "C", "a\t", "'a'$'\\t'"},
        QuoteRow{"RunOfEscapes", "C", "a\r\n", "'a'$'\\r\\n'"},
        QuoteRow{"SingleQuote", "C", "it's", "'it'\\''s'"},
        QuoteRow{"OtherControlInOctal", "C", "a\x01" "b", "'a'$'\\001''b'"},
        QuoteRow{"Utf8UnderC", "C", "\xe3\x81\x82.txt", "''$'\\343\\201\\202''.txt'"},
        QuoteRow{"Utf8UnderUtf8", "C.UTF-8", "\xe3\x81\x82.txt", "'\xe3\x81\x82.txt'"},
        QuoteRow{"InvalidByteUnderUtf8", "C.UTF-8", "a\xff" "b", "'a'$'\\377''b'"},
        QuoteRow{"CutSequenceUnderUtf8", "C.UTF-8", "a\xe3\x81", "'a'$'\\343\\201'"},
        QuoteRow{"DeleteIsNoText", "C.UTF-8", "a\x7f", "'a'$'\\177'"},
        QuoteRow{"EscapeUnderC", "C", "a\x1b[2Jb", "'a'$'\\033''[2Jb'"},
        QuoteRow{"EscapeUnderUtf8", "C.UTF-8", "\x1b]0;x\a", "''$'\\033'']0;x'$'\\a'"},
        QuoteRow{"BellUnderUtf8", "C.UTF-8", "a\a", "'a'$'\\a'"},
        QuoteRow{"C1ControlUnderUtf8", "C.UTF-8", "a\xc2\x9b" "b", "'a'$'\\302\\233''b'"},
        QuoteRow{"C1ByteUnderC", "C", "a\x9b", "'a'$'\\233'"},
        QuoteRow{"RightToLeftOverride", "C.UTF-8", "a\u202Etxt.exe", "'a'$'\\u202E''txt.exe'"},
        QuoteRow{"LeftToRightEmbedding", "C.UTF-8", "\u202A", "''$'\\u202A'"},
        QuoteRow{"IsolatesAndPop", "C.UTF-8", "\u2066x\u2069", "''$'\\u2066''x'$'\\u2069'"},
        QuoteRow{"RightToLeftIsolate", "C.UTF-8", "\u2067", "''$'\\u2067'"},
        QuoteRow{"Marks", "C.UTF-8", "\u200E\u200F", "''$'\\u200E\\u200F'"},
        QuoteRow{"ArabicLetterMark", "C.UTF-8", "a\u061C", "'a'$'\\u061C'"},
        QuoteRow{"OverrideUnderCIsBytes", "C", "\u202E", "''$'\\342\\200\\256'"},
        QuoteRow{"OtherFormatCharacterPrints", "C.UTF-8", "a\u200Db", "'a\u200Db'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace okikae::messages
