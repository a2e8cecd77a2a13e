#pragma once
// Finding the window's controls as a table names them: by object name, so
// that a row names its control once and the name itself is checked too.
#include <QString>
#include <QWidget>

#include "gui/Unit1.h"

namespace okikae::gui {

// The window itself or its control called `name`; null where none is.
inline QWidget* ControlNamed(TForm1& form, const char* name) {
  const QString wanted = QString::fromLatin1(name);
  if (form.objectName() == wanted) return &form;
  return form.findChild<QWidget*>(wanted);
}

}  // namespace okikae::gui
