#include "settings_page.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace sablewarden::ui {

namespace {

// Puts a new widget right after its partner in the partner's layout.
void placeAfter(QWidget* widget, QWidget* partner) {
    QWidget* parent = partner->parentWidget();
    widget->setParent(parent);
    if (parent && parent->layout()) {
        if (auto* box = qobject_cast<QBoxLayout*>(parent->layout())) {
            const int at = box->indexOf(partner);
            box->insertWidget(at < 0 ? box->count() : at + 1, widget);
            return;
        }
        parent->layout()->addWidget(widget);
    }
}

}  // namespace

template <class W>
W* SettingsPage::find(const char* name) {
    W* w = page_->findChild<W*>(QString::fromLatin1(name));
    if (!w) {
        w = new W(page_);
        w->setObjectName(QString::fromLatin1(name));
        if (page_->layout()) page_->layout()->addWidget(w);
    }
    return w;
}

QLineEdit* SettingsPage::folderField(const char* name, QWidget* partner) {
    auto* e = page_->findChild<QLineEdit*>(QString::fromLatin1(name));
    if (!e) {
        e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        placeAfter(e, partner);
    }
    return e;
}

QString SettingsPage::pageFileReason() {
    return QStringLiteral("Linux has no page-file clearing that a user could switch; the setting is kept as stored.");
}

SettingsPage::SettingsPage(QWidget* page, app::SettingsModel& model, QAction* save, QAction* undo)
    : QObject(page), page_(page), model_(model), save_(save), undo_(undo) {
    cbUsePassword_ = find<QCheckBox>("cbUsePassword");
    cbSettingsOnly_ = find<QCheckBox>("cbSettingsOnly");
    btnChangeEntryKey_ = find<QPushButton>("btnChangeEntryKey");
    cbClosePasswords_ = find<QCheckBox>("cbClosePasswords");
    eCloseTime_ = page_->findChild<QSpinBox*>(QStringLiteral("eCloseTime"));
    if (!eCloseTime_) {
        // The minutes field and its up-down control in one.
        eCloseTime_ = new QSpinBox;
        eCloseTime_->setObjectName(QStringLiteral("eCloseTime"));
        placeAfter(eCloseTime_, cbClosePasswords_);
    }
    eCloseTime_->setRange(1, 60);
    cbAutoSave_ = find<QCheckBox>("cbAutoSave");
    cbSavePasswordHistory_ = find<QCheckBox>("cbSavePasswordHistory");
    cbSaveImageHistory_ = find<QCheckBox>("cbSaveImageHistory");
    cbClearSwapFile_ = find<QCheckBox>("cbClearSwapFile");
    cbUseFlingseal_ = find<QCheckBox>("cbUseFlingseal");
    btnChangeDropKey_ = find<QPushButton>("btnChangeDropKey");
    cbDeleteFiles_ = find<QCheckBox>("cbDeleteFiles");
    cbMarkFilesAsCrypted_ = find<QCheckBox>("cbMarkFilesAsCrypted");
    cbUseCryptFolder_ = find<QCheckBox>("cbUseCryptFolder");
    eCryptFolder_ = folderField("eCryptFolder", cbUseCryptFolder_);
    btnSelectCryptFolder_ = find<QPushButton>("btnSelectCryptFolder");
    cbUseDecryptFolder_ = find<QCheckBox>("cbUseDecryptFolder");
    eDecryptFolder_ = folderField("eDecryptFolder", cbUseDecryptFolder_);
    btnSelectDecryptFolder_ = find<QPushButton>("btnSelectDecryptFolder");

    cbClearSwapFile_->setEnabled(false);
    cbClearSwapFile_->setToolTip(pageFileReason());

    // The two password switches ask for a new password when needed; the box shows
    // what the model decided.
    connect(cbUsePassword_, &QCheckBox::clicked, this, [this](bool on) {
        if (!showing_) model_.UpdateAccessPasswordState(on);
        showState();
    });
    connect(cbUseFlingseal_, &QCheckBox::clicked, this, [this](bool on) {
        if (!showing_) model_.UpdateFlingsealState(on);
        showState();
    });
    connect(btnChangeEntryKey_, &QPushButton::clicked, this, [this] { model_.btnChangeEntryKeyClick(); });
    connect(btnChangeDropKey_, &QPushButton::clicked, this, [this] { model_.btnChangeDropKeyClick(); });
    connect(cbClosePasswords_, &QCheckBox::clicked, this, [this](bool on) { model_.cbClosePasswordsClick(on); });
    connect(cbUseCryptFolder_, &QCheckBox::clicked, this, [this](bool on) { model_.cbUseCryptFolderClick(on); });
    connect(cbUseDecryptFolder_, &QCheckBox::clicked, this, [this](bool on) { model_.cbUseDecryptFolderClick(on); });
    connect(btnSelectCryptFolder_, &QPushButton::clicked, this, [this] { model_.btnSelectCryptFolderClick(); });
    connect(btnSelectDecryptFolder_, &QPushButton::clicked, this, [this] { model_.btnSelectDecryptFolderClick(); });

    // Every other control: its value into the state, then save and undo are enabled.
    auto flag = [this](QCheckBox* box, bool app::SettingsState::*field) {
        connect(box, &QCheckBox::clicked, this, [this, field](bool on) {
            if (showing_) return;
            model_.state().*field = on;
            model_.SettingsChanged();
        });
    };
    flag(cbSettingsOnly_, &app::SettingsState::settingsOnly);
    flag(cbAutoSave_, &app::SettingsState::autoSave);
    flag(cbSavePasswordHistory_, &app::SettingsState::savePasswordHistory);
    flag(cbSaveImageHistory_, &app::SettingsState::saveImageHistory);
    flag(cbDeleteFiles_, &app::SettingsState::deleteFiles);
    flag(cbMarkFilesAsCrypted_, &app::SettingsState::markFilesAsCrypted);
    connect(eCloseTime_, &QSpinBox::valueChanged, this, [this](int v) {
        if (showing_) return;
        model_.state().closeMinutes = v;
        model_.SettingsChanged();
    });
    connect(eCryptFolder_, &QLineEdit::textEdited, this, [this](const QString& t) {
        model_.state().cryptFolder = t;
        model_.SettingsChanged();
    });
    connect(eDecryptFolder_, &QLineEdit::textEdited, this, [this](const QString& t) {
        model_.state().decryptFolder = t;
        model_.SettingsChanged();
    });
    // leaving a folder field: a relative folder becomes absolute
    connect(eCryptFolder_, &QLineEdit::editingFinished, this, [this] { model_.eCryptFolderExit(); });
    connect(eDecryptFolder_, &QLineEdit::editingFinished, this, [this] { model_.eDecryptFolderExit(); });
    if (save_) connect(save_, &QAction::triggered, this, [this] { model_.aSaveSettingsExecute(); });
    if (undo_) connect(undo_, &QAction::triggered, this, [this] { model_.aUndoSettingsExecute(); });

    model_.changed = [this] { showState(); };
    showState();
}

void SettingsPage::showState() {
    const auto& s = model_.state();
    showing_ = true;
    cbUsePassword_->setChecked(s.usePassword);
    cbSettingsOnly_->setChecked(s.settingsOnly);
    cbSettingsOnly_->setEnabled(s.usePassword);
    btnChangeEntryKey_->setEnabled(s.usePassword);
    cbClosePasswords_->setChecked(s.closePasswords);
    eCloseTime_->setValue(s.closeMinutes);
    eCloseTime_->setEnabled(s.closePasswords);
    cbAutoSave_->setChecked(s.autoSave);
    cbAutoSave_->setEnabled(s.closePasswords);
    cbSavePasswordHistory_->setChecked(s.savePasswordHistory);
    cbSaveImageHistory_->setChecked(s.saveImageHistory);
    cbClearSwapFile_->setChecked(s.clearSwapFile);
    cbUseFlingseal_->setChecked(s.useFlingseal);
    btnChangeDropKey_->setEnabled(s.useFlingseal);
    for (QCheckBox* b : {cbDeleteFiles_, cbMarkFilesAsCrypted_, cbUseCryptFolder_, cbUseDecryptFolder_})
        b->setEnabled(s.useFlingseal);
    cbDeleteFiles_->setChecked(s.deleteFiles);
    cbMarkFilesAsCrypted_->setChecked(s.markFilesAsCrypted);
    cbUseCryptFolder_->setChecked(s.useCryptFolder);
    cbUseDecryptFolder_->setChecked(s.useDecryptFolder);
    if (eCryptFolder_->text() != s.cryptFolder) eCryptFolder_->setText(s.cryptFolder);
    if (eDecryptFolder_->text() != s.decryptFolder) eDecryptFolder_->setText(s.decryptFolder);
    const bool enc = s.useFlingseal && s.useCryptFolder, dec = s.useFlingseal && s.useDecryptFolder;
    eCryptFolder_->setEnabled(enc);
    btnSelectCryptFolder_->setEnabled(enc);
    eDecryptFolder_->setEnabled(dec);
    btnSelectDecryptFolder_->setEnabled(dec);
    if (save_) save_->setEnabled(model_.modified());
    if (undo_) undo_->setEnabled(model_.modified());
    showing_ = false;
}

}  // namespace sablewarden::ui
