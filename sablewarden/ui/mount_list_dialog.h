// TMountListDlg: the auto-mount list as a table of drives and images. Rows are edited as
// copies (TAutoDrive); the list changes only on OK. Removing a row may delete its image or
// certificate at once (after asking), whatever the final button.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "app/auto_mount.h"
#include "app/prompter.h"
#include "ui/auto_mount_host.h"

class QAction;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace uikit {
class TGradientPanel;
class TShapePanel;
}  // namespace uikit

namespace sablewarden::ui {

class TAdminDriveDlg;

class TMountListDlg : public QDialog {
    Q_OBJECT
public:
    explicit TMountListDlg(AutoMountDialogHost host, QWidget* parent = nullptr);
    ~TMountListDlg() override;

    // Shows the entries of `list`; on OK `list` holds the dialog's rows (true).
    bool Execute(app::AutoMountList& list);
    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();
    // The drive list follows the dialog's ticks; the images go into the history.
    void ApplyToDriveList();

    void btnOKClick();
    void btnAddDriveClick();
    void btnEditDriveClick();
    void btnRmvDriveClick();
    void btnMountClick();
    void vtDrivesFocusChanged();

    // For tests: the rows as they stand, and the dialog that edits one.
    const std::vector<app::TAutoDrive>& rows() const { return rows_; }
    TAdminDriveDlg* adminDialog() const { return admin_.get(); }
    AutoMountDialogHost& host() { return host_; }

private:
    void addRow(const app::TAutoDrive& d);
    void showRow(int index);
    void fitLetterColumn();
    static constexpr int kLetterColumnWidth = 70;
    int focusedRow() const;
    void vtDrivesChecked(QTreeWidgetItem* item);
    QString certificateName(const QString& fileName) const;
    void removeImage(const QString& path);
    void removeCertificate(const QString& fileName);
    void message(const QString& text, app::MessageKind kind);

    AutoMountDialogHost host_;
    std::unique_ptr<TAdminDriveDlg> admin_;
    std::vector<app::TAutoDrive> rows_;
    app::AutoMountList* list_ = nullptr;

    uikit::TGradientPanel* pHint;
    uikit::TGradientPanel* pHeader;
    uikit::TShapePanel* spDrives;
    QTreeWidget* vtDrives;
    QPushButton* btnAddDrive;
    QPushButton* btnEditDrive;
    QPushButton* btnRmvDrive;
    QPushButton* btnMount;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QMenu* pmDrives;
    QAction* miAddDrive;
    QAction* miEditDrive;
    QAction* miRmvDrive;
    QAction* miMount;
};

}  // namespace sablewarden::ui
