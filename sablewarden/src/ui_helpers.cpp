#include "ui_helpers.h"

#include "common/helpers.h"
#include "common/text_format.h"
#include "program.h"
#include "uikit/message_dialog.h"

namespace sablewarden {

QString LangString(int id) {
    if (id < 127 || id > 335) return {};
    return ResStr(id);
}

void ShowQualityHint(uint32_t colour) {
    QString part;
    if (colour == common::kQualityRed) part = LangString(159);
    else if (colour == common::kQualityGreen) part = LangString(160);
    const std::string text = common::FormatText(LangString(158).toStdString(), {part.toStdString()});
    uikit::AMessageDlg(QString::fromStdString(text), uikit::mkInformation, uikit::btOK);
}

void ShowConfirmWarning(int passwordLength) {
    uikit::AMessageDlg(LangString(passwordLength != 0 ? 162 : 161), uikit::mkInformation, uikit::btOK);
}

}  // namespace sablewarden
