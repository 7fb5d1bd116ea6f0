/*
 * Shows the password windows' hints in the uikit message box, with texts from the text service in
 * its current language.
 */
#include "ui/ui_helpers.h"

#include "app/text_service.h"
#include "app/texts/passwords.h"
#include "app/texts/shared.h"
#include "common/helpers.h"
#include "common/text_format.h"
#include "uikit/message_dialog.h"

namespace sablewarden::ui {

void ShowQualityHint(const app::TextService& texts, uint32_t colour) {
    QString part;
    // Any colour other than the red and green quality constants leaves part empty, so the quality
    // hint is formatted with an empty argument.
    if (colour == common::kQualityRed) part = texts.text(txt::passwords::WeakPassword);
    else if (colour == common::kQualityGreen) part = texts.text(txt::passwords::StrongPassword);
    const std::string text =
        common::FormatText(texts.text(txt::passwords::QualityHint).toStdString(), {part.toStdString()});
    uikit::AMessageDlg(QString::fromStdString(text), uikit::mkInformation, uikit::btOK);
}

void ShowConfirmWarning(const app::TextService& texts, int passwordLength) {
    // Only a length of exactly zero picks the no-password text; any other value, negative too,
    // picks the confirmation text.
    uikit::AMessageDlg(texts.text(passwordLength != 0 ? txt::passwords::ConfirmationDiffers
                                                      : txt::shared::NoPasswordEntered),
                       uikit::mkInformation, uikit::btOK);
}

}  // namespace sablewarden::ui
