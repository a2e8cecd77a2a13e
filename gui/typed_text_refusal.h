#pragma once
// A run refused before it begins, because a pattern box shows a character
// that its code page cannot hold: the box holds "?" in its place, and a run
// would search for or write a text the user did not type.
#include <QString>

#include <string>

#include "failures/failures.h"
#include "gui/text_box_view.h"

namespace okikae::gui {

// "変換前の文章(before) の文字 😀 (U+1F600) は CP932 で表せません"
class ENotHeldCharacterError : public Exception {
 public:
  ENotHeldCharacterError(const QString& box_name, const QString& character, const std::string& charset);
};

// Throws ENotHeldCharacterError, naming the box by `box_name` (its label's
// caption), when `box` shows a character it cannot hold in `charset`.
void RefuseCharacterNotHeld(const TextBoxView& box, const QString& box_name, const std::string& charset);

}  // namespace okikae::gui
