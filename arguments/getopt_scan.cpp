/*
 * Steps getopt_long through private copies of the arguments and works out from optind, before and
 * after a call, which argument the result came from. Next() leaves in_cluster_ and cluster_ for
 * its own next call, since optind stands still while letters of one argument remain. Value() maps
 * optarg back onto the original bytes, so it belongs between one step and the next.
 */
#include "arguments/getopt_scan.h"

#include <algorithm>
#include <functional>

namespace okikae::arguments {

namespace {

char kProgramName[] = "okikae";

}  // namespace

GetoptScan::GetoptScan(const std::vector<std::string>& args, std::string_view letters,
                       std::span<const LongOption> long_options)
    : args_(args), copies_(args), optstring_("-:" + std::string(letters)) {
  argv_.push_back(kProgramName);
  for (std::string& copy : copies_) argv_.push_back(copy.data());
  argv_.push_back(nullptr);
  for (const LongOption& long_option : long_options) names_.emplace_back(long_option.name);
  // names_ is complete before its pointers are taken: growing it could move the strings and leave
  // c_str() dangling.
  for (std::size_t i = 0; i < long_options.size(); ++i)
    long_options_.push_back({names_[i].c_str(), long_options[i].takes_value ? required_argument : no_argument,
                             nullptr, long_options[i].id});
  long_options_.push_back({nullptr, 0, nullptr, 0});
  RestartAt(0);
}

GetoptScan::Step GetoptScan::Next() {
  const std::size_t argument = in_cluster_ ? cluster_ : Position();
  const int argc = static_cast<int>(argv_.size() - 1 - base_);
  const int result = getopt_long(argc, argv_.data() + base_, optstring_.c_str(), long_options_.data(), nullptr);
  const bool letter = result != -1 && result != 1 && !args_[argument].starts_with("--");
  in_cluster_ = letter && Position() == argument;
  cluster_ = argument;
  return {result, argument};
}

std::string GetoptScan::Value() const {
  for (std::size_t i = 0; i < copies_.size(); ++i) {
    const char* begin = copies_[i].data();
    const std::less_equal<const char*> at_or_before;  // a total order, across the copies too
    // The end counts too: the empty value of "--code-page=" points at the closing NUL.
    if (at_or_before(begin, optarg) && at_or_before(optarg, begin + copies_[i].size()))
      return args_[i].substr(static_cast<std::size_t>(optarg - begin));
  }
  return optarg ? optarg : "";
}

std::size_t GetoptScan::Position() const { return base_ + static_cast<std::size_t>(std::max(optind, 1)) - 1; }

void GetoptScan::RestartAt(std::size_t index) {
  base_ = index;
  optind = 0;  // glibc starts afresh: argument 1, nothing amid a cluster
  opterr = 0;
  in_cluster_ = false;
}

}  // namespace okikae::arguments
