#include "ui/main_form.h"

#include "app/settings.h"
#include "common/crypt_cipher.h"

#include <QAbstractButton>
#include <QPointer>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/attachment_archive.h"
#include "app/file_type_table.h"
#include "app/help_topics.h"
#include "app/language.h"
#include "app/leftover_temporaries.h"
#include "app/texts/shared.h"
#include "app/texts/frame.h"
#include "app/texts/keys.h"
#include "app/texts/pictures.h"
#include "common/warden_ini.h"
#include "core/file_io.h"
#include "platform/file_types.h"
#include "platform/help_viewer.h"
#include "platform/process_launcher.h"
#include "platform/registry_store.h"
#include "ui/main_form_captions.h"
#include "ui/mount_list_dialog.h"
#include "ui/task_pane.h"
#include "ui/tray_icon.h"
#include "uikit/gradient_panel.h"
#include "uikit/hint_dialogs.h"
#include "uikit/message_dialog.h"
#include "uikit/page_box.h"
#include "uikit/shape_panel.h"
#include "uikit/win_tab.h"
#include "ui/create_page.h"
#include "ui/creation_wizard_page.h"
#include "ui/file_page.h"
#include "ui/admin_keys_page.h"
#include "ui/stegano_page.h"

#include <unistd.h>

namespace sablewarden::ui {

namespace {

using namespace txt;

constexpr uint16_t kGerman = 1031;

// The registry key of the update program and the program inside its folder.
constexpr const char* kUpdateKey = "Software\\QVN\\Refreshon";
constexpr const char* kUpdateProgram = "Refreshon";

}  // namespace

TMainForm::TMainForm(AppContext& context, QWidget* parent) : QMainWindow(parent), ctx_(context) {
    setObjectName(QStringLiteral("MainForm"));
    // Connected before any page is made: at a change of language the frame sets the
    // captions of its table first, and each page then shows its own state over them.
    connect(&ctx_.texts, &app::TextService::languageChanged, this, &TMainForm::languageChanged);
    setWindowTitle(QStringLiteral("Sablewarden"));
    resize(893, 570);
    setMinimumSize(798, 570);
    buildActions();
    // the picture page's key (its menu entry shows it)
    action("aHideFiles")->setShortcut(QKeySequence(Qt::Key_F10));
    buildMenus();
    buildFrame();
    buildPages();
    buildStatusBar();
    buildTray();
    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(100);
    connect(timer1_, &QTimer::timeout, this, [this] {
        // fades the context help in: 20 steps of transparency per tick, then opaque
        if (helpTransparency_ >= 20) {
            helpTransparency_ -= 20;
            helpOpacity_->setOpacity(1.0 - helpTransparency_ / 255.0);
        } else {
            helpTransparency_ = 0;
            helpOpacity_->setOpacity(1.0);
            timer1_->stop();
        }
    });
}

bool TMainForm::leavePictureContainer() { return stegano_ ? stegano_->ConfirmSaveContainer() : true; }

void TMainForm::deleteLeftoverAttachments() {
    app::DeleteLeftoverArchives(QFile::encodeName(dataFolder()).toStdString());
}

void TMainForm::removeLeftoverTemporaries() {
    app::LeftoverPlaces places;
    if (const app::DrivesModel* d = drivesModel()) places.images = d->history();
    places.preferences = &prefs_;
    places.dataFolder = QFile::encodeName(dataFolder()).toStdString();
    const core::SecureString key = ctx_.internalKey ? ctx_.internalKey() : core::SecureString();
    places.listKey = key;
    places.binding = common::CurrentDriveBinding(ctx_.programFolder.toStdString());
    app::RemoveLeftoverTemporaries(app::LeftoverFolders(places));
}

void TMainForm::wipePicturePassword() {
    if (stegano_) stegano_->WipeContainerPassword();
}

TMainForm::~TMainForm() {
    if (created_ && !destroyed_) FormDestroy();
}

QAction* TMainForm::action(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

uint16_t TMainForm::currentLanguage() const { return ctx_.texts.language(); }

QString TMainForm::languageFile() const { return ctx_.texts.languageFile(); }

void TMainForm::showError(const QString& text) {
    if (ctx_.prompter) {
        ctx_.prompter->messageBox(text, app::MessageKind::Error, app::mbOK);
    } else {
        uikit::AMessageDlg(text, uikit::mkError, uikit::btOK);
    }
}

// ---------------------------------------------------------------- creation

void TMainForm::FormCreate() {
    created_ = true;
    // 1. auto-mount not busy
    autoMounts().setTicksSuppressed(false);

    // 2. the update program: only from its registered folder
    action("aUpdate")->setEnabled(false);
    if (ctx_.registry && ctx_.registry->keyExists(platform::RegistryRoot::LocalMachine, kUpdateKey)) {
        const auto appPath = ctx_.registry->readText(platform::RegistryRoot::LocalMachine, kUpdateKey, "AppPath");
        if (appPath && !appPath->empty()) {
            updateProgram_ = QDir(QString::fromStdString(*appPath)).filePath(QString::fromLatin1(kUpdateProgram));
            action("aUpdate")->setEnabled(QFileInfo(updateProgram_).isAbsolute());
            if (!QFileInfo(updateProgram_).isAbsolute()) updateProgram_.clear();
        }
    }

    // 3. + 4. language menu and the choice of the language
    buildLanguageMenu();

    // 5. flags and paths
    firstShowDone_ = false;
    startupComplete_ = false;
    startupMessage_ = 0;

    // 8. "Warden.ini"
    languageCode_ = WriteLanguageIni(ctx_.texts.language());

    // 9. the launcher folder: the programs started with the drives, the owner's alone
    core::makeFolders(QFile::encodeName(appsFolder()).toStdString(), 0700);

    // 10. the start page
    pageBox1_->setActivePage(page(QStringLiteral("pStartup")));
    action("aProperties")->setEnabled(false);

    // 12. the progress bar inside the status bar: hidden until a long run
    pbFormatProgress_->hide();

    // 13. the format library (drive creation)
    formatLibrary_ = loadFormatLibrary();

    // 15. the disk library, checked before it is loaded; then the help
    if (ctx_.loadDiskLibrary) library_ = ctx_.loadDiskLibrary(ctx_.programFolder);
    SetupHelp(languageCode_);

    // 16. the data folder: settings and lists, the owner's alone
    core::makeFolders(QFile::encodeName(dataFolder()).toStdString(), 0700);

    // 17. without the format library: no file-system and label choice (hidden with the
    // creation page's fields, which exist once the page is set up, step 21)

    // 18. "Preferences.prf"
    prefs_ = app::LoadPreferences((dataFolder() + QString::fromLatin1(app::kPreferencesName)).toStdString(),
                                  ctx_.programVersionId);
    applyPreferencesToWindow();

    // 19. texts (also registers the file types when needed)
    LoadLanguage();
    captionsLoaded_ = true;

    // 20. without the disk library creation ends here: no list is read, nothing registered
    if (!libraryLoaded()) return;

    // 21. pages that need set-up
    initPasswordPage();
    setupCreationPage();

    // 22. the lists, in this order
    listStates_.set(app::ListFile::AutoMount, autoMounts().loadAutoMountList());
    listStates_.set(app::ListFile::MountList, mounts().loadMountList());
    listStates_.set(app::ListFile::ImageList, imageHistory().load());
    listStates_.set(app::ListFile::Index, certificateService().loadIndex());
    listStates_.set(app::ListFile::PasswordList, loadPasswordListHistory());
    // the file page's list of the encryption mode ("Data11.bin"); one that cannot be read
    // keeps its file (the page writes nothing for it)
    if (filePage_) filePage_->setMode(0);

    // 23. the disk service
    driverRunning_ = library_->TessarinService();
    if (!driverRunning_) startupMessage_ = 2;
    if (auto* w = findChild<QWidget*>(QStringLiteral("wbDrives"))) w->setVisible(driverRunning_);
    for (const char* n : {"meMountDrive", "meUnmountAll"})
        if (auto* a = action(n)) a->setEnabled(driverRunning_);
    for (const char* n : {"mmDrives", "meUnmountDrive"})
        if (auto* m = findChild<QMenu*>(QString::fromLatin1(n))) m->setEnabled(driverRunning_);

    // 24. the progress callbacks
    library_->SetCryptCallback(cryptCallbacks());

    // 25. + 26.
    selectFirstPasswordList();
    deleteLeftoverAttachments();
    // and what killed runs left in the folders a user comes back to
    removeLeftoverTemporaries();
}


void TMainForm::buildLanguageMenu() {
    languages_.clear();
    if (languageGroup_) delete languageGroup_;
    languageGroup_ = new QActionGroup(this);
    languageGroup_->setExclusive(true);
    mmLanguage_->clear();
    for (int i = 0; i < ctx_.languageList.size(); ++i) {
        // an entry whose id is no number is left out; the others still work
        const auto entry = app::ParseLanguageEntry(ctx_.languageList[i]);
        if (!entry) continue;
        const int index = int(languages_.size());
        languages_.push_back({entry->id, entry->fileName, entry->name});
        auto* item = new QAction(entry->name, languageGroup_);
        item->setObjectName(QStringLiteral("mLanguage%1").arg(index));
        item->setCheckable(true);
        item->setData(index);
        if (size_t(i) < ctx_.languageFlags.size() && !ctx_.languageFlags[size_t(i)].isNull())
            item->setIcon(QIcon(QPixmap::fromImage(ctx_.languageFlags[size_t(i)])));
        connect(item, &QAction::triggered, this, [this, index] { mLanguageClick(index); });
        mmLanguage_->addAction(item);
    }
    std::vector<uint16_t> ids;
    for (const auto& l : languages_) ids.push_back(l.id);
    const int chosen = app::ChooseLanguage(ids, ctx_.userLanguage);
    mmLanguage_->menuAction()->setVisible(languages_.size() > 1);
    if (chosen < 0) {
        ctx_.texts.setLanguage(QString(), ctx_.userLanguage);
        return;
    }
    languageGroup_->actions()[chosen]->setChecked(true);
    ctx_.texts.setLanguage(ctx_.programFolder + languages_[size_t(chosen)].fileName, languages_[size_t(chosen)].id);
}

QString TMainForm::WriteLanguageIni(uint16_t languageId) {
    if (!ctx_.systemFolder) return {};
    for (const auto& l : languages_) {
        if (l.id != languageId) continue;
        std::filesystem::path folder;
        try {
            folder = ctx_.systemFolder();
        } catch (const std::exception&) {
            return {};  // the system folder cannot be made: nothing is written
        }
        if (folder.empty()) return {};
        // a file that cannot be written is not reported
        common::WriteWardenIni(folder, {languageId, l.fileName.toStdString()});
        return app::LanguageCodeOf(l.fileName);
    }
    return {};
}

void TMainForm::applyPreferencesToWindow() {
    // The window with its frame stays on the screen: its size never above the screen (a large
    // scale factor makes the first size wider than many screens), nor is its minimum, which
    // would keep the status bar off the screen.
    const QScreen* s = screen();
    const QSize frame = kFrameAllowance;
    const QRect r = s ? s->availableGeometry() : QRect();
    if (s) setMinimumSize(minimumSize().boundedTo(r.size() - frame));
    QSize size(std::max(prefs_.Width, minimumWidth()), std::max(prefs_.Height, minimumHeight()));
    // A stored place is kept where it still fits the screen; one stored on a larger screen
    // (or at a smaller scale factor) is cut to the screen and moved onto it, so that the
    // window does not start partly out of reach.
    if (s) size = size.boundedTo(r.size() - frame).expandedTo(minimumSize());
    resize(size);
    if (prefs_.fromFile) {
        QPoint at(prefs_.Left, prefs_.Top);
        if (s) {
            at.setX(std::max(r.left(), std::min(at.x(), r.right() + 1 - width() - frame.width())));
            at.setY(std::max(r.top(), std::min(at.y(), r.bottom() + 1 - height() - frame.height())));
        }
        move(at);
    } else if (s) {
        const QPoint centred = r.center() - QPoint((width() + frame.width()) / 2, (height() + frame.height()) / 2);
        move(std::max(centred.x(), r.left()), std::max(centred.y(), r.top()));
    }
    if (prefs_.State == app::WindowState::Maximized) setWindowState(Qt::WindowMaximized);
    else if (prefs_.State == app::WindowState::Minimized) setWindowState(Qt::WindowMinimized);
    if (wizardView_) wizardView_->cbAlwaysUseWizard->setChecked(prefs_.UseWizard);
}

void TMainForm::keepWindowInPreferences() {
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    // The place is the frame's, as move() takes it at the next start; the inner area's
    // would let the window creep down by its title bar at every start.
    const QPoint frameAt = g.topLeft() - (geometry().topLeft() - pos());
    prefs_.Left = frameAt.x();
    prefs_.Top = frameAt.y();
    prefs_.Width = g.width();
    prefs_.Height = g.height();
    prefs_.State = isMaximized() ? app::WindowState::Maximized
                   : isMinimized() ? app::WindowState::Minimized
                                   : app::WindowState::Normal;
    if (wizardView_) prefs_.UseWizard = wizardView_->cbAlwaysUseWizard->isChecked();
}

// ---------------------------------------------------------------- language

void TMainForm::LoadLanguage() {
    // 2. the file types, once after each installation or update; an extension that
    // another program's type claims keeps it
    if (!prefs_.ExtRegistered) {
        if (ctx_.fileTypes) {
            for (const auto& type : app::FileTypesFor(ctx_.programFolder.toStdString(),
                                                      ctx_.texts.lookup()))
                ctx_.fileTypes->RegisterExtension(type);
            ctx_.fileTypes->notifyChanged();
        }
        prefs_.ExtRegistered = true;
    }
    // 4. the drive-letter boxes: "automatic", then D: to Z:; the selection stays
    int letterIndex = -1;
    for (QComboBox* box : {createView_ ? createView_->cbDriveLetter : nullptr,
                           wizardView_ ? wizardView_->cbDriveLetter2 : nullptr}) {
        if (!box) continue;
        if (letterIndex < 0) letterIndex = std::max(box->currentIndex(), 0);
        box->clear();
        box->addItem(ctx_.texts.text(shared::AutomaticLetter));
        for (char c = 'D'; c <= 'Z'; ++c) box->addItem(QStringLiteral("%1:").arg(QLatin1Char(c)));
        box->setCurrentIndex(letterIndex);
    }
    // 5. + 6. + 7. every caption of the table
    for (const CaptionEntry& e : MainFormCaptions()) ApplyCaption(this, e, ctx_.texts.text(e.id));
    // the tray's close entry says what the close action says
    action("meClosePasswords")->setText(action("aClosePasswords")->text());
    if (!driverRunning_ && startupComplete_) statusPanels_[0]->setText(ctx_.texts.text(frame::DriverNotRunning));
    // the start-program lists (their fixed entries and the programs in "Apps")
    FillStartPrograms();
}

void TMainForm::mLanguageClick(int index) {
    if (index < 0 || size_t(index) >= languages_.size()) return;
    // 1. the language; the rest follows its announcement, also when the language in use
    // is chosen again (everything is loaded anew then)
    languageGroup_->actions()[index]->setChecked(true);
    const QString file = ctx_.programFolder + languages_[size_t(index)].fileName;
    const uint16_t id = languages_[size_t(index)].id;
    if (file == ctx_.texts.languageFile() && id == ctx_.texts.language()) ctx_.texts.reload();
    else ctx_.texts.setLanguage(file, id);
}

void TMainForm::languageChanged() {
    // during the window's creation its own steps write "Warden.ini", set the help up and
    // load the texts
    if (!captionsLoaded_) return;
    // 2. "Warden.ini" and the help of the language
    languageCode_ = WriteLanguageIni(ctx_.texts.language());
    ShutdownHelp();
    SetupHelp(languageCode_);
    // 3. every caption again, with the context help held back meanwhile
    helpSuppressed_ = true;
    uikit::TWinTab* keyTabs = adminKeysPage_->tabs();
    const int keyTab = keyTabs->TabIndex();
    LoadLanguage();
    if (keyTab >= 0) keyTabs->setTabIndex(keyTab);
    // 6. the context help of the current page in the new language
    helpSuppressed_ = false;
    if (helpPage_ >= 1) ShowContextHelp(helpPage_);
}

// ---------------------------------------------------------------- help

void TMainForm::SetupHelp(const QString& code) {
    helpFile_ = ctx_.programFolder + app::HelpFileName(code);
    action("aHelp")->setEnabled(QFileInfo::exists(helpFile_) && ctx_.help != nullptr);
}

void TMainForm::ShutdownHelp() {
    if (ctx_.help) ctx_.help->closeAll();
}

void TMainForm::aHelpExecute() {
    if (ctx_.help && action("aHelp")->isEnabled()) showHelp({});
}

void TMainForm::HelpPanelClick() {
    if (!ctx_.help || helpTopic_.isNull() || !QFileInfo::exists(helpFile_)) return;
    showHelp(std::string(1, helpTopic_.toLatin1()));
}

void TMainForm::showHelp(const std::string& topic) {
    // Where no program shows the help (at once, or once the desktop's opener has ended),
    // the user is told so, with the help file.
    QPointer<TMainForm> self(this);
    const QString file = helpFile_;
    auto notShown = [self, file] {
        if (!self || !self->ctx_.prompter) return;
        self->ctx_.prompter->messageBox(app::FormatText(self->ctx_.texts.text(frame::HelpNotShown), {file}),
                                        app::MessageKind::Information, app::mbOK);
    };
    if (!ctx_.help->showHelp(file.toStdString(), topic, [notShown](bool shown) {
            if (!shown) notShown();
        }))
        notShown();
}

void TMainForm::ShowContextHelp(int page) {
    if (helpSuppressed_) return;
    timer1_->stop();
    helpTransparency_ = 255;
    helpOpacity_->setOpacity(0.0);
    if (page < 1 || page > 11) {
        pHelp_->clear();
        return;
    }
    helpPage_ = page;
    helpTopic_ = QChar::fromLatin1(*app::HelpTopicForPage(page));
    // looked up as German: another language's entry serves when the file has no German one
    pHelp_->setText(QString::fromUtf8(ctx_.texts.richText(frame::ContextHelpBase + page, kGerman)));
    timer1_->start();
}

QString TMainForm::contextHelpText() const { return pHelp_->text(); }

bool TMainForm::contextHelpFading() const { return timer1_->isActive(); }

void TMainForm::FinishContextHelpFade() {
    timer1_->stop();
    helpTransparency_ = 0;
    helpOpacity_->setOpacity(1.0);
}

// ---------------------------------------------------------------- show, paint, close

void TMainForm::Handover(const HandoverOptions& options) {
    showMounted_ = options.showMount;
    if (!options.hide) {
        show();
        return;
    }
    if (!trayAvailable_) {
        // No notification area: a hidden start would leave nothing to reach the program
        // by. The window starts minimised instead.
        showMinimized();
        return;
    }
    if (prefs_.ShowStartupHint) {
        uikit::THintDlg hint(this);
        hint.exec();
        prefs_.ShowStartupHint = !hint.dontShow();
        app::SaveMessageFlag((dataFolder() + QString::fromLatin1(app::kPreferencesName)).toStdString(),
                             "ShowStartupHint", prefs_.ShowStartupHint);
    }
    FormShow();
    // a hidden start is never painted: the library check takes place now
    FormPaint();
}

void TMainForm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (!e->spontaneous()) FormShow();
}

void TMainForm::FormShow() {
    if (libraryLoaded()) {
        if (!firstShowDone_) {
            if (!loadSettings()) startupMessage_ = 1;
            if (startupMessage_ == 1) {
                showError(ctx_.texts.text(frame::SettingsUnreadable));
            } else if (startupMessage_ == 2 && prefs_.ShowDriverMsg) {
                bool dontShow = false;
                if (ctx_.prompter) {
                    ctx_.prompter->messageBoxCheck(ctx_.texts.text(frame::DriverServiceMessage), app::MessageKind::Error,
                                                   app::mbOK, dontShow);
                } else {
                    uikit::AMessageDlgCheck(ctx_.texts.text(frame::DriverServiceMessage), uikit::mkError, uikit::btOK,
                                            dontShow);
                }
                prefs_.ShowDriverMsg = !dontShow;
            }
            startupMessage_ = 0;
            firstShowDone_ = true;
            startupComplete_ = true;
            adminKeysPage_->tabs()->setTabs({ctx_.texts.text(keys::PasswordsTab), ctx_.texts.text(keys::KeysTab)});
            adminKeysPage_->tabs()->setTabIndex(0);
            ShowContextHelp(app::help_page::Start);
            autoMounts().mountAtStart();
        }
        accessGranted_ = AskAccessPassword(true);
    }
    if (!driverRunning_) statusPanels_[0]->setText(ctx_.texts.text(frame::DriverNotRunning));
}

void TMainForm::paintEvent(QPaintEvent* e) {
    QMainWindow::paintEvent(e);
    QTimer::singleShot(0, this, [this] { FormPaint(); });
}

bool TMainForm::FormPaint() {
    if (!libraryLoaded()) {
        if (paintChecked_) return false;
        paintChecked_ = true;
        const bool damaged = library_ && library_->state() == app::LibraryState::CheckFailed;
        const QString text = ctx_.texts.text(damaged ? frame::LibraryDamaged : frame::LibraryNotFound) +
                             QStringLiteral("\r\n\r\n") + ctx_.texts.text(frame::Reinstall);
        hide();
        showError(text);
        if (ctx_.terminate) ctx_.terminate(1);
        return false;
    }
    if (!accessGranted_ && isVisible()) hide();
    return true;
}

void TMainForm::hideOrMinimize() {
    if (trayAvailable_) hide();
    else showMinimized();  // the taskbar entry stays the way back
}

void TMainForm::closeEvent(QCloseEvent* e) {
    e->ignore();  // closing hides (or minimises); the splash window's close ends the program
    if (!confirmCloseWithOpenList()) return;
    hideOrMinimize();
}

void TMainForm::aCloseExecute() { hideOrMinimize(); }

void TMainForm::aQuitExecute() {
    if (!closePasswordListForQuit()) return;
    if (!leavePictureContainer()) return;
    if (ctx_.closeSplash) ctx_.closeSplash();
}

void TMainForm::meOpenMainClick() {
    if (isVisible() && !isMinimized()) {
        hide();
    } else {
        showNormal();
        raise();
        activateWindow();
    }
}

void TMainForm::pmTaskBarPopup() {
    action("meOpenMain")->setText(ctx_.texts.text(isVisible() ? frame::HideWindow : frame::ShowWindow));
}

bool TMainForm::requireAccess() {
    if (accessGranted_) return true;
    accessGranted_ = AskAccessPassword(true);
    return accessGranted_;
}

void TMainForm::meMountDriveClick() {
    if (requireAccess()) mounts().chooseAndMount();
}

void TMainForm::meUnmountAllClick() {
    if (requireAccess()) mounts().unmountAll();
}

void TMainForm::meOpenPasswordsClick() {
    if (requireAccess()) aOpenPasswordsExecute();
}

void TMainForm::aUpdateExecute() {
    if (updateProgram_.isEmpty() || !ctx_.launcher || !QFileInfo(updateProgram_).isFile()) return;
    platform::ProcessRequest r;
    r.program = updateProgram_.toStdString();
    r.arguments = {"/pid=" + std::to_string(::getpid()), "/name=Sablewarden", "/lang=intl"};
    ctx_.launcher->startDetached(r);
}

void TMainForm::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    statusBar()->update();
}

// ---------------------------------------------------------------- destruction

void TMainForm::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    if (libraryLoaded()) {
        // 1. + 2. the file page and the open password list
        saveFilePageState();
        releasePasswordLists();
        // 3. "Preferences.prf"
        keepWindowInPreferences();
        app::SavePreferences((dataFolder() + QString::fromLatin1(app::kPreferencesName)).toStdString(), prefs_,
                             ctx_.programVersionId);
        // 4. the lists; a list whose file could not be read keeps its file
        if (listStates_.mayWrite(app::ListFile::ImageList)) imageHistory().save();
        if (listStates_.mayWrite(app::ListFile::PasswordList)) savePasswordListHistory();
        if (listStates_.mayWrite(app::ListFile::Index)) certificateService().saveIndex();
        clearCertificateTree();
        wipePicturePassword();
    }
    ShutdownHelp();
    releaseFormatLibrary();
    library_.reset();
    if (tray_) tray_->hide();
}

QString TMainForm::statusText(int panel) const {
    return (panel >= 0 && panel < 3) ? statusPanels_[panel]->text() : QString();
}

}  // namespace sablewarden::ui
