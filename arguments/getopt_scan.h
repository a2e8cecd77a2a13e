#pragma once
// getopt_long over a copy of the arguments, one step at a time, telling
// which argument each step came from. The option string starts with "-"
// (operands are told in order, argv is never permuted, and POSIXLY_CORRECT
// changes nothing) and then ":" (getopt prints nothing; a missing value is
// told apart from an unknown option).
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <getopt.h>

#include "arguments/option_table.h"

namespace okikae::arguments {

class GetoptScan {
 public:
  struct Step {
    int result;             // getopt_long's: a letter, a long option's id, 1, '?', ':' or -1
    std::size_t argument;  // the index in args of the argument it read
  };

  GetoptScan(const std::vector<std::string>& args, std::string_view letters,
             std::span<const LongOption> long_options);

  Step Next();
  // The value of the option just read, bytes as given: the C string getopt
  // points to ends at a NUL byte, the argument may not.
  std::string Value() const;
  // The letter getopt found unknown or without its value.
  char Letter() const { return static_cast<char>(optopt); }
  // Whether getopt is amid a cluster of letters ("-bn").
  bool InCluster() const { return in_cluster_; }
  // The index in args of the next argument getopt would read.
  std::size_t Position() const;
  // Starts getopt afresh at args[index]: the rest of a cluster, or an
  // argument taken as a value, is read again from there.
  void RestartAt(std::size_t index);

 private:
  const std::vector<std::string>& args_;
  std::vector<std::string> copies_;  // what getopt reads and points into
  std::vector<char*> argv_;           // a program name, the copies, a null
  std::string optstring_;
  std::vector<std::string> names_;
  std::vector<option> long_options_;
  std::size_t base_ = 0;  // the index in argv_ that getopt takes for its argv[0]
  bool in_cluster_ = false;
  std::size_t cluster_ = 0;
};

}  // namespace okikae::arguments
