#pragma once
// Runs the built okikae-cli as a child process on files in a scratch folder.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace okikae::cli::testing {

struct Outcome {
  int exit_code = -1;  // -1: killed by a signal
  int signal = 0;      // the signal that ended it, if one did
  std::string out;
  std::string err;
};

struct Invocation {
  std::vector<std::string> args;
  std::string input;          // standard input
  std::string locale = "C";   // LC_ALL
  std::string folder = ".";   // the working folder
  std::vector<std::pair<std::string, std::string>> env = {};  // set on top of ours
  std::string program = OKIKAE_CLI_BINARY;  // another program to run instead
};

// Runs okikae-cli as `how` says; stdout and stderr are files, never a
// terminal.
Outcome RunCli(const Invocation& how);

// A fresh folder under the system's temporary folder, removed with its
// content on destruction.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  const std::filesystem::path& Path() const { return path_; }
  // Writes `bytes` to the file `name` in the folder; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // The bytes of the file `name`.
  std::string Read(const std::string& name) const;
  std::string PathOf(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace okikae::cli::testing
