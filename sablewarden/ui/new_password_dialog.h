// TNewPswdDlg: asks for a new password twice, shows its strength and accepts only equal
// entries. The caller reads the password (password()) and then calls WipeFields.
#pragma once

#include <QDialog>
#include <string_view>

#include "app/secret.h"
#include "ui/dialog_parts.h"  // also declares the widget classes the members use

namespace sablewarden::ui {

class TNewPswdDlg : public QDialog {
    Q_OBJECT
public:
    explicit TNewPswdDlg(const app::TextService& texts, QWidget* parent = nullptr);
    ~TNewPswdDlg() override;

    // One run of PasswordChange, modal; true on OK. Both entries start with current (the
    // password in use), so that OK alone keeps it.
    bool Execute(std::string_view current = {});
    app::Secret password() const;
    // Overwrites both entries with random characters and empties them.
    void WipeFields();
    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();
    void PasswordChange();

private:
    uikit::TGradientPanel* pMsgHeader;
    uikit::TShapePanel* pNewPassword;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* eNewPassword;
    QLineEdit* eNewPasswordConfirm;
    NewPasswordMarks marks_;
    uikit::TGradientPanel* pInfo;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    const app::TextService& texts_;
};

}  // namespace sablewarden::ui
