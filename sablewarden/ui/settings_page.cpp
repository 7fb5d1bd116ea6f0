/*
 * Builds the settings page's four sections in code and keeps them in step with a settings model.
 * build() lays out the widgets, disables everything that depends on a switch and hooks up the
 * captions. connectModel() wires each control either to a model handler or, for plain flags,
 * straight into the model's state followed by SettingsChanged(). The model's changed signal drives
 * showState(), which copies the whole state back into the widgets; the showing_ flag it raises
 * keeps those programmatic updates from being written back as user edits. The page shows no
 * settings until connectModel() has run once.
 */
#include "ui/settings_page.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/text_service.h"
#include "app/texts/files.h"
#include "app/texts/frame.h"
#include "app/texts/shared.h"
#include "app/texts/settings.h"
#include "ui/page_parts.h"
#include "uikit/shape_panel.h"

namespace sablewarden::ui {

namespace {

// Gives a widget the object name under which the caption table in captions() refers to it, and
// returns the widget so creating and naming fit in one expression.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Indents a row below the check box it depends on.
constexpr int kIndent = 20;

}  // namespace

// Tool-tip text for the swap-file box; build() attaches it and showState() never enables that box,
// so the stored value is shown but cannot be changed on this page.
QString SettingsPage::pageFileReason() {
    return QStringLiteral("Linux has no page-file clearing that a user could switch; the setting is kept as stored.");
}

// Builds the widgets at once; when a host is given, page_parts::fillHost puts the page into it. No
// model is attached yet, so the dependent controls stay in their disabled starting state until
// connectModel() is called.
SettingsPage::SettingsPage(QAction* save, QAction* undo, const app::TextService* texts, QWidget* host)
    : QWidget(host), save_(save), undo_(undo), texts_(texts) {
    build();
    if (host) page_parts::fillHost(host, this);
}

// Delegates the whole build to the other constructor first, so every widget exists before
// connectModel() connects to it and shows the model's state.
SettingsPage::SettingsPage(QWidget* host, app::SettingsModel& model, QAction* save, QAction* undo,
                           const app::TextService* texts)
    : SettingsPage(save, undo, texts, host) {
    connectModel(model);
}

void SettingsPage::build() {
    setObjectName(QStringLiteral("SettingsPage"));
    QVBoxLayout* body = page_parts::pageBody(this, "GradientPanel8", page_parts::actionRow({save_, undo_}, this));

    // the access password
    auto* entry = page_parts::section(this, "ppEntryPassword", true);
    // Each section gets its own grid; rows that depend on a switch are indented by kIndent inside
    // an extra horizontal layout that spans all three columns.
    auto* g = page_parts::grid(entry);
    cbUsePassword_ = named(new QCheckBox(entry), "cbUsePassword");
    cbSettingsOnly_ = named(new QCheckBox(entry), "cbSettingsOnly");
    btnChangeEntryKey_ = named(new QPushButton(entry), "btnChangeEntryKey");
    g->addWidget(cbUsePassword_, 0, 0, 1, 2);
    g->addWidget(btnChangeEntryKey_, 0, 2, Qt::AlignRight);
    auto* onlyRow = new QHBoxLayout;
    onlyRow->addSpacing(kIndent);
    onlyRow->addWidget(cbSettingsOnly_, 1);
    g->addLayout(onlyRow, 1, 0, 1, 3);
    body->addWidget(entry);

    // the password lists
    auto* lists = page_parts::section(this, "ppPasswords", true);
    g = page_parts::grid(lists);
    cbClosePasswords_ = named(new QCheckBox(lists), "cbClosePasswords");
    eCloseTime_ = named(new QSpinBox(lists), "eCloseTime");  // the minutes and their up-down control
    // The close time is limited to 1 to 60 minutes; a stored value outside that range is clamped
    // by the spin box when showState() sets it.
    eCloseTime_->setRange(1, 60);
    Label14_ = page_parts::fieldLabel(lists, "Label14", eCloseTime_);
    cbAutoSave_ = named(new QCheckBox(lists), "cbAutoSave");
    cbSavePasswordHistory_ = named(new QCheckBox(lists), "cbSavePasswordHistory");
    g->addWidget(cbClosePasswords_, 0, 0, 1, 3);
    auto* minutes = new QHBoxLayout;
    minutes->setSpacing(6);  // the label's text apart from its spin box
    minutes->addSpacing(kIndent);
    minutes->addWidget(Label14_);
    minutes->addWidget(eCloseTime_);
    minutes->addStretch(1);
    g->addLayout(minutes, 1, 0, 1, 3);
    auto* autoSave = new QHBoxLayout;
    autoSave->addSpacing(kIndent);
    autoSave->addWidget(cbAutoSave_, 1);
    g->addLayout(autoSave, 2, 0, 1, 3);
    g->addWidget(cbSavePasswordHistory_, 3, 0, 1, 3);
    body->addWidget(lists);

    // the drives
    auto* drives = page_parts::section(this, "ppDrives", true);
    g = page_parts::grid(drives);
    cbSaveImageHistory_ = named(new QCheckBox(drives), "cbSaveImageHistory");
    cbClearSwapFile_ = named(new QCheckBox(drives), "cbClearSwapFile");
    g->addWidget(cbSaveImageHistory_, 0, 0, 1, 3);
    g->addWidget(cbClearSwapFile_, 1, 0, 1, 3);
    body->addWidget(drives);

    // the drop-target program: its password, its options and its two target folders, each
    // folder in a row of its own below its switch
    auto* drop = page_parts::section(this, "ppFlingseal", true);
    g = page_parts::grid(drop);
    cbUseFlingseal_ = named(new QCheckBox(drop), "cbUseFlingseal");
    btnChangeDropKey_ = named(new QPushButton(drop), "btnChangeDropKey");
    cbDeleteFiles_ = named(new QCheckBox(drop), "cbDeleteFiles");
    cbUseCryptFolder_ = named(new QCheckBox(drop), "cbUseCryptFolder");
    eCryptFolder_ = named(new QLineEdit(drop), "eCryptFolder");
    btnSelectCryptFolder_ = named(new QPushButton(drop), "btnSelectCryptFolder");
    Label3_ = page_parts::fieldLabel(drop, "Label3", eCryptFolder_);
    cbUseDecryptFolder_ = named(new QCheckBox(drop), "cbUseDecryptFolder");
    eDecryptFolder_ = named(new QLineEdit(drop), "eDecryptFolder");
    btnSelectDecryptFolder_ = named(new QPushButton(drop), "btnSelectDecryptFolder");
    lDecryptFolder_ = page_parts::fieldLabel(drop, "lDecryptFolder", eDecryptFolder_);
    cbMarkFilesAsCrypted_ = named(new QCheckBox(drop), "cbMarkFilesAsCrypted");
    // the window's caption table names two password labels here that have no field on the
    // page (the passwords are changed in their dialog)
    page_parts::spareLabel(drop, "Label21");
    page_parts::spareLabel(drop, "Label22");
    for (QLineEdit* e : {eCryptFolder_, eDecryptFolder_}) e->setMinimumWidth(200);
    g->addWidget(cbUseFlingseal_, 0, 0, 1, 2);
    g->addWidget(btnChangeDropKey_, 0, 2, Qt::AlignRight);
    g->addWidget(cbDeleteFiles_, 1, 0, 1, 3);
    g->addWidget(cbUseCryptFolder_, 2, 0, 1, 3);
    // Puts one folder row into the grid: the indented label in column 0, the edit in column 1 and
    // its select button in column 2. g is captured by reference, so the row goes into whichever
    // grid g points at when the lambda is called, here the drop section's.
    auto folderRow = [&](int row, QLabel* label, QLineEdit* edit, QPushButton* select) {
        auto* h = new QHBoxLayout;
        h->addSpacing(kIndent);
        h->addWidget(label);
        g->addLayout(h, row, 0);
        g->addWidget(edit, row, 1);
        g->addWidget(select, row, 2);
    };
    folderRow(3, Label3_, eCryptFolder_, btnSelectCryptFolder_);
    g->addWidget(cbUseDecryptFolder_, 4, 0, 1, 3);
    folderRow(5, lDecryptFolder_, eDecryptFolder_, btnSelectDecryptFolder_);
    g->addWidget(cbMarkFilesAsCrypted_, 6, 0, 1, 3);
    body->addWidget(drop);

    // The stretch keeps the four sections at the top when the page is taller than they need.
    body->addStretch(1);

    // Starting state before any model is shown: save and undo off, and every control that depends
    // on another switch disabled. showState() later enables them according to the state, except
    // the swap-file box, which it never enables.
    cbClearSwapFile_->setEnabled(false);
    cbClearSwapFile_->setToolTip(pageFileReason());
    if (save_) save_->setEnabled(false);
    if (undo_) undo_->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{cbSettingsOnly_, btnChangeEntryKey_, eCloseTime_, cbAutoSave_,
                                                       btnChangeDropKey_, cbDeleteFiles_, cbUseCryptFolder_,
                                                       eCryptFolder_, btnSelectCryptFolder_, cbUseDecryptFolder_,
                                                       eDecryptFolder_, btnSelectDecryptFolder_, cbMarkFilesAsCrypted_})
        w->setEnabled(false);
    // Without a text service the page keeps empty captions; with one, KeepCaptions applies
    // captions() and showTexts() is rerun on every language change.
    if (texts_) {
        KeepCaptions(this, captions(), *texts_);
        connect(texts_, &app::TextService::languageChanged, this, &SettingsPage::showTexts);
        showTexts();
    }
}

// lDecryptFolder has no entry in captions(), so its text is set here; it shares the target-folder
// text with Label3.
void SettingsPage::showTexts() {
    lDecryptFolder_->setText(texts_->text(txt::settings::TargetFolderLabel));
    Label3_->setText(texts_->text(txt::settings::TargetFolderLabel));
    Label14_->setText(texts_->text(txt::settings::MinutesLabel));
}

void SettingsPage::connectModel(app::SettingsModel& model) {
    // Only the first model is ever connected; a later call is ignored, so the connections are
    // never made twice.
    if (model_) return;
    model_ = &model;
    // The two password switches ask for a new password when needed; the box shows
    // what the model decided.
    connect(cbUsePassword_, &QCheckBox::clicked, this, [this](bool on) {
        // The box is not left as clicked: the model decides, and showState() then sets the box to
        // whatever usePassword ended up as.
        if (!showing_) model_->UpdateAccessPasswordState(on);
        showState();
    });
    connect(cbUseFlingseal_, &QCheckBox::clicked, this, [this](bool on) {
        if (!showing_) model_->UpdateFlingsealState(on);
        showState();
    });
    connect(btnChangeEntryKey_, &QPushButton::clicked, this, [this] { model_->btnChangeEntryKeyClick(); });
    connect(btnChangeDropKey_, &QPushButton::clicked, this, [this] { model_->btnChangeDropKeyClick(); });
    connect(cbClosePasswords_, &QCheckBox::clicked, this, [this](bool on) { model_->cbClosePasswordsClick(on); });
    connect(cbUseCryptFolder_, &QCheckBox::clicked, this, [this](bool on) { model_->cbUseCryptFolderClick(on); });
    connect(cbUseDecryptFolder_, &QCheckBox::clicked, this, [this](bool on) { model_->cbUseDecryptFolderClick(on); });
    connect(btnSelectCryptFolder_, &QPushButton::clicked, this, [this] { model_->btnSelectCryptFolderClick(); });
    connect(btnSelectDecryptFolder_, &QPushButton::clicked, this, [this] { model_->btnSelectDecryptFolderClick(); });

    // Every other control: its value into the state, then save and undo are enabled.
    auto flag = [this](QCheckBox* box, bool app::SettingsState::*field) {
        connect(box, &QCheckBox::clicked, this, [this, field](bool on) {
            if (showing_) return;
            model_->state().*field = on;
            model_->SettingsChanged();
        });
    };
    flag(cbSettingsOnly_, &app::SettingsState::settingsOnly);
    flag(cbAutoSave_, &app::SettingsState::autoSave);
    flag(cbSavePasswordHistory_, &app::SettingsState::savePasswordHistory);
    flag(cbSaveImageHistory_, &app::SettingsState::saveImageHistory);
    flag(cbDeleteFiles_, &app::SettingsState::deleteFiles);
    flag(cbMarkFilesAsCrypted_, &app::SettingsState::markFilesAsCrypted);
    // setValue() in showState() also emits valueChanged, so the showing_ check is what stops a
    // redisplay from marking the settings as changed.
    connect(eCloseTime_, &QSpinBox::valueChanged, this, [this](int v) {
        if (showing_) return;
        model_->state().closeMinutes = v;
        model_->SettingsChanged();
    });
    // textEdited fires only for the user's typing, not for setText(), so this handler needs no
    // showing_ check.
    connect(eCryptFolder_, &QLineEdit::textEdited, this, [this](const QString& t) {
        model_->state().cryptFolder = t;
        model_->SettingsChanged();
    });
    connect(eDecryptFolder_, &QLineEdit::textEdited, this, [this](const QString& t) {
        model_->state().decryptFolder = t;
        model_->SettingsChanged();
    });
    // leaving a folder field: a relative folder becomes absolute
    connect(eCryptFolder_, &QLineEdit::editingFinished, this, [this] { model_->eCryptFolderExit(); });
    connect(eDecryptFolder_, &QLineEdit::editingFinished, this, [this] { model_->eDecryptFolderExit(); });
    if (save_) connect(save_, &QAction::triggered, this, [this] { model_->aSaveSettingsExecute(); });
    if (undo_) connect(undo_, &QAction::triggered, this, [this] { model_->aUndoSettingsExecute(); });

    // From here on every change of the model redraws the page; the direct showState() call shows
    // the state the model already has.
    connect(model_, &app::SettingsModel::changed, this, &SettingsPage::showState);
    showState();
}

void SettingsPage::showState() {
    // Before a model is connected there is nothing to show.
    if (!model_) return;
    const auto& s = model_->state();
    // Raised for the whole update so that signals the setters emit here are not taken for user
    // edits; it must be cleared at the end, or the spin box and flag handlers would ignore every
    // later edit.
    showing_ = true;
    cbUsePassword_->setChecked(s.usePassword);
    cbSettingsOnly_->setChecked(s.settingsOnly);
    // Each dependent control follows its switch: with usePassword false, the settings-only box and
    // the change-password button are greyed out but keep their checked value.
    cbSettingsOnly_->setEnabled(s.usePassword);
    btnChangeEntryKey_->setEnabled(s.usePassword);
    cbClosePasswords_->setChecked(s.closePasswords);
    eCloseTime_->setValue(s.closeMinutes);
    eCloseTime_->setEnabled(s.closePasswords);
    Label14_->setEnabled(s.closePasswords);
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
    // A field is only rewritten when it differs, so a redisplay caused by the user's own typing
    // leaves the text and the cursor where they are.
    if (eCryptFolder_->text() != s.cryptFolder) eCryptFolder_->setText(s.cryptFolder);
    if (eDecryptFolder_->text() != s.decryptFolder) eDecryptFolder_->setText(s.decryptFolder);
    // A folder row needs both the program switch and its own switch: useFlingseal true with
    // useCryptFolder false leaves the encrypt-folder label, field and button disabled.
    const bool enc = s.useFlingseal && s.useCryptFolder, dec = s.useFlingseal && s.useDecryptFolder;
    for (QWidget* w : std::initializer_list<QWidget*>{Label3_, eCryptFolder_, btnSelectCryptFolder_}) w->setEnabled(enc);
    for (QWidget* w : std::initializer_list<QWidget*>{lDecryptFolder_, eDecryptFolder_, btnSelectDecryptFolder_})
        w->setEnabled(dec);
    // Save and undo are enabled exactly when the model reports unsaved changes.
    if (save_) save_->setEnabled(model_->modified());
    if (undo_) undo_->setEnabled(model_->modified());
    showing_ = false;
}

// Built on the first call and returned by reference afterwards. One text id may name several
// objects, as Select does for both folder buttons; Label21 and Label22 refer to the spare labels
// made in build().
const std::vector<CaptionEntry>& SettingsPage::captions() {
    using namespace txt;
    static const std::vector<CaptionEntry> table = {
        {frame::SettingsHeading, "GradientPanel8"},
        {settings::AccessPasswordFrame, "ppEntryPassword"},
        {settings::PasswordListsFrame, "ppPasswords"},
        {shared::Drives, "ppDrives"},
        {settings::FlingsealFrame, "ppFlingseal"},
        {shared::Select, "btnSelectCryptFolder"},
        {shared::Select, "btnSelectDecryptFolder"},
        {settings::ChangeAccessPassword, "btnChangeEntryKey"},
        {settings::ChangeFlingsealPassword, "btnChangeDropKey"},
        {files::MarkAsEncrypted, "cbMarkFilesAsCrypted"},
        {settings::UseAccessPassword, "cbUsePassword"},
        {settings::ForSettingsOnly, "cbSettingsOnly"},
        {settings::ClosePasswordLists, "cbClosePasswords"},
        {settings::KeepPasswordListHistory, "cbSavePasswordHistory"},
        {settings::SaveAutomatically, "cbAutoSave"},
        {settings::KeepImageHistory, "cbSaveImageHistory"},
        {settings::ClearSwapFile, "cbClearSwapFile"},
        {settings::UseFlingseal, "cbUseFlingseal"},
        {settings::DeleteFilesAfterwards, "cbDeleteFiles"},
        {settings::UseEncryptFolder, "cbUseCryptFolder"},
        {settings::UseDecryptFolder, "cbUseDecryptFolder"},
        {settings::TargetFolderLabel, "Label3"},
        {settings::MinutesLabel, "Label14"},
        {settings::OldPasswordLabel, "Label21"},
        {settings::NewPasswordLabel, "Label22"},
    };
    return table;
}

}  // namespace sablewarden::ui
