#pragma once
// What a save writes as a file's new content: a text held whole, or one made
// from the old content as it is read (see run/replaced_content.h), so that
// a file of any size is saved through a few buffers.
#include "files/old_bytes.h"
#include "text/text.h"
#include "text/text_sink.h"

namespace okikae {

class NewContent {
 public:
  virtual ~NewContent() = default;
  // Writes the whole new content to `out`, made from `old`. May be called
  // more than once (in place, a first time only to measure); each call
  // writes it all again.
  virtual void WriteTo(const OldBytes& old, TextSink& out) = 0;
};

// A new content held whole; the old one is not read.
class TextContent final : public NewContent {
 public:
  // `text` must outlive the save.
  explicit TextContent(TextView text) : text_(text) {}
  void WriteTo(const OldBytes& /*old*/, TextSink& out) override { out.Append(text_); }

 private:
  TextView text_;
};

}  // namespace okikae
