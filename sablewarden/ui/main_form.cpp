#include "ui/main_form.h"

#include <cmath>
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
#include "app/auto_mount_service.h"
#include "app/certificate_service.h"
#include "app/drives_model.h"
#include "app/file_type_table.h"
#include "app/help_topics.h"
#include "app/image_history.h"
#include "app/language.h"
#include "app/leftover_temporaries.h"
#include "app/mount_service.h"
#include "app/password_list.h"
#include "app/password_list_history.h"
#include "app/settings_service.h"
#include "app/texts/shared.h"
#include "app/texts/frame.h"
#include "app/texts/pictures.h"
#include "common/helpers.h"
#include "common/warden_ini.h"
#include "core/file_io.h"
#include "platform/file_types.h"
#include "platform/help_viewer.h"
#include "platform/process_launcher.h"
#include "platform/registry_store.h"
#include "ui/dialog_parts.h"
#include "ui/main_form_captions.h"
#include "ui/task_pane.h"
#include "ui/tray_icon.h"
#include "uikit/button_keys.h"
#include "uikit/gradient_panel.h"
#include "uikit/hint_dialogs.h"
#include "uikit/message_dialog.h"
#include "uikit/page_box.h"
#include "uikit/shape_panel.h"
#include "uikit/win_tab.h"
#include "ui/admin_keys_page.h"
#include "ui/create_page.h"
#include "ui/creation_wizard_page.h"
#include "ui/drives_page.h"
#include "ui/file_page.h"
#include "ui/key_page.h"
#include "ui/password_page.h"
#include "ui/stegano_page.h"

#include <unistd.h>

namespace sablewarden::ui {

namespace {

using namespace txt;

constexpr uint16_t kGerman = 1031;
// The context help of page n is the 'TEXT' resource kContextHelpBase + n (numbered apart
// from the 'STR ' texts).
constexpr int kContextHelpBase = 149;

// The registry key of the update program and the program inside its folder.
constexpr const char* kUpdateKey = "Software\\QVN\\Refreshon";
constexpr const char* kUpdateProgram = "Refreshon";

}  // namespace

TMainForm::TMainForm(AppContext& context, app::Services& services, QWidget* parent)
    : QMainWindow(parent), ctx_(context), services_(services), program_(*services.program), a_(this) {
    setObjectName(QStringLiteral("MainForm"));
    // Return and Enter press the page's button that has the focus.
    uikit::PressFocusedButtonOnReturn(this);
    // Connected before any page is made: at a change of language the frame sets the
    // captions of its table first, and each page then shows its own state over them.
    connect(&ctx_.texts, &app::TextService::languageChanged, this, &TMainForm::languageChanged);
    setWindowTitle(QStringLiteral("Sablewarden"));
    resize(893, 570);
    setMinimumSize(kLeastSize);
    buildActions();
    // the picture page's key (its menu entry shows it)
    a_.aHideFiles->setShortcut(QKeySequence(Qt::Key_F10));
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
    places.preferences = &program_.preferences;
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
    services_.autoMounts->setTicksSuppressed(false);

    // 2. the update program: only from its registered folder
    a_.aUpdate->setEnabled(false);
    if (ctx_.registry && ctx_.registry->keyExists(platform::RegistryRoot::LocalMachine, kUpdateKey)) {
        const auto appPath = ctx_.registry->readText(platform::RegistryRoot::LocalMachine, kUpdateKey, "AppPath");
        if (appPath && !appPath->empty()) {
            updateProgram_ = QDir(QString::fromStdString(*appPath)).filePath(QString::fromLatin1(kUpdateProgram));
            a_.aUpdate->setEnabled(QFileInfo(updateProgram_).isAbsolute());
            if (!QFileInfo(updateProgram_).isAbsolute()) updateProgram_.clear();
        }
    }

    // 3. + 4. language menu and the choice of the language
    buildLanguageMenu();

    // 5. flags and paths
    firstShowDone_ = false;
    startupComplete_ = false;
    startupMessage_ = StartupMessage::None;

    // 8. "Warden.ini"
    languageCode_ = WriteLanguageIni(ctx_.texts.language());

    // 9. the launcher folder: the programs started with the drives, the owner's alone
    core::makeFolders(QFile::encodeName(appsFolder()).toStdString(), 0700);

    // 10. the start page
    pageBox1_->setActivePage(page(QStringLiteral("pStartup")));
    a_.aProperties->setEnabled(false);

    // 12. the progress bar inside the status bar: hidden until a long run
    pbFormatProgress_->hide();

    // 13. the format library (drive creation)
    formatLibrary_ = loadFormatLibrary();

    // 15. the disk library was checked and loaded at start (with the services); the help
    SetupHelp(languageCode_);

    // 16. the data folder: settings and lists, the owner's alone
    core::makeFolders(QFile::encodeName(dataFolder()).toStdString(), 0700);

    // 17. without the format library: no file-system and label choice (hidden with the
    // creation page's fields, which exist once the page is set up, step 21)

    // 18. "Preferences.prf"
    program_.preferences = app::LoadPreferences(
        (dataFolder() + QString::fromLatin1(app::kPreferencesName)).toStdString(), ctx_.programVersionId);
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
    app::ListFileStates& lists = program_.listStates;
    lists.set(app::ListFile::AutoMount, services_.autoMounts->LoadAutoMountList());
    lists.set(app::ListFile::MountList, services_.mounts->LoadMountList());
    lists.set(app::ListFile::ImageList, services_.imageHistory->load());
    lists.set(app::ListFile::Index, services_.certificates->LoadIndex());
    lists.set(app::ListFile::PasswordList, loadPasswordListHistory());
    // the file page's list of the encryption mode ("Data11.bin"); one that cannot be read
    // keeps its file (the page writes nothing for it)
    if (filePage_) filePage_->setMode(app::FileMode::Encrypt);

    // 23. the disk service
    const bool running = library()->TessarinService();
    program_.driverRunning = running;
    if (!running) startupMessage_ = StartupMessage::DriverNotRunning;
    if (auto* w = findChild<QWidget*>(QStringLiteral("wbDrives"))) w->setVisible(running);
    for (QAction* a : {meMountDrive_, meUnmountAll_}) a->setEnabled(running);
    for (QMenu* m : {mmDrives_, meUnmountDrive_}) m->setEnabled(running);

    // 24. the progress callbacks
    library()->SetCryptCallback(cryptCallbacks());

    // 25. + 26.
    if (passwordPage_) passwordPage_->selectFirstList();
    deleteLeftoverAttachments();
    // and what killed runs left in the folders a user comes back to
    removeLeftoverTemporaries();
}


// A language's name as its menu entry: its first letter or digit that no entry before it
// took is the access key.
static QString withFreeAccessKey(const QString& name, QString& taken) {
    QString text = name;
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i].toLower();
        if (!c.isLetterOrNumber() || taken.contains(c)) continue;
        taken += c;
        return text.left(i) + QLatin1Char('&') + text.mid(i);
    }
    return text;
}

void TMainForm::buildLanguageMenu() {
    languages_.clear();
    QString accessKeys;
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
        auto* item = new QAction(withFreeAccessKey(entry->name, accessKeys), languageGroup_);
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
    // The pages' least room shrinks with the window's (a screen too small for it, as at a
    // large scale factor), so that the page box never needs a scroll bar of its own around
    // a page that scrolls its body; a page its layout cannot fit is still scrolled whole.
    if (pageBox1_) {
        pageBox1_->setMinWidth(kLeastPageSize.width() * minimumWidth() / kLeastSize.width());
        pageBox1_->setMinHeight(kLeastPageSize.height() * minimumHeight() / kLeastSize.height());
    }
    // A stored place is in the screen's own pixels (see keepWindowInPreferences): at another
    // scale factor the window comes back to the same place on the screen, not to the same
    // number of the scaled units (which after a 200 % session left it half as large).
    const app::Preferences& p = program_.preferences;
    const qreal ratio = s && p.fromFile ? s->devicePixelRatio() : 1.0;
    const auto scaled = [ratio](int v) { return int(std::lround(v / ratio)); };
    QSize size(std::max(scaled(p.Width), minimumWidth()), std::max(scaled(p.Height), minimumHeight()));
    // A stored place is kept where it still fits the screen; one stored on a larger screen
    // (or at a smaller scale factor) is cut to the screen and moved onto it, so that the
    // window does not start partly out of reach.
    if (s) size = size.boundedTo(r.size() - frame).expandedTo(minimumSize());
    resize(size);
    if (program_.preferences.fromFile) {
        QPoint at(scaled(p.Left), scaled(p.Top));
        if (s) at = fitOnScreen(QRect(at, QSize(width(), height()) + frame), r).topLeft();
        move(at);
        storedPlace_ = QRect(p.Left, p.Top, p.Width, p.Height);
    } else {
        const auto centredIn = [](const QRect& area, QSize outer) {
            const QPoint c = area.center() - QPoint(outer.width() / 2, outer.height() / 2);
            return QPoint(std::max(c.x(), area.left()), std::max(c.y(), area.top()));
        };
        if (s) move(centredIn(r, size + frame));
        // the first size, centred in the screen's own pixels: where a start without a
        // scale factor puts the window
        const qreal dpr = s ? s->devicePixelRatio() : 1.0;
        const auto physical = [dpr](int v) { return int(std::lround(v * dpr)); };
        const QRect screenPixels = s ? QRect(physical(r.x()), physical(r.y()), physical(r.width()), physical(r.height()))
                                     : QRect();
        const QSize first(p.Width, p.Height);
        const QPoint at = s ? centredIn(screenPixels, first + QSize(physical(frame.width()), physical(frame.height())))
                            : QPoint(p.Left, p.Top);
        storedPlace_ = QRect(at, first);
    }
    placedByProgram_ = QRect(pos(), this->size());
    if (program_.preferences.State == app::WindowState::Maximized) setWindowState(Qt::WindowMaximized);
    else if (program_.preferences.State == app::WindowState::Minimized) setWindowState(Qt::WindowMinimized);
    if (wizardPage_) wizardPage_->setAlwaysUseWizard(program_.preferences.UseWizard);
}

void TMainForm::keepWindowInPreferences() {
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    // The place is the frame's, as move() takes it at the next start; the inner area's
    // would let the window creep down by its title bar at every start.
    const QPoint frameAt = g.topLeft() - (geometry().topLeft() - pos());
    // in the screen's own pixels, so that a start at another scale factor finds the place
    const qreal ratio = devicePixelRatio();
    const auto unscaled = [ratio](int v) { return int(std::lround(v * ratio)); };
    // A window that stands where the program put it keeps the place it was given: one that
    // the program cut to a small screen (as at a large scale factor) is not the user's choice.
    const QRect place = QRect(frameAt, g.size()) == placedByProgram_
                            ? storedPlace_
                            : QRect(unscaled(frameAt.x()), unscaled(frameAt.y()), unscaled(g.width()), unscaled(g.height()));
    program_.preferences.Left = place.x();
    program_.preferences.Top = place.y();
    program_.preferences.Width = place.width();
    program_.preferences.Height = place.height();
    program_.preferences.State = isMaximized() ? app::WindowState::Maximized
                   : isMinimized() ? app::WindowState::Minimized
                                   : app::WindowState::Normal;
    if (wizardPage_) program_.preferences.UseWizard = wizardPage_->alwaysUseWizard();
}

// ---------------------------------------------------------------- language

void TMainForm::LoadLanguage() {
    // 2. the file types, once after each installation or update; an extension that
    // another program's type claims keeps it
    if (!program_.preferences.ExtRegistered) {
        if (ctx_.fileTypes) {
            for (const auto& type : app::FileTypesFor(ctx_.programFolder.toStdString(),
                                                      ctx_.texts.lookup()))
                ctx_.fileTypes->RegisterExtension(type);
            ctx_.fileTypes->notifyChanged();
        }
        program_.preferences.ExtRegistered = true;
    }
    // 4. the drive-letter boxes and the start programs are filled by their pages
    // 5. + 6. + 7. every caption of the table
    for (const CaptionEntry& e : MainFormCaptions()) ApplyCaption(this, e, ctx_.texts.text(e.id));
    // the tray's close entry says what the close action says
    meClosePasswords_->setText(a_.aClosePasswords->text());
    if (!program_.driverRunning && startupComplete_) statusPanels_[0]->setText(ctx_.texts.text(frame::DriverNotRunning));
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
    LoadLanguage();
    // 6. the context help of the current page in the new language
    helpSuppressed_ = false;
    if (helpPage_ >= 1) ShowContextHelp(helpPage_);
}

// ---------------------------------------------------------------- help

void TMainForm::SetupHelp(const QString& code) {
    helpFile_ = ctx_.programFolder + app::HelpFileName(code);
    a_.aHelp->setEnabled(QFileInfo::exists(helpFile_) && ctx_.help != nullptr);
}

void TMainForm::ShutdownHelp() {
    if (ctx_.help) ctx_.help->closeAll();
}

void TMainForm::aHelpExecute() {
    if (ctx_.help && a_.aHelp->isEnabled()) showHelp({});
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
    pHelp_->setText(QString::fromUtf8(ctx_.texts.richText(kContextHelpBase + page, kGerman)));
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
    // a "/showmount" start waits for each new drive's folder while the window is hidden
    program_.waitForDrive = showMounted_ && !isVisible();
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
    if (program_.preferences.ShowStartupHint) {
        uikit::THintDlg hint(this);
        hint.exec();
        program_.preferences.ShowStartupHint = !hint.dontShow();
        app::SaveMessageFlag((dataFolder() + QString::fromLatin1(app::kPreferencesName)).toStdString(),
                             "ShowStartupHint", program_.preferences.ShowStartupHint);
    }
    FormShow();
    // a hidden start is never painted: the library check takes place now
    FormPaint();
}

void TMainForm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    program_.waitForDrive = false;
    if (e->spontaneous()) return;
    // The show's questions run their own event loop before the window reaches the screen.
    // Hiding the window in there would leave it on the screen when the show ends, though
    // hidden to itself: black, and deaf to keys and clicks.
    // A refused access hides it at its first paint on the screen.
    showing_ = true;
    FormShow();
    showing_ = false;
}

void TMainForm::hideEvent(QHideEvent* e) {
    QMainWindow::hideEvent(e);
    program_.waitForDrive = showMounted_ && !isVisible();
}

void TMainForm::FormShow() {
    if (libraryLoaded()) {
        if (!firstShowDone_) {
            if (!services_.settings->load()) startupMessage_ = StartupMessage::SettingsUnreadable;
            if (startupMessage_ == StartupMessage::SettingsUnreadable) {
                showError(ctx_.texts.text(frame::SettingsUnreadable));
            } else if (startupMessage_ == StartupMessage::DriverNotRunning && program_.preferences.ShowDriverMsg) {
                bool dontShow = false;
                if (ctx_.prompter) {
                    ctx_.prompter->messageBoxCheck(ctx_.texts.text(txt::shared::ServiceNotRunning), app::MessageKind::Error,
                                                   app::mbOK, dontShow);
                } else {
                    uikit::AMessageDlgCheck(ctx_.texts.text(txt::shared::ServiceNotRunning), uikit::mkError, uikit::btOK,
                                            dontShow);
                }
                program_.preferences.ShowDriverMsg = !dontShow;
            }
            startupMessage_ = StartupMessage::None;
            // a damaged language file is not left out without a word
            for (const QString& name : ctx_.skippedLanguageFiles)
                if (ctx_.prompter)
                    ctx_.prompter->messageBox(
                        app::FormatText(ctx_.texts.text(frame::LanguageFileSkipped), {ctx_.programFolder + name}),
                        app::MessageKind::Warning, app::mbOK);
            firstShowDone_ = true;
            startupComplete_ = true;
            adminKeysPage_->showFirstTime();
            ShowContextHelp(app::help_page::Start);
            services_.autoMounts->mountAtStart(*services_.mounts);
        }
        accessGranted_ = AskAccessPassword(true);
    }
    if (!program_.driverRunning) statusPanels_[0]->setText(ctx_.texts.text(frame::DriverNotRunning));
}

void TMainForm::paintEvent(QPaintEvent* e) {
    QMainWindow::paintEvent(e);
    QTimer::singleShot(0, this, [this] { FormPaint(); });
}

bool TMainForm::FormPaint() {
    if (!libraryLoaded()) {
        if (paintChecked_) return false;
        paintChecked_ = true;
        const bool damaged = library() && library()->state() == app::LibraryState::CheckFailed;
        const QString text = ctx_.texts.text(damaged ? frame::LibraryDamaged : frame::LibraryNotFound) +
                             QStringLiteral("\r\n\r\n") + ctx_.texts.text(frame::Reinstall);
        hide();
        showError(text);
        if (ctx_.terminate) ctx_.terminate(1);
        return false;
    }
    // A paint while this show's access question is open (a repaint held back while the
    // window was hidden) finds the previous show's answer: the question decides.
    if (!accessGranted_ && isVisible() && !showing_) hide();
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
    if (showing_) return;  // the show's question is in front and answers first
    if (isVisible() && !isMinimized()) {
        hide();
    } else {
        showNormal();
        raise();
        activateWindow();
    }
}

void TMainForm::pmTaskBarPopup() {
    meOpenMain_->setText(ctx_.texts.text(isVisible() ? frame::HideWindow : frame::ShowWindow));
}

bool TMainForm::requireAccess() {
    if (accessGranted_) return true;
    accessGranted_ = AskAccessPassword(true);
    return accessGranted_;
}

void TMainForm::meMountDriveClick() {
    if (requireAccess() && drivesPage_) drivesPage_->chooseAndMount();
}

void TMainForm::meUnmountAllClick() {
    if (requireAccess()) services_.mounts->UnmountAll();
}

void TMainForm::meOpenPasswordsClick() {
    if (requireAccess() && passwordPage_) passwordPage_->chooseAndOpen();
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
        app::SavePreferences((dataFolder() + QString::fromLatin1(app::kPreferencesName)).toStdString(), program_.preferences,
                             ctx_.programVersionId);
        // 4. the lists; a list whose file could not be read keeps its file
        const app::ListFileStates& lists = program_.listStates;
        if (lists.mayWrite(app::ListFile::ImageList)) services_.imageHistory->save();
        if (lists.mayWrite(app::ListFile::PasswordList)) savePasswordListHistory();
        if (lists.mayWrite(app::ListFile::Index)) services_.certificates->SaveIndex();
        // the index leaves memory (the key tab's tree follows it, at indexChanged)
        services_.certificates->ClearIndex();
        wipePicturePassword();
    }
    ShutdownHelp();
    // the disk library's long runs report to no window any more (the library itself goes
    // with the services, right after the window)
    if (libraryLoaded()) library()->SetCryptCallback({});
    if (tray_) tray_->hide();
}

QString TMainForm::statusText(int panel) const {
    return (panel >= 0 && panel < 3) ? statusPanels_[panel]->text() : QString();
}

}  // namespace sablewarden::ui
