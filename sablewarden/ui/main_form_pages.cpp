// The widgets of the main window: actions, menus, the notification-area menu, the left
// frame with the task panes and the context help, the status bar, and the page box with
// every page. Pages that later work fills already carry their heading, their sections
// and the components whose captions the language file sets.
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QEvent>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "platform/shell_opener.h"
#include "ui/main_form.h"
#include "ui/main_form_captions.h"
#include "ui/page_parts.h"
#include "ui/task_pane.h"
#include "ui/tray_icon.h"
#include "uikit/gradient_panel.h"
#include "uikit/page_box.h"
#include "uikit/shape_panel.h"
#include "uikit/win_tab.h"
#include "ui/secure_delete_page.h"
#include "app/settings.h"
#include "common/helpers.h"
#include "ui/crypt_dialog.h"
#include "ui/file_page.h"
#include "ui/create_page.h"
#include "ui/creation_wizard_page.h"
#include "ui/drives_page.h"
#include "ui/settings_page.h"
#include "ui/start_page.h"
#include "ui/stegano_page.h"

namespace sablewarden::ui {

namespace {

const QColor kPageColor(0xF4, 0xF6, 0xFA);
const QColor kHeadingStart(0x2B, 0x4C, 0x86);

bool isComboName(const QString& n) {
    return n == QLatin1String("cbEncryption") || n == QLatin1String("cbFormat") || n == QLatin1String("cbFormat2") ||
           n == QLatin1String("cbCompression") || n == QLatin1String("cbDriveLetter") ||
           n == QLatin1String("cbDriveLetter2") || n == QLatin1String("cbStartFile") ||
           n == QLatin1String("cbPasswordList") || n == QLatin1String("cbSize") || n == QLatin1String("cbImage");
}

int columnCount(const QString& tree) {
    if (tree == QLatin1String("vtDrives")) return 6;
    if (tree == QLatin1String("vtPasswords")) return 4;
    if (tree == QLatin1String("vtCertificates")) return 3;
    return 5;  // vtFiles, vtTrash
}

// A component made from its name, as the form descriptions name them.
QWidget* component(const QString& n, QWidget* parent) {
    QWidget* w = nullptr;
    if (n.startsWith(QLatin1String("btn"))) {
        w = new QPushButton(parent);
    } else if (isComboName(n)) {
        w = new QComboBox(parent);
    } else if (n.startsWith(QLatin1String("cb"))) {
        auto* c = new QCheckBox(parent);
        w = c;
    } else if (n.startsWith(QLatin1String("rb")) || n.startsWith(QLatin1String("prb"))) {
        w = new QRadioButton(parent);
    } else if (n.startsWith(QLatin1String("Label")) || (n.size() > 1 && n[0] == 'l' && n[1].isUpper())) {
        auto* l = new QLabel(parent);
        l->setWordWrap(true);
        w = l;
    } else if (n.startsWith(QLatin1String("vt"))) {
        auto* t = new QTreeWidget(parent);
        t->setColumnCount(columnCount(n));
        t->setHeaderLabels(QStringList(QString()) << QStringList(columnCount(n) - 1, QString()));
        t->setRootIsDecorated(n == QLatin1String("vtPasswords"));
        t->header()->setStretchLastSection(true);
        t->setMinimumHeight(120);
        w = t;
    } else if (n.startsWith(QLatin1String("e"))) {
        w = new QLineEdit(parent);
    } else if (n.endsWith(QLatin1String("Hint")) || n.startsWith(QLatin1String("pCondense"))) {
        auto* g = new uikit::TGradientPanel(parent);
        g->setMultiLine(true);
        g->setWordWrap(true);
        g->setColor(kPageColor);
        g->setMinimumHeight(36);
        w = g;
    } else {
        // choice and title panels
        auto* g = new uikit::TGradientPanel(parent);
        g->setColor(QColor(0xDD, 0xE6, 0xF4));
        g->setWordWrap(true);
        g->setMultiLine(true);
        g->setIndent(8);
        g->setMinimumHeight(28);
        w = g;
    }
    w->setObjectName(n);
    return w;
}

// A section: a shape panel with its caption in the frame and its components in rows: a
// label with the field after it on one row, check boxes, radio buttons, panels and trees
// across the whole row, other fields alone in the right column.
uikit::TShapePanel* section(const QString& name, const QStringList& items, QWidget* parent) {
    auto* s = new uikit::TShapePanel(parent);
    s->setObjectName(name);
    // only sections that the language file names show a caption in their frame
    bool named = false;
    for (const CaptionEntry& e : MainFormCaptions())
        if (name == QLatin1String(e.objectName)) named = true;
    s->setShowCaption(named);
    s->setColor(Qt::white);
    auto* grid = new QGridLayout(s);
    grid->setContentsMargins(12, named ? QFontMetrics(s->font()).height() + 10 : 10, 12, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    int row = 0;
    bool labelOpen = false;  // a label waits for its field in column 1
    for (const QString& n : items) {
        QWidget* w = component(n, s);
        const bool wide = qobject_cast<QTreeWidget*>(w) || qobject_cast<uikit::TGradientPanel*>(w) ||
                          qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
        if (wide) {
            if (labelOpen) ++row;
            labelOpen = false;
            grid->addWidget(w, row++, 0, 1, 2);
        } else if (qobject_cast<QLabel*>(w)) {
            if (labelOpen) ++row;
            grid->addWidget(w, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
            labelOpen = true;
        } else if (!labelOpen && qobject_cast<QPushButton*>(w)) {
            grid->addWidget(w, row++, 0, 1, 2, Qt::AlignLeft);  // a button of its own
        } else {
            const Qt::Alignment align = qobject_cast<QPushButton*>(w) ? Qt::AlignLeft : Qt::Alignment();
            grid->addWidget(w, row++, 1, align);
            labelOpen = false;
        }
    }
    grid->setColumnStretch(1, 1);
    return s;
}

struct SectionSpec {
    const char* name;
    QStringList items;
};

uikit::TPagePanel* makePage(uikit::TPageBox* box, const QString& name) {
    auto* p = new uikit::TPagePanel(box);
    p->setObjectName(name);
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, kPageColor);
    p->setPalette(pal);
    return p;
}

// A page: its heading, then its sections one below the other in a scrolling area, so that
// a small window or large fonts never squeeze them.
QVBoxLayout* fillPage(uikit::TPagePanel* p, const QString& headingName, const std::vector<SectionSpec>& sections) {
    auto* outer = new QVBoxLayout(p);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);
    if (!headingName.isEmpty()) outer->addWidget(page_parts::heading(p, headingName.toLatin1().constData()));
    auto* scroll = new QScrollArea(p);
    scroll->setObjectName(p->objectName() + QStringLiteral("Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(p->objectName() + QStringLiteral("Content"));
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, kPageColor);
    content->setPalette(pal);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    for (const auto& s : sections) v->addWidget(section(QString::fromLatin1(s.name), s.items, content));
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    return v;
}

QToolButton* actionButton(QAction* a, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setObjectName(QStringLiteral("tb_") + a->objectName());
    return b;
}

// The buttons of a page's actions, at most three to a row so that long texts and large
// fonts still fit the page's width.
// The page's command buttons, `perRow` to a row.
QGridLayout* actionRow(const QList<QAction*>& actions, QWidget* parent, int perRow = 3) {
    auto* g = new QGridLayout;
    int i = 0;
    for (QAction* a : actions) {
        g->addWidget(actionButton(a, parent), i / perRow, i % perRow);
        ++i;
    }
    g->setColumnStretch(perRow, 1);
    return g;
}

}  // namespace

void TMainForm::buildActions() {
    // every action of the window, named as the language table names them
    for (const CaptionEntry& e : MainFormCaptions()) {
        const QString n = QString::fromLatin1(e.objectName);
        if (n.size() > 1 && n[0] == 'a' && n[1].isUpper() && !findChild<QAction*>(n)) {
            auto* a = new QAction(this);
            a->setObjectName(n);
        }
    }
    action("aQuit")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    action("aHelp")->setShortcut(QKeySequence(Qt::Key_F1));
    action("aSelectAll")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    action("aSelectAll")->setEnabled(false);
    connect(action("aQuit"), &QAction::triggered, this, [this] { aQuitExecute(); });
    connect(action("aClose"), &QAction::triggered, this, [this] { aCloseExecute(); });
    connect(action("aHelp"), &QAction::triggered, this, [this] { aHelpExecute(); });
    connect(action("aUpdate"), &QAction::triggered, this, [this] { aUpdateExecute(); });
    connect(action("aAbout"), &QAction::triggered, this, [this] {
        if (ctx_.showAbout) ctx_.showAbout();
    });
    connect(action("aKestrix"), &QAction::triggered, this, [this] {
        if (ctx_.shell && !ctx_.homePage.isEmpty()) ctx_.shell->openUrl(ctx_.homePage.toStdString());
    });
    connect(action("aDriveMount"), &QAction::triggered, this, [this] { mounts().chooseAndMount(); });
    connect(action("aUnmountAll"), &QAction::triggered, this, [this] { mounts().unmountAll(); });
    connect(action("aOpenPasswords"), &QAction::triggered, this, [this] { aOpenPasswordsExecute(); });
    connect(action("aAutoMount"), &QAction::triggered, this, [this] { aAutoMountExecute(); });
    connect(action("aAdminAutoDrives"), &QAction::triggered, this, [this] { aAdminAutoDrivesExecute(); });
    // pages reached through actions
    const struct { const char* action; const char* page; int help; } pages[] = {
        {"aAdminDrives", "pAdminDrives", 1}, {"aCreateDrives", "pAddDrives", 2}, {"aEncryptFiles", "pEncrypt", 3},
        {"aDecryptFiles", "pEncrypt", 4},    {"aAdminKeys", "pAdminKeys", 5},    {"aSettings", "pSettings", 7},
        {"aSecureDelete", "pSecureDelete", 10}, {"aHideFiles", "pStegano", 11},
    };
    for (const auto& p : pages) {
        const QString pageName = QString::fromLatin1(p.page);
        const int help = p.help;
        connect(action(p.action), &QAction::triggered, this, [this, pageName, help] {
            saveFilePageState();
            ShowContextHelp(help);
            // The settings page may be protected by the access password.
            if (pageName == QLatin1String("pSettings") && !AskAccessPassword(false)) return;
            pageBox1_->setActivePage(page(pageName));
            // the file page in the action's mode (its list is read with the others)
            if (pageName == QLatin1String("pEncrypt") && filePage_ && libraryLoaded()) filePage_->setMode(help == 3 ? 0 : 1);
        });
    }
}

void TMainForm::buildMenus() {
    auto* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    auto menu = [&](const char* name) {
        auto* m = bar->addMenu(QString());
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    // a menu entry of its own name that runs an action
    auto entry = [this](QMenu* m, const char* name, const char* runs) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        QAction* target = action(runs);
        connect(a, &QAction::triggered, target, &QAction::trigger);
        connect(target, &QAction::enabledChanged, a, &QAction::setEnabled);
        m->addAction(a);
        return a;
    };
    QMenu* file = menu("mmFile");
    entry(file, "mEncrypt", "aEncryptFiles");
    entry(file, "mDecrypt", "aDecryptFiles");
    file->addAction(action("aSecureDelete"));
    file->addAction(action("aHideFiles"));
    file->addSeparator();
    file->addAction(action("aNewPasswords"));
    file->addAction(action("aOpenPasswords"));
    file->addAction(action("aOpenLast"));
    file->addAction(action("aSavePasswords"));
    file->addAction(action("aClosePasswords"));
    entry(file, "mAdminKeys", "aAdminKeys");
    file->addSeparator();
    file->addAction(action("aClose"));
    file->addAction(action("aQuit"));

    QMenu* edit = menu("mmEdit");
    entry(edit, "mAddPassword", "aAddPassword");
    entry(edit, "mEditPassword", "aEditPassword");
    entry(edit, "mDeletePassword", "aDelPassword");
    edit->addSeparator();
    edit->addAction(action("aSelectAll"));
    edit->addSeparator();
    entry(edit, "mSettings", "aSettings");

    QMenu* drives = menu("mmDrives");
    drives->addAction(action("aDriveMount"));
    auto* unmount = drives->addMenu(QString());
    unmount->setObjectName(QStringLiteral("mUnmountDrive"));
    drives->addAction(action("aUnmountAll"));
    drives->addAction(action("aOpenDrive"));  // shown while a mounted row is focused
    drives->addSeparator();
    entry(drives, "mAdminDrives", "aAdminDrives");
    entry(drives, "mCreateDrive", "aCreateDrives");
    drives->addAction(action("aAutoMount"));
    drives->addSeparator();
    drives->addAction(action("aEncryptImage"));
    drives->addAction(action("aDecryptImage"));
    drives->addAction(action("aChangeImageKey"));

    mmLanguage_ = menu("mmLanguage");

    QMenu* help = menu("mmHelp");
    help->addAction(action("aHelp"));
    help->addAction(action("aUpdate"));
    help->addAction(action("aKestrix"));
    help->addSeparator();
    help->addAction(action("aAbout"));

    // the notification area's menu
    pmTaskBar_ = new QMenu(this);
    pmTaskBar_->setObjectName(QStringLiteral("pmTaskBar"));
    auto trayEntry = [this](const char* name, std::function<void()> run) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
        pmTaskBar_->addAction(a);
        return a;
    };
    trayEntry("meMountDrive", [this] { meMountDriveClick(); });
    auto* trayUnmount = pmTaskBar_->addMenu(QString());
    trayUnmount->setObjectName(QStringLiteral("meUnmountDrive"));
    trayEntry("meUnmountAll", [this] { meUnmountAllClick(); });
    pmTaskBar_->addSeparator();
    trayEntry("meOpenPasswords", [this] { meOpenPasswordsClick(); });
    trayEntry("meClosePasswords", [this] { action("aClosePasswords")->trigger(); });
    pmTaskBar_->addSeparator();
    trayEntry("meOpenMain", [this] { meOpenMainClick(); });
    trayEntry("meQuit", [this] { aQuitExecute(); });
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
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

void TMainForm::buildTray() {
    setWindowIcon(programIcon());
    if (ctx_.makeTray) tray_ = ctx_.makeTray();
    trayAvailable_ = tray_ && tray_->available();
    if (!tray_) return;
    tray_->setIcon(windowIcon());
    tray_->setToolTip(QStringLiteral("Sablewarden"));
    tray_->setMenu(pmTaskBar_);
    tray_->setOnClick([this] { meOpenMainClick(); });
    tray_->show();
}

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
    pLeftFrame_->setMinimumWidth(190);
    pLeftFrame_->setMaximumWidth(260);
    auto* left = new QVBoxLayout(pLeftFrame_);
    left->setContentsMargins(8, 8, 8, 6);
    left->setSpacing(8);

    auto* wbDrives = new TaskPane(QStringLiteral("wbDrives"), pLeftFrame_);
    wbDrives->addAction(action("aAdminDrives"));
    wbDrives->addAction(action("aCreateDrives"));
    wbDrives->addAction(action("aDriveMount"));
    left->addWidget(wbDrives);
    auto* wbFiles = new TaskPane(QStringLiteral("wbFiles"), pLeftFrame_);
    wbFiles->addItem([this] { action("aEncryptFiles")->trigger(); });
    wbFiles->addItem([this] { action("aDecryptFiles")->trigger(); });
    wbFiles->addItem([this] { action("aSecureDelete")->trigger(); });
    left->addWidget(wbFiles);
    auto* wbKeys = new TaskPane(QStringLiteral("wbKeys"), pLeftFrame_);
    wbKeys->addAction(action("aAdminKeys"));
    wbKeys->addAction(action("aOpenPasswords"));
    left->addWidget(wbKeys);
    auto* wbPrefs = new TaskPane(QStringLiteral("wbPrefs"), pLeftFrame_);
    wbPrefs->addAction(action("aSettings"));
    wbPrefs->addAction(action("aHideFiles"));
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
    helpPanel_->setMinimumHeight(QFontMetrics(bold).height() + 6);
    helpPanel_->setCursor(Qt::PointingHandCursor);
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
    helpOpacity_->setOpacity(0.0);
    pHelp_->setGraphicsEffect(helpOpacity_);
    scroll->setWidget(pHelp_);
    QPalette sp = scroll->palette();
    sp.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE8));
    scroll->setPalette(sp);
    hv->addWidget(scroll, 1);
    left->addWidget(pHelpFrame_, 1);
    h->addWidget(pLeftFrame_);

    panel1_ = new QWidget(central);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    auto* pv = new QVBoxLayout(panel1_);
    pv->setContentsMargins(0, 0, 0, 0);
    pageBox1_ = new uikit::TPageBox(panel1_);
    pageBox1_->setObjectName(QStringLiteral("PageBox1"));
    pageBox1_->setMinWidth(560);
    pageBox1_->setMinHeight(440);
    pv->addWidget(pageBox1_);
    h->addWidget(panel1_, 1);
    setCentralWidget(central);
    connect(pageBox1_, &uikit::TPageBox::changed, this, [this] {
        const QString n = pageBox1_->ActivePage() ? pageBox1_->ActivePage()->objectName() : QString();
        action("aSelectAll")->setEnabled(n == QLatin1String("pEncrypt") || n == QLatin1String("pSecureDelete") ||
                                         n == QLatin1String("pStegano"));
    });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == helpPanel_ && event->type() == QEvent::MouseButtonRelease) HelpPanelClick();
    return QMainWindow::eventFilter(watched, event);
}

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
    pbFormatProgress_ = new QProgressBar(bar);
    pbFormatProgress_->setObjectName(QStringLiteral("pbFormatProgress"));
    pbFormatProgress_->setRange(0, 100);
    pbFormatProgress_->setMaximumWidth(196);
    bar->addPermanentWidget(pbFormatProgress_);
    pbFormatProgress_->hide();
}

void TMainForm::saveFilePageState() {
    // Without the disk library no list was read, so none is written.
    if (!filePage_ || !libraryLoaded()) return;
    filePage_->SaveEncryptPageState();
    filePage_->SaveFileList();
}

uikit::TPagePanel* TMainForm::page(const QString& name) const {
    return findChild<uikit::TPagePanel*>(name);
}

void TMainForm::buildPages() {

    // start page
    new StartPage(ctx_.programFolder, makePage(pageBox1_, QStringLiteral("pStartup")));
    // drives
    drivesView_ = new DrivesPageView({action("aDriveMount"), action("aSelectImage"), action("aProperties"),
                                      action("aUnmountAll"), action("aAdminAutoDrives"), action("aOpenDrive")},
                                     pageBox1_);
    // drive creation
    createView_ = new CreatePageView(ctx_.texts, {action("aCreateDrive"), action("aBenchmark")}, pageBox1_);
    // creation wizard
    wizardView_ = new WizardPageView(ctx_.texts, action("aBenchmark"), pageBox1_);
    // passwords and keys: the tab strip over the password page and the key tab
    {
        auto* p = makePage(pageBox1_, QStringLiteral("pAdminKeys"));
        auto* v = new QVBoxLayout(p);
        v->setContentsMargins(8, 8, 8, 8);
        v->setSpacing(8);
        v->addWidget(page_parts::heading(p, "GradientPanel6"));
        auto* tabs = new uikit::TWinTab(p);
        tabs->setObjectName(QStringLiteral("WinTab1"));
        tabs->setMinimumHeight(26);
        v->addWidget(tabs);
        auto* box2 = new uikit::TPageBox(p);
        box2->setObjectName(QStringLiteral("PageBox2"));
        v->addWidget(box2, 1);
        auto* passwords = makePage(box2, QStringLiteral("pPasswords"));  // the password page fills it
        makeKeyPage(makePage(box2, QStringLiteral("pKeys")));
        box2->setActivePage(passwords);
        connectKeyTabs(tabs, box2);
    }
    // The folders walked by drops on the file page and the secure-delete page: one list,
    // which a secure delete takes over.
    const auto droppedFolders = std::make_shared<app::DroppedFolders>();
    // file encryption
    {
        auto* p = makePage(pageBox1_, QStringLiteral("pEncrypt"));
        auto* v = fillPage(p, QStringLiteral("GradientPanel3"), {});
        // The tabs, the list, the options and the runs: the file page's own widget.
        if (ctx_.prompter) {
            cryptDlg_ = new TCryptDlg(ctx_, this);
            FilePageContext c;
            c.prompter = ctx_.prompter;
            c.texts = &ctx_.texts;
            c.dataFolder = dataFolder().toStdString();
            if (ctx_.internalKey) {
                const core::SecureString key = ctx_.internalKey();
                c.internalKey.assign(key.data(), key.size());
            }
            c.binding = common::CurrentDriveBinding(ctx_.programFolder.toStdString());
            c.cryptDlg = cryptDlg_;
            c.encryptOptions = &prefs_.Encrypt;
            c.decryptOptions = &prefs_.Decrypt;
            c.flingseal = [this] {
                FlingsealSettings f;
                ensureSettings();
                if (!settings_) return f;
                const app::SettingsState& s = settings_->state();
                f.password = std::string(s.flingsealPassword.view());
                f.deleteFiles = s.deleteFiles;
                f.markFiles = s.markFilesAsCrypted;
                f.useCryptFolder = s.useCryptFolder;
                f.cryptFolder = s.cryptFolder;
                f.useDecryptFolder = s.useDecryptFolder;
                f.decryptFolder = s.decryptFolder;
                return f;
            };
            c.logFile = ctx_.programFolder + QStringLiteral("LogFile.txt");
            c.openLog = [this, log = c.logFile] { return ctx_.shell && ctx_.shell->openPath(log.toStdString()); };
            c.droppedFolders = droppedFolders;
            filePage_ = new FilePage(std::move(c), p);
            filePage_->setObjectName(QStringLiteral("FilePage"));
            v->addWidget(filePage_, 1);
            // the heading of the options, right above them
            if (auto* pageLayout = qobject_cast<QVBoxLayout*>(filePage_->layout())) {
                auto* heading = new QLabel(filePage_);
                heading->setObjectName(QStringLiteral("pCryptSettings"));
                pageLayout->insertWidget(pageLayout->count() - 1, heading);
            }
            connect(action("aAddFile"), &QAction::triggered, filePage_, &FilePage::aAddFileExecute);
            connect(action("aRmvFiles"), &QAction::triggered, filePage_, &FilePage::aRmvFilesExecute);
            connect(action("aRmvAllFiles"), &QAction::triggered, filePage_, &FilePage::aRmvAllFilesExecute);
            connect(action("aSelectAll"), &QAction::triggered, filePage_, [this, p] {
                if (pageBox1_->ActivePage() == p) filePage_->aSelectAllExecute();
            });
            // a mode chosen on the tabs shows its help
            connect(filePage_, &FilePage::modeChosen, this, [this](int mode) { ShowContextHelp(mode == 1 ? 4 : 3); });
            // the heading names the mode the page is in
            auto* pageHeading = p->findChild<uikit::TGradientPanel*>(QStringLiteral("GradientPanel3"));
            connect(filePage_, &FilePage::headingChanged, p, [pageHeading](const QString& text) {
                if (pageHeading && !text.isEmpty()) pageHeading->setCaption(text);
            });
        } else {
            auto* tabs = new uikit::TWinTab(p);
            tabs->setObjectName(QStringLiteral("WinTab2"));
            tabs->setMinimumHeight(26);
            v->addWidget(tabs);
            v->addWidget(component(QStringLiteral("vtFiles"), p), 1);
            v->addLayout(actionRow({action("aAddFile"), action("aRmvFiles"), action("aRmvAllFiles")}, p));
            v->addWidget(section(QStringLiteral("pCryptSettings"),
                                 {"cbUseFlingsealSettings", "cbCheck", "cbMarkAsCrypted", "eDestPath",
                                  "btnSelectDestPath"},
                                 p));
        }
    }
    // secure delete
    {
        auto* p = makePage(pageBox1_, QStringLiteral("pSecureDelete"));
        auto* v = fillPage(p, QStringLiteral("GradientPanel2"), {});
        v->addLayout(actionRow({action("aAddToTrash"), action("aRmvFromTrash"), action("aClearTrash"),
                                action("aSecureDeleteFiles")},
                               p, 4));
        // The list, the run and its bars: the secure-delete page's own widget.
        if (ctx_.prompter) {
            auto* trash = new SecureDeletePage(
                *ctx_.prompter, ctx_.texts, {}, p,
                {action("aAddToTrash"), action("aRmvFromTrash"), action("aClearTrash"), action("aSecureDeleteFiles")});
            trash->setObjectName(QStringLiteral("SecureDeletePage"));
            trash->shareDroppedFolders(droppedFolders);
            connect(action("aSelectAll"), &QAction::triggered, trash, [this, p, trash] {
                if (pageBox1_->ActivePage() == p) trash->aSelectAllExecute();
            });
            v->addWidget(trash, 1);
        }
    }
    // settings
    settingsPage_ = new SettingsPage(action("aSaveSettings"), action("aUndoSettings"), &ctx_.texts,
                                     makePage(pageBox1_, QStringLiteral("pSettings")));
    // attachments hidden in pictures
    {
        auto* p = makePage(pageBox1_, QStringLiteral("pStegano"));
        if (ctx_.prompter) {
            SteganoPage::Actions a{action("aOpenFile"),         action("aSaveFile"),       action("aCloseFile"),
                                   action("aAddAttachment"),    action("aRmvAttachment"),  action("aRmvAllAttachments"),
                                   action("aViewAttachments"),  action("aSaveAttachment"), action("aSaveAllAttachments")};
            stegano_ = std::make_unique<SteganoPage>(p, a, *ctx_.prompter, ctx_.texts,
                                                     ctx_.internalKey ? ctx_.internalKey() : core::SecureString());
            // Edit > Select all on the picture page: every attachment
            connect(action("aSelectAll"), &QAction::triggered, this, [this] {
                if (stegano_ && pageBox1_->ActivePage() == page(QStringLiteral("pStegano"))) stegano_->aSelectAllExecute();
            });
        }
    }
}

}  // namespace sablewarden::ui
