#pragma once
// Qt's own texts (the boxes' context menus, the message boxes' standard
// buttons) in the user's language, from Qt's translations (Debian's
// qt6-translations-l10n): under a Japanese locale 元に戻す rather than Undo.
#include <QLocale>
#include <QTranslator>

namespace okikae::gui {

// Installs Qt's translation for `locale` for the lifetime of the object;
// nothing where Qt has none (English, or the package is missing).
class QtTranslation {
 public:
  explicit QtTranslation(const QLocale& locale);
  ~QtTranslation();
  QtTranslation(const QtTranslation&) = delete;
  QtTranslation& operator=(const QtTranslation&) = delete;

  bool Installed() const noexcept { return installed_; }

 private:
  QTranslator translator_;
  bool installed_ = false;
};

}  // namespace okikae::gui
