// The settings page's widgets connected to the settings model: each control shows the
// model's state and calls its handler. The page's frame (sections, check boxes, buttons)
// is the main window's; the fields it lacks (minutes, the two target folders) are added
// here beside their check boxes. The page-file switch has no counterpart a user may set on
// Linux: its box keeps the stored value but stays disabled, with the reason as its tip.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "app/settings.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace sablewarden::ui {

class SettingsPage : public QObject {
    Q_OBJECT
public:
    // page: the widget that holds the page's controls (found by object name, missing ones
    // made). save, undo: the page's two actions (may be null).
    SettingsPage(QWidget* page, app::SettingsModel& model, QAction* save, QAction* undo);

    // Shows the model's state in the widgets.
    void showState();

    static QString pageFileReason();

private:
    template <class W>
    W* find(const char* name);
    QLineEdit* folderField(const char* name, QWidget* partner);

    QWidget* page_;
    app::SettingsModel& model_;
    QAction* save_;
    QAction* undo_;
    bool showing_ = false;

    QCheckBox* cbUsePassword_;
    QCheckBox* cbSettingsOnly_;
    QPushButton* btnChangeEntryKey_;
    QCheckBox* cbClosePasswords_;
    QSpinBox* eCloseTime_;
    QCheckBox* cbAutoSave_;
    QCheckBox* cbSavePasswordHistory_;
    QCheckBox* cbSaveImageHistory_;
    QCheckBox* cbClearSwapFile_;
    QCheckBox* cbUseFlingseal_;
    QPushButton* btnChangeDropKey_;
    QCheckBox* cbDeleteFiles_;
    QCheckBox* cbMarkFilesAsCrypted_;
    QCheckBox* cbUseCryptFolder_;
    QLineEdit* eCryptFolder_;
    QPushButton* btnSelectCryptFolder_;
    QCheckBox* cbUseDecryptFolder_;
    QLineEdit* eDecryptFolder_;
    QPushButton* btnSelectDecryptFolder_;
};

}  // namespace sablewarden::ui
