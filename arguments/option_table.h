#pragma once
// What a program's command line may hold: its option letters, its long
// options, and how strictly a long name and an option of another reader are
// taken.
#include <span>
#include <string_view>

namespace okikae::arguments {

struct LongOption {
  std::string_view name;  // without the leading "--"
  bool takes_value;
  // What an Argument holds for the option: its letter where it has one, or
  // else a number above every letter (256 and up).
  int id;
};

enum class Dialect {
  // getopt_long's: a long name may be cut to a prefix that no other name
  // shares, and a complaint names the letter or the long name.
  Getopt,
  // Only full long names, "--name" or "--name=value"; any other argument
  // that starts with '-' (but "-" and "--") is an option of another reader,
  // refused naming the whole argument.
  FullNames,
  // As FullNames, but an option of another reader is passed over (the
  // window reads its options before Qt has taken Qt's out).
  FullNamesAmongOthers,
};

struct OptionTable {
  // The letters as getopt's option string has them: "s:" takes a value.
  std::string_view letters;
  std::span<const LongOption> long_options;
  Dialect dialect = Dialect::Getopt;
};

}  // namespace okikae::arguments
