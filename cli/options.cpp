#include "cli/options.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "messages/catalogue.h"
#include "messages/code_page_option.h"
#include "messages/shell_quote.h"

#ifndef OKIKAE_VERSION
#define OKIKAE_VERSION "unknown"
#endif

namespace okikae::cli {

namespace {

using messages::Format;
using messages::ShellQuote;
using messages::Tr;

enum class LongName { Backup, Null, FilesFrom, CodePage, Encoding, DryRun, Stats, Help, Version };

struct LongOption {
  std::string_view name;
  LongName id;
  bool takes_argument;
};

constexpr std::array<LongOption, 9> kLongOptions{{
    {"backup", LongName::Backup, false},
    {"null", LongName::Null, false},
    {"files-from", LongName::FilesFrom, true},
    {"code-page", LongName::CodePage, true},
    {"encoding", LongName::Encoding, true},
    {"dry-run", LongName::DryRun, false},
    {"stats", LongName::Stats, false},
    {"help", LongName::Help, false},
    {"version", LongName::Version, false},
}};

// A long option as typed, quoted for a message: the name is the user's and
// may hold anything, control characters included.
std::string LongOptionText(std::string_view name) { return ShellQuote("--" + std::string(name)); }

// An exact name, or else a prefix that only one option has (as getopt_long
// accepts "--files" for "--files-from").
const LongOption& FindLongOption(std::string_view name) {
  const LongOption* found = nullptr;
  for (const LongOption& option : kLongOptions) {
    if (option.name == name) return option;
    if (!name.empty() && option.name.starts_with(name)) {
      if (found) throw UsageError(Format(Tr("option %s is ambiguous"), {LongOptionText(name)}));
      found = &option;
    }
  }
  if (!found) throw UsageError(Format(Tr("unrecognized option %s"), {LongOptionText(name)}));
  return *found;
}

// `twice` is the complaint when the pattern was given already.
void SetPattern(PatternSource& pattern, PatternSource::Kind kind, std::string value,
                const char* twice) {
  if (pattern.kind != PatternSource::Kind::Missing) throw UsageError(twice);
  pattern.kind = kind;
  pattern.value = std::move(value);
}

// Walks the arguments once; `done` turns true on --help or --version.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  Options Parse() {
    bool options_ended = false;
    while (next_ < args_.size() && !done_) {
      const std::string& arg = args_[next_++];
      if (options_ended || arg == "-" || !arg.starts_with('-')) {
        options_.paths.push_back(arg);
      } else if (arg == "--") {
        options_ended = true;
      } else if (arg.starts_with("--")) {
        TakeLong(std::string_view(arg).substr(2));
      } else {
        TakeShortCluster(std::string_view(arg).substr(1));
      }
    }
    if (!done_) CheckComplete();
    return options_;
  }

 private:
  void TakeLong(std::string_view body) {
    const std::size_t equals = body.find('=');
    const LongOption& option = FindLongOption(body.substr(0, equals));
    std::optional<std::string> value;
    if (equals != std::string_view::npos) {
      if (!option.takes_argument)
        throw UsageError(Format(Tr("option %s doesn't allow an argument"),
                                {LongOptionText(option.name)}));
      value = std::string(body.substr(equals + 1));
    } else if (option.takes_argument) {
      value = NextArgument(
          Format(Tr("option %s requires an argument"), {LongOptionText(option.name)}));
    }
    Apply(option.id, value);
  }

  void Apply(LongName id, const std::optional<std::string>& value) {
    switch (id) {
      case LongName::Backup: options_.backup = true; break;
      case LongName::Null: options_.null_separated = true; break;
      case LongName::FilesFrom:
        if (options_.files_from) throw UsageError(Tr("--files-from given more than once"));
        options_.files_from = *value;
        break;
      case LongName::CodePage: ChooseCodePage(messages::CodePageOfNumberOption(*value)); break;
      case LongName::Encoding: ChooseCodePage(messages::CodePageOfEncodingOption(*value)); break;
      case LongName::DryRun: options_.dry_run = true; break;
      case LongName::Stats: options_.stats = true; break;
      case LongName::Help: Finish(Options::Action::Help); break;
      case LongName::Version: Finish(Options::Action::Version); break;
    }
  }

  // "-b0", "-sfoo", "-bs foo": flags may be bundled; a letter that takes a
  // value takes the rest of the cluster, or else the next argument whole.
  void TakeShortCluster(std::string_view cluster) {
    for (std::size_t i = 0; i < cluster.size(); ++i) {
      const char letter = cluster[i];
      if (letter == 'b') { options_.backup = true; continue; }
      if (letter == '0') { options_.null_separated = true; continue; }
      if (letter == 'n') { options_.dry_run = true; continue; }
      if (std::string_view("sSrR").find(letter) == std::string_view::npos)
        throw UsageError(Format(Tr("invalid option -- %s"), {ShellQuote(std::string(1, letter))}));
      std::string value =
          i + 1 < cluster.size()
              ? std::string(cluster.substr(i + 1))
              : NextArgument(
                    Format(Tr("option requires an argument -- %s"), {ShellQuote(std::string(1, letter))}));
      TakePattern(letter, std::move(value));
      return;
    }
  }

  void TakePattern(char letter, std::string value) {
    using Kind = PatternSource::Kind;
    // No text holds a NUL byte: it would end the text in a box and be
    // written into every file. An argument of a real command line never
    // holds one; a caller that builds the arguments may.
    if (value.find('\0') != std::string::npos)
      throw UsageError(Format(Tr("option %s: the value holds a NUL byte"), {std::string("-") + letter}));
    const bool search = letter == 's' || letter == 'S';
    const Kind kind = (letter == 's' || letter == 'r') ? Kind::Text : Kind::File;
    if (search) SetPattern(options_.search, kind, std::move(value), Tr("search text given more than once"));
    else SetPattern(options_.replacement, kind, std::move(value), Tr("replacement text given more than once"));
  }

  std::string NextArgument(const std::string& complaint) {
    if (next_ >= args_.size()) throw UsageError(complaint);
    return args_[next_++];
  }

  // --code-page and --encoding both choose it; only once.
  void ChooseCodePage(unsigned code_page) {
    if (options_.code_page) throw UsageError(Tr("the code page given more than once"));
    options_.code_page = code_page;
  }

  void Finish(Options::Action action) {
    options_.action = action;
    done_ = true;
  }

  void CheckComplete() const {
    if (options_.search.kind == PatternSource::Kind::Missing)
      throw UsageError(Tr("no search text given (-s TEXT or -S FILE)"));
    if (options_.replacement.kind == PatternSource::Kind::Missing)
      throw UsageError(Tr("no replacement text given (-r TEXT or -R FILE)"));
    if (options_.files_from && !options_.paths.empty())
      throw UsageError(Tr("paths given both as operands and with --files-from"));
    if (!options_.files_from && options_.paths.empty()) throw UsageError(Tr("no file given"));
    if (options_.null_separated && !options_.files_from)
      throw UsageError(Tr("-0 (--null) applies only to --files-from"));
  }

  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
  bool done_ = false;
  Options options_;
};

}  // namespace

Options ParseArguments(const std::vector<std::string>& args) { return Parser(args).Parse(); }

std::string UsageText() {
  return Tr("Usage: okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) [--] PATH...\n"
            "       okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) --files-from LIST [-0]\n"
            "Try 'okikae-cli --help' for more information.\n");
}

std::string HelpText() {
  return Tr("Usage: okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) [--] PATH...\n"
            "       okikae-cli [OPTION]... (-s TEXT | -S FILE) (-r TEXT | -R FILE) --files-from LIST [-0]\n"
            "Replace every occurrence of a text by another in each listed file, rewriting\n"
            "the file in place with its line breaks made CR LF.\n"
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
            "      --stats          after the run, tell how many files changed and how\n"
            "      --help           display this help and exit\n"
            "      --version        output version information and exit\n"
            "\n"
            "Matching is exact and case-sensitive; an empty search text matches nowhere.\n"
            "In a double-byte code page (from --code-page, --encoding, or the locale:\n"
            "LC_ALL, LC_CTYPE, LANG, e.g. ja_JP.SJIS) a match never begins on the second\n"
            "byte of a two-byte character. Files are rewritten in list order; the first\n"
            "failure ends the run, and files before it stay rewritten.\n"
            "\n"
            "With --code-page or --encoding, the -s and -r texts are converted from the\n"
            "locale's code set to that code page as the window converts what is typed; a\n"
            "text that cannot be converted is a usage error. Under the C locale they are\n"
            "taken as bytes.\n"
            "\n"
            "Exit status: 0 if every file was rewritten (with -n: replaced), 1 on a\n"
            "failure, 2 on a usage error.\n");
}

std::string VersionText() { return std::string("okikae-cli ") + OKIKAE_VERSION + "\n"; }

}  // namespace okikae::cli
