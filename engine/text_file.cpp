// Placeholder until loading and saving are written.
#include "engine/text_file.h"

#include "engine/failures.h"

namespace okikae {
void LoadTextFile(const std::string& path, TextBox&) { throw EFOpenError(path); }
void SaveTextFile(const std::string& path, const TextBox&, PendingFlush&) { throw EFCreateError(path); }
}  // namespace okikae
