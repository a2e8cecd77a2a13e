#pragma once
// Where a stream over a text writes what it makes of it, piece by piece: a
// text in memory, a file, or a count. The bytes handed over are valid only
// during the call.
#include <cstddef>

#include "text/repeated_append.h"
#include "text/text.h"

namespace okikae {

class TextSink {
 public:
  virtual ~TextSink() = default;

  virtual void Append(TextView bytes) = 0;

  // `count` copies of `piece` back to back: a run of replaced occurrences or
  // of converted line breaks is handed over as one.
  virtual void AppendCopies(TextView piece, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Append(piece);
  }

  // A run of `count` occurrences of `search` replaced, back to back: their
  // `count` copies of `replacement`. A sink that shows a change (a diff)
  // hears here which stretch of the text was replaced; the others take the
  // copies.
  virtual void AppendReplaced(TextView /*search*/, TextView replacement, std::size_t count) {
    AppendCopies(replacement, count);
  }
};

// Appends to a text the caller holds.
class TextAppender final : public TextSink {
 public:
  explicit TextAppender(Text& text) : text_(text) {}

  void Append(TextView bytes) override { text_.append(bytes); }
  void AppendCopies(TextView piece, std::size_t count) override {
    AppendRepeated(text_, piece, count);
  }

 private:
  Text& text_;
};

// Counts the bytes it is handed and keeps none: the size of a result before
// it is made.
class CountingSink final : public TextSink {
 public:
  void Append(TextView bytes) override { bytes_ += bytes.size(); }
  void AppendCopies(TextView piece, std::size_t count) override { bytes_ += piece.size() * count; }
  std::size_t Bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

}  // namespace okikae
