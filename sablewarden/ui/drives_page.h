// The drives page's widgets connected to the drives model: the drive list vtDrives (one
// row per letter with its check box), the image history field cbImage with its drop-down
// button, the CD-ROM box, the mount button, and the unmount entries of the main menu and
// the notification-area menu. Rules live in app::DrivesModel; this class only shows them
// and passes the user's requests on.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "app/drives_model.h"
#include "app/text_service.h"

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace sablewarden::ui {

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
        QWidget* buttonParent = nullptr; // where btnMount and btnMountList go (grid layout)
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
    bool cdRomChecked() const;
    // The history popup (btnMountList); built from the history, empty history: none.
    QMenu* historyMenu() const { return pmImageList_; }
    void btnMountListClick();
    QToolButton* btnMountList() const { return btnMountList_; }
    QTreeWidget* tree() const { return parts_.vtDrives; }

    // Requests the main window carries out.
    std::function<void(char letter)> unmountRequested;                  // UnmountDriveClick
    std::function<void(const QString& path, char letter)> dropped;     // a file dropped on a row
    std::function<void(char letter)> openRequested;                     // double click
    std::function<void()> historyItemChosen;                            // ImageListItemClick

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillItem(QTreeWidgetItem* item, const app::DriveRow& row);
    void rebuildMenus();
    QString text(int id) const { return texts_.text(id); }

    app::DrivesModel& model_;
    Parts parts_;
    const app::TextService& texts_;
    bool updating_ = false;
    QToolButton* btnMount_ = nullptr;
    QToolButton* btnMountList_ = nullptr;
    QMenu* pmImageList_ = nullptr;
    QTimer* visibleTimer_ = nullptr;
};

}  // namespace sablewarden::ui
