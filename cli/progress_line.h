#pragma once
// The progress line on a terminal: files done (of total, when known), the bytes read so
// far (which move within a large file too) and how fast they go,
// rewritten in place, shown only once a run has lasted longer than a second
// (a quick run leaves the terminal as it was) and erased at the end.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>


namespace okikae::cli {

// "1234/10000 files, 812.5 MiB, 56.7 MiB/s", in the user's language; "1234
// files, ..." when the total is unknown (a list read as the run goes).
std::string FormatProgress(std::size_t done, std::optional<std::size_t> total,
                           std::uint64_t bytes_read, double bytes_per_second);

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(std::string_view)>;

  // `on_terminal` false makes the line never show (a pipe or a file gets no
  // control characters). `now` is the clock; the run starts at construction.
  ProgressLine(bool on_terminal, Sink sink, std::function<Clock::time_point()> now = Clock::now);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();  // erases the line

  // Told after each file, and within a large file after each piece read.
  void Update(std::size_t done, std::optional<std::size_t> total, std::uint64_t bytes_read);
  // Erases the line if one is showing, so that what follows starts clean.
  void Erase();

 private:
  bool on_terminal_;
  Sink sink_;
  std::function<Clock::time_point()> now_;
  Clock::time_point start_;
  Clock::time_point last_shown_{};
  bool showing_ = false;
};

// A sink writing to standard error, unbuffered.
void WriteToStandardError(std::string_view text);

}  // namespace okikae::cli
