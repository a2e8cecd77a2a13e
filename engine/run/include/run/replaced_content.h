#pragma once
// A file's new content made from its old one as the old one is read: its
// line breaks made CR LF and every occurrence of the search text replaced,
// a piece at a time, so that a file of any size goes through one buffer.
// It counts what it did on the way.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "files/new_content.h"
#include "files/old_bytes.h"
#include "text/text.h"
#include "text/text_model.h"

namespace okikae {

class ReplacedContent final : public NewContent {
 public:
  // Told the bytes read so far after each piece.
  using PieceRead = std::function<void(std::uint64_t bytes_read)>;

  // The texts and the buffer must outlive this.
  ReplacedContent(const TextModel& model, TextView search, TextView replacement,
                  const PieceBuffer& buffer, PieceRead on_piece_read = {})
      : model_(model), search_(search), replacement_(replacement), buffer_(&buffer),
        on_piece_read_(std::move(on_piece_read)) {}

  void WriteTo(const OldBytes& old, TextSink& out) override;
  // Later writes read through `buffer`: a content made ready on one thread
  // and written (in place) on another must not share the first one's buffer.
  void ReadThrough(const PieceBuffer& buffer) { buffer_ = &buffer; }

  // What the last WriteTo did.
  std::size_t Occurrences() const { return occurrences_; }
  bool LineBreaksChanged() const { return line_breaks_changed_; }
  std::uint64_t LineBreaksChangedCount() const { return line_breaks_changed_count_; }
  // Whether the new content differs from the old.
  bool ContentChanged() const { return content_changed_; }

 private:
  const TextModel& model_;
  TextView search_;
  TextView replacement_;
  const PieceBuffer* buffer_;
  PieceRead on_piece_read_;
  std::size_t occurrences_ = 0;
  bool line_breaks_changed_ = false;
  std::uint64_t line_breaks_changed_count_ = 0;
  bool content_changed_ = false;
};

}  // namespace okikae
