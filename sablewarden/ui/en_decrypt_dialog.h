// The dialog of the image commands: the source image, the password (typed twice when
// encrypting), the algorithm (encrypting only) and, on OK, the target file. Choosing the
// source itself as target means converting it in place, which is confirmed first.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "app/prompter.h"
#include "app/text_service.h"
#include "ui/dialog_parts.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace uikit {
class TGradientPanel;
class TShapePanel;
}  // namespace uikit

namespace sablewarden::ui {

class TEnDecryptDlg : public QDialog {
    Q_OBJECT
public:
    TEnDecryptDlg(app::Prompter& prompter, const app::TextService& texts, QWidget* parent = nullptr);

    // Shows the dialog for encrypting (true) or decrypting; true on OK.
    bool Execute(bool encrypt);
    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();
    // Whether OK may be pressed: an image file, and when encrypting with an algorithm a
    // password of at most 60 bytes typed the same twice.
    bool CheckInput() const;
    void btnOKClick();
    void WipeFields();

    QString imageFile() const;
    app::Secret password() const;
    int algorithmItem() const;
    const QString& targetFile() const { return targetFile_; }

private:
    void Change();
    // The save chooser's filter entry for a source: 0 disk image, 1 ISO image, 2 others.
    static int filterEntryOf(const QString& source);

    app::Prompter& prompter_;
    QString text_(int id) const { return texts_.text(id); }

    const app::TextService& texts_;
    bool encrypt_ = true;
    QString targetFile_;
    uikit::TGradientPanel* pHeader_ = nullptr;  // the mode's heading and picture
    QLabel* iEnCrypt_ = nullptr;
    QLabel* iDecrypt_ = nullptr;
    uikit::TShapePanel* pImage_ = nullptr;
    QLabel* Label1_ = nullptr;
    QLabel* Label9_ = nullptr;
    QLabel* Label7_ = nullptr;
    QLabel* Label5_ = nullptr;
    QLineEdit* eImageFile_ = nullptr;
    QLineEdit* ePassword_ = nullptr;
    QLineEdit* ePasswordConfirm_ = nullptr;
    QComboBox* cbEncryption_ = nullptr;
    NewPasswordMarks marks_;  // quality mark and mismatch warning (encrypting only)
    QPushButton* btnOK_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QPushButton* btnSelectImage_ = nullptr;
};

}  // namespace sablewarden::ui
