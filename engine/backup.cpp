// Placeholder until backups are written.
#include "engine/backup.h"

namespace okikae {
void CopyToBackup(const std::string&, const std::string&, PendingFlush&) {}
}  // namespace okikae
