#include "cli/progress_line.h"

#include <unistd.h>

#include <cstdio>

#include "files/io_loops.h"
#include "messages/run_texts.h"

namespace okikae::cli {

namespace {

using namespace std::chrono_literals;

// Longer than this and a run is worth watching; redrawn no more often than
// every fifth of a second, so the terminal costs the run nothing.
constexpr auto kQuietPeriod = 1s;
constexpr auto kRedrawPeriod = 200ms;
constexpr std::string_view kEraseLine = "\r\033[K";

}  // namespace

namespace {

std::string Mebibytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bytes / (1024.0 * 1024.0));
  return text;
}

}  // namespace

std::string FormatProgress(std::size_t done, std::optional<std::size_t> total,
                           std::uint64_t bytes_read, double bytes_per_second) {
  const std::string read = Mebibytes(static_cast<double>(bytes_read));
  const std::string rate = Mebibytes(bytes_per_second);
  if (!total) {
    return messages::texts::Progress(std::to_string(done), read, rate);
  }
  return messages::texts::ProgressOf(std::to_string(done), std::to_string(*total), read, rate);
}

ProgressLine::ProgressLine(bool on_terminal, Sink sink, std::function<Clock::time_point()> now)
    : on_terminal_(on_terminal), sink_(std::move(sink)), now_(std::move(now)), start_(now_()) {}

ProgressLine::~ProgressLine() { Erase(); }

void ProgressLine::Update(std::size_t done, std::optional<std::size_t> total,
                          std::uint64_t bytes_read) {
  if (!on_terminal_) return;
  const Clock::time_point now = now_();
  const auto elapsed = now - start_;
  if (elapsed <= kQuietPeriod || (showing_ && now - last_shown_ < kRedrawPeriod)) return;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = static_cast<double>(bytes_read) / seconds;
  sink_(std::string(kEraseLine) + FormatProgress(done, total, bytes_read, rate));
  showing_ = true;
  last_shown_ = now;
}

void ProgressLine::Erase() {
  if (!showing_) return;
  sink_(kEraseLine);
  showing_ = false;
}

void WriteToStandardError(std::string_view text) {
  // A closed stderr must not end the run: what cannot be written is dropped.
  (void)WriteFully(STDERR_FILENO, text.data(), text.size());
}

}  // namespace okikae::cli
