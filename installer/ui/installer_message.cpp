#include "installer_message.h"

#include <memory>

#include "uikit/text_source.h"

namespace installer {

namespace {
constexpr uikit::TMessageButtons kNineButtons =
    uikit::TMessageButtons(~(uikit::btYesToAll | uikit::btNoToAll) & 0xFFFF);
}

void useInstallerTexts() {
    auto t = std::make_shared<uikit::MapTextSource>(1031);
    t->setString(557, QStringLiteral("&Ja"));
    t->setString(558, QStringLiteral("&Nein"));
    t->setString(500, QStringLiteral("&OK"));
    t->setString(501, QStringLiteral("A&bbrechen"));
    t->setString(559, QStringLiteral("&Wiederholen"));
    t->setString(560, QStringLiteral("A&bbruch"));
    t->setString(561, QStringLiteral("&Alles"));
    t->setString(562, QStringLiteral("&Ignorieren"));
    t->setString(563, QStringLiteral("&Hilfe"));
    t->setString(uikit::msgtext::HeadingWarning, QStringLiteral("Warnung"));
    t->setString(uikit::msgtext::HeadingError, QStringLiteral("Fehler"));
    t->setString(uikit::msgtext::HeadingInformation, QStringLiteral("Information"));
    t->setString(uikit::msgtext::HeadingConfirmation, QStringLiteral("Bestätigung"));
    t->setString(uikit::msgtext::CheckBox, QStringLiteral("  Diese Meldung nicht mehr zeigen"));
    uikit::setTextSource(t);
}

int AMessageDlg(const QString& text, uikit::TMessageKind kind, uikit::TMessageButtons buttons, int helpCtx) {
    return uikit::AMessageDlg(text, kind, buttons & kNineButtons, helpCtx);
}

int AMessageDlgHeader(const QString& text, uikit::TMessageKind kind, uikit::TMessageButtons buttons,
                      const QString& header) {
    return uikit::AMessageDlgHeader(text, kind, buttons & kNineButtons, header);
}

}  // namespace installer
