#include "cli/options.h"

#include <array>
#include <cstddef>
#include <string_view>

#ifndef OKIKAE_VERSION
#define OKIKAE_VERSION "unknown"
#endif

namespace okikae::cli {

namespace {

enum class LongName { Backup, Null, FilesFrom, Help, Version };

struct LongOption {
  std::string_view name;
  LongName id;
  bool takes_argument;
};

constexpr std::array<LongOption, 5> kLongOptions{{
    {"backup", LongName::Backup, false},
    {"null", LongName::Null, false},
    {"files-from", LongName::FilesFrom, true},
    {"help", LongName::Help, false},
    {"version", LongName::Version, false},
}};

// An exact name, or else a prefix that only one option has (as getopt_long
// accepts "--files" for "--files-from").
const LongOption& FindLongOption(std::string_view name) {
  const LongOption* found = nullptr;
  for (const LongOption& option : kLongOptions) {
    if (option.name == name) return option;
    if (!name.empty() && option.name.starts_with(name)) {
      if (found) throw UsageError("option '--" + std::string(name) + "' is ambiguous");
      found = &option;
    }
  }
  if (!found) throw UsageError("unrecognized option '--" + std::string(name) + "'");
  return *found;
}

void SetPattern(PatternSource& pattern, PatternSource::Kind kind, std::string value,
                const char* what) {
  if (pattern.kind != PatternSource::Kind::Missing)
    throw UsageError(std::string(what) + " given more than once");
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
        throw UsageError("option '--" + std::string(option.name) + "' doesn't allow an argument");
      value = std::string(body.substr(equals + 1));
    } else if (option.takes_argument) {
      value = NextArgument("option '--" + std::string(option.name) + "' requires an argument");
    }
    Apply(option.id, value);
  }

  void Apply(LongName id, const std::optional<std::string>& value) {
    switch (id) {
      case LongName::Backup: options_.backup = true; break;
      case LongName::Null: options_.null_separated = true; break;
      case LongName::FilesFrom:
        if (options_.files_from) throw UsageError("--files-from given more than once");
        options_.files_from = *value;
        break;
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
      if (std::string_view("sSrR").find(letter) == std::string_view::npos)
        throw UsageError(std::string("invalid option -- '") + letter + "'");
      std::string value = i + 1 < cluster.size()
                              ? std::string(cluster.substr(i + 1))
                              : NextArgument(std::string("option requires an argument -- '") + letter + "'");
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
      throw UsageError(std::string("option -") + letter + ": the value holds a NUL byte");
    const bool search = letter == 's' || letter == 'S';
    const Kind kind = (letter == 's' || letter == 'r') ? Kind::Text : Kind::File;
    if (search) SetPattern(options_.search, kind, std::move(value), "search text");
    else SetPattern(options_.replacement, kind, std::move(value), "replacement text");
  }

  std::string NextArgument(const std::string& complaint) {
    if (next_ >= args_.size()) throw UsageError(complaint);
    return args_[next_++];
  }

  void Finish(Options::Action action) {
    options_.action = action;
    done_ = true;
  }

  void CheckComplete() const {
    if (options_.search.kind == PatternSource::Kind::Missing)
      throw UsageError("no search text given (-s TEXT or -S FILE)");
    if (options_.replacement.kind == PatternSource::Kind::Missing)
      throw UsageError("no replacement text given (-r TEXT or -R FILE)");
    if (options_.files_from && !options_.paths.empty())
      throw UsageError("paths given both as operands and with --files-from");
    if (!options_.files_from && options_.paths.empty()) throw UsageError("no file given");
    if (options_.null_separated && !options_.files_from)
      throw UsageError("-0 (--null) applies only to --files-from");
  }

  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
  bool done_ = false;
  Options options_;
};

}  // namespace

Options ParseArguments(const std::vector<std::string>& args) { return Parser(args).Parse(); }

std::string UsageText() {
  return "Usage: okikae-cli [-b] (-s TEXT | -S FILE) (-r TEXT | -R FILE) [--] PATH...\n"
         "       okikae-cli [-b] (-s TEXT | -S FILE) (-r TEXT | -R FILE) --files-from LIST [-0]\n"
         "Try 'okikae-cli --help' for more information.\n";
}

std::string HelpText() {
  return "Usage: okikae-cli [-b] (-s TEXT | -S FILE) (-r TEXT | -R FILE) [--] PATH...\n"
         "       okikae-cli [-b] (-s TEXT | -S FILE) (-r TEXT | -R FILE) --files-from LIST [-0]\n"
         "Replace every occurrence of a text by another in each listed file, rewriting\n"
         "the file in place with its line breaks made CR LF.\n"
         "\n"
         "  -s TEXT              search for TEXT, its bytes exactly as given\n"
         "  -S FILE              search for the whole content of FILE\n"
         "  -r TEXT              replace by TEXT (may be empty: -r '')\n"
         "  -R FILE              replace by the whole content of FILE\n"
         "  -b, --backup         first copy every listed file to its path + \".bak\"\n"
         "      --files-from LIST  read the paths from LIST, one a line ('-': standard input)\n"
         "  -0, --null           paths in LIST are separated by NUL bytes, not line breaks\n"
         "      --help           display this help and exit\n"
         "      --version        output version information and exit\n"
         "\n"
         "Matching is exact and case-sensitive; an empty search text matches nowhere.\n"
         "In a double-byte locale (LC_ALL, LC_CTYPE, LANG, e.g. ja_JP.SJIS) a match never\n"
         "begins on the second byte of a two-byte character. Files are rewritten in list\n"
         "order; the first failure ends the run, and files before it stay rewritten.\n"
         "\n"
         "Exit status: 0 if every file was rewritten, 1 on a failure, 2 on a usage error.\n";
}

std::string VersionText() { return std::string("okikae-cli ") + OKIKAE_VERSION + "\n"; }

}  // namespace okikae::cli
