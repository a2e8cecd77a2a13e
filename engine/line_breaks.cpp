// Placeholder: a direct transcription, to be replaced by the fast scan.
#include "engine/line_breaks.h"

#include "engine/text_model.h"

namespace okikae {

Text NormalizeLineBreaks(TextView t) {
  Text out;
  for (std::size_t i = 0; i < t.size();) {
    unsigned char c = t[i];
    if (c == '\n') { out += "\r\n"; ++i; }
    else if (c == '\r') { out += "\r\n"; i += (i + 1 < t.size() && t[i + 1] == '\n') ? 2 : 1; }
    else if (LeadByteSet.Contains(c) && i + 1 < t.size()) { out.append(t.substr(i, 2)); i += 2; }
    else { out += static_cast<char>(c); ++i; }
  }
  return out;
}

}  // namespace okikae
