// The drives page (pAdminDrives): DrivesPageView builds and lays out its widgets (the
// drive list vtDrives, one row per letter with its check box; the image history field
// cbImage with the mount button and the history's drop-down button beside it; the
// CD-ROM box; the buttons of the page's actions). DrivesPage gives them their work: it
// shows the drive list's model, runs the page's actions (mount, unmount, the open dialog,
// the properties, the drive's folder, the auto-mount dialog) through the mount road and
// fills the unmount entries of the main menu and the notification-area menu. Rules live
// in app::DrivesModel and app::MountService; these classes only show them and pass the
// user's requests on.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "app/drives_model.h"
#include "app/services.h"
#include "ui/app_context.h"
#include "uikit/page_box.h"
#include "ui/main_form_captions.h"

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

namespace uikit {
class TGradientPanel;
class TShapePanel;
}  // namespace uikit

namespace sablewarden::ui {

class TDeleteDlg;
class TMountListDlg;
class TPropertiesDlg;

// The main window's actions that the drives page runs or shows.
struct DrivesPageActions {
    QAction* drive = nullptr;            // aDrive: mounts the field's image or unmounts the focused row
    QAction* driveMount = nullptr;       // aDriveMount: the open dialog, then the mount
    QAction* selectImage = nullptr;      // aSelectImage
    QAction* properties = nullptr;       // aProperties
    QAction* unmountAll = nullptr;       // aUnmountAll
    QAction* openDrive = nullptr;        // aOpenDrive: the focused drive's folder
    QAction* adminAutoDrives = nullptr;  // aAdminAutoDrives (the page's button) and
    QAction* autoMount = nullptr;        // aAutoMount (the drives menu): the auto-mount dialog
    QAction* insert = nullptr;           // the Insert and Delete keys, while this page is shown
    QAction* remove = nullptr;
};

// The page's widgets, made and laid out here; their captions come from the main window's
// caption table by object name.
class DrivesPageView : public uikit::TPagePanel {
    Q_OBJECT
public:
    // The captions of the page's components (text id -> object name), set by the page
    // itself at its creation and at every change of language.
    static const std::vector<CaptionEntry>& captions();
    DrivesPageView(const DrivesPageActions& actions, uikit::TPageBox* box);

    uikit::TGradientPanel* GradientPanel5;
    uikit::TShapePanel* ppDrivesList;
    QTreeWidget* vtDrives;
    uikit::TShapePanel* spImage2;
    QComboBox* cbImage;
    QToolButton* btnMountList;
    QPushButton* btnSelect;
    QCheckBox* cbCDROM;
    QToolButton* btnMount;
};

class DrivesPage : public QObject {
    Q_OBJECT
public:
    // The unmount entries of the main menu and of the notification-area menu.
    struct Menus {
        QMenu* mUnmountDrive = nullptr;
        QMenu* meUnmountDrive = nullptr;
    };
    DrivesPage(AppContext& ctx, const app::Services& services, DrivesPageView& view, DrivesPageActions actions,
               Menus menus, QObject* parent = nullptr);
    ~DrivesPage() override;

    // Shows the model's rows, menus and history again.
    void refresh();
    // The focused row's letter; 0 without one.
    char focusedLetter() const;
    void focusLetter(char letter);
    // The focus handler (also with no row): mount or unmount button, history button,
    // open and properties actions; the drive list learns the focused row.
    void vtDrivesFocusChanged();
    // The history field: put its text into the history; the CD-ROM box by extension.
    void cbImageListExit();
    void cbImageListChange();
    QString imageText() const;
    void setImageText(const QString& text);
    // Empties the history field without its change handler: the drive list keeps its focus.
    void clearImageText();
    bool cdRomChecked() const;
    // The history popup (btnMountList); built from the history, empty history: none.
    QMenu* historyMenu() const { return pmImageList_; }
    void btnMountListClick();
    QToolButton* btnMountList() const { return view_.btnMountList; }
    QTreeWidget* tree() const { return view_.vtDrives; }
    // Refreshes the drives' sizes while the drive list is visible.
    QTimer* spaceTimer() const { return spaceTimer_; }
    // A new image made by the creation page: first in the history field and chosen there.
    void showNewImage(const QString& imagePath);
    // An image made by an image command: in the history field, ready to be mounted, and in
    // the history.
    void offerImage(const QString& imagePath);

    // ---- the page's actions ----
    // Mount button and history entry: mounts the field's image (the open dialog when the
    // field is empty), or unmounts the focused row's drive.
    void aDriveExecute();
    // The open dialog; the chosen image goes into the field and the history.
    void aSelectImageExecute();
    // The open dialog, then the mount of the chosen image (menus, task pane, tray).
    void chooseAndMount();
    // The Insert key: mounts the field's image on any letter; the Delete key: unmounts the
    // focused row.
    void aInsertExecute();
    void aRemoveExecute();
    void aPropertiesExecute();
    void aOpenDriveExecute();
    // The access password, then the auto-mount dialog; its OK writes the list.
    void aAutoMountExecute();
    // Unmounts a row's drive (0: the focused row); true when it was unmounted.
    bool UnmountDriveNode(char letter = 0);

    // The page's dialogs (made at their first use).
    TPropertiesDlg* propertiesDialog();
    TDeleteDlg* deleteDialog();
    // The auto-mount dialog: not a child widget of the window, so that its components never
    // stand in for the window's own of the same name.
    TMountListDlg* mountListDialog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillItem(QTreeWidgetItem* item, const app::DriveRow& row);
    // Every fixed column at least as wide as its caption and its rows.
    void fitColumns();
    void rebuildMenus();
    // After a mount: the page again, and the new drive's row (0: none) focused and selected.
    void showMounted(char letter);
    // The open dialog for an image; the chosen file (empty on cancel) also stands in the
    // image field.
    QString chooseImage();
    // A chosen image through the mount road; the field is emptied, the new row focused.
    void mountChosen(const QString& path);
    void openDriveFolder(char letter);
    // Whether this page is the one the window shows now.
    bool shown() const;
    QString text(int id) const { return ctx_.texts.text(id); }

    AppContext& ctx_;
    app::Services services_;
    app::DrivesModel& model_;
    DrivesPageView& view_;
    DrivesPageActions actions_;
    Menus menus_;
    bool updating_ = false;
    QMenu* pmImageList_ = nullptr;
    QTimer* visibleTimer_ = nullptr;
    QTimer* spaceTimer_ = nullptr;
    TPropertiesDlg* propertiesDlg_ = nullptr;
    TDeleteDlg* deleteDlg_ = nullptr;
    std::unique_ptr<TMountListDlg> mountListDlg_;
};

}  // namespace sablewarden::ui
