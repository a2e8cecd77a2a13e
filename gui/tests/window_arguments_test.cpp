// The window's command line: files to open and a chosen code page, read as
// the program reads them and opened as the program opens them.
#include "gui/window_arguments.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/locale_posix.h"
#include "text/process_text_model.h"
#include "gui/Unit1.h"
#include "gui/window_start.h"
#include "message_box_watch.h"
#include "testsupport/locale_environment.h"
#include "testsupport/named_rows.h"
#include "testsupport/text_model_scope.h"
#include "messages/usage_error.h"

namespace okikae::gui {
namespace {

using test_support::PrintTo;

// ---- reading the arguments

struct ParseRow {
  const char* name;
  std::vector<std::string> args;
  // When true, an option that is not the window's own is passed over; when false, it is refused. A
  // word after a passed-over option still counts as a file.
  bool others_allowed;
  // Empty when no option chooses a code page, which leaves the choice to the locale.
  std::optional<unsigned> code_page;
  std::vector<std::string> paths;
};

class WindowArgumentParsing : public ::testing::TestWithParam<ParseRow> {};

TEST_P(WindowArgumentParsing, GivesCodePageAndPaths) {
  const WindowArguments parsed = ParseWindowArguments(GetParam().args, GetParam().others_allowed);
  EXPECT_EQ(parsed.action, WindowArguments::Action::Run);
  EXPECT_EQ(parsed.code_page, GetParam().code_page);
  EXPECT_EQ(parsed.paths, GetParam().paths);
}

// An encoding's name and a code page's number end in the same kind of value: shift_jis gives 932,
// gbk 936. Only the first "--" ends the options: in DoubleDashThenFileWithDash the later "--" is a
// file, like "-" and "-a.txt". With others allowed, "--enc" is skipped and its "gbk" becomes a
// path.
INSTANTIATE_TEST_SUITE_P(
    Rows, WindowArgumentParsing,
    ::testing::Values(
        ParseRow{"Nothing", {}, false, std::nullopt, {}},
        ParseRow{"FilesAsGiven", {"/a b.txt", "c\r.txt"}, false, std::nullopt, {"/a b.txt", "c\r.txt"}},
        ParseRow{"EncodingBeforeFiles", {"--encoding", "shift_jis", "a"}, false, 932u, {"a"}},
        ParseRow{"EncodingWithEquals", {"--encoding=euc-jp", "a"}, false, 20932u, {"a"}},
        ParseRow{"CodePage", {"a", "--code-page", "950"}, false, 950u, {"a"}},
        ParseRow{"DoubleDashEndsOptions", {"--", "--encoding", "-x"}, false, std::nullopt,
                 {"--encoding", "-x"}},
        ParseRow{"QtOptionsPassedOverBeforeQtSawThem", {"-platform", "offscreen", "--code-page=936"},
                 true, 936u, {"offscreen"}},
        ParseRow{"OptionsAfterFiles", {"a", "--code-page=932", "b"}, false, 932u, {"a", "b"}},
        ParseRow{"DoubleDashThenFileWithDash", {"--encoding=gbk", "--", "-", "-a.txt", "--"}, false, 936u,
                 {"-", "-a.txt", "--"}},
        ParseRow{"FilesThatAreNoUtf8", {"\xff\xfe.txt", "\x83\x41"}, false, std::nullopt,
                 {"\xff\xfe.txt", "\x83\x41"}},
        // A prefix of ours, or a flag of ours with a value, may be Qt's: passed
        // over whole, so what follows is a file.
        ParseRow{"PrefixesAndFlagValuesPassedOver", {"--enc", "gbk", "--help=x", "--code-page", "949"}, true,
                 949u, {"gbk"}}),
    test_support::RowName());

struct RefusalRow {
  const char* name;
  std::vector<std::string> args;
  // Only the start is compared, so the list of known names that may follow can grow without a
  // change here.
  std::string complaint_start;
  bool others_allowed = false;
};

class WindowArgumentRefusals : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(WindowArgumentRefusals, AreUsageErrors) {
  try {
    ParseWindowArguments(GetParam().args, GetParam().others_allowed);
    // Reached only if the arguments were taken. FAIL() by default records the failure and returns
    // without throwing, so the handler below cannot swallow it; an exception of another type is
    // reported by GoogleTest itself.
    FAIL() << "accepted";
  } catch (const messages::UsageError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with(GetParam().complaint_start)) << error.what();
  }
}

// With others allowed, the window's own options are still checked: a "--code-page" without its
// value is refused. The last row's ESC and BEL come back in shell quoting, as \033 and \a, so that
// complaint holds no raw control character.
INSTANTIATE_TEST_SUITE_P(
    Rows, WindowArgumentRefusals,
    ::testing::Values(
        RefusalRow{"UnknownEncoding", {"--encoding", "klingon"},
                   "unknown encoding 'klingon'; known encodings: UTF-8, Shift_JIS, "},
        RefusalRow{"UnknownCodePage", {"--code-page", "437"}, "unknown code page '437'; known code pages: "},
        RefusalRow{"CodePageNoNumber", {"--code-page=sjis"}, "unknown code page 'sjis'"},
        RefusalRow{"ValueMissing", {"--encoding"}, "option '--encoding' requires an argument"},
        RefusalRow{"TwoCodePages", {"--encoding", "gbk", "--code-page", "932"},
                   "the code page given more than once"},
        RefusalRow{"ValueMissingAmongQtOptions", {"-platform", "offscreen", "--code-page"},
                   "option '--code-page' requires an argument", true},
        RefusalRow{"UnknownOption", {"-x"}, "unrecognized option '-x'"},
        RefusalRow{"UnknownOptionAfterAFile", {"a", "-reverse", "b"}, "unrecognized option '-reverse'"},
        RefusalRow{"AbbreviatedName", {"--enc", "gbk"}, "unrecognized option '--enc'"},
        RefusalRow{"AbbreviatedNameWithValue", {"--code=932"}, "unrecognized option '--code=932'"},
        RefusalRow{"FlagWithValue", {"--version=1"}, "unrecognized option '--version=1'"},
        RefusalRow{"UnknownOptionWithEscape", {"-\x1b]0;x\a"}, "unrecognized option '-'$'\\033'']0;x'$'\\a'"}),
    test_support::RowName());

// ---- the window opened with them

struct WindowRow {
  const char* name;
  const char* locale;
  std::vector<std::string> options;
  // Raw bytes of the file before the run; `result` holds those expected after it.
  std::string content;
  QString search;       // typed
  QString replacement;  // typed
  std::string result;
};

class OpenedWindow : public ::testing::TestWithParam<WindowRow> {};

// sendEvent() runs the handlers before it returns, so the environment must already name the new
// locale and may be put back right after.
void SendLocaleChange(QWidget& window) {
  QEvent change(QEvent::LocaleChange);
  QCoreApplication::sendEvent(&window, &change);
}

std::string ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
}

TEST_P(OpenedWindow, TypesAndReplacesInTheChosenCodePage) {
  const WindowRow& row = GetParam();
  // The model the other tests run under comes back when this one ends.
  const test_support::ScopedProcessTextModel text_model;
  // Scoped, so the variable comes back even when an ASSERT leaves the test early.
  const test_support::ScopedVariable locale_environment("LC_ALL", row.locale);
  QTemporaryDir dir;
  const std::string path = dir.filePath("a.txt").toStdString();
  {
    // The inner scope closes the file, so its bytes are written out before the window reads them.
    QFile file(dir.filePath("a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(row.content.data(), static_cast<qint64>(row.content.size()));
  }
  std::vector<std::string> args = row.options;
  args.push_back(path);

  const WindowArguments arguments = ParseWindowArguments(args, false);
  // The order matters: the text model is set up from the locale with the chosen page before the
  // window is opened. `locale` is declared before `form`, so it outlives the window.
  PosixLocale locale(arguments.code_page);
  InitTextModel(locale);
  const std::unique_ptr<TForm1> form = OpenWindow(locale, arguments.paths);
  ASSERT_EQ(form->ListBox1->Count(), 1u);
  EXPECT_EQ(form->ListBox1->EntryAt(0), path);

  // A locale change while the window is open keeps the chosen code page.
  ::setenv("LC_ALL", "ko_KR.EUC-KR", 1);
  // With an option in the row, the Korean locale must change nothing. Without one, the page
  // becomes 949, so あ is written as AA A2 where 932 would give 82 A0.
  SendLocaleChange(*form);
  ::setenv("LC_ALL", row.locale, 1);

  // A line break left in Memo1 would be searched for too: "A" with CR LF after it, which is
  // nowhere in the file.
  form->Button4->click();  // the boxes start with a line break
  form->Button5->click();
  form->Memo1->insertPlainText(row.search);
  form->Memo2->insertPlainText(row.replacement);
  // Must exist before the click: the message box is modal, so click() returns only once the
  // watch's timer has closed it.
  MessageBoxWatch watch;
  form->Button1->click();
  ASSERT_EQ(watch.Boxes().size(), 1u);
  EXPECT_EQ(watch.Boxes()[0].text, u"Finished!"_qs);
  // In ShiftJisUnderUtf8 the file 83 41 41 becomes 83 41 82 A0: the first 41 is the second half of
  // ア and stays. Under UTF-8 the 83 is a byte alone, so both 41 are replaced: 83 E3 81 82 E3 81
  // 82.
  EXPECT_EQ(ReadFile(dir.filePath("a.txt")), row.result);
}

// "ア" is 83 41 in Shift_JIS: its second byte is an "A".
INSTANTIATE_TEST_SUITE_P(
    Rows, OpenedWindow,
    ::testing::Values(
        WindowRow{"ShiftJisUnderUtf8", "C.UTF-8", {"--encoding", "sjis"}, "\x83\x41" "A",
                  u"A"_qs, u"あ"_qs, "\x83\x41\x82\xa0"},
        WindowRow{"CodePage932UnderUtf8", "C.UTF-8", {"--code-page", "932"}, "\x83\x41" "A",
                  u"A"_qs, u"あ"_qs, "\x83\x41\x82\xa0"},
        WindowRow{"EucJp", "C.UTF-8", {"--encoding=euc-jp"}, "\xa4\xa2" "A", u"あ"_qs, u"い"_qs,
                  "\xa4\xa4" "A"},
        WindowRow{"Gbk", "C.UTF-8", {"--encoding", "gbk"}, "\x81\x41" "A", u"A"_qs, u"中"_qs,
                  "\x81\x41\xd6\xd0"},
        WindowRow{"Big5", "C.UTF-8", {"--encoding", "big5"}, "\x81\x41" "A", u"A"_qs, u"中"_qs,
                  "\x81\x41\xa4\xa4"},
        WindowRow{"Uhc", "C.UTF-8", {"--encoding", "uhc"}, "\x81\x41" "A", u"A"_qs, u"한"_qs,
                  "\x81\x41\xc7\xd1"},
        WindowRow{"Utf8UnderShiftJisLocale", "ja_JP.SJIS", {"--encoding", "utf-8"}, "\x83\x41" "A",
                  u"A"_qs, u"あ"_qs, "\x83\xe3\x81\x82\xe3\x81\x82"},
        // Without a choice the locale change to Korean (949) takes effect.
        WindowRow{"NoChoiceFollowsTheLocaleChange", "C.UTF-8", {}, "\x83\x41" "A", u"A"_qs,
                  u"あ"_qs, "\x83\x41\xaa\xa2"}),
    test_support::RowName());

}  // namespace
}  // namespace okikae::gui
