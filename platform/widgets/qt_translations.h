#pragma once
// Qt's own dialogs (print, file, the buttons of message boxes) speak the
// program's language: Qt's translations for it, as the system installed
// them, are loaded into the application; another language replaces them.

#include <QString>

namespace ui {

// Loads Qt's translations for the language ("de", "en"); English needs none.
// False when they are not installed (Qt's dialogs then stay English).
bool UseQtTranslations(const QString& language);

}  // namespace ui
