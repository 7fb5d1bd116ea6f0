// The main window at a scale factor of 200 % and after a session at another scale. The scale
// is fixed when the application starts, so each session runs in a child process of this
// test program (one of the DISABLED_ sessions below) on a screen of 1600 x 1000 pixels, with
// the program folder the parent made; the parent checks that the child's checks passed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QHelpEvent>
#include <QTabBar>
#include <QToolTip>
#include <QToolButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/preferences.h"
#include "main_form_setup.h"
#include "scripted_prompter.h"
#include "temp_dir.h"
#include "test_window.h"
#include "testing/fake_disk_library.h"
#include "ui/main_form.h"
#include "ui/password_page.h"
#include "ui/task_pane.h"
#include "uikit/page_box.h"
#include "uikit/win_tab.h"

namespace fs = std::filesystem;
using namespace sablewarden;

namespace {

constexpr char kFolderVariable[] = "SCALED_WINDOW_FOLDER";
const QSize kScreen(1600, 1000);

// Runs the session `name` in a child at `scale`; the child's output when it failed.
::testing::AssertionResult runSession(const char* name, const char* scale, const fs::path& folder) {
    const QString config = QString::fromStdString((folder / "screen.json").string());
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return ::testing::AssertionFailure() << "cannot write the screen";
        f.write(QStringLiteral("{\"screens\":[{\"name\":\"wide\",\"x\":0,\"y\":0,\"width\":%1,\"height\":%2,"
                               "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}")
                    .arg(kScreen.width())
                    .arg(kScreen.height())
                    .toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
    env.insert(QString::fromLatin1(kFolderVariable), QString::fromStdString(folder.string()));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=ScaledSession.DISABLED_") + QString::fromLatin1(name)});
    if (!child.waitForFinished(600000)) {
        child.kill();
        child.waitForFinished();
        return ::testing::AssertionFailure() << name << " did not end";
    }
    const QString out = QString::fromUtf8(child.readAll());
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
        !out.contains(QStringLiteral("[  PASSED  ] 1 test")))
        return ::testing::AssertionFailure() << name << " at " << scale << ":\n" << out.toStdString();
    return ::testing::AssertionSuccess();
}

// A program folder for the sessions: the built texts and resources, and a data folder.
class ScaledWindow : public ::testing::Test {
protected:
    void SetUp() override {
        testprog::copyBuilt(dir, {"Sablewarden.rsrc", "Lang_DE.rsrc", "Lang_EN.rsrc"});
        fs::create_directories(dir / "Data");
    }
    testing_support::TempDir dir;
};

// One session of the main window in the folder the parent gave, in a language.
class ScaledSession : public ::testing::Test {
protected:
    void SetUp() override {
        const char* folder = std::getenv(kFolderVariable);
        ASSERT_NE(folder, nullptr) << "runs only as a session of ScaledWindow";
        this->folder = folder;
    }
    void TearDown() override { close(); }
    void open(int language) {
        close();
        ctx.programFolder = QString::fromStdString(folder.string()) + QLatin1Char('/');
        ctx.userLanguage = language;
        ctx.languageList = {language == 1031 ? QStringLiteral("1031\\Lang_DE.rsrc\\Deutsch")
                                             : QStringLiteral("1033\\Lang_EN.rsrc\\English")};
        ctx.loadDiskLibrary = [](const QString&) {
            return std::unique_ptr<app::DiskLibrary>(std::make_unique<sablewarden::testing::FakeDiskLibrary>());
        };
        ctx.prompter = &prompter;  // the pages that ask are built only with one
        window = std::make_unique<testprog::TestWindow>(ctx);
        form = &window->form();
        form->FormCreate();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    }
    void close() {
        if (form) form->FormDestroy();
        form = nullptr;
        window.reset();
    }
    // The window's place as "Preferences.prf" keeps it: the frame's top left and the inner
    // size, in the screen's own pixels.
    QRect physicalPlace() const {
        const qreal r = form->devicePixelRatio();
        const QPoint at = form->frameGeometry().topLeft();
        return QRect(int(at.x() * r), int(at.y() * r), int(form->width() * r), int(form->height() * r));
    }
    void saveSeen(const char* file, const QRect& r) {
        std::ofstream(folder / file) << r.x() << ' ' << r.y() << ' ' << r.width() << ' ' << r.height();
    }
    // The place "Preferences.prf" holds (the screen's own pixels).
    QRect storedPlace() const {
        const app::Preferences p = app::LoadPreferences(folder / "Data" / "Preferences.prf", 0x01030000);
        return QRect(p.Left, p.Top, p.Width, p.Height);
    }
    QRect readSeen(const char* file) {
        int x = 0, y = 0, w = 0, h = 0;
        std::ifstream(folder / file) >> x >> y >> w >> h;
        return QRect(x, y, w, h);
    }

    // The active page as a user sees it: the page box scrolls nothing (the page's own
    // scrolling body is the one scroll area), every control outside a scrolling body lies
    // inside the box's visible area, and no two controls of one layout overlap.
    void checkPage(const char* what) {
        SCOPED_TRACE(what);
        QCoreApplication::processEvents();
        auto* box = form->PageBox1();
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->verticalScrollBar()->isVisible()) << "a scroll bar around the page's own";
        EXPECT_FALSE(box->horizontalScrollBar()->isVisible()) << "a scroll bar around the page's own";
        QWidget* page = box->ActivePage();
        ASSERT_NE(page, nullptr);
        const QRect visible(box->viewport()->mapTo(form, QPoint(0, 0)), box->viewport()->size());
        const QRect screen = form->screen()->availableGeometry();
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->size().isEmpty()) continue;
            if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLabel*>(w) && !w->focusPolicy()) continue;
            bool scrolled = false;  // inside a scrolling body: reached by its scroll bar
            for (QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
                if (qobject_cast<QScrollArea*>(p)) scrolled = true;
            const QRect at(w->mapTo(form, QPoint(0, 0)), w->size());
            if (!scrolled) {
                EXPECT_TRUE(visible.contains(at)) << w->objectName().toStdString() << " at " << at.x() << "," << at.y()
                                                  << " " << at.width() << "x" << at.height() << " is out of sight";
                EXPECT_TRUE(screen.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size())))
                    << w->objectName().toStdString() << " is beyond the screen";
            }
            QWidget* parent = w->parentWidget();
            if (!parent || !parent->layout() || parent->layout()->indexOf(w) < 0) continue;
            for (QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other <= w || !other->isVisible() || other->size().isEmpty() || parent->layout()->indexOf(other) < 0)
                    continue;
                EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                    << w->objectName().toStdString() << " overlaps " << other->objectName().toStdString();
            }
        }
    }

    // Every caption of the active page whole: no scrolling body wider than what it shows
    // (the bodies scroll down only), no button, box or one-line label narrower than its
    // text, no widget beyond its parent, every tab inside its bar.
    void checkWhole(const char* what) {
        SCOPED_TRACE(what);
        QCoreApplication::processEvents();
        QWidget* page = form->PageBox1()->ActivePage();
        ASSERT_NE(page, nullptr);
        for (QScrollArea* s : page->findChildren<QScrollArea*>()) {
            if (!s->isVisible() || !s->widget()) continue;
            EXPECT_LE(s->widget()->width(), s->viewport()->width())
                << s->objectName().toStdString() << " is cut at the right";
        }
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->size().isEmpty() || qobject_cast<QScrollBar*>(w)) continue;
            const std::string name = w->objectName().toStdString();
            QWidget* parent = w->parentWidget();
            if (parent && parent->layout() && parent->layout()->indexOf(w) >= 0) {
                EXPECT_TRUE(parent->rect().contains(w->geometry()))
                    << name << " reaches beyond " << parent->objectName().toStdString();
            }
            const auto* label = qobject_cast<QLabel*>(w);
            const bool caption = qobject_cast<QAbstractButton*>(w) ||
                                 (label && !label->wordWrap() && !label->text().isEmpty() && label->pixmap().isNull());
            if (caption) {
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name << " cuts its text";
            }
            if (auto* tabs = qobject_cast<QTabBar*>(w)) {
                for (int i = 0; i < tabs->count(); ++i) {
                    EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << name << " cuts tab " << i;
                }
            }
        }
    }
    // The left frame beside every page: the task panes' entries at their full height (none
    // squeezed into the next), and the hint below with room for some lines and a scroll bar
    // of its own whenever its text is longer.
    void checkLeftFrame(const char* what) {
        SCOPED_TRACE(what);
        QCoreApplication::processEvents();
        for (ui::TaskPane* pane : form->findChildren<ui::TaskPane*>()) {
            if (!pane->isVisible()) continue;
            for (QToolButton* entry : pane->findChildren<QToolButton*>()) {
                if (!entry->isVisible()) continue;
                EXPECT_GE(entry->height(), entry->sizeHint().height()) << entry->objectName().toStdString() << " is squeezed";
                EXPECT_GE(entry->width(), entry->sizeHint().width()) << entry->objectName().toStdString() << " cuts its text";
            }
        }
        auto* scroll = form->findChild<QScrollArea*>(QStringLiteral("HelpScroll"));
        auto* hint = form->findChild<QLabel*>(QStringLiteral("pHelp"));
        ASSERT_TRUE(scroll && hint);
        ASSERT_TRUE(scroll->isVisible());
        const QRect shown(scroll->mapTo(form, QPoint(0, 0)), scroll->size());
        EXPECT_TRUE(form->rect().contains(shown)) << "the hint is out of sight";
        EXPECT_GE(scroll->viewport()->height(), 3 * hint->fontMetrics().lineSpacing()) << "the hint shows too little";
        if (hint->heightForWidth(scroll->viewport()->width()) > scroll->viewport()->height()) {
            EXPECT_TRUE(scroll->verticalScrollBar()->isVisible()) << "the hint is cut without a scroll bar";
        }
    }
    // The open password list's name and path in the status bar, whole.
    void checkStatusPath() {
        const QString path = QStringLiteral("Meine Passwörter : /home/benutzer/Dokumente/Passwortlisten/Privat/Zugänge 2024.swl");
        auto* passwords = form->findChild<ui::PasswordPage*>();
        ASSERT_NE(passwords, nullptr);
        emit passwords->statusChanged(path);
        QCoreApplication::processEvents();
        auto* panel = form->findChild<QLabel*>(QStringLiteral("StatusPanel2"));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->text(), path);
        EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(path)) << "the path is cut";
        EXPECT_TRUE(form->rect().contains(QRect(panel->mapTo(form, QPoint(0, 0)), panel->size())))
            << "the path's panel is out of sight";
        // one longer than the bar: its ends stay in sight, and its tool tip holds it whole
        const QString deep = QStringLiteral("Liste : /home/benutzer") + QStringLiteral("/Ordner").repeated(40) +
                             QStringLiteral("/ende.swl");
        emit passwords->statusChanged(deep);
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->rect().contains(QRect(panel->mapTo(form, QPoint(0, 0)), panel->size())))
            << "a long path pushes its panel out of sight";
        QHelpEvent ask(QEvent::ToolTip, panel->rect().center(), panel->mapToGlobal(panel->rect().center()));
        QCoreApplication::sendEvent(panel, &ask);
        EXPECT_EQ(QToolTip::text().toStdString(), deep.toStdString()) << "the long path is nowhere whole";
        QToolTip::hideText();
        emit passwords->statusChanged(QString());
    }

    fs::path folder;
    ui::AppContext ctx;
    // answers what the window asks (the fake library cannot keep the certificate index,
    // which the end of each session reports)
    testprompt::ScriptedPrompter prompter;
    std::unique_ptr<testprog::TestWindow> window;
    ui::TMainForm* form = nullptr;
};

TEST_F(ScaledSession, DISABLED_PagesAtTwiceTheScale) {
    for (int language : {1033, 1031}) {
        SCOPED_TRACE(language);
        fs::remove(folder / "Data" / "Preferences.prf");  // the window's first size
        open(language);
        ASSERT_DOUBLE_EQ(form->devicePixelRatio(), 2.0);
        EXPECT_TRUE(form->screen()->availableGeometry().contains(form->frameGeometry()));
        auto show = [&](const char* action) {
            auto* a = form->findChild<QAction*>(QString::fromLatin1(action));
            ASSERT_NE(a, nullptr) << action;
            a->trigger();
        };
        const auto check = [&](const char* what) {
            checkPage(what);
            checkWhole(what);
            checkLeftFrame(what);
        };
        checkLeftFrame("the start page");
        show("aAdminKeys");
        auto* tabs = form->findChild<uikit::TWinTab*>(QStringLiteral("WinTab1"));
        ASSERT_NE(tabs, nullptr);
        tabs->setTabIndex(0);
        check("the password page");
        tabs->setTabIndex(1);
        check("the key page");
        show("aHideFiles");
        check("the picture page");
        show("aSettings");
        check("the settings page");
        show("aEncryptFiles");
        check("the file page");
        show("aDecryptFiles");
        check("the file page in decryption");
        show("aSecureDelete");
        check("the secure delete page");
        checkStatusPath();
    }
}

// The sessions of one user: the window left where the program put it at 100 %, then a
// session at 200 % that the program had to fit to the screen and that the user left as it
// was, then 100 % again; then the user moves the window at 200 % and resizes it at 100 %.
TEST_F(ScaledSession, DISABLED_LeaveAtTheNormalScale) {
    open(1033);
    ASSERT_DOUBLE_EQ(form->devicePixelRatio(), 1.0);
    EXPECT_EQ(form->size(), QSize(893, 570));  // the first size fits this screen
    saveSeen("seen.txt", physicalPlace());
    close();
    const QRect stored = storedPlace();
    EXPECT_EQ(stored, readSeen("seen.txt"));
}

TEST_F(ScaledSession, DISABLED_LeaveAtTwiceTheScale) {
    const QRect before = storedPlace();
    ASSERT_EQ(before.size(), QSize(893, 570));
    open(1033);
    ASSERT_DOUBLE_EQ(form->devicePixelRatio(), 2.0);
    // twice the first size does not fit: the program cut the window to the screen
    ASSERT_NE(physicalPlace().size(), before.size());
    close();
    EXPECT_EQ(storedPlace(), before) << "the window the program cut to the screen replaced the stored place";
}

TEST_F(ScaledSession, DISABLED_ComeBackAtTheNormalScale) {
    open(1033);
    ASSERT_DOUBLE_EQ(form->devicePixelRatio(), 1.0);
    const QRect left = readSeen("seen.txt");
    ASSERT_FALSE(left.isEmpty());
    EXPECT_EQ(physicalPlace(), left) << "not the window of the last session at this scale";
    EXPECT_TRUE(form->screen()->availableGeometry().contains(form->frameGeometry()));
}

TEST_F(ScaledSession, DISABLED_MovedAtTwiceTheScale) {
    open(1033);
    ASSERT_DOUBLE_EQ(form->devicePixelRatio(), 2.0);
    form->move(form->pos() + QPoint(30, 20));
    QCoreApplication::processEvents();
    const QRect moved = physicalPlace();
    close();
    EXPECT_EQ(storedPlace(), moved);
}

TEST_F(ScaledSession, DISABLED_ResizedAtTheNormalScale) {
    open(1033);
    ASSERT_DOUBLE_EQ(form->devicePixelRatio(), 1.0);
    form->resize(1000, 640);
    QCoreApplication::processEvents();
    const QRect resized = physicalPlace();
    close();
    EXPECT_EQ(storedPlace(), resized);
    EXPECT_EQ(storedPlace().size(), QSize(1000, 640));
}

// At 200 %, English and German, at the window's first size: the password, key, picture,
// settings, file (both modes) and secure-delete pages each with one scroll area, their
// buttons in sight, no control over another and every caption whole; beside them the task
// panes at their full height and the hint with room and a scroll bar of its own; the open
// password list's path whole in the status bar.
TEST_F(ScaledWindow, PagesFitAtTwiceTheScale) { EXPECT_TRUE(runSession("PagesAtTwiceTheScale", "2", dir.path())); }

// "Preferences.prf" keeps the place and size the user gave the window: a session at 200 %
// in which the program cut the window to the screen and the user left it so stores nothing
// new, and the next start at 100 % opens as before; a window the user moved (at 200 %) or
// resized (at 100 %) is stored where the user put it.
TEST_F(ScaledWindow, OnlyAPlaceTheUserGaveIsStored) {
    ASSERT_TRUE(runSession("LeaveAtTheNormalScale", "1", dir.path()));
    ASSERT_TRUE(runSession("LeaveAtTwiceTheScale", "2", dir.path()));
    ASSERT_TRUE(runSession("ComeBackAtTheNormalScale", "1", dir.path()));
    ASSERT_TRUE(runSession("MovedAtTwiceTheScale", "2", dir.path()));
    ASSERT_TRUE(runSession("ResizedAtTheNormalScale", "1", dir.path()));
}

}  // namespace
