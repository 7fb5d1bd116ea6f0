// Parts that the program's dialogs share.
#pragma once

#include <QString>

class QDialog;
class QDialogButtonBox;
class QPushButton;
class QWidget;

namespace uikit {
class TGradientPanel;
}

namespace sablewarden::ui {

// The header band at the top of a dialog: bold text indented by 10 pixels, at least
// minimumHeight high; large = the text one third bigger and left-justified (the password
// windows' headers).
uikit::TGradientPanel* makeHeaderPanel(QWidget* parent, const char* name, int minimumHeight, bool large);

// The OK and Cancel buttons of a dialog ("btnOK", "btnCancel"), accepting and rejecting it.
QDialogButtonBox* makeOkCancel(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel);

// A copy of a text with a buffer of its own: fields whose text is overwritten in place when
// wiped must never share their buffer with a caller's string.
QString ownCopy(const QString& text);

}  // namespace sablewarden::ui
