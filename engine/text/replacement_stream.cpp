#include "text/replacement_stream.h"

namespace okikae {
namespace {

// Takes the line-break conversion's output for one piece: the piece itself
// while it comes back whole in one call, as a piece with CR LF breaks only
// does, and a copy only once the conversion changes something.
class ConvertedPiece final : public TextSink {
 public:
  explicit ConvertedPiece(Text& buffer) : buffer_(buffer) {}

  void Append(TextView bytes) override {
    if (!in_buffer_ && whole_.empty()) {
      whole_ = bytes;
      return;
    }
    MoveToBuffer();
    buffer_.append(bytes);
  }
  void AppendCopies(TextView piece, std::size_t count) override {
    MoveToBuffer();
    AppendRepeated(buffer_, piece, count);
  }

  TextView View() const { return in_buffer_ ? TextView(buffer_) : whole_; }

 private:
  void MoveToBuffer() {
    if (in_buffer_) return;
    buffer_.assign(whole_);
    whole_ = {};
    in_buffer_ = true;
  }

  Text& buffer_;  // reused from piece to piece
  TextView whole_;
  bool in_buffer_ = false;
};

}  // namespace

void ReplacementStream::Feed(TextView piece, TextSink& out) {
  ConvertedPiece converted(converted_);
  line_breaks_.Feed(piece, converted);
  replace_.Feed(converted.View(), out);
}

}  // namespace okikae
