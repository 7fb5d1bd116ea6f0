/*
 * Keeps Qt's own translation in step with the program's language. The constructor and every
 * languageChanged signal run follow(), which removes the installed translator and loads qtbase for
 * the new locale.
 */
#include "ui/qt_text_feed.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/text_service.h"

namespace sablewarden::ui {

QtTextFeed::QtTextFeed(const app::TextService& texts, const QString& folder)
    : texts_(texts),
      folder_(folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder),
      translator_(std::make_unique<QTranslator>()) {
    connect(&texts_, &app::TextService::languageChanged, this, &QtTextFeed::follow);
    follow();
}

QtTextFeed::~QtTextFeed() {
    if (installed_) QCoreApplication::removeTranslator(translator_.get());
}

void QtTextFeed::follow() {
    if (installed_) QCoreApplication::removeTranslator(translator_.get());
    installed_ = false;
    // Qt speaks English by itself; any other language takes "qtbase_<language>"
    const QLocale locale = texts_.locale();
    if (locale.language() == QLocale::English || locale.language() == QLocale::C) return;
    // installed_ becomes true only when both the load and the installation succeed; otherwise Qt
    // stays in English.
    if (translator_->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder_))
        installed_ = QCoreApplication::installTranslator(translator_.get());
}

}  // namespace sablewarden::ui
