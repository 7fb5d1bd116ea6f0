// The installer's message box: the suite's shared box (uikit/message_dialog.h) with the
// installer's fixed German captions and headings, no language file, and nine buttons (the
// "to all" buttons do not exist here). Its width follows the text and the buttons only
// (a long heading is cut), and the don't-show-again box has no caption of its own: the
// caption beside it (lCaption) ticks it when clicked.
#pragma once

#include <QString>

#include "uikit/message_dialog.h"

namespace installer {

// Gives the shared box the installer's fixed texts, its place (the middle of the screen)
// and its form, and Qt's own texts in German; called once at start.
void useInstallerTexts();

int AMessageDlg(const QString& text, uikit::TMessageKind kind, uikit::TMessageButtons buttons, int helpCtx = 0);
int AMessageDlgHeader(const QString& text, uikit::TMessageKind kind, uikit::TMessageButtons buttons,
                      const QString& header);

}  // namespace installer
