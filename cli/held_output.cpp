/*
 * Gathers text in memory and moves it to a temporary file each time it passes the bound, so the
 * file holds the older text and held_ the newest. Release passes it all on in that order; Drop
 * discards it.
 */
#include "cli/held_output.h"

#include <cerrno>

#include "failures/failures.h"

namespace okikae::cli {

void HeldOutput::Hold(std::string_view text) {
  held_.append(text);
  if (held_.size() > in_memory_) Spill();
}

// What memory holds goes to the temporary file, made on the first spill.
void HeldOutput::Spill() {
  if (!spilled_) {
    spilled_.reset(std::tmpfile());
    if (!spilled_) throw EWriteError({}, errno);
  }
  if (std::fwrite(held_.data(), 1, held_.size(), spilled_.get()) != held_.size()) {
    throw EWriteError({}, errno);
  }
  held_.clear();
}

void HeldOutput::Release() {
  if (spilled_) {
    Spill();
    if (std::fflush(spilled_.get()) != 0) throw EWriteError({}, errno);
    std::rewind(spilled_.get());
    std::string piece(in_memory_, '\0');
    for (;;) {
      const std::size_t read = std::fread(piece.data(), 1, piece.size(), spilled_.get());
      if (read > 0) sink_(std::string_view(piece.data(), read));
      if (read < piece.size()) break;
    }
    // A short fread means the end or an error; ferror tells which, and must be asked before the
    // reset closes the file.
    const bool failed = std::ferror(spilled_.get()) != 0;
    spilled_.reset();
    if (failed) throw EFReadError({}, EFReadError::Reason::ShortRead, EIO);
  }
  if (!held_.empty()) sink_(held_);
  held_.clear();
}

void HeldOutput::Drop() {
  held_.clear();
  spilled_.reset();
}

}  // namespace okikae::cli
