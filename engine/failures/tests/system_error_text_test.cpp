/*
 * Checks that SystemErrorText gives the reason for an errno in the language the locale variables
 * select, and in UTF-8 whatever charset they name. The suite builds one Japanese locale in a
 * temporary folder before its first case and removes it after the last. Each case points LOCPATH
 * at that folder, sets its own variables and compares the text for EROFS.
 */
#include "failures/system_error_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/locale_environment.h"

namespace okikae {
namespace {

// A Japanese UTF-8 locale of the test's own, so that the test does not
// depend on the locales generated on the machine (the sources come with
// Debian's `locales`).
class JapaneseLocale {
 public:
  JapaneseLocale() {
    // The process id keeps test processes running at the same time out of each other's folders.
    folder_ = std::filesystem::temp_directory_path() / ("okikae-locales-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    const std::string command =
        "localedef -i ja_JP -f UTF-8 '" + (folder_ / "ja_JP.UTF-8").string() + "' >/dev/null 2>&1";
    // Any exit status but zero counts as not made, and the test then stops at its first assertion.
    made_ = std::system(command.c_str()) == 0;
  }
  ~JapaneseLocale() { std::filesystem::remove_all(folder_); }
  bool Made() const { return made_; }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  bool made_ = false;
};

struct ReasonCase {
  // Becomes the test's name suffix, so it must be unique and hold only letters and digits.
  const char* name;
  // In this and the next two, nullptr stands for a variable that is not set.
  const char* lc_all;
  const char* lc_messages;
  const char* lang;
  std::string reason;  // for EROFS
};

class SystemErrorTextTest : public ::testing::TestWithParam<ReasonCase> {
 protected:
  static void SetUpTestSuite() { locale_ = new JapaneseLocale; }
  static void TearDownTestSuite() {
    delete locale_;
    locale_ = nullptr;
  }
  static JapaneseLocale* locale_;
};

JapaneseLocale* SystemErrorTextTest::locale_ = nullptr;

TEST_P(SystemErrorTextTest, InTheUsersLanguageAsUtf8) {
  ASSERT_TRUE(locale_->Made()) << "localedef could not make ja_JP.UTF-8 (Debian's locales package)";
  const ReasonCase& c = GetParam();
  test_support::ScopedVariable path("LOCPATH", locale_->Folder().c_str());
  // gettext prefers LANGUAGE to the other variables, so a value from the developer's session could
  // change the expected text.
  test_support::ScopedVariable language("LANGUAGE", nullptr);
  test_support::ScopedVariable all("LC_ALL", c.lc_all);
  test_support::ScopedVariable messages("LC_MESSAGES", c.lc_messages);
  test_support::ScopedVariable lang("LANG", c.lang);
  EXPECT_EQ(SystemErrorText(EROFS), c.reason);
}

const std::string kJapanese = "読み込み専用ファイルシステムです";
const std::string kEnglish = "Read-only file system";

// In MessagesBeforeLang, LC_ALL is absent, so LC_MESSAGES outranks LANG=C; ja_JP.eucJP was never
// built, yet Japanese in UTF-8 is expected.
INSTANTIATE_TEST_SUITE_P(
    Locales, SystemErrorTextTest,
    ::testing::Values(
        ReasonCase{"NoLocale", nullptr, nullptr, nullptr, kEnglish},
        ReasonCase{"CLocale", "C", nullptr, "ja_JP.UTF-8", kEnglish},
        ReasonCase{"JapaneseUtf8", "ja_JP.UTF-8", nullptr, nullptr, kJapanese},
        ReasonCase{"ShiftJisStillUtf8", "ja_JP.SJIS", nullptr, nullptr, kJapanese},
        ReasonCase{"MessagesBeforeLang", nullptr, "ja_JP.eucJP", "C", kJapanese},
        ReasonCase{"LangAlone", nullptr, nullptr, "ja_JP.UTF-8", kJapanese},
        ReasonCase{"LanguageWithoutTheLocale", "fr_FR.UTF-8", nullptr, nullptr, kEnglish}),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace okikae
