#include "gui/error_box_text.h"

namespace okikae::gui {

std::string ErrorBoxText(const TextModel& model, std::string_view message) {
  std::string text(message);
  if (message.empty()) return text;
  const std::size_t last = message.size() - 1;
  // The last character starts one byte earlier when its last byte is the
  // second byte of a two-byte character.
  const std::size_t start =
      (last > 0 && ByteKindAt(model, message, last) == ByteKind::Trail) ? last - 1 : last;
  if (message.substr(start) > std::string_view(".")) text += '.';
  return text;
}

}  // namespace okikae::gui
