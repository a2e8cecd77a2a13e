#pragma once
// A failure of a run in words, from messages/failure_catalogue.h: as the
// window shows it, and as the command line tells it.
#include <exception>
#include <string>

namespace okikae::messages {

// The window's fixed text: the same in every locale, UTF-8 wording with the
// path's bytes as the file system has them. "ファイル gone.txt は開けません"
// Running out of memory's however it was thrown; what() of an exception that
// is none of the engine's failures.
std::string FixedMessageOf(const std::exception& failure);

// The command line's: in the user's language, the path quoted for a shell,
// and the system's reason where a system call refused.
// "cannot open file 'gone.txt': No such file or directory"
std::string FailureText(const std::exception& failure);

// Why it failed, for a message that says itself what failed: the reason's
// own words where it has them (the state folder's), else the system's
// reason, else the whole of FailureText.
// "the state folder '/home/ann/.local/state/okikae' is another user's"
std::string FailureReason(const std::exception& failure);

}  // namespace okikae::messages
