#include "gui/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace okikae::gui {

QtTranslation::QtTranslation(const QLocale& locale) {
  // "qtbase" holds the widgets' texts; Qt looks for qtbase_ja_JP, then
  // qtbase_ja, in its own translations folder.
  if (translator_.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installed_ = QCoreApplication::installTranslator(&translator_);
}

QtTranslation::~QtTranslation() {
  if (installed_) QCoreApplication::removeTranslator(&translator_);
}

}  // namespace okikae::gui
