#include "arguments/read_arguments.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "arguments/getopt_scan.h"
#include "messages/option_texts.h"
#include "messages/shell_quote.h"
#include "messages/usage_error.h"

namespace okikae::arguments {

namespace {

using messages::ShellQuote;
using messages::UsageError;
namespace texts = messages::texts;

// The option a long name stands for: its own, or, where the dialect allows,
// the one option whose name it begins.
struct LongLookup {
  const LongOption* option = nullptr;
  bool ambiguous = false;
};

LongLookup FindLongOption(std::string_view name, const OptionTable& table) {
  LongLookup found;
  for (const LongOption& option : table.long_options) {
    if (option.name == name) return {&option, false};
    if (table.dialect == Dialect::Getopt && !name.empty() && option.name.starts_with(name)) {
      found.ambiguous = found.option != nullptr;
      found.option = &option;
    }
  }
  if (found.ambiguous) found.option = nullptr;
  return found;
}

// The bytes up to the first NUL are what getopt saw of an argument; a caller
// that builds the arguments may put more after it (a real command line
// never does).
std::size_t SeenLength(const std::string& arg) { return std::strlen(arg.c_str()); }

// An option cut by a NUL byte to what getopt takes for "-" or "--".
bool CutToDashes(const std::string& arg) {
  const std::size_t seen = SeenLength(arg);
  return seen < arg.size() && (seen == 1 || seen == 2) && arg.starts_with(std::string_view("--", seen));
}

// Reads one command line; `take` as for ReadArguments.
class Reader {
 public:
  Reader(const std::vector<std::string>& args, const OptionTable& table)
      : args_(args), table_(table), scan_(args, table.letters, table.long_options) {}

  void Read(const std::function<bool(const Argument&)>& take) {
    for (;;) {
      const GetoptScan::Step step = scan_.Next();
      const bool cut = step.argument < args_.size() && CutToDashes(args_[step.argument]);
      if (step.result == -1 && !cut) {  // the end, or "--" and the operands after it
        for (std::size_t i = scan_.Position(); i < args_.size(); ++i)
          if (!take({kOperand, args_[i]})) return;
        return;
      }
      std::optional<Argument> argument;
      if (step.result == 1 && !cut) argument = Argument{kOperand, args_[step.argument]};
      else if (args_[step.argument].starts_with("--")) argument = Long(step);
      else argument = Letter(step);
      if (!argument) scan_.RestartAt(step.argument + 1);  // another reader's option
      else if (!take(*argument)) return;
    }
  }

 private:
  std::optional<Argument> Long(const GetoptScan::Step& step) {
    const std::string_view body = std::string_view(args_[step.argument]).substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const LongLookup found = FindLongOption(name, table_);
    const std::string typed = ShellQuote("--" + std::string(name));
    if (table_.dialect != Dialect::Getopt) {
      if (!found.option || (equals != std::string_view::npos && !found.option->takes_value))
        return Foreign(step.argument);
    } else if (found.ambiguous) {
      throw UsageError(texts::AmbiguousOption(typed));
    } else if (!found.option) {
      throw UsageError(texts::UnrecognizedOption(typed));
    }
    const std::string full = ShellQuote("--" + std::string(found.option->name));
    if (step.result == ':') throw UsageError(texts::OptionNeedsArgument(full));
    if (step.result == '?') throw UsageError(texts::OptionTakesNoArgument(full));
    return Argument{found.option->id, found.option->takes_value ? scan_.Value() : std::string()};
  }

  std::optional<Argument> Letter(const GetoptScan::Step& step) {
    const std::string& arg = args_[step.argument];
    if (table_.dialect != Dialect::Getopt) return Foreign(step.argument);
    if (step.result == 1) UnknownLetter('\0');  // "-" and a NUL byte
    const bool cut = SeenLength(arg) < arg.size() && !scan_.InCluster();
    if (step.result == '?') UnknownLetter(scan_.Letter());
    if (step.result == ':' && !cut)
      throw UsageError(texts::LetterNeedsArgument(ShellQuote(std::string(1, scan_.Letter()))));
    const char letter = static_cast<char>(step.result == ':' ? scan_.Letter() : step.result);
    const bool takes_value = step.result == ':' || Takes(letter);
    if (!cut) return Argument{letter, takes_value ? scan_.Value() : std::string()};
    // getopt saw the cluster end at a NUL byte; the letters go on after it.
    if (!takes_value) UnknownLetter('\0');
    if (step.result != ':' && scan_.Position() == step.argument + 1)
      return Argument{letter, scan_.Value()};  // its value began before the NUL
    scan_.RestartAt(step.argument + 1);
    return Argument{letter, arg.substr(SeenLength(arg))};
  }

  bool Takes(char letter) const {
    const std::size_t at = table_.letters.find(letter);
    return at + 1 < table_.letters.size() && table_.letters[at + 1] == ':';
  }

  [[noreturn]] static void UnknownLetter(char letter) {
    throw UsageError(texts::InvalidLetter(ShellQuote(std::string(1, letter))));
  }

  // An option of another reader: passed over whole, or refused naming it
  // whole.
  std::optional<Argument> Foreign(std::size_t argument) const {
    if (table_.dialect == Dialect::FullNamesAmongOthers) return std::nullopt;
    throw UsageError(texts::UnrecognizedOption(ShellQuote(args_[argument])));
  }

  const std::vector<std::string>& args_;
  const OptionTable& table_;
  GetoptScan scan_;
};

}  // namespace

void ReadArguments(const std::vector<std::string>& args, const OptionTable& table,
                   const std::function<bool(const Argument&)>& take) {
  Reader(args, table).Read(take);
}

}  // namespace okikae::arguments
