// TAdminDriveDlg: edits one entry of the auto-mount dialog: the image (or a certificate of
// a key-protected image), the preferred letter, the CD-ROM and at-start boxes and the start
// program.
#pragma once

#include <QDialog>

#include "app/auto_mount.h"
#include "ui/auto_mount_host.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace uikit {
class TGradientPanel;
class TShapePanel;
}  // namespace uikit

namespace sablewarden::ui {

class TAdminDriveDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAdminDriveDlg(const AutoMountDialogHost& host, QWidget* parent = nullptr);

    // adding: a new record is made on OK (drive's fields are the result); else drive is
    // edited in place on OK. takenCertificates: certificate file names that other
    // key-protected rows name already (not offered again).
    bool Execute(app::TAutoDrive& drive, bool adding, const QStringList& takenCertificates);
    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();
    void FillStartPrograms();

    // OK: an entry without an image is refused with a message; a typed image path gets
    // its algorithm as a chosen one does.
    void btnOKClick();
    void btnSelectClick();
    void btnSelectFileClick();
    void cbImageChange();

    // For the owner and tests: whether the image text is a certificate item, and its
    // algorithm remembered from the select button.
    bool imageIsCertificate() const;
    uint8_t rememberedAlgorithm() const { return algorithm_; }

private:
    void takeResult(app::TAutoDrive& drive);
    // The algorithm of an image: from the drive list when it is mounted, else from the
    // password the user gives. False when the password was not given.
    bool resolveAlgorithm(const QString& file);

    const AutoMountDialogHost& host_;
    uikit::TGradientPanel* pHeader;
    uikit::TShapePanel* spImage2;
    QComboBox* cbImage;
    QPushButton* btnSelect;
    QCheckBox* cbCDROM;
    QCheckBox* cbAutoMount;
    QLabel* lDriveLetter;
    QComboBox* cbDriveLetter;
    uikit::TShapePanel* spStartApp;
    QComboBox* cbStartFile;
    QPushButton* btnSelectFile;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    uint8_t algorithm_ = 0;
    QString resolvedImage_;  // the image whose algorithm algorithm_ is
};

}  // namespace sablewarden::ui
