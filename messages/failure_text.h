#pragma once
// A failure of a run as the command line tells it: in the user's language,
// the path quoted for a shell, and the system's reason where a system call
// refused. (The window shows the failure's own fixed message instead.)
#include <exception>
#include <string>

namespace okikae::messages {

// "cannot open file 'gone.txt': No such file or directory"
std::string FailureText(const std::exception& failure);

}  // namespace okikae::messages
