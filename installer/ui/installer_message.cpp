#include "installer_message.h"

#include <memory>

#include "qt_texts.h"
#include "uikit/text_source.h"

namespace installer {

namespace {
constexpr uint16_t kGerman = 1031;  // the language of the installer's texts
constexpr uikit::TMessageButtons kNineButtons =
    uikit::TMessageButtons(~(uikit::btYesToAll | uikit::btNoToAll) & 0xFFFF);
}

void useInstallerTexts() {
    auto t = std::make_shared<uikit::MapTextSource>(kGerman);
    t->setString(uikit::msgtext::ButtonYes, QStringLiteral("&Ja"));
    t->setString(uikit::msgtext::ButtonNo, QStringLiteral("&Nein"));
    t->setString(uikit::msgtext::ButtonOk, QStringLiteral("&OK"));
    t->setString(uikit::msgtext::ButtonCancel, QStringLiteral("A&bbrechen"));
    t->setString(uikit::msgtext::ButtonRetry, QStringLiteral("&Wiederholen"));
    t->setString(uikit::msgtext::ButtonAbort, QStringLiteral("A&bbruch"));
    t->setString(uikit::msgtext::ButtonAll, QStringLiteral("&Alles"));
    t->setString(uikit::msgtext::ButtonIgnore, QStringLiteral("&Ignorieren"));
    t->setString(uikit::msgtext::ButtonHelp, QStringLiteral("&Hilfe"));
    t->setString(uikit::msgtext::HeadingWarning, QStringLiteral("Warnung"));
    t->setString(uikit::msgtext::HeadingError, QStringLiteral("Fehler"));
    t->setString(uikit::msgtext::HeadingInformation, QStringLiteral("Information"));
    t->setString(uikit::msgtext::HeadingConfirmation, QStringLiteral("Bestätigung"));
    t->setString(uikit::msgtext::CheckBox, QStringLiteral("  Diese Meldung nicht mehr zeigen"));
    uikit::setTextSource(t);
    // The installer's boxes stand in the middle of the screen, not over its window; the
    // heading does not widen them, and the check box's caption stands beside it.
    uikit::TAMessageDialog::setCentredOnScreen(true);
    uikit::TAMessageDialog::setHeadingWidensBox(false);
    uikit::TAMessageDialog::setCheckCaptionBeside(true);
    // and Qt's own texts (the folder browser, the menus of text fields) speak German too
    useGermanQtTexts();
}

int AMessageDlg(const QString& text, uikit::TMessageKind kind, uikit::TMessageButtons buttons, int helpCtx) {
    return uikit::AMessageDlg(text, kind, buttons & kNineButtons, helpCtx);
}

int AMessageDlgHeader(const QString& text, uikit::TMessageKind kind, uikit::TMessageButtons buttons,
                      const QString& header) {
    return uikit::AMessageDlgHeader(text, kind, buttons & kNineButtons, header);
}

}  // namespace installer
