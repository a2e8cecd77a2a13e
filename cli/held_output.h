#pragma once
// Text that may be printed only later, or never: the diff of a file a real
// run rewrites, printed once the file is put in place and dropped when its
// save fails. Up to a bound it is held in memory; past it, in a temporary
// file without a name, which goes away with it (or with the process), so
// that a diff as large as a file of gigabytes costs no more memory.
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace okikae::cli {

class HeldOutput {
 public:
  using Sink = std::function<void(std::string_view)>;
  static constexpr std::size_t kInMemory = std::size_t{1} << 20;

  explicit HeldOutput(Sink sink, std::size_t in_memory = kInMemory)
      : sink_(std::move(sink)), in_memory_(in_memory) {}

  // Throws EWriteError when the temporary file cannot be made or written.
  void Hold(std::string_view text);
  // What is held goes to the sink, in order, and is held no more. Throws
  // EFReadError when the temporary file cannot be read back.
  void Release();
  void Drop();

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  void Spill();

  Sink sink_;
  std::size_t in_memory_;
  std::string held_;
  std::unique_ptr<std::FILE, Closer> spilled_;
};

}  // namespace okikae::cli
