#include "cli/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>

#include "arguments/read_arguments.h"
#include "messages/catalogue.h"
#include "messages/code_page_option.h"
#include "messages/option_texts.h"
#include "messages/shell_quote.h"

#ifndef OKIKAE_VERSION
// Stands in when the build defines none. Either way the macro must expand to a string, as it is
// joined to one below.
#define OKIKAE_VERSION "unknown"
#endif

namespace okikae::cli {

namespace {

using arguments::Argument;
namespace texts = messages::texts;
using messages::Tr;

// A long option that has a letter reads as that letter.
enum LongOnly {
  kFilesFrom = 256, kCodePage, kEncoding, kStats, kHelp, kVersion,
  kUndo, kListRuns, kForget, kNoUndo, kAllOrNothing, kDiff, kColor,
};

constexpr std::array<arguments::LongOption, 17> kLongOptions{{
    {"backup", false, 'b'},
    {"null", false, '0'},
    {"files-from", true, kFilesFrom},
    {"code-page", true, kCodePage},
    {"encoding", true, kEncoding},
    {"dry-run", false, 'n'},
    {"stats", false, kStats},
    {"help", false, kHelp},
    {"version", false, kVersion},
    {"undo", false, kUndo},
    {"list-runs", false, kListRuns},
    {"forget", true, kForget},
    {"no-undo", false, kNoUndo},
    {"all-or-nothing", false, kAllOrNothing},
    {"diff", false, kDiff},
    {"color", true, kColor},
    {"jobs", true, 'j'},
}};

// "-b0", "-sfoo", "-bs foo": flags may be bundled; a letter that takes a
// value takes the rest of the cluster, or else the next argument whole. A
// long name may be cut to a prefix only it has ("--files" for "--files-from").
constexpr arguments::OptionTable kOptionTable{"b0nj:s:S:r:R:", kLongOptions, arguments::Dialect::Getopt};

// `twice` is the complaint when the pattern was given already.
void SetPattern(PatternSource& pattern, PatternSource::Kind kind, std::string value,
                const std::string& twice) {
  if (pattern.kind != PatternSource::Kind::Missing) throw UsageError(twice);
  pattern.kind = kind;
  pattern.value = std::move(value);
}

Options::Colour ColourOf(const std::string& value) {
  if (value == "auto") return Options::Colour::Auto;
  if (value == "always") return Options::Colour::Always;
  if (value == "never") return Options::Colour::Never;
  throw UsageError(texts::ColourValue(messages::ShellQuote(value)));
}

// -j's value: a count of workers from 1 on, in decimal.
std::size_t JobsOf(const std::string& value) {
  std::size_t jobs = 0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, jobs);
  if (value.empty() || error != std::errc() || stop != end || jobs == 0)
    throw UsageError(texts::JobsValue(messages::ShellQuote(value)));
  return jobs;
}

// Takes the arguments in order; `done` turns true on --help or --version.
class Parser {
 public:
  Options Parse(const std::vector<std::string>& args) {
    // Returning false ends the reading. What came before is already stored and checked: -s a -s b
    // --help is a usage error, while --help -s a -s b shows the help.
    arguments::ReadArguments(args, kOptionTable, [this](const Argument& argument) {
      Take(argument);
      return !done_;
    });
    if (!done_) CheckComplete();
    return options_;
  }

 private:
  void Take(const Argument& argument) {
    switch (argument.option) {
      case arguments::kOperand: options_.paths.push_back(argument.value); break;
      case 'b': options_.backup = true; break;
      case '0': options_.null_separated = true; break;
      case 'n': options_.dry_run = true; break;
      case 'j': options_.jobs = JobsOf(argument.value); break;
      case kFilesFrom:
        if (options_.files_from) throw UsageError(texts::FilesFromTwice());
        options_.files_from = argument.value;
        break;
      case kCodePage: ChooseCodePage(messages::CodePageOfNumberOption(argument.value)); break;
      case kEncoding: ChooseCodePage(messages::CodePageOfEncodingOption(argument.value)); break;
      case kStats: options_.stats = true; break;
      case kUndo: ChooseAction(Options::Action::Undo); break;
      case kListRuns: ChooseAction(Options::Action::ListRuns); break;
      case kForget:
        ChooseAction(Options::Action::Forget);
        options_.forget = argument.value;
        break;
      case kNoUndo: options_.no_undo = true; break;
      case kAllOrNothing: options_.all_or_nothing = true; break;
      case kDiff: options_.diff = true; break;
      case kColor: options_.colour = ColourOf(argument.value); break;
      case kHelp: Finish(Options::Action::Help); break;
      case kVersion: Finish(Options::Action::Version); break;
      default: TakePattern(static_cast<char>(argument.option), argument.value); break;
    }
  }

  void TakePattern(char letter, std::string value) {
    using Kind = PatternSource::Kind;
    // No text holds a NUL byte: it would end the text in a box and be
    // written into every file. An argument of a real command line never
    // holds one; a caller that builds the arguments may.
    if (value.find('\0') != std::string::npos)
      throw UsageError(texts::ValueHoldsNul(std::string("-") + letter));
    const bool search = letter == 's' || letter == 'S';
    const Kind kind = (letter == 's' || letter == 'r') ? Kind::Text : Kind::File;
    if (search) SetPattern(options_.search, kind, std::move(value), texts::SearchTextTwice());
    else SetPattern(options_.replacement, kind, std::move(value), texts::ReplacementTextTwice());
  }

  // --code-page and --encoding both choose it; only once.
  void ChooseCodePage(unsigned code_page) {
    if (options_.code_page) throw UsageError(texts::CodePageTwice());
    options_.code_page = code_page;
  }

  // --undo, --list-runs and --forget are each a command of its own.
  void ChooseAction(Options::Action action) {
    if (options_.action != Options::Action::Run)
      throw UsageError(texts::OneRunsCommandOnly());
    options_.action = action;
  }

  void Finish(Options::Action action) {
    options_.action = action;
    done_ = true;
  }

  // A command about kept runs takes no texts and no files.
  void CheckRunsCommand() {
    using Kind = PatternSource::Kind;
    const Options& o = options_;
    if (o.search.kind != Kind::Missing || o.replacement.kind != Kind::Missing || o.backup ||
        o.files_from || o.null_separated || o.code_page || o.stats || o.all_or_nothing || o.diff ||
        (o.jobs != 0 && o.action != Options::Action::Undo))
      throw UsageError(texts::RunsCommandTakesNoRunOptions());
    if (o.dry_run && o.action != Options::Action::Undo)
      throw UsageError(texts::DryRunForUndoOnly());
    if (o.action != Options::Action::Undo && !o.paths.empty())
      throw UsageError(texts::RunsCommandTakesNoOperand());
    if (o.paths.size() > 1) throw UsageError(texts::UndoTakesOneRun());
    if (!o.paths.empty()) options_.undo_run = o.paths.front();
    if (o.action == Options::Action::Forget && o.forget.empty())
      throw UsageError(texts::ForgetNeedsRun());
  }

  void CheckComplete() {
    if (options_.action != Options::Action::Run) return CheckRunsCommand();
    if (options_.all_or_nothing && options_.no_undo)
      throw UsageError(texts::AllOrNothingNeedsJournal());
    if (options_.search.kind == PatternSource::Kind::Missing)
      throw UsageError(texts::NoSearchText());
    if (options_.replacement.kind == PatternSource::Kind::Missing)
      throw UsageError(texts::NoReplacementText());
    if (options_.files_from && !options_.paths.empty())
      throw UsageError(texts::PathsTwoWays());
    if (!options_.files_from && options_.paths.empty()) throw UsageError(texts::NoFile());
    if (options_.null_separated && !options_.files_from)
      throw UsageError(texts::NullWithoutFilesFrom());
    CheckFilter();
  }

  // "-" among the operands is standard input, not a file: a file named so
  // is reached as "./-".
  void CheckFilter() {
    const auto& paths = options_.paths;
    if (std::find(paths.begin(), paths.end(), "-") == paths.end()) return;
    if (paths.size() > 1)
      throw UsageError(texts::StandardInputWithPaths());
    if (options_.backup)
      throw UsageError(texts::BackupOfStandardInput());
    if (options_.all_or_nothing)
      throw UsageError(texts::AllOrNothingOfStandardInput());
    if (options_.diff && !options_.dry_run)
      throw UsageError(texts::DiffOfStandardInputNeedsDryRun());
    options_.filter = true;
  }

  bool done_ = false;
  Options options_;
};

}  // namespace

// A new parser for each call, so nothing from an earlier command line remains.
Options ParseArguments(const std::vector<std::string>& args) { return Parser().Parse(args); }

std::string UsageText() {
  return Tr("Usage: okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) [--] PATH...\n"
            "       okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) --files-from LIST [-0]\n"
            "       okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) -\n"
            "       okikae-cli --undo [-n] [RUN] | --list-runs | --forget RUN|all\n"
            "Try 'okikae-cli --help' for more information.\n");
}

std::string HelpText() {
  return Tr("Usage: okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) [--] PATH...\n"
            "       okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) --files-from LIST [-0]\n"
            "       okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) -\n"
            "       okikae-cli --undo [-n] [RUN] | --list-runs | --forget RUN|all\n"
            "Replace every occurrence of a text by another in each listed file, rewriting\n"
            "the file in place with its line breaks made CR LF. With the one operand '-',\n"
            "do the same to standard input and write the result to standard output.\n"
            "\n"
            "  -s TEXT              search for TEXT, typed in the locale's code set\n"
            "  -S FILE              search for the whole content of FILE, byte for byte\n"
            "  -r TEXT              replace by TEXT (may be empty: -r '')\n"
            "  -R FILE              replace by the whole content of FILE, byte for byte\n"
            "  -b, --backup         first copy every listed file to its path + \".bak\"\n"
            "      --files-from LIST  read the paths from LIST, one a line ('-': standard input)\n"
            "  -0, --null           paths in LIST are separated by NUL bytes, not line breaks\n"
            "      --code-page N    treat the files as code page N (932, 936, 949, 950,\n"
            "                       20932, 65001, 1250 to 1258, ...), whatever the locale\n"
            "      --encoding NAME  the same by name (shift_jis, euc-jp, gbk, big5, uhc,\n"
            "                       utf-8, ...)\n"
            "  -n, --dry-run        load and replace, but write nothing and make no backup;\n"
            "                       tell for each file that would change what would change\n"
            "  -j, --jobs N         make files ready on N threads at once (default: one for\n"
            "                       each core the process may run on, at most 4); files\n"
            "                       are still rewritten one after another, in list order\n"
            "      --diff           also show the lines each file changes (with -n: would\n"
            "                       change), as a unified diff in the locale's code set:\n"
            "                       [-old-]{+new+}; a run prints a file's once it is saved\n"
            "      --color=WHEN     mark the changes of --diff in colour: auto (on a terminal,\n"
            "                       unless NO_COLOR is set), always or never\n"
            "      --stats          after the run, tell how many files changed and how\n"
            "      --all-or-nothing when a file fails, first put back every file the run\n"
            "                       had rewritten\n"
            "      --no-undo        keep no journal and no old contents of this run\n"
            "\n"
            "Every run that rewrites files keeps a journal and the files' old contents in\n"
            "$XDG_STATE_HOME/okikae/runs/ (~/.local/state/okikae/runs/), so it can be undone:\n"
            "      --undo [RUN]     put back the old content of every file of the newest run\n"
            "                       (or of RUN) that is still as that run wrote it\n"
            "      --list-runs      show the kept runs\n"
            "      --forget RUN|all remove a kept run, or all of them\n"
            "      --help           display this help and exit\n"
            "      --version        output version information and exit\n"
            "\n"
            "Matching is exact and case-sensitive; an empty search text matches nowhere.\n"
            "In a double-byte code page (from --code-page, --encoding, or the locale:\n"
            "LC_ALL, LC_CTYPE, LANG, e.g. ja_JP.SJIS) a match never begins on the second\n"
            "byte of a two-byte character. Files are rewritten in list order; the first\n"
            "failure ends the run, and files before it stay rewritten.\n"
            "\n"
            "With '-', -n prints its summary and no text, --stats prints the total on\n"
            "standard error, and -b is refused. Input holding a NUL byte ends the run; what\n"
            "was written before stays written. A file named '-' is given as './-'.\n"
            "\n"
            "With --code-page or --encoding, the -s and -r texts are converted from the\n"
            "locale's code set to that code page as the window converts what is typed; a\n"
            "text that cannot be converted is a usage error. Under the C locale they are\n"
            "taken as bytes.\n"
            "\n"
            "Every line break typed in a -s or -r text (LF, CR LF, lone CR) is made CR LF,\n"
            "as every line break of a file is and as the window makes those typed into its\n"
            "boxes, so a text of several lines finds the same lines. The contents of -S\n"
            "and -R files are taken byte for byte.\n"
            "\n"
            "The runs kept, their number and size, and the old contents copied from other\n"
            "file systems are set in $XDG_CONFIG_HOME/okikae/okikae-cli.conf\n"
            "(see okikae-cli(1)).\n"
            "\n"
            "Exit status: 0 if every file was rewritten (with -n: replaced; with --undo:\n"
            "put back), 1 on a failure, 2 on a usage error.\n");
}

// Not translated: the line reads the same under every locale.
std::string VersionText() { return std::string("okikae-cli ") + OKIKAE_VERSION + "\n"; }

}  // namespace okikae::cli
