/*
 * Finds the folder of translations, looks messages up there through gettext and fills in their
 * places. OpenCatalogue has to run before the lookups: it sets the locale and binds the domain
 * that Tr and TrPlural ask. Format comes after the lookup, which needs the identifier with its
 * "%s" intact.
 */
#include "messages/catalogue.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <string>

#ifndef OKIKAE_LOCALEDIR
#define OKIKAE_LOCALEDIR "/usr/local/share/locale"
#endif
#ifndef OKIKAE_LOCALEDIR_FROM_BINDIR
#define OKIKAE_LOCALEDIR_FROM_BINDIR "../share/locale"
#endif

namespace okikae::messages {

namespace {

std::string ProgramFolder() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and cuts a long path silently, so a length that fills the buffer
  // counts as failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return "";
  path.resize(static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/'));
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A package unpacked anywhere, and the build folder, find their own
// catalogue; an installed program finds the system's.
std::string CatalogueFolder() {
  const std::string program = ProgramFolder();
  if (!program.empty()) {
    for (const std::string& beside :
         {program + "/" + OKIKAE_LOCALEDIR_FROM_BINDIR, program + "/locale"}) {
      if (IsFolder(beside)) return beside;
    }
  }
  return OKIKAE_LOCALEDIR;
}

}  // namespace

void OpenCatalogue() {
  // Without this the process stays in the "C" locale, where gettext returns the identifiers
  // untranslated.
  std::setlocale(LC_ALL, "");
  ::bindtextdomain(kDomain, CatalogueFolder().c_str());
  ::textdomain(kDomain);
}

const char* Tr(const char* message) { return ::dgettext(kDomain, message); }

const char* TrPlural(const char* singular, const char* plural, unsigned long count) {
  return ::dngettext(kDomain, singular, plural, count);
}

std::string Format(std::string_view message, std::initializer_list<std::string_view> arguments) {
  std::string out;
  auto next = arguments.begin();
  for (std::size_t i = 0; i < message.size(); ++i) {
    // Inserted text is not scanned again: "%s and %s" with {"%s", "b"} gives "%s and b". A "%s"
    // without an argument stays, and surplus arguments are dropped.
    if (message[i] == '%' && i + 1 < message.size() && message[i + 1] == 's' &&
        next != arguments.end()) {
      out += *next++;
      ++i;
    } else {
      out += message[i];
    }
  }
  return out;
}

}  // namespace okikae::messages
