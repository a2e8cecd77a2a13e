// Paths are quoted as GNU tools quote them for a shell, under the locale's
// idea of what prints.
#include "messages/shell_quote.h"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace okikae::messages {
namespace {

struct QuoteRow {
  const char* name;
  const char* locale;  // C.UTF-8 is built into the C library: always there
  std::string path;
  std::string quoted;
};

class ShellQuoting : public ::testing::TestWithParam<QuoteRow> {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, GetParam().locale), nullptr);
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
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
        QuoteRow{"DeleteIsNoText", "C.UTF-8", "a\x7f", "'a'$'\\177'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace okikae::messages
