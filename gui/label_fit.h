#pragma once
// A label's caption fitted to the width the layout gives it.
class QLabel;

namespace okikae::gui {

// The layout's widths were measured in the designed face. A stand-in face
// that draws the caption wider is condensed, its height kept, until the
// caption fits the label's width, so that it keeps clear of the control laid
// out beside it (Label1 of its clear button). Where the face cannot be
// condensed that far, the label grows to its caption rather than cut it off.
void FitCaptionToWidth(QLabel* label);

}  // namespace okikae::gui
