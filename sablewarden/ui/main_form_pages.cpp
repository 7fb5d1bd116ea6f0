// The widgets of the main window: actions, menus, the notification-area menu, the left
// frame with the task panes and the context help, the status bar, and the page box with
// every page. Each page makes, lays out and wires its own widgets.
#include <QAction>
#include <QTimer>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>
#include <memory>

#include "app/help_topics.h"
#include "app/password_list.h"
#include "app/password_list_history.h"
#include "app/settings.h"
#include "app/settings_service.h"
#include "app/texts/create.h"
#include "app/texts/shared.h"
#include "common/helpers.h"
#include "platform/process_launcher.h"
#include "platform/shell_opener.h"
#include "rsrc/resource.h"
#include "rsrc/resource_qt.h"
#include "ui/admin_keys_page.h"
#include "ui/create_page.h"
#include "ui/creation_wizard_page.h"
#include "ui/crypt_dialog.h"
#include "ui/drives_page.h"
#include "ui/file_page.h"
#include "ui/image_commands.h"
#include "ui/key_page.h"
#include "ui/main_form.h"
#include "ui/page_parts.h"
#include "ui/password_page.h"
#include "ui/secure_delete_page.h"
#include "ui/settings_page.h"
#include "ui/start_page.h"
#include "ui/stegano_page.h"
#include "ui/task_pane.h"
#include "ui/tray_icon.h"
#include "uikit/gradient_panel.h"
#include "uikit/page_box.h"
#include "uikit/shape_panel.h"

namespace sablewarden::ui {

namespace {

// The blue of the program icon's rounded square, drawn by programIcon.
const QColor kHeadingStart(0x2B, 0x4C, 0x86);

// Wall-clock time in seconds with millisecond resolution, for the disc-reading time estimate; for
// example, 1500 ms since the epoch gives 1.5.
double nowSeconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// An empty page of the page box, for a page widget that fills it.
uikit::TPagePanel* makePage(uikit::TPageBox* box, const QString& name) {
    // The panel's object name is what page() later looks up with findChild, so each name passed
    // here must be unique under the window for navigation to reach the page.
    auto* p = new uikit::TPagePanel(box);
    p->setObjectName(name);
    page_parts::paintAsPage(p);
    return p;
}

}  // namespace

// Called once during construction. It only sets keys and connects triggers; buildMenus and
// buildFrame only place these same actions, so their connections come from here.
void TMainForm::buildActions() {
    // every action of the window is made with it (a_); here they get their keys and work
    a_.aQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    a_.aHelp->setShortcut(QKeySequence(Qt::Key_F1));
    a_.aSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // Select All starts disabled; the page box's changed handler in buildFrame enables it only on
    // the three list pages.
    a_.aSelectAll->setEnabled(false);
    connect(a_.aQuit, &QAction::triggered, this, [this] { aQuitExecute(); });
    connect(a_.aClose, &QAction::triggered, this, [this] { aCloseExecute(); });
    connect(a_.aHelp, &QAction::triggered, this, [this] { aHelpExecute(); });
    connect(a_.aUpdate, &QAction::triggered, this, [this] { aUpdateExecute(); });
    connect(a_.aAbout, &QAction::triggered, this, [this] {
        if (ctx_.showAbout) ctx_.showAbout();
    });
    connect(a_.aKestrix, &QAction::triggered, this, [this] {
        // Nothing happens when no shell opener is given or the home page is empty.
        if (ctx_.shell && !ctx_.homePage.isEmpty()) ctx_.shell->openUrl(ctx_.homePage.toStdString());
    });
    // the keys of the pages' actions; they live on the window, as every key of the frame
    a_.aDriveMount->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    a_.aSelectImage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    a_.aUnmountAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    a_.aInsert->setShortcut(QKeySequence(Qt::Key_Insert));
    a_.aRemove->setShortcut(QKeySequence(Qt::Key_Delete));
    a_.aOpenPasswords->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // These four are added to the window itself so their keys work while the window has focus,
    // even though none of these menus holds Insert, Delete or Drive.
    for (QAction* a : {a_.aInsert, a_.aRemove, a_.aDrive, a_.aOpenDrive}) addAction(a);
    // pages reached through actions
    namespace help = app::help_page;
    // pEncrypt appears twice; the help id is what later tells the handler whether to set encrypt
    // or decrypt mode.
    const struct { QAction* action; const char* page; int help; } pages[] = {
        {a_.aAdminDrives, "pAdminDrives", help::Drives},       {a_.aCreateDrives, "pAddDrives", help::CreateDrive},
        {a_.aEncryptFiles, "pEncrypt", help::EncryptFiles},    {a_.aDecryptFiles, "pEncrypt", help::DecryptFiles},
        {a_.aAdminKeys, "pAdminKeys", help::Passwords},        {a_.aSettings, "pSettings", help::Settings},
        {a_.aSecureDelete, "pSecureDelete", help::SecureDelete}, {a_.aHideFiles, "pStegano", help::Pictures},
    };
    for (const auto& p : pages) {
        // The table is local, so the page name and help id are copied into the lambda, which
        // outlives this function.
        const QString pageName = QString::fromLatin1(p.page);
        const int help = p.help;
        connect(p.action, &QAction::triggered, this, [this, pageName, help] {
            // The file page's state and list are written before every page switch, including a
            // switch to the file page itself.
            saveFilePageState();
            // The help changes before the access check, so a refused settings password still
            // leaves the settings help showing.
            ShowContextHelp(help);
            // The settings page may be protected by the access password.
            if (pageName == QLatin1String("pSettings") && !AskAccessPassword(false)) return;
            pageBox1_->setActivePage(page(pageName));
            // the file page in the action's mode (its list is read with the others)
            if (pageName == QLatin1String("pEncrypt") && filePage_ && libraryLoaded())
                filePage_->setMode(help == app::help_page::EncryptFiles ? app::FileMode::Encrypt : app::FileMode::Decrypt);
        });
    }
}

// Builds the main menu bar and the notification-area menu. Menu titles are left empty here.
// Several menu entries are proxies for page actions so that they can carry their own object names.
void TMainForm::buildMenus() {
    auto* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    auto menu = [&](const char* name) {
        auto* m = bar->addMenu(QString());
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    // a menu entry of its own name that runs an action
    auto entry = [this](QMenu* m, const char* name, QAction* target) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, target, &QAction::trigger);
        connect(target, &QAction::enabledChanged, a, &QAction::setEnabled);
        m->addAction(a);
        return a;
    };
    QMenu* file = menu("mmFile");
    entry(file, "mEncrypt", a_.aEncryptFiles);
    entry(file, "mDecrypt", a_.aDecryptFiles);
    file->addAction(a_.aSecureDelete);
    file->addAction(a_.aHideFiles);
    file->addSeparator();
    file->addAction(a_.aNewPasswords);
    file->addAction(a_.aOpenPasswords);
    file->addAction(a_.aOpenLast);
    file->addAction(a_.aSavePasswords);
    file->addAction(a_.aClosePasswords);
    entry(file, "mAdminKeys", a_.aAdminKeys);
    file->addSeparator();
    file->addAction(a_.aClose);
    file->addAction(a_.aQuit);

    QMenu* edit = menu("mmEdit");
    entry(edit, "mAddPassword", a_.aAddPassword);
    entry(edit, "mEditPassword", a_.aEditPassword);
    entry(edit, "mDeletePassword", a_.aDelPassword);
    edit->addSeparator();
    edit->addAction(a_.aSelectAll);
    edit->addSeparator();
    entry(edit, "mSettings", a_.aSettings);

    // Kept in a member so creationBusy can disable the whole Drives menu while a drive is being
    // made.
    QMenu* drives = mmDrives_ = menu("mmDrives");
    drives->addAction(a_.aDriveMount);
    // The unmount submenu is handed to DrivesPage in buildPages, which fills it.
    mUnmountDrive_ = drives->addMenu(QString());
    mUnmountDrive_->setObjectName(QStringLiteral("mUnmountDrive"));
    drives->addAction(a_.aUnmountAll);
    drives->addAction(a_.aOpenDrive);  // shown while a mounted row is focused
    drives->addSeparator();
    entry(drives, "mAdminDrives", a_.aAdminDrives);
    entry(drives, "mCreateDrive", a_.aCreateDrives);
    drives->addAction(a_.aAutoMount);
    drives->addSeparator();
    drives->addAction(a_.aEncryptImage);
    drives->addAction(a_.aDecryptImage);
    drives->addAction(a_.aChangeImageKey);

    mmLanguage_ = menu("mmLanguage");

    QMenu* help = menu("mmHelp");
    help->addAction(a_.aHelp);
    help->addAction(a_.aUpdate);
    help->addAction(a_.aKestrix);
    help->addSeparator();
    help->addAction(a_.aAbout);

    // the notification area's menu
    pmTaskBar_ = new QMenu(this);
    pmTaskBar_->setObjectName(QStringLiteral("pmTaskBar"));
    // The callback is moved into the connected lambda, so each tray entry owns its own copy of the
    // function to run.
    auto trayEntry = [this](const char* name, std::function<void()> run) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
        pmTaskBar_->addAction(a);
        return a;
    };
    // The mount, unmount-all, close-passwords and open-main entries are kept in members;
    // creationBusy later switches the mount and unmount-all entries on and off.
    meMountDrive_ = trayEntry("meMountDrive", [this] { meMountDriveClick(); });
    meUnmountDrive_ = pmTaskBar_->addMenu(QString());
    meUnmountDrive_->setObjectName(QStringLiteral("meUnmountDrive"));
    meUnmountAll_ = trayEntry("meUnmountAll", [this] { meUnmountAllClick(); });
    pmTaskBar_->addSeparator();
    trayEntry("meOpenPasswords", [this] { meOpenPasswordsClick(); });
    meClosePasswords_ = trayEntry("meClosePasswords", [this] { a_.aClosePasswords->trigger(); });
    pmTaskBar_->addSeparator();
    meOpenMain_ = trayEntry("meOpenMain", [this] { meOpenMainClick(); });
    trayEntry("meQuit", [this] { aQuitExecute(); });
    // The tray menu's entries are refreshed by pmTaskBarPopup just before each showing, not when
    // the state changes.
    connect(pmTaskBar_, &QMenu::aboutToShow, this, [this] { pmTaskBarPopup(); });
}

// The program's icon (window and notification area): a shield-blue square with an "S".
static QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kHeadingStart);
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
        QFont f;
        f.setBold(true);
        f.setPixelSize(size * 3 / 4);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("S"));
        // Painting must end before the pixmap is handed to the icon, since the painter is still
        // active on it.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// Sets the window icon first, because the tray copies windowIcon(). Without a tray factory, or
// when it returns nothing, the method stops before the polling timer is made, so checkTray never
// runs.
void TMainForm::buildTray() {
    setWindowIcon(programIcon());
    if (ctx_.makeTray) tray_ = ctx_.makeTray();
    // The starting availability is recorded so checkTray reacts only to later changes.
    trayAvailable_ = tray_ && tray_->available();
    if (!tray_) return;
    tray_->setIcon(windowIcon());
    tray_->setToolTip(QStringLiteral("Sablewarden"));
    tray_->setMenu(pmTaskBar_);
    tray_->setOnClick([this] { meOpenMainClick(); });
    tray_->show();
    trayWatch_ = new QTimer(this);
    // Every two seconds checkTray compares the tray's availability with the last value seen.
    trayWatch_->setInterval(2000);
    connect(trayWatch_, &QTimer::timeout, this, &TMainForm::checkTray);
    trayWatch_->start();
}

// Acts only when availability changes. A returning tray gets its icon back and is shown again. A
// lost tray brings a hidden or minimized window back to normal, since with the window hidden there
// would be no other way to reach it.
void TMainForm::checkTray() {
    const bool now = tray_ && tray_->available();
    if (now == trayAvailable_) return;
    trayAvailable_ = now;
    if (now) {
        tray_->setIcon(windowIcon());
        tray_->show();
    } else if (!isVisible() || isMinimized()) {
        showNormal();
    }
}

// Lays out the central area as a horizontal row: the left frame with a fixed width range, then the
// header and page box taking the rest.
void TMainForm::buildFrame() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    auto* h = new QHBoxLayout(central);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    // left frame: task panes, then the context help filling the rest
    pLeftFrame_ = new QWidget(central);
    pLeftFrame_->setObjectName(QStringLiteral("pLeftFrame"));
    pLeftFrame_->setAutoFillBackground(true);
    QPalette pal = pLeftFrame_->palette();
    pal.setColor(QPalette::Window, QColor(0x9D, 0xB9, 0xE4));
    pLeftFrame_->setPalette(pal);
    // The left frame stays between 190 and 260 pixels wide; any extra width goes to the page side,
    // which has stretch 1.
    pLeftFrame_->setMinimumWidth(190);
    pLeftFrame_->setMaximumWidth(260);
    auto* left = new QVBoxLayout(pLeftFrame_);
    left->setContentsMargins(8, 8, 8, 6);
    left->setSpacing(8);

    auto* wbDrives = new TaskPane(QStringLiteral("wbDrives"), pLeftFrame_);
    wbDrives->addAction(a_.aAdminDrives);
    wbDrives->addAction(a_.aCreateDrives);
    wbDrives->addAction(a_.aDriveMount);
    left->addWidget(wbDrives);
    auto* wbFiles = new TaskPane(QStringLiteral("wbFiles"), pLeftFrame_);
    wbFiles->addItem([this] { a_.aEncryptFiles->trigger(); });
    wbFiles->addItem([this] { a_.aDecryptFiles->trigger(); });
    wbFiles->addItem([this] { a_.aSecureDelete->trigger(); });
    left->addWidget(wbFiles);
    auto* wbKeys = new TaskPane(QStringLiteral("wbKeys"), pLeftFrame_);
    wbKeys->addAction(a_.aAdminKeys);
    wbKeys->addAction(a_.aOpenPasswords);
    left->addWidget(wbKeys);
    auto* wbPrefs = new TaskPane(QStringLiteral("wbPrefs"), pLeftFrame_);
    wbPrefs->addAction(a_.aSettings);
    wbPrefs->addAction(a_.aHideFiles);
    left->addWidget(wbPrefs);

    pHelpFrame_ = new uikit::TShapePanel(pLeftFrame_);
    pHelpFrame_->setObjectName(QStringLiteral("pHelpFrame"));
    pHelpFrame_->setColor(QColor(0xFF, 0xFF, 0xE8));
    auto* hv = new QVBoxLayout(pHelpFrame_);
    hv->setContentsMargins(4, 4, 4, 4);
    helpPanel_ = new uikit::TGradientPanel(pHelpFrame_);
    helpPanel_->setObjectName(QStringLiteral("HelpPanel"));
    helpPanel_->setColor(QColor(0xFF, 0xFF, 0xE8));
    QFont bold = helpPanel_->font();
    bold.setBold(true);
    helpPanel_->setFont(bold);
    // Tall enough for one bold line plus 6 pixels of padding.
    helpPanel_->setMinimumHeight(QFontMetrics(bold).height() + 6);
    helpPanel_->setCursor(Qt::PointingHandCursor);
    // Clicks on the help heading reach HelpPanelClick through this window's eventFilter.
    helpPanel_->installEventFilter(this);
    hv->addWidget(helpPanel_);
    auto* scroll = new QScrollArea(pHelpFrame_);
    scroll->setObjectName(QStringLiteral("HelpScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    pHelp_ = new QLabel(scroll);
    pHelp_->setObjectName(QStringLiteral("pHelp"));
    pHelp_->setWordWrap(true);
    pHelp_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    pHelp_->setMargin(4);
    helpOpacity_ = new QGraphicsOpacityEffect(pHelp_);
    // The help text starts fully transparent; it only becomes visible once this effect's opacity
    // is raised.
    helpOpacity_->setOpacity(0.0);
    pHelp_->setGraphicsEffect(helpOpacity_);
    scroll->setWidget(pHelp_);
    QPalette sp = scroll->palette();
    sp.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE8));
    scroll->setPalette(sp);
    // The scroll area takes all the help frame's spare height, and the help frame in turn takes
    // all of the left frame's height below the task panes.
    hv->addWidget(scroll, 1);
    left->addWidget(pHelpFrame_, 1);
    h->addWidget(pLeftFrame_);

    panel1_ = new QWidget(central);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    auto* pv = new QVBoxLayout(panel1_);
    pv->setContentsMargins(0, 0, 0, 0);
    pageBox1_ = new uikit::TPageBox(panel1_);
    pageBox1_->setObjectName(QStringLiteral("PageBox1"));
    // its least size is set with the window's (applyPreferencesToWindow)
    pv->addWidget(pageBox1_);
    // Stretch 1 gives every pixel of width beyond the left frame to the pages.
    h->addWidget(panel1_, 1);

    // the header over the pages: the product's picture at its left, and after 39 blanks the
    // version the splash window shows (over the pages only, so the task panes keep their height)
    pHeader_ = page_parts::heading(panel1_, "pHeader");
    QFont headerFont = font();  // a slim bar: the window's font, bold
    headerFont.setBold(true);
    pHeader_->setFont(headerFont);
    pHeader_->setMinimumHeight(QFontMetrics(headerFont).height() + 10);
    pHeader_->setAlignment(uikit::taLeftJustify);
    pHeader_->setPictureIndent(8);
    // With the caption visible, the picture sits at the left while the padded caption text is
    // drawn beside it.
    pHeader_->setPictureOptions(uikit::poCaptionVisible | uikit::poStretch | uikit::poKeepAspectRatio |
                                uikit::poCenterVertical | uikit::poHalftone);
    pHeader_->setCaption(QString(39, QLatin1Char(' ')) + ctx_.versionCaption);
    // Any std::exception while reading the resource file is swallowed. The file is only closed
    // when it opened; a missing bitmap simply leaves the header without a picture.
    try {
        rsrc::TResource res;
        res.Open((ctx_.programFolder + QStringLiteral("Sablewarden.rsrc")).toStdString());
        if (res.IsOpen()) {
            if (auto cell = res.GetBitmap(127, 0)) pHeader_->setPicture(rsrc::bitmapToImage(cell->bytes()));
            res.Close();
        }
    } catch (const std::exception&) {
        // a damaged product file: the header stays without its picture
    }
    // Inserted at index 0 after the page box was added, so the header ends up above the pages.
    pv->insertWidget(0, pHeader_);
    setCentralWidget(central);
    // Runs on every page change. With no active page the name is empty, so Select All, Insert and
    // Delete are all disabled.
    connect(pageBox1_, &uikit::TPageBox::changed, this, [this] {
        const QString n = pageBox1_->ActivePage() ? pageBox1_->ActivePage()->objectName() : QString();
        a_.aSelectAll->setEnabled(n == QLatin1String("pEncrypt") || n == QLatin1String("pSecureDelete") ||
                                         n == QLatin1String("pStegano"));
        // Insert and Delete belong to the window on the drives and password pages only; the
        // file, trash and attachment lists take them themselves, and two owners of one key
        // would leave it to neither.
        const bool windowKeys = n == QLatin1String("pAdminDrives") || n == QLatin1String("pAdminKeys");
        for (QAction* a : {a_.aInsert, a_.aRemove}) a->setEnabled(windowKeys);
    });
}

// The event is never consumed: the click handler runs and the event still goes on through the base
// class, so the panel sees its own release too.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == helpPanel_ && event->type() == QEvent::MouseButtonRelease) HelpPanelClick();
    return QMainWindow::eventFilter(watched, event);
}

// Three text panels with minimum widths 180, 200 and 200; only the last one stretches. Panel 0
// carries creation and encryption status, and panel 2 carries the password page's status.
void TMainForm::buildStatusBar() {
    auto* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    const int widths[3] = {180, 200, 200};
    for (int i = 0; i < 3; ++i) {
        statusPanels_[i] = new QLabel(bar);
        statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusPanels_[i]->setMinimumWidth(widths[i]);
        bar->addWidget(statusPanels_[i], i == 2 ? 1 : 0);
    }
    // The progress bar sits permanently at the right and stays hidden until an encryption run
    // starts in cryptCallbacks.
    pbFormatProgress_ = new QProgressBar(bar);
    pbFormatProgress_->setObjectName(QStringLiteral("pbFormatProgress"));
    pbFormatProgress_->setRange(0, 100);
    pbFormatProgress_->setMaximumWidth(196);
    bar->addPermanentWidget(pbFormatProgress_);
    pbFormatProgress_->hide();
}

// Writes the file page's settings and then its file list.
void TMainForm::saveFilePageState() {
    // Without the disk library no list was read, so none is written.
    if (!filePage_ || !libraryLoaded()) return;
    filePage_->SaveEncryptPageState();
    filePage_->SaveFileList();
}

// findChild searches all descendants by object name and returns null when no page has that name,
// so setActivePage then receives null.
uikit::TPagePanel* TMainForm::page(const QString& name) const {
    return findChild<uikit::TPagePanel*>(name);
}

// Each call makes a new TCryptDlg and stores it in cryptDlg_; buildPages calls this once, when the
// file page is made.
FilePageContext TMainForm::filePageContext() {
    cryptDlg_ = new TCryptDlg(ctx_, this);
    FilePageContext c;
    c.prompter = ctx_.prompter;
    c.texts = &ctx_.texts;
    c.dataFolder = dataFolder().toStdString();
    c.programFolder = ctx_.programFolder;
    if (ctx_.internalKey) {
        const core::SecureString key = ctx_.internalKey();
        // The internal key is copied into the context now, so later key changes are not seen by
        // the file page.
        c.internalKey.assign(key.data(), key.size());
    }
    c.binding = common::CurrentDriveBinding(ctx_.programFolder.toStdString());
    c.cryptDlg = cryptDlg_;
    c.encryptOptions = &program_.preferences.Encrypt;
    c.decryptOptions = &program_.preferences.Decrypt;
    // Only the settings model pointer is captured. Each call reads the current settings state, so
    // changes made on the settings page apply to the next run; with no model, default settings are
    // returned.
    c.flingseal = [settings = services_.settingsModel] {
        FlingsealSettings f;
        if (!settings) return f;
        const app::SettingsState& s = settings->state();
        f.password = core::SecureString(s.flingsealPassword.view());
        f.deleteFiles = s.deleteFiles;
        f.markFiles = s.markFilesAsCrypted;
        f.useCryptFolder = s.useCryptFolder;
        f.cryptFolder = s.cryptFolder;
        f.useDecryptFolder = s.useDecryptFolder;
        f.decryptFolder = s.decryptFolder;
        return f;
    };
    c.logFile = ctx_.programFolder + QStringLiteral("LogFile.txt");
    // Returns false when there is no shell. Otherwise it returns openPath's result and calls
    // notShown if the shell later reports that the log was not shown.
    c.openLog = [this, log = c.logFile](std::function<void()> notShown) {
        return ctx_.shell && ctx_.shell->openPath(log.toStdString(), [notShown](bool shown) {
                   if (!shown) notShown();
               });
    };
    return c;
}

// Creates every page once, in order, under the page box. The file, secure-delete and picture pages
// get their widgets only when a prompter exists; otherwise their empty panels remain, so
// navigation still finds them.
void TMainForm::buildPages() {
    new StartPage(ctx_.programFolder, makePage(pageBox1_, QStringLiteral("pStartup")));

    // drives
    DrivesPageActions drives;
    drives.drive = a_.aDrive;
    drives.driveMount = a_.aDriveMount;
    drives.selectImage = a_.aSelectImage;
    drives.properties = a_.aProperties;
    drives.unmountAll = a_.aUnmountAll;
    drives.openDrive = a_.aOpenDrive;
    drives.adminAutoDrives = a_.aAdminAutoDrives;
    drives.autoMount = a_.aAutoMount;
    drives.insert = a_.aInsert;
    drives.remove = a_.aRemove;
    // The drives view and its logic share one actions struct, so the menu, tray and page all drive
    // the same QActions.
    drivesView_ = new DrivesPageView(drives, pageBox1_);
    drivesPage_ = std::make_unique<DrivesPage>(ctx_, services_, *drivesView_, drives,
                                               DrivesPage::Menus{mUnmountDrive_, meUnmountDrive_});
    // The create and wizard views are made now, but their logic is only attached by
    // setupCreationPage once the disk library is loaded.
    createView_ = new CreatePageView(ctx_.texts, {a_.aCreateDrive, a_.aBenchmark}, pageBox1_);
    wizardView_ = new WizardPageView(ctx_.texts, a_.aBenchmark, pageBox1_);

    // passwords and keys: the password page fills its tab once the lists are read; the key
    // tab asks for the access password each time it is shown
    adminKeysPage_ = new AdminKeysPage(pageBox1_, services_.settings, &ctx_.texts);
    keyPage_ = new KeyPage(*services_.certificates, ctx_.prompter, ctx_.texts,
                           {a_.aKeyDuplicate, a_.aKeyRepair, a_.aCertRepair, a_.aCertDelete, ctx_.programFolder},
                           adminKeysPage_->keysPanel());
    // Fires on each tab switch and also when the page opens on a tab, so the context help always
    // matches the visible tab.
    connect(adminKeysPage_, &AdminKeysPage::tabShown, this, [this](int tab) {
        if (tab == AdminKeysPage::KeysTab) {
            // the key tab's own context help, also when the page opens on it
            ShowContextHelp(app::help_page::Keys);
            keyPage_->showTaskChoice();
        } else {
            ShowContextHelp(app::help_page::Passwords);
        }
    });
    // Connected after the handler from buildActions, so on each trigger the page is made active
    // first and then reopened.
    connect(a_.aAdminKeys, &QAction::triggered, adminKeysPage_, &AdminKeysPage::reopen);

    // The folders walked by drops on the file page and the secure-delete page: one list,
    // which a secure delete takes over.
    const auto droppedFolders = std::make_shared<app::DroppedFolders>();
    // file encryption
    auto* encrypt = makePage(pageBox1_, QStringLiteral("pEncrypt"));
    if (ctx_.prompter) {
        FilePageContext c = filePageContext();
        c.droppedFolders = droppedFolders;
        c.actions = {a_.aAddFile, a_.aRmvFiles, a_.aRmvAllFiles, a_.aSelectAll};
        filePage_ = new FilePage(std::move(c), encrypt);
        filePage_->setObjectName(QStringLiteral("FilePage"));
        page_parts::fillHost(encrypt, filePage_);
        // a mode chosen on the tabs shows its help
        connect(filePage_, &FilePage::modeChosen, this, [this](app::FileMode mode) {
            ShowContextHelp(mode == app::FileMode::Decrypt ? app::help_page::DecryptFiles : app::help_page::EncryptFiles);
        });
    }
    // secure delete
    auto* secureDelete = makePage(pageBox1_, QStringLiteral("pSecureDelete"));
    if (ctx_.prompter) {
        auto* trash = new SecureDeletePage(*ctx_.prompter, ctx_.texts, {}, secureDelete,
                                           {a_.aAddToTrash, a_.aRmvFromTrash, a_.aClearTrash,
                                            a_.aSecureDeleteFiles, a_.aSelectAll});
        trash->setObjectName(QStringLiteral("SecureDeletePage"));
        trash->shareDroppedFolders(droppedFolders);
        page_parts::fillHost(secureDelete, trash);
    }
    settingsPage_ = new SettingsPage(a_.aSaveSettings, a_.aUndoSettings, &ctx_.texts,
                                     makePage(pageBox1_, QStringLiteral("pSettings")));
    // Without a settings model the settings page is built but not connected to any model.
    if (services_.settingsModel) settingsPage_->connectModel(*services_.settingsModel);
    // attachments hidden in pictures
    auto* pictures = makePage(pageBox1_, QStringLiteral("pStegano"));
    if (ctx_.prompter) {
        stegano_ = new SteganoPage({a_.aOpenFile, a_.aSaveFile, a_.aCloseFile,
                                    a_.aAddAttachment, a_.aRmvAttachment, a_.aRmvAllAttachments,
                                    a_.aViewAttachments, a_.aSaveAttachment,
                                    a_.aSaveAllAttachments, a_.aSelectAll},
                                   *ctx_.prompter, ctx_.texts,
                                   ctx_.internalKey ? ctx_.internalKey() : core::SecureString(), pictures);
    }
}

// ---------------------------------------------------------------- pages of the disk library

void TMainForm::initPasswordPage() {
    // Runs at most once and needs the password list service. The page goes into the passwords tab
    // of the key administration page.
    if (!services_.passwordLists || passwordPage_) return;
    PasswordPageActions a;
    a.aNewPasswords = a_.aNewPasswords;
    a.aOpenPasswords = a_.aOpenPasswords;
    a.aOpenLast = a_.aOpenLast;
    a.aSavePasswords = a_.aSavePasswords;
    a.aClosePasswords = a_.aClosePasswords;
    a.aAddPassword = a_.aAddPassword;
    a.aEditPassword = a_.aEditPassword;
    a.aDelPassword = a_.aDelPassword;
    a.aHidePassword = a_.aHidePassword;
    a.aChangeListPswd = a_.aChangeListPswd;
    a.aCopyPswd = a_.aCopyPswd;
    a.aInsert = a_.aInsert;
    a.aRemove = a_.aRemove;
    uikit::TPagePanel* host = adminKeysPage_->passwordsPanel();
    passwordPage_ = new PasswordPage(*services_.passwordLists, ctx_.prompter, ctx_.texts, a, host);
    page_parts::fillHost(host, passwordPage_);
    connect(passwordPage_, &PasswordPage::statusChanged, this, [this](const QString& t) { statusPanels_[2]->setText(t); });
    connect(passwordPage_, &PasswordPage::contextHelpWanted, this, &TMainForm::ShowContextHelp);
    // Shows a hidden or minimized window first, then switches to the key page and its passwords
    // tab.
    connect(passwordPage_, &PasswordPage::pageWanted, this, [this] {
        // the window, the key administration page and its password tab come up
        if (!isVisible() || isMinimized()) showNormal();
        pageBox1_->setActivePage(adminKeysPage_);
        adminKeysPage_->showTab(AdminKeysPage::PasswordsTab);
    });
    // Restores the sort saved by releasePasswordLists, so the sort order is carried over between
    // sessions through the preferences.
    passwordPage_->restoreSort(program_.preferences.SortColumn, program_.preferences.SortDirection);
}

// Delegates to the history service, with no check of its own.
app::ListLoad TMainForm::loadPasswordListHistory() { return services_.passwordHistory->load(); }

void TMainForm::savePasswordListHistory() { services_.passwordHistory->save(); }

// With no password page there is no open list, so closing is allowed.
bool TMainForm::confirmCloseWithOpenList() { return passwordPage_ ? passwordPage_->mayCloseWindow() : true; }

bool TMainForm::closePasswordListForQuit() { return passwordPage_ ? passwordPage_->closeListForQuit() : true; }

// Stores the sort column, sort direction and last index that the page hands back, which
// initPasswordPage restores next time.
void TMainForm::releasePasswordLists() {
    if (!passwordPage_) return;
    const PasswordPage::Kept kept = passwordPage_->release();
    program_.preferences.SortColumn = kept.sortColumn;
    program_.preferences.SortDirection = kept.sortDirection;
    program_.preferences.LastIndex = kept.lastIndex;
}

bool TMainForm::AskAccessPassword(bool mode) { return services_.settings->AskAccessPassword(mode); }

// True only when both tools are found; if either one is missing, the result is false.
bool TMainForm::loadFormatLibrary() {
    // The system's formatters for FAT and NTFS.
    return !platform::findExecutable("mkfs.fat").empty() && !platform::findExecutable("mkntfs").empty();
}

// Runs once, and only with the disk library loaded and a prompter present.
void TMainForm::setupCreationPage() {
    if (createPage_ || !libraryLoaded() || !ctx_.prompter) return;
    createPage_ = new CreatePage(ctx_, services_, *createView_, {a_.aCreateDrive, a_.aBenchmark});
    // Without the formatters there is no file-system and label choice.
    createPage_->setFormattersAvailable(formatLibrary_);
    connect(createPage_, &CreatePage::statusChanged, this, [this](const QString& t) { statusPanels_[0]->setText(t); });
    connect(createPage_, &CreatePage::windowWanted, this, [this] {
        if (isHidden()) show();
    });
    connect(createPage_, &CreatePage::windowNotWanted, this, &QWidget::hide);
    connect(createPage_, &CreatePage::busyChanged, this, &TMainForm::creationBusy);
    connect(createPage_, &CreatePage::ended, this, &TMainForm::creationEnded);
    // A newly created image is passed to the drives page to be shown.
    connect(createPage_, &CreatePage::imageMade, drivesPage_.get(), &DrivesPage::showNewImage);

    wizardPage_ = new CreationWizardPage(*wizardView_, *createPage_, *ctx_.prompter, ctx_.texts, appsFolder());
    wizardPage_->setAlwaysUseWizard(program_.preferences.UseWizard);
    connect(wizardPage_, &CreationWizardPage::exitRequested, this, [this] { pageBox1_->setActivePage(createView_); });
    // "always use the wizard": the create command opens the wizard instead of the page
    connect(a_.aCreateDrives, &QAction::triggered, this, [this] {
        if (wizardPage_->alwaysUseWizard()) openWizard();
    });
    connect(createPage_, &CreatePage::wizardWanted, this, &TMainForm::openWizard);

    // The image commands are parented to the window, which keeps them alive without a member
    // pointer.
    auto* commands = new ImageCommands(
        ctx_, services_, {a_.aEncryptImage, a_.aDecryptImage, a_.aChangeImageKey}, this);
    connect(commands, &ImageCommands::imageMade, drivesPage_.get(), &DrivesPage::offerImage);
}

// Creation blocks the create command, the tray's mount and unmount-all entries, and both drive
// menus. The menus come back only when nothing is being created and the driver is running, so a
// stopped driver keeps them off even after creation ends.
void TMainForm::creationBusy(bool busy) {
    for (QAction* a : {a_.aCreateDrives, meMountDrive_, meUnmountAll_}) a->setEnabled(!busy);
    // the drives menu and the notification area's unmount menu as well: nothing may
    // mount or unmount while a new drive is made (without the service they stay off)
    for (QMenu* m : {mmDrives_, meUnmountDrive_}) m->setEnabled(!busy && program_.driverRunning);
}

void TMainForm::openWizard() {
    // The wizard is reset on every open, so it never resumes a previous run.
    wizardPage_->startAnew();
    pageBox1_->setActivePage(wizardView_);
}

// Resets the wizard, then shows the wizard or the create page, whichever the next creation starts
// from.
void TMainForm::creationEnded() {
    wizardPage_->startAnew();
    // back where the next creation starts: the wizard when it is always wanted
    pageBox1_->setActivePage(wizardPage_->alwaysUseWizard() ? static_cast<uikit::TPagePanel*>(wizardView_)
                                                            : static_cast<uikit::TPagePanel*>(createView_));
}

// The three callbacks report one encryption run through the first status panel and the progress
// bar. Each one calls processEvents without user input, so the display repaints during the
// operation while clicks and keys wait.
app::CryptCallbacks TMainForm::cryptCallbacks() {
    app::CryptCallbacks c;
    c.onStart = [this](app::CryptMode mode, int64_t) {
        const bool disc = createPage_ && createPage_->readingDisc();
        int id = txt::create::Encrypting;
        // Encrypt while reading a disc gives ReadingCd, plain encrypt keeps Encrypting, Decrypt
        // gives Decrypting and ChangePassword gives ChangingPassword; any other mode keeps
        // Encrypting.
        if (mode == app::CryptMode::Encrypt && disc) id = txt::create::ReadingCd;
        else if (mode == app::CryptMode::Decrypt) id = txt::create::Decrypting;
        else if (mode == app::CryptMode::ChangePassword) id = txt::create::ChangingPassword;
        statusPanels_[0]->setText(ctx_.texts.text(id));
        // Disc reading is remembered so onProgress knows to estimate the time left; the estimate
        // is restarted with the current time.
        cdProgressVisible_ = disc;
        if (disc) {
            eta_.start(nowSeconds());
            // the wizard's disc page shows the progress and the time left
            if (wizardPage_) {
                wizardPage_->showDiscReading();
                pageBox1_->setActivePage(wizardView_);
            }
        }
        pbFormatProgress_->setRange(0, 100);
        pbFormatProgress_->setValue(0);
        pbFormatProgress_->show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    c.onProgress = [this](int32_t percent) {
        // Only the low byte is kept, giving 0 to 255; for example 0x132 becomes 0x32, which is 50.
        // The bar is then capped at 100.
        const int p = percent & 0xFF;
        if (cdProgressVisible_) {
            eta_.estimate(p, nowSeconds());
            using namespace txt::shared;
            const auto t = [this](int id) { return ctx_.texts.text(id); };
            const app::RemainingTime::Words words{t(Days),    t(Day),    t(Hours),   t(Hour),
                                                  t(Minutes), t(Minute), t(Seconds), t(AlmostDone)};
            // The wizard shows the percentage with "time left" followed by the estimate, worded in
            // the current language's day, hour, minute and second words.
            if (wizardPage_) wizardPage_->showDiscProgress(p, t(TimeLeft) + app::RemainingTime::text(eta_.last(), p, words));
        }
        pbFormatProgress_->setValue(std::min(p, 100));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    // Success or failure is ignored; the status, bar and disc flag are reset either way.
    c.onFinish = [this](bool) {
        statusPanels_[0]->clear();
        pbFormatProgress_->setValue(0);
        pbFormatProgress_->hide();
        cdProgressVisible_ = false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    return c;
}

}  // namespace sablewarden::ui
