#pragma once
// Reads a command line on the C library's getopt_long, telling each option
// and operand in the order given. getopt's own messages are off: a usage
// error is a messages::UsageError in the user's language, with whatever the
// user typed quoted for a shell.
#include <functional>
#include <string>
#include <vector>

#include "arguments/option_table.h"

namespace okikae::arguments {

// What Argument::option holds for an operand.
inline constexpr int kOperand = -1;

struct Argument {
  int option = kOperand;  // a letter, a LongOption's id, or kOperand
  std::string value;      // the option's value or the operand, bytes as given

  friend bool operator==(const Argument&, const Argument&) = default;
};

// Reads `args` (the arguments after the program name) and hands each option
// and operand to `take`, in order, until `take` returns false. "-" alone is
// an operand, "--" ends the options, and options may stand after operands.
// Throws messages::UsageError for an option the table does not have (unless
// the dialect passes such options over), a value missing at the end, or a
// value given to an option that takes none; what was taken before stays
// taken. getopt keeps its place in the C library's globals: each call starts
// it afresh, and only one call may run at a time.
void ReadArguments(const std::vector<std::string>& args, const OptionTable& table,
                   const std::function<bool(const Argument&)>& take);

}  // namespace okikae::arguments
