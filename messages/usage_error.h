#pragma once
// A command line that does not follow the usage. Deliberately no
// okikae::Exception: it is reported with the usage and exit status 2.
#include <stdexcept>

namespace okikae::messages {

class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace okikae::messages
