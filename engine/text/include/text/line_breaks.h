#pragma once
#include "text/text.h"
#include "text/text_model.h"

namespace okikae {

// Every line break (LF, CR LF, lone CR) made CR LF, stepping over two-byte
// characters: a CR or LF that is the second byte of a character stays as it
// is, as `model` reads the text. The result is sized exactly and allocated once.
Text NormalizeLineBreaks(const TextModel& model, TextView text);

// The same for a text that is given up: a text whose line breaks are all
// CR LF already comes back as it is, so a load holds no second copy of it.
Text WithNormalizedLineBreaks(const TextModel& model, Text text);

}  // namespace okikae
