/*
 * Builds the modal password prompt as a grid. A word-wrapped prompt line spans both columns, a
 * label sits beside the masked field, and OK and Cancel are right-aligned below. OK is the default
 * button, so Return accepts. Execute blanks the field, sets the prompt, may start a shake and then
 * runs exec(). Afterwards entered() copies the field's text out as UTF-8 bytes. The destructor
 * blanks the field again.
 */
#include "password_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "uikit/dialog_test_hook.h"

namespace flingseal {

TPasswordDlg::TPasswordDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PasswordDlg"));
    setWindowTitle(QStringLiteral("Flingseal"));
    setMinimumSize(340, 110);
    auto* grid = new QGridLayout(this);
    prompt_ = new QLabel(this);
    prompt_->setObjectName(QStringLiteral("lPrompt"));
    prompt_->setWordWrap(true);
    label3_ = new QLabel(this);
    label3_->setObjectName(QStringLiteral("Label3"));
    ePassword_ = new QLineEdit(this);
    ePassword_->setObjectName(QStringLiteral("ePassword"));
    ePassword_->setEchoMode(QLineEdit::Password);
    ePassword_->setMinimumWidth(168);
    btnOK_ = new QPushButton(this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setDefault(true);
    btnCancel_ = new QPushButton(this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    grid->addWidget(prompt_, 0, 0, 1, 2);
    grid->addWidget(label3_, 1, 0);
    grid->addWidget(ePassword_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    grid->addLayout(buttons, 2, 0, 1, 2);
    // Only OK leads to accept(), so Execute returns true only for OK. Cancel, Escape or closing
    // the window all reject.
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Blanks the field before the dialog and its child widgets are destroyed.
TPasswordDlg::~TPasswordDlg() { WipeFields(); }

void TPasswordDlg::setCaptions(const QString& ok, const QString& cancel, const QString& label) {
    btnOK_->setText(ok);
    btnCancel_->setText(cancel);
    label3_->setText(label);
}

void TPasswordDlg::WipeFields() {
    // Qt keeps no other copy we could reach; the field's own text is replaced by blanks
    // of the same length before it is emptied.
    ePassword_->setText(QString(ePassword_->text().size(), QLatin1Char(' ')));
    ePassword_->clear();
}

bool TPasswordDlg::Execute(int retry, const QString& prompt) {
    WipeFields();
    prompt_->setText(prompt);
    // An empty prompt hides its label instead of leaving a blank wrapped row above the field.
    prompt_->setVisible(!prompt.isEmpty());
    ePassword_->setFocus();
    if (retry > 0) {
        // A short shake: the window moves left and right around its place.
        const QPoint home = pos();
        // Timers fire at 0, 30, 60, 90, 120 and 150 ms. Even steps sit 8 px right of home and odd
        // steps 8 px left, so the window swings right and left three times. The 180 ms timer then
        // puts it back at home.
        for (int i = 0; i < 6; ++i)
            QTimer::singleShot(30 * i, this, [this, home, i] { move(home + QPoint(i % 2 ? -8 : 8, 0)); });
        QTimer::singleShot(180, this, [this, home] { move(home); });
    }
    // The hook is queued with no delay so that it runs only once exec() has started the dialog's
    // event loop and the dialog is showing.
    if (uikit::DialogTestHook::active())
        QTimer::singleShot(0, this, [this] { uikit::DialogTestHook::runFor(*this); });
    return exec() == QDialog::Accepted;
}

core::SecureString TPasswordDlg::entered() const {
    QByteArray utf8 = ePassword_->text().toUtf8();
    core::SecureString s(utf8.constData(), static_cast<size_t>(utf8.size()));
    // toUtf8 made a byte copy of the password that outlives this call's use of it. That copy is
    // overwritten once the SecureString holds the bytes.
    core::secureWipe(utf8.data(), static_cast<size_t>(utf8.size()));
    return s;
}

}  // namespace flingseal
