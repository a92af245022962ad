/*
 * Installs Qt's translation catalogue for a language into the application, replacing the one it
 * installed before.
 */
#include "platform/widgets/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace ui {

bool UseQtTranslations(const QString& language) {
    static std::unique_ptr<QTranslator> loaded;
    if (QCoreApplication::instance() == nullptr) return false;
    // The previous translator goes first, so English, an empty language or a failed load leaves Qt
    // untranslated.
    if (loaded) {
        QCoreApplication::removeTranslator(loaded.get());
        loaded.reset();
    }
    if (language.isEmpty() || language == QLatin1String("en")) return true;
    auto translator = std::make_unique<QTranslator>();
    // qt_<language> gathers the catalogues of every Qt module installed.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Without a combined qt_ catalogue the base module's qtbase_ one is tried; when neither loads,
    // the answer is false.
    if (!translator->load(QStringLiteral("qt_") + language, folder) &&
        !translator->load(QStringLiteral("qtbase_") + language, folder))
        return false;
    QCoreApplication::installTranslator(translator.get());
    loaded = std::move(translator);
    return true;
}

}  // namespace ui
