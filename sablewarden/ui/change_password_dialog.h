// TChangePasswordDlg: the one window for changing a password, with the current password
// and an image file as optional parts. The caller reads the fields (oldPassword(),
// newPassword(), imageFile()) and then calls WipeFields.
#pragma once

#include <QDialog>

#include "app/secret.h"
#include "ui/dialog_parts.h"  // also declares the widget classes the members use

namespace sablewarden::app {
class Prompter;
}

namespace sablewarden::ui {

// The fixed filter of the image chooser.
extern const char* const kChangeImageFilter;

class TChangePasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TChangePasswordDlg(const app::TextService& texts, QWidget* parent = nullptr);
    ~TChangePasswordDlg() override;

    // The image chooser asks through this prompter (none: a plain file dialog).
    void setPrompter(app::Prompter* prompter) { prompter_ = prompter; }

    // The heading (and title) of the next windows; empty: those of a password change.
    void setHeader(const QString& header);
    bool Execute(bool askOldPassword, bool askImageFile);
    app::Secret oldPassword() const;
    app::Secret newPassword() const;
    QString imageFile() const;
    // Overwrites all four entries with random characters, then empties them.
    void WipeFields();
    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();
    void PasswordChange();
    void btnSelectImageClick();

private:
    uikit::TGradientPanel* pMsgHeader;
    uikit::TShapePanel* pOldPassword;
    QLabel* Label9;
    QLineEdit* ePassword;
    uikit::TShapePanel* pImage;
    QLineEdit* eImage;
    QPushButton* btnSelectImage;
    uikit::TShapePanel* pNewPassword;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* eNewPassword;
    QLineEdit* eNewPasswordConfirm;
    NewPasswordMarks marks_;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    QString header_;
    bool askOld_ = false;
    bool askImage_ = false;
    const app::TextService& texts_;
    app::Prompter* prompter_ = nullptr;
};

}  // namespace sablewarden::ui
