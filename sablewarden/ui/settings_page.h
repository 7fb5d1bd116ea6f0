// The settings page (pSettings): the access password, the closing of password lists, the
// two histories, the page-file switch and the drop-target program's options, in four
// sections. The page makes and lays out its own widgets and shows a settings model's
// state; each control calls the model's handler. The page-file switch has no counterpart
// a user may set on Linux: its box keeps the stored value but stays disabled, with the
// reason as its tip.
#pragma once

#include <QString>
#include <QWidget>

#include "app/settings.h"
#include "ui/main_form_captions.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace sablewarden::app {
class TextService;
}

namespace sablewarden::ui {

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // The captions of the page's components (text id -> object name), set by the page
    // itself at its creation and at every change of language.
    static const std::vector<CaptionEntry>& captions();
    // The page in `host` with its widgets, not yet showing any settings. save, undo: the
    // page's two actions (may be null); texts: the captions of the page's own labels
    // (may be null).
    SettingsPage(QAction* save, QAction* undo, const app::TextService* texts, QWidget* host);
    // The page in `host`, showing `model` at once.
    SettingsPage(QWidget* host, app::SettingsModel& model, QAction* save, QAction* undo,
                 const app::TextService* texts = nullptr);

    // Connects the controls to the model and shows its state.
    void connectModel(app::SettingsModel& model);
    // Shows the model's state in the widgets.
    void showState();

    static QString pageFileReason();

private:
    void build();
    void showTexts();

    app::SettingsModel* model_ = nullptr;
    QAction* save_;
    QAction* undo_;
    const app::TextService* texts_;
    bool showing_ = false;

    QCheckBox* cbUsePassword_;
    QCheckBox* cbSettingsOnly_;
    QPushButton* btnChangeEntryKey_;
    QCheckBox* cbClosePasswords_;
    QLabel* Label14_;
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
    QLabel* Label3_;
    QLineEdit* eCryptFolder_;
    QPushButton* btnSelectCryptFolder_;
    QCheckBox* cbUseDecryptFolder_;
    QLabel* lDecryptFolder_;
    QLineEdit* eDecryptFolder_;
    QPushButton* btnSelectDecryptFolder_;
};

}  // namespace sablewarden::ui
