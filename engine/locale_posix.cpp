// Placeholder until the locale layer is written.
#include "engine/locale_posix.h"

namespace okikae {

PosixLocale::PosixLocale() : locale_name_(LocaleNameFromEnvironment()) {}
PlatformFamily PosixLocale::Platform() { return PlatformFamily::NT; }
// The identifier is worked out from the stored name on each call, so a name re-read by
// SetThreadLocaleToUserDefault counts from the next call on.
std::uint32_t PosixLocale::ThreadLocale() { return LocaleIdentifierFromName(locale_name_); }
void PosixLocale::SetThreadLocaleToUserDefault() { locale_name_ = LocaleNameFromEnvironment(); }
std::optional<std::string> PosixLocale::DefaultCodePageText(std::uint32_t) { return std::nullopt; }
// 65001 is the Windows number for UTF-8; ActiveCodePage and CharsetNameOfCodePage give the same
// encoding, so change them together.
unsigned PosixLocale::SystemCodePage() { return 65001; }
// Empty braces zero all twelve bytes, so no range names a lead byte.
std::array<unsigned char, 12> PosixLocale::LeadByteRanges(unsigned) { return {}; }
int PosixLocale::DoubleByteSystemMetric() { return 0; }
unsigned PosixLocale::ActiveCodePage() { return 65001; }
std::string LocaleNameFromEnvironment() { return ""; }
std::uint32_t LocaleIdentifierFromName(std::string_view) { return 0; }
std::optional<unsigned> CodePageFromLocaleName(std::string_view) { return std::nullopt; }
std::string CharsetNameOfCodePage(unsigned) { return "UTF-8"; }

}  // namespace okikae
