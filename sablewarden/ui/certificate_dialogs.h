// The two dialogs of the certificates: TCertificateDlg (path and password of the
// certificate copy, optionally the key file's extra password; also used by the creation
// road) and TCreateDlg (confirmation of the certificate and the target of one key-tab
// task). Callers read the fields and then call WipeFields.
#pragma once

#include <QDialog>

#include "app/certificate_store.h"
#include "app/secret.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QGroupBox;

namespace sablewarden::app {
class Prompter;
class TextService;
}

namespace sablewarden::ui {

class TCertificateDlg : public QDialog {
    Q_OBJECT
public:
    TCertificateDlg(app::Prompter* prompter, const app::TextService& texts, QWidget* parent = nullptr);

    // True on OK; the fields keep their contents until WipeFields.
    bool Execute(bool withKeyPassword);
    void CheckInput();
    void WipeKeyPassword();
    void WipeFields();
    void btnSaveCertificateClick();
    void eCertificateCopyExit();
    void btnOKClick();

    // Takes the copy's place and password given elsewhere (the creation wizard's answers)
    // as if they had been entered here; the key-password fields are emptied.
    void setCopyFields(const QString& copyPath, std::string_view copyPassword);

    QString copyPath() const;
    app::Secret copyPassword() const;
    app::Secret keyPassword() const;
    bool keyPasswordShown() const;

    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();

private:
    app::Prompter* prompter_;
    const app::TextService& texts_;
    QLabel* pMsgHeader;
    QGroupBox* pCertificate;
    QLineEdit* eCertificateCopy;
    QPushButton* btnSaveCertificate;
    QLabel* Label9;
    QLabel* Label7;
    QLineEdit* ePassword;
    QLineEdit* ePasswordConfirm;
    QLabel* iWarning1;
    QLabel* pShortWarning1;
    QGroupBox* pKeyPassword;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* eKeyPassword;
    QLineEdit* eKeyPasswordConfirm;
    QLabel* iWarning2;
    QLabel* pShortWarning2;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

class TCreateDlg : public QDialog {
    Q_OBJECT
public:
    TCreateDlg(app::Prompter* prompter, const app::TextService& texts, QWidget* parent = nullptr);

    // kind 0 certificate, 1 key file, 2 second key file. May change the certificate's
    // extra password and its kind bits.
    bool Execute(app::KeyTask task, app::TMainCertificate& certificate, const QString& headline = {});
    void ShowKind();
    void CheckInput();
    void WipeFields();
    void cbExtraPasswordClick();
    void btnChangeKeyClick();
    void btnSelectClick();
    void btnSelectImageClick();
    void btnOKClick();

    QString keyPath() const;
    QString imagePath() const;

    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();

private:
    app::Prompter* prompter_;
    const app::TextService& texts_;
    app::KeyTask task_ = app::KeyTask::CertificateAgain;
    app::TMainCertificate* certificate_ = nullptr;
    QLabel* lCreate;
    QLabel* pName;
    QLabel* pID;
    QLabel* pType;
    QLabel* pImage;
    QWidget* pCertExtra;
    QCheckBox* cbExtraPassword;
    QPushButton* btnChangeKey;
    QWidget* pKeyExtra;
    QLineEdit* eKeyPath;
    QPushButton* btnSelect;
    QWidget* pImagePath;
    QLineEdit* eImagePath;
    QPushButton* btnSelectImage;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label16;
    QLabel* lImagePath;  // the label of eImagePath
};

// The key tab's dialogs through the certificate store's seam: windows of their own (no
// parent), made at their first use, like the prompter's.
class WidgetCertificateDialogs : public app::CertificateDialogs {
public:
    WidgetCertificateDialogs(app::Prompter* prompter, const app::TextService& texts);
    ~WidgetCertificateDialogs() override;
    std::optional<app::CertificateCopyInput> certificateDialog(bool withKeyPassword) override;
    // kind 0 the certificate again, 1 the key file again, 2 a second key file: the title
    // names the key tab's task by its headline.
    std::optional<app::CreateDialogAnswer> createDialog(app::KeyTask task, app::TMainCertificate& certificate) override;
    bool duplicateHint() override;

private:
    TCertificateDlg& certificate();
    TCreateDlg& create();

    app::Prompter* prompter_;
    const app::TextService& texts_;
    std::unique_ptr<TCertificateDlg> certificate_;
    std::unique_ptr<TCreateDlg> create_;
};

}  // namespace sablewarden::ui
