// Parts that the program's dialogs share.
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>

class QDialog;
class QDialogButtonBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace uikit {
class TGradientPanel;
class TShapePanel;
}  // namespace uikit

namespace sablewarden::app {
class TextService;
}

namespace sablewarden::ui {

class ClickLabel;

// The header band at the top of a dialog: bold text indented by 10 pixels, at least
// minimumHeight high; large = the text one third bigger and left-justified (the password
// windows' headers).
uikit::TGradientPanel* makeHeaderPanel(QWidget* parent, const char* name, int minimumHeight, bool large);

// Widens the window so that its header's caption stays on one line; never narrower than
// minimumWidth.
void fitHeaderOnOneLine(QWidget* window, const uikit::TGradientPanel* header, int minimumWidth);

// Widens the window so that the title bar shows its whole title: the title in a bold face
// of the window's font, with room for the title bar's picture and buttons. Called again
// after every change of the title; never narrower than the window's own minimum.
void fitTitle(QWidget* window);

// A framed group of a dialog, its caption shown in the frame.
uikit::TShapePanel* makeFramePanel(QWidget* parent, const char* name);

// A label and a plain entry of a dialog, by object name.
QLabel* makeLabel(QWidget* parent, const char* name);
QLineEdit* makeEdit(QWidget* parent, const char* name);

// An entry that shows dots for what is typed.
QLineEdit* makePasswordEdit(QWidget* parent, const char* name);

// The OK and Cancel buttons of a dialog ("btnOK", "btnCancel"), accepting and rejecting it.
QDialogButtonBox* makeOkCancel(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel);

// The OK ("btnOK", the default button) and Cancel ("btnCancel") buttons at the right end
// of a row, for dialogs that connect them themselves.
QHBoxLayout* makeButtonRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel);

// Shows the dialog modally (a test's dialog hook answers it once it is shown); true on OK.
bool runModal(QDialog& dialog);

// Where a window of the given frame goes so that it lies whole within available: no larger
// than available, moved in from any edge it crosses.
QRect fitOnScreen(const QRect& frame, const QRect& available);

// Sizes the dialog to its contents and places it whole on the screen of parent (centred
// over it where there is room): a tall window on a small or scaled screen gets smaller
// instead of running over the screen's edges.
void placeOnScreen(QDialog& dialog, const QWidget* parent);

// A copy of a text with a buffer of its own: fields whose text is overwritten in place when
// wiped must never share their buffer with a caller's string.
QString ownCopy(const QString& text);

// Two rows of grid from row on: label and password, confirmLabel and confirm, in columns
// 0 and 1 (the marks beside them are the caller's).
void addPasswordRows(QGridLayout* grid, int row, QLabel* label, QLineEdit* password, QLabel* confirmLabel,
                     QLineEdit* confirm);

// The marks beside a new password and its confirmation: the key picture
// ("iShortWarning1") with the square of the password's quality colour ("pShortWarning1"),
// and the warning that the two entries differ ("iWarning1"). A click on the key says what
// the colour means, a click on the warning why OK is off. Hidden marks keep their place,
// so the entries do not jump while typing.
class NewPasswordMarks {
public:
    // Makes the marks in parent; password is the entry whose length the warning's hint
    // takes; the hints' texts come from texts.
    void create(QWidget* parent, QLineEdit* password, const app::TextService& texts);
    // Two rows of grid from row on: label, password, key and square; confirmLabel, confirm
    // and warning.
    void addRows(QGridLayout* grid, int row, QLabel* label, QLineEdit* password, QLabel* confirmLabel,
                 QLineEdit* confirm) const;
    // Shows what the password rule decided (mismatch warning, quality mark and colour).
    void show(bool mismatch, bool qualityVisible, uint32_t qualityColour);

    ClickLabel* iShortWarning1 = nullptr;
    uikit::TShapePanel* pShortWarning1 = nullptr;
    ClickLabel* iWarning1 = nullptr;

private:
    QLineEdit* password_ = nullptr;
    const app::TextService* texts_ = nullptr;
    uint32_t qualityColour_ = 0;
};

// The "pNewPassword" frame of the password windows: "Label2" with "eNewPassword" and
// "Label3" with "eNewPasswordConfirm", the marks beside them.
uikit::TShapePanel* makeNewPasswordFrame(QWidget* parent, const app::TextService& texts, QLabel*& label2,
                                         QLineEdit*& password, QLabel*& label3, QLineEdit*& confirm,
                                         NewPasswordMarks& marks);

}  // namespace sablewarden::ui
