// The drives page (pAdminDrives): DrivesPageView builds and lays out its widgets (the
// drive list vtDrives, one row per letter with its check box; the image history field
// cbImage with the mount button and the history's drop-down button beside it; the
// CD-ROM box; the buttons of the page's actions). DrivesPage connects them, and the
// unmount entries of the main menu and the notification-area menu, to the drives model.
// Rules live in app::DrivesModel; these classes only show them and pass the user's
// requests on.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "app/drives_model.h"
#include "app/text_service.h"
#include "uikit/page_box.h"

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

// The page's widgets, made and laid out here; their captions come from the main window's
// caption table by object name.
class DrivesPageView : public uikit::TPagePanel {
    Q_OBJECT
public:
    // The actions whose buttons the page shows under the image field.
    struct Actions {
        QAction* driveMount = nullptr;
        QAction* selectImage = nullptr;
        QAction* properties = nullptr;
        QAction* unmountAll = nullptr;
        QAction* adminAutoDrives = nullptr;
        QAction* openDrive = nullptr;
    };
    DrivesPageView(const Actions& actions, uikit::TPageBox* box);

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
    struct Parts {
        QTreeWidget* vtDrives = nullptr;
        QComboBox* cbImage = nullptr;
        QCheckBox* cbCDROM = nullptr;
        QAction* aDrive = nullptr;       // mount / unmount the focused row
        QAction* aOpenDrive = nullptr;
        QAction* aProperties = nullptr;
        QMenu* mUnmountDrive = nullptr;  // main menu
        QMenu* meUnmountDrive = nullptr; // notification-area menu
        QToolButton* btnMount = nullptr;     // runs aDrive
        QToolButton* btnMountList = nullptr; // opens the history
    };
    DrivesPage(app::DrivesModel& model, Parts parts, const app::TextService& texts, QObject* parent = nullptr);

    // Shows the model's rows, menus and history again.
    void refresh();
    // The focused row's letter; 0 without one.
    char focusedLetter() const;
    void focusLetter(char letter);
    // The focus handler (also with no row): mount or unmount button, history button,
    // open and properties actions.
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
    QToolButton* btnMountList() const { return parts_.btnMountList; }
    QTreeWidget* tree() const { return parts_.vtDrives; }
    // Refreshes the drives' sizes while the drive list is visible.
    QTimer* spaceTimer() const { return spaceTimer_; }
    // A new image made by the creation page: first in the history field and chosen there.
    void showNewImage(const QString& imagePath);

    // Requests the main window carries out.
    std::function<void(char letter)> unmountRequested;                  // UnmountDriveClick
    std::function<void(const QString& path, char letter)> dropped;     // a file dropped on a row
    std::function<void(char letter)> openRequested;                     // double click
    std::function<void()> historyItemChosen;                            // ImageListItemClick

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillItem(QTreeWidgetItem* item, const app::DriveRow& row);
    // Every fixed column at least as wide as its caption and its rows.
    void fitColumns();
    void rebuildMenus();
    QString text(int id) const { return texts_.text(id); }

    app::DrivesModel& model_;
    Parts parts_;
    const app::TextService& texts_;
    bool updating_ = false;
    QMenu* pmImageList_ = nullptr;
    QTimer* visibleTimer_ = nullptr;
    QTimer* spaceTimer_ = nullptr;
};

}  // namespace sablewarden::ui
