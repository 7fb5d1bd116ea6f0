/*
 * Shows the file encryption page and runs its runs: a tab bar picks encrypt or decrypt mode, the
 * list shows entries_ for that mode, and the option boxes either mirror the settings from
 * ctx_.flingseal or keep the page's own choices per mode. setMode stores the old mode's options
 * and list, loads the new mode's list from the data folder and restores its options; until a tab
 * is chosen mode_ is empty and the run button stays disabled. aEnDecryptExecute asks for a
 * password, hands the entries to the crypt dialog and disables the page. The dialog's signals then
 * remove finished rows and move the row progress bar, and onRunFinished reports failures, enables
 * the page again and restores the options.
 */
#include "ui/file_page.h"

#include <QAction>
#include <QPointer>
#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/texts/shared.h"
#include "app/texts/files.h"
#include "app/texts/frame.h"
#include "common/crypt_run.h"
#include "ui/file_tree.h"
#include "ui/page_parts.h"
#include "ui/crypt_dialog.h"
#include "ui/product_pictures.h"
#include "ui/page_parts.h"
#include "uikit/gradient_panel.h"

namespace sablewarden::ui {

using namespace app;

namespace {

// The tab of a mode: encryption first, decryption second.
int tabOf(FileMode mode) { return mode == FileMode::Encrypt ? 0 : 1; }

// The current local time as the day value FillFileTree receives with the Today caption, taken anew
// at each refresh.
double today() {
    const QDateTime now = QDateTime::currentDateTime();
    return LocalDateTimeFromUnix(now.toSecsSinceEpoch());
}

}  // namespace

// dropped_ shares the context's DroppedFolders when one is given, so several pages see the same
// dropped folders; otherwise the page gets its own empty one.
FilePage::FilePage(FilePageContext context, QWidget* parent)
    : QWidget(parent),
      ctx_(std::move(context)),
      dropped_(ctx_.droppedFolders ? ctx_.droppedFolders : std::make_shared<app::DroppedFolders>()) {
    setObjectName(QStringLiteral("pEncrypt"));
    // the heading names the mode the page is in; the list and the options scroll below it
    auto* heading = page_parts::heading(this, "GradientPanel3");
    // An empty text is ignored, so the heading keeps its previous caption.
    connect(this, &FilePage::headingChanged, heading, [heading](const QString& text) {
        if (!text.isEmpty()) heading->setCaption(text);
    });
    // the picture of the mode at the heading's right: a closed lock encrypting, an open one
    // decrypting
    iEnCrypt_ = new QLabel(heading);
    iEnCrypt_->setObjectName(QStringLiteral("iEnCrypt"));
    iDecrypt_ = new QLabel(heading);
    iDecrypt_->setObjectName(QStringLiteral("iDecrypt"));
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(8, 2, 8, 2);
    headingRow->addStretch(1);
    // Both pictures start hidden; showTexts shows the one of the mode once a mode is chosen.
    for (auto [label, id] : {std::pair{iEnCrypt_, pictures::kEncrypting}, std::pair{iDecrypt_, pictures::kDecrypting}}) {
        label->setPixmap(pictures::ProductPicture(ctx_.programFolder, id));
        label->setFixedSize(32, 32);
        label->hide();
        headingRow->addWidget(label, 0, Qt::AlignVCenter);
    }
    QVBoxLayout* v = page_parts::scrollingBody(this, heading);
    winTab2_ = new QTabBar(this);
    winTab2_->setObjectName(QStringLiteral("WinTab2"));
    winTab2_->addTab(text(txt::files::EncryptFiles));
    winTab2_->addTab(text(txt::files::DecryptFiles));
    // No tab is selected at first, matching the empty mode_.
    winTab2_->setCurrentIndex(-1);
    // setMode refuses while a run works and resets the tab itself; modeChosen is emitted only when
    // it returns true, which includes clicking the tab already shown.
    connect(winTab2_, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index < 0) return;
        const FileMode mode = index == tabOf(FileMode::Encrypt) ? FileMode::Encrypt : FileMode::Decrypt;
        if (setMode(mode)) emit modeChosen(mode);
    });
    v->addWidget(winTab2_);

    vtFiles_ = MakeFileTree(this, "vtFiles", text(txt::files::SizeHeader));
    // Drops are ignored while the crypt dialog reports a running kind, so the list does not change
    // under a run.
    AcceptFileDrops(vtFiles_, [] { return true; }, [this](const QStringList& p) {
        if (ctx_.cryptDlg == nullptr || !ctx_.cryptDlg->RunningKind()) dropPaths(p);
    });
    // A header click changes the sort state, reorders entries_ and refills the tree from them.
    connect(vtFiles_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        sort_.headerClicked(column);
        sort_.apply(entries_);
        refresh();
    });
    connect(vtFiles_, &QTreeWidget::itemSelectionChanged, this, &FilePage::updateActions);
    // The bar is a child of the viewport, so it lies over the rows; placeRowBar gives it its place
    // over one row's third column.
    progressBar1_ = new QProgressBar(vtFiles_->viewport());
    progressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar1_->setRange(0, 100);
    progressBar1_->setTextVisible(false);
    progressBar1_->hide();
    // The type-ahead reads entries_ by reference at each key, so it always sees the current list.
    AttachTypeAhead(vtFiles_, [this]() -> const std::vector<app::FileEntry>& { return entries_; });
    v->addWidget(vtFiles_, 1);

    // The list's commands, in its pop-up menu; Insert and Delete while the list has the focus.
    auto command = [this](const char* name, void (FilePage::*slot)()) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    aEnDecrypt_ = command("aEnDecrypt", &FilePage::aEnDecryptExecute);
    aAddFile_ = command("aAddFile", &FilePage::aAddFileExecute);
    aRmvFiles_ = command("aRmvFiles", &FilePage::aRmvFilesExecute);
    aRmvAllFiles_ = command("aRmvAllFiles", &FilePage::aRmvAllFilesExecute);
    aSelectAll_ = command("aSelectAll", &FilePage::aSelectAllExecute);
    // the same commands from the window
    const FilePageActions& window = ctx_.actions;
    // The window's actions may be absent; only those given are connected.
    for (auto [a, slot] : {std::pair{window.addFile, &FilePage::aAddFileExecute},
                           std::pair{window.rmvFiles, &FilePage::aRmvFilesExecute},
                           std::pair{window.rmvAllFiles, &FilePage::aRmvAllFilesExecute}})
        if (a) connect(a, &QAction::triggered, this, slot);
    page_parts::runWhileShown(window.selectAll, this, &FilePage::aSelectAllExecute);
    AddListKeys(vtFiles_, aAddFile_, aRmvFiles_);
    pmEnDecrypt_ = new QMenu(this);
    pmEnDecrypt_->setObjectName(QStringLiteral("pmEnDecrypt"));
    pmEnDecrypt_->addAction(aEnDecrypt_);
    pmEnDecrypt_->addSeparator();
    pmEnDecrypt_->addActions({aAddFile_, aRmvFiles_, aRmvAllFiles_});
    pmEnDecrypt_->addSeparator();
    pmEnDecrypt_->addAction(aSelectAll_);
    vtFiles_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(vtFiles_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmEnDecrypt_->popup(vtFiles_->viewport()->mapToGlobal(at)); });

    auto* row = new QHBoxLayout;
    // The helper adds each button to row, so the buttons appear in the order they are made.
    auto button = [&](const char* name, void (FilePage::*slot)()) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
        row->addWidget(b);
        return b;
    };
    btnEnDecrypt_ = button("btnEnDecrypt", &FilePage::aEnDecryptExecute);
    btnAddFile_ = button("btnAddFile", &FilePage::aAddFileExecute);
    btnRmvFiles_ = button("btnRmvFiles", &FilePage::aRmvFilesExecute);
    btnRmvAllFiles_ = button("btnRmvAllFiles", &FilePage::aRmvAllFilesExecute);
    row->addStretch(1);
    v->addLayout(row);

    // the options of the mode, under their heading, one below the other: side by side the
    // longer texts (German, a large scale) would not fit the page's width
    auto* optionsHeading = new QLabel(this);
    optionsHeading->setObjectName(QStringLiteral("pCryptSettings"));
    v->addWidget(optionsHeading);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(0, 1);
    // the inner group: the options the settings of Flingseal can stand for, in a colour
    // that tells whether they do
    ppCryptSettings_ = new QWidget(this);
    ppCryptSettings_->setObjectName(QStringLiteral("ppCryptSettings"));
    ppCryptSettings_->setAutoFillBackground(true);
    auto* inner = new QGridLayout(ppCryptSettings_);
    inner->setColumnStretch(0, 1);
    // Each box spans both columns of its grid, row r.
    auto box = [&](QWidget* parent, QGridLayout* in, const char* name, int r) {
        auto* b = new QCheckBox(parent);
        b->setObjectName(QString::fromLatin1(name));
        in->addWidget(b, r, 0, 1, 2);
        return b;
    };
    cbUseFlingsealSettings_ = box(this, grid, "cbUseFlingsealSettings", 0);
    cbCheck_ = box(this, grid, "cbCheck", 1);
    cbDeleteAfter_ = box(ppCryptSettings_, inner, "cbDeleteAfter", 0);
    cbMarkAsCrypted_ = box(ppCryptSettings_, inner, "cbMarkAsCrypted", 1);
    cbSaveFilesTo_ = box(ppCryptSettings_, inner, "cbSaveFilesTo", 2);
    for (QCheckBox* b : {cbDeleteAfter_, cbMarkAsCrypted_, cbSaveFilesTo_}) {
        b->setBackgroundRole(QPalette::Window);  // a button's own role would paint it in a button's colour
        b->setAutoFillBackground(true);
    }
    eDestPath_ = new QLineEdit(ppCryptSettings_);
    eDestPath_->setObjectName(QStringLiteral("eDestPath"));
    inner->addWidget(eDestPath_, 3, 0);
    btnSelectDestPath_ = new QPushButton(QStringLiteral("..."), ppCryptSettings_);
    btnSelectDestPath_->setObjectName(QStringLiteral("btnSelectDestPath"));
    inner->addWidget(btnSelectDestPath_, 3, 1);
    grid->addWidget(ppCryptSettings_, 2, 0, 1, 2);
    v->addLayout(grid);
    page_parts::absolutePathOnExit(eDestPath_);
    connect(cbUseFlingsealSettings_, &QCheckBox::clicked, this, &FilePage::applyUseSettings);
    // The path and its button are usable only while the box is both enabled and checked, so a
    // disabled checked box leaves them disabled.
    connect(cbSaveFilesTo_, &QCheckBox::clicked, this, [this] {
        const bool on = cbSaveFilesTo_->isEnabled() && cbSaveFilesTo_->isChecked();
        eDestPath_->setEnabled(on);
        btnSelectDestPath_->setEnabled(on);
    });
    // chooseFolder gives no value on cancel, which leaves the path unchanged.
    connect(btnSelectDestPath_, &QPushButton::clicked, this, [this] {
        if (auto folder = ctx_.prompter->chooseFolder(text(txt::shared::ChooseFolder), eDestPath_->text())) eDestPath_->setText(*folder);
    });
    if (ctx_.cryptDlg) {
        // A finished entry leaves the list by its own row; the other rows stay as they are.
        connect(ctx_.cryptDlg, &TCryptDlg::entryRemoved, this, [this](int index) {
            if (index >= 0 && size_t(index) < entries_.size()) {
                RemoveEntryRow(vtFiles_, entries_, size_t(index));
                changed_ = true;
                updateActions();
            }
        });
        // The bar over the third column of the entry being coded or wiped.
        connect(ctx_.cryptDlg, &TCryptDlg::entryPrepared, this, [this](int index) {
            // An index without a row yields null, and the bar is then neither placed nor shown.
            QTreeWidgetItem* item = vtFiles_->topLevelItem(index);
            if (!item) return;
            // The row is scrolled into view first because placeRowBar uses its visual rectangle,
            // which would lie outside the viewport otherwise.
            vtFiles_->scrollToItem(item, QAbstractItemView::PositionAtTop);
            placeRowBar(item);
            setRowBarColour(QColor(0x00, 0x80, 0x00));
            progressBar1_->setValue(0);
            progressBar1_->show();
        });
        connect(ctx_.cryptDlg, &TCryptDlg::entryProgress, this, [this](int percent) { progressBar1_->setValue(percent); });
        // A wipe shows the bar in a second colour from zero; wipeEnded switches back to the first
        // colour.
        connect(ctx_.cryptDlg, &TCryptDlg::wipeStarted, this, [this] {
            setRowBarColour(QColor(0xDD, 0x52, 0x4A));
            progressBar1_->setValue(0);
        });
        connect(ctx_.cryptDlg, &TCryptDlg::wipeEnded, this, [this] { setRowBarColour(QColor(0x00, 0x80, 0x00)); });
        connect(ctx_.cryptDlg, &TCryptDlg::entryFinished, progressBar1_, &QWidget::hide);
        connect(ctx_.cryptDlg, &TCryptDlg::runFinished, this, &FilePage::onRunFinished);
    }
    if (ctx_.texts) {
        // KeepCaptions sets the components' captions by object name from captions(); showTexts
        // adds the mode-dependent texts after it.
        KeepCaptions(this, captions(), *ctx_.texts);
        connect(ctx_.texts, &app::TextService::languageChanged, this, &FilePage::showTexts);
    }
    showTexts();
}

void FilePage::showTexts() {
    using namespace txt::files;
    // the list's buttons say what the window's commands of the same names say
    btnAddFile_->setText(text(txt::frame::AddFiles));
    btnRmvFiles_->setText(text(txt::frame::RemoveFiles));
    btnRmvAllFiles_->setText(text(txt::frame::RemoveAllFiles));
    aAddFile_->setText(btnAddFile_->text());
    aRmvFiles_->setText(btnRmvFiles_->text());
    aRmvAllFiles_->setText(btnRmvAllFiles_->text());
    aSelectAll_->setText(text(txt::frame::SelectAll));
    // Without a mode, the command and the heading carry the encryption text; only Decrypt mode
    // gives the decryption text.
    aEnDecrypt_->setText(text(mode_ == FileMode::Decrypt ? DecryptFiles : EncryptFiles));
    // the tabs: one line of the tab text each
    const QStringList tabs = text(EncryptDecryptTabs).split(QLatin1Char('\n'));
    // The tab text must split into exactly two lines: "A\nB" gives A and B; any other count falls
    // back to the two command texts.
    for (int i = 0; i < 2; ++i) winTab2_->setTabText(i, tabs.size() == 2 ? tabs[i] : text(i == 0 ? EncryptFiles : DecryptFiles));
    emit headingChanged(aEnDecrypt_->text());
    // The button, the pictures and the mode-named boxes change only once a mode exists; before
    // that they keep their earlier texts.
    if (mode_) {
        btnEnDecrypt_->setText(text(mode_ == FileMode::Encrypt ? EncryptFiles : DecryptFiles));
        // the picture of the mode, in the heading and on the button that starts the run
        const bool encrypting = mode_ == FileMode::Encrypt;
        iEnCrypt_->setVisible(encrypting);
        iDecrypt_->setVisible(!encrypting);
        btnEnDecrypt_->setIcon(QIcon(pictures::ProductPicture(ctx_.programFolder,
                                                              encrypting ? pictures::kEncrypting : pictures::kDecrypting)));
        cbSaveFilesTo_->setText(text(mode_ == FileMode::Encrypt ? SaveEncryptedIn : SaveDecryptedIn));
        cbDeleteAfter_->setText(text(mode_ == FileMode::Encrypt ? DeleteAfterEncrypting : DeleteAfterDecrypting));
    }
    // the window's captions name the third column; a run shows its status there
    if (ctx_.cryptDlg && ctx_.cryptDlg->RunningKind()) vtFiles_->headerItem()->setText(2, text(StatusColumn));
    refresh();
}

FilePage::~FilePage() {
    // The entries are wiped before they are released with the page.
    for (auto& e : entries_) WipeEntry(e);
}

std::filesystem::path FilePage::listPath(FileMode mode) const { return ctx_.dataFolder / FileListName(mode); }

void FilePage::SaveFileList() {
    // Nothing is written without a mode or without a change. A list loaded as unreadable or
    // damaged is never written over, so the file on disk stays as it was; changed_ is cleared only
    // when the save succeeds, so a failed save is tried again.
    if (!mode_ || !changed_) return;
    const FileListLoad loaded = listLoad_[static_cast<size_t>(*mode_)];
    if (loaded == FileListLoad::Unreadable || loaded == FileListLoad::Damaged) return;
    if (app::SaveFileList(listPath(*mode_), ctx_.internalKey, ctx_.binding, entries_)) changed_ = false;
}

void FilePage::LoadFileList() {
    // A list that is missing or rejected starts empty: the other mode's entries never stay.
    listLoad_[static_cast<size_t>(*mode_)] =
        app::LoadFileList(listPath(*mode_), ctx_.internalKey, ctx_.binding, entries_);
    changed_ = false;
}

bool FilePage::setMode(FileMode mode) {
    // While a run works the mode stays, the tab goes back to the current mode's tab (or none) and
    // false tells the caller nothing changed.
    const std::optional<common::RunKind> running = ctx_.cryptDlg ? ctx_.cryptDlg->RunningKind() : std::nullopt;
    if (running) {
        ctx_.prompter->messageBox(text(*running == common::RunKind::Decrypt ? txt::files::NoSwitchWhileDecrypting
                                                                            : txt::files::NoSwitchWhileEncrypting),
                                  MessageKind::Information, mbOK);
        winTab2_->setCurrentIndex(mode_ ? tabOf(*mode_) : -1);
        return false;
    }
    if (mode == mode_) return true;
    // keepOptions and SaveFileList read mode_, so they must run before mode_ changes; then the new
    // list is loaded, sorted, and its options restored.
    keepOptions();
    SaveFileList();
    mode_ = mode;
    winTab2_->setCurrentIndex(tabOf(mode));
    LoadFileList();
    sort_.apply(entries_);
    restoreOptions();
    showTexts();
    cbCheck_->setVisible(mode == FileMode::Decrypt);
    // The password check is ticked again at each switch into Decrypt mode, whatever was chosen
    // before.
    if (mode == FileMode::Decrypt) cbCheck_->setChecked(true);
    cbMarkAsCrypted_->setVisible(mode == FileMode::Encrypt);
    refresh();
    return true;
}

// With the settings in use only the flag is stored; the page's own choices stay as they were,
// since the boxes then show the settings' values.
void FilePage::keepOptions() {
    if (!mode_) return;
    FileRunOptions* o = mode_ == FileMode::Encrypt ? ctx_.encryptOptions : ctx_.decryptOptions;
    if (!o) return;
    o->UseSettings = cbUseFlingsealSettings_->isChecked();
    if (!o->UseSettings) {
        o->DeleteOriginal = cbDeleteAfter_->isChecked();
        if (mode_ == FileMode::Encrypt) o->MarkAsCrypted = cbMarkAsCrypted_->isChecked();
        o->UseFolder = cbSaveFilesTo_->isChecked();
        o->DestFolder = eDestPath_->text();
    }
}

void FilePage::SaveEncryptPageState() { keepOptions(); }

void FilePage::restoreOptions() {
    const FileRunOptions* o = mode_ == FileMode::Encrypt ? ctx_.encryptOptions : ctx_.decryptOptions;
    // The two upper boxes are enabled here because setPageEnabled(false) disabled them during a
    // run.
    cbUseFlingsealSettings_->setEnabled(true);
    cbCheck_->setEnabled(true);
    if (o) {
        cbUseFlingsealSettings_->setChecked(o->UseSettings);
        cbDeleteAfter_->setChecked(o->DeleteOriginal);
        cbMarkAsCrypted_->setChecked(o->MarkAsCrypted);
        cbSaveFilesTo_->setChecked(o->UseFolder);
        eDestPath_->setText(o->DestFolder);
    }
    applyUseSettings();
}

// With the settings in use and ctx_.flingseal given, the boxes and the path take the settings'
// values for the current mode and are locked; otherwise the user's values stay editable.
void FilePage::applyUseSettings() {
    const bool use = cbUseFlingsealSettings_->isChecked();
    if (use && ctx_.flingseal) {
        const FlingsealSettings s = ctx_.flingseal();
        cbDeleteAfter_->setChecked(s.deleteFiles);
        cbSaveFilesTo_->setChecked(mode_ == FileMode::Encrypt ? s.useCryptFolder : s.useDecryptFolder);
        cbMarkAsCrypted_->setChecked(s.markFiles);
        eDestPath_->setText(mode_ == FileMode::Encrypt ? s.cryptFolder : s.decryptFolder);
    }
    cbDeleteAfter_->setEnabled(!use);
    cbSaveFilesTo_->setEnabled(!use);
    cbMarkAsCrypted_->setEnabled(!use);
    // the settings' options in grey, the page's own in light grey
    setOptionsColour(use ? QColor(205, 205, 205) : QColor(230, 230, 230));
    // The path and its button follow the save box only when the page's own options are in use.
    const bool dest = !use && cbSaveFilesTo_->isChecked();
    eDestPath_->setEnabled(dest);
    btnSelectDestPath_->setEnabled(dest);
}

void FilePage::dropPaths(const QStringList& paths) {
    // Dropped paths join entries_ through dropped_, then the list is sorted again and marked for
    // saving.
    AddDroppedFiles(paths, entries_, *dropped_);
    sort_.apply(entries_);
    changed_ = true;
    refresh();
}

void FilePage::aAddFileExecute() {
    // The chosen file joins entries_, the list is sorted again and marked for saving, and the tree
    // is refilled.
    AddChosenFile(*ctx_.prompter, text(txt::shared::SelectFile), text(txt::shared::AllFilesFilter), entries_);
    sort_.apply(entries_);
    changed_ = true;
    refresh();
}

void FilePage::aRmvFilesExecute() {
    // Nothing happens with a disabled list or no selection, so changed_ is not set needlessly.
    if (!vtFiles_->isEnabled() || vtFiles_->selectedItems().isEmpty()) return;
    RemoveSelectedEntries(vtFiles_, entries_);
    changed_ = true;
    refresh();
}

void FilePage::aSelectAllExecute() {
    if (!vtFiles_->isEnabled()) return;
    vtFiles_->selectAll();
    updateActions();
}

void FilePage::aRmvAllFilesExecute() {
    // The emptied list is marked changed, so SaveFileList writes it empty.
    RemoveAllEntries(entries_);
    changed_ = true;
    refresh();
}

void FilePage::refresh() {
    // Refilling the tree also drops its selection, so the actions are updated right after.
    FillFileTree(vtFiles_, entries_, today(), text(txt::shared::Today));
    updateActions();
}

void FilePage::updateActions() {
    // idle is true without a crypt dialog or while it reports no running kind; the run button also
    // needs entries and a mode.
    const bool idle = !ctx_.cryptDlg || !ctx_.cryptDlg->RunningKind();
    const bool any = !entries_.empty();
    btnEnDecrypt_->setEnabled(idle && any && mode_);
    btnRmvAllFiles_->setEnabled(idle && any);
    btnRmvFiles_->setEnabled(idle && !vtFiles_->selectedItems().isEmpty());
    btnAddFile_->setEnabled(idle);
    aEnDecrypt_->setEnabled(btnEnDecrypt_->isEnabled());
    aRmvAllFiles_->setEnabled(btnRmvAllFiles_->isEnabled());
    aRmvFiles_->setEnabled(btnRmvFiles_->isEnabled());
    aAddFile_->setEnabled(idle);
    aSelectAll_->setEnabled(idle && any);
}

void FilePage::setOptionsColour(const QColor& colour) {
    for (QWidget* w : std::initializer_list<QWidget*>{ppCryptSettings_, cbDeleteAfter_, cbSaveFilesTo_, cbMarkAsCrypted_}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, colour);
        w->setPalette(p);
    }
}

// Enabling again does not recolour the options; callers follow with restoreOptions, whose
// applyUseSettings sets the colour back.
void FilePage::setPageEnabled(bool on) {
    // while a run works, the options stand in the colour of a button's face
    if (!on) setOptionsColour(palette().color(QPalette::Button));
    for (QWidget* w : std::initializer_list<QWidget*>{vtFiles_, btnAddFile_, btnRmvFiles_, btnRmvAllFiles_, btnEnDecrypt_,
                                                      cbUseFlingsealSettings_, cbDeleteAfter_, cbSaveFilesTo_, eDestPath_,
                                                      btnSelectDestPath_, cbCheck_, cbMarkAsCrypted_})
        w->setEnabled(on);
    for (QAction* a : {aEnDecrypt_, aAddFile_, aRmvFiles_, aRmvAllFiles_, aSelectAll_}) a->setEnabled(on);
}

void FilePage::aEnDecryptExecute() {
    // The run starts only with a mode, entries, a crypt dialog and no run already working.
    if (!mode_ || entries_.empty() || !ctx_.cryptDlg || ctx_.cryptDlg->RunningKind()) return;
    // A target folder that is chosen but not given would put the files beside their
    // originals without a word: the run does not start, and the page says why.
    if (cbSaveFilesTo_->isChecked() && eDestPath_->text().trimmed().isEmpty()) {
        const bool fromSettings = cbUseFlingsealSettings_->isChecked();
        ctx_.prompter->messageBox(text(fromSettings ? txt::files::NoTargetFolderInSettings : txt::files::NoTargetFolder),
                                  MessageKind::Error, mbOK);
        if (!fromSettings && eDestPath_->isEnabled()) eDestPath_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The button is off while the password is asked; updateActions at the end enables it again
    // when the run did not start.
    btnEnDecrypt_->setEnabled(false);
    Secret password;
    bool ok = false;
    if (mode_ == FileMode::Encrypt) {
        // With the settings in use the encryption takes the settings' password without asking.
        if (cbUseFlingsealSettings_->isChecked() && ctx_.flingseal) {
            password = Secret(ctx_.flingseal().password);
            ok = true;
        } else {
            // the new-password window headed as the question for the encryption's password
            ChangePasswordRequest request;
            request.header = text(txt::shared::PasswordHeader);
            ChangePasswordAnswer a = ctx_.prompter->changePassword(request);
            ok = a.ok;
            if (ok) password = a.newPassword.copy();
        }
    } else {
        // Decrypting asks for the password once, headed by the decryption command's text.
        PasswordAnswer a = ctx_.prompter->askPassword(0, text(txt::files::DecryptFiles));
        ok = a.ok;
        if (ok) password = a.password.copy();
    }
    if (ok) {
        // The options are stored before the page is disabled, so the choices of this run are the
        // ones kept.
        keepOptions();
        setPageEnabled(false);
        vtFiles_->headerItem()->setText(2, text(txt::files::StatusColumn));
        std::vector<common::CryptEntry> run;
        // The run gets a copy of each entry's name, paths and size; entries_ stays as the list
        // shows it.
        for (const auto& e : entries_) run.push_back({e.name, e.relativePath, e.fullPath, e.size});
        common::CryptRunOptions options;
        options.encrypt = mode_ == FileMode::Encrypt;
        options.deleteOriginal = cbDeleteAfter_->isChecked();
        // When decrypting, mark is always passed as true.
        options.mark = mode_ == FileMode::Encrypt ? cbMarkAsCrypted_->isChecked() : true;
        options.checkPassword = mode_ == FileMode::Decrypt && cbCheck_->isChecked();
        if (cbSaveFilesTo_->isChecked()) options.targetFolder = eDestPath_->text().toStdString();
        const bool started = ctx_.cryptDlg->Execute(password, std::move(options), std::move(run));
        // When the dialog does not start, the page is enabled and its options and colour restored
        // at once.
        if (!started) {
            setPageEnabled(true);
            restoreOptions();
        }
    }
    updateActions();
}

void FilePage::onRunFinished(const common::RunOutcome& outcome) {
    // The report is read from the dialog that sent this signal.
    const common::CryptRunReport& report = ctx_.cryptDlg->lastReport();
    // A cancelled run still reports the entries that failed before the cancel (not the
    // ones it never reached).
    common::RunOutcome shown = outcome;
    if (outcome.cancelled) {
        // The failed count comes from the log, two lines to an entry: six lines report three files
        // left.
        shown.filesLeft = static_cast<uint32_t>(report.log.size() / 2);
        shown.cancelled = false;
    }
    // The result, then what failed and why (the log's lines, the first of them), then the
    // question whether to see the whole log.
    const std::string result = common::EndOfRunText(
        [this](int id) { return id == common::run_text::kOpenLog ? std::string() : text(id).toStdString(); }, shown);
    if (!result.empty()) {
        QString message = QString::fromStdString(result);
        // At most 12 log lines are shown: a log of 15 lines shows its first 12 and a line "...".
        constexpr size_t kShownLines = 12;
        QStringList lines;
        for (size_t i = 0; i < report.log.size() && i < kShownLines; ++i) lines << QString::fromStdString(report.log[i]);
        if (report.log.size() > kShownLines) lines << QStringLiteral("...");
        if (!lines.isEmpty()) message += lines.join(QLatin1Char('\n')) + QStringLiteral("\n\r");
        message += text(common::run_text::kOpenLog);
        // Only a Yes opens the log; an empty result shows no message at all.
        if (ctx_.prompter->messageBox(message, MessageKind::Error, mbYes | mbNo) == MessageResult::Yes) showLog();
    }
    progressBar1_->hide();
    setPageEnabled(true);
    restoreOptions();
    // The third column goes back from the run's status to the size caption.
    vtFiles_->headerItem()->setText(2, text(txt::files::SizeHeader));
    // changed_ is set because finished entries left the list during the run.
    changed_ = true;
    refresh();
    // Emitted after the page is enabled and refilled.
    emit runEnded();
}

// The bar covers the third column of the row: a row at y 40, 18 high, with the column at x 300, 80
// wide, gives the rectangle 300, 40, 80, 18.
void FilePage::placeRowBar(const QTreeWidgetItem* item) {
    const QRect row = vtFiles_->visualItemRect(item);
    progressBar1_->setGeometry(vtFiles_->header()->sectionViewportPosition(2), row.top(),
                               vtFiles_->header()->sectionSize(2), row.height());
}

void FilePage::setRowBarColour(const QColor& colour) {
    QPalette p = progressBar1_->palette();
    // The Highlight role is the colour of the bar's filled part.
    p.setColor(QPalette::Highlight, colour);
    progressBar1_->setPalette(p);
}

void FilePage::showLog() {
    // Nothing could show it: say where it is.
    QPointer<FilePage> self(this);
    auto notShown = [self] {
        if (self)
            self->ctx_.prompter->messageBox(self->text(txt::files::LogNotShown).replace(QStringLiteral("%s"), self->ctx_.logFile),
                                            MessageKind::Information, mbOK);
    };
    // Without an opener, or when the opener returns false, the message is shown at once.
    if (!ctx_.openLog || !ctx_.openLog(notShown)) notShown();
}

const std::vector<CaptionEntry>& FilePage::captions() {
    using namespace txt;
    // The table is built on the first call and kept; column entries name the list's columns by
    // index, and the tabs entry takes the two-line tab text.
    static const std::vector<CaptionEntry> table = {
        {frame::EncryptFilesHeading, "GradientPanel3"},
        {files::OptionsHeading, "pCryptSettings"},
        {shared::Select, "btnSelectDestPath"},
        {files::UseFlingsealSettings, "cbUseFlingsealSettings"},
        {files::CheckPassword, "cbCheck"},
        {files::MarkAsEncrypted, "cbMarkAsCrypted"},
        {files::FileColumn, "vtFiles", CaptionProperty::Column, 0},
        {files::FolderColumn, "vtFiles", CaptionProperty::Column, 1},
        {files::SizeColumn, "vtFiles", CaptionProperty::Column, 2},
        {shared::CreatedColumn, "vtFiles", CaptionProperty::Column, 3},
        {shared::ChangedColumn, "vtFiles", CaptionProperty::Column, 4},
        {files::EncryptDecryptTabs, "WinTab2", CaptionProperty::Tabs, 0},
    };
    return table;
}

}  // namespace sablewarden::ui
