#pragma once
// Hands a file sink what it is given in whole pieces of kAlignedPiece, so
// that every write of the file starts where a piece starts: a write in place
// cut off by a kill then ends between two pages, where the record beside the
// old content's copy can tell it (files/torn_record.h).
#include <cstddef>
#include <cstring>
#include <memory>

#include "files/file_sink.h"
#include "text/text_sink.h"

namespace okikae {

inline constexpr std::size_t kAlignedPiece = std::size_t{1} << 20;

class AlignedSink final : public TextSink {
 public:
  explicit AlignedSink(FileSink& out)
      : out_(out), piece_(std::make_unique_for_overwrite<char[]>(kAlignedPiece)) {}

  void Append(TextView bytes) override {
    while (!bytes.empty()) {
      const std::size_t taken = std::min(bytes.size(), kAlignedPiece - used_);
      std::memcpy(piece_.get() + used_, bytes.data(), taken);
      used_ += taken;
      bytes.remove_prefix(taken);
      if (used_ == kAlignedPiece) Flush();
    }
  }
  // Writes what is gathered; throws SinkWriteFailed.
  void Flush() {
    if (used_ != 0) out_.Append(TextView(piece_.get(), used_));
    used_ = 0;
    out_.Flush();
  }

 private:
  FileSink& out_;
  std::unique_ptr<char[]> piece_;
  std::size_t used_ = 0;
};

}  // namespace okikae
