/*
 * Installs Qt's German "qtbase" translation from Qt's translations folder into the running
 * application, once.
 */
#include "qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace installer {

bool useGermanQtTexts() {
    static QTranslator* translator = nullptr;
    // The static is set only after a successful load and install, so a failed attempt leaves it
    // null and a later call tries again.
    if (translator) return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(t)) {
        delete t;
        return false;
    }
    translator = t;
    return true;
}

}  // namespace installer
