// The drop-target program's password prompt: one masked field, OK and Cancel. The captions
// are the texts read at start. The field is overwritten and emptied each time the prompt
// is shown; the caller takes its text (entered()) and is answered through the test hook
// in tests.
#pragma once

#include <QDialog>

#include "core/wipe.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace flingseal {

class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg(QWidget* parent = nullptr);
    ~TPasswordDlg() override;

    void setCaptions(const QString& ok, const QString& cancel, const QString& label);
    // Shows the prompt modally; retry > 0 shakes the window. True on OK.
    bool Execute(int retry, const QString& prompt);
    // The entered text's UTF-8 bytes.
    core::SecureString entered() const;
    // Overwrites the field's text with blanks and empties it.
    void WipeFields();

private:
    QLabel* label3_;
    QLabel* prompt_;
    QLineEdit* ePassword_;
    QPushButton* btnOK_;
    QPushButton* btnCancel_;
};

}  // namespace flingseal
