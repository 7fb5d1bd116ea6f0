#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QMenu>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <csignal>
#include <functional>

#include "dialog_keys.h"
#include "extract_dlg.h"
#include "installer_message.h"
#include "main_form.h"
#include "test_util.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/gradient_panel.h"
#include "uikit/message_dialog.h"
#include "uikit/page_box.h"
#include "uikit/shadow_label.h"
#include "uikit/text_source.h"
#include "platform/file_types.h"

using namespace installer;
using installer::test::makeZip;
using installer::test::Recorder;

namespace {

class InstallerUiTest : public testing::Test {
protected:
    void SetUp() override { useInstallerTexts(); }
    void TearDown() override {
        uikit::setTextSource(nullptr);
        uikit::TAMessageDialog::setCentredOnScreen(false);
        uikit::TAMessageDialog::setHeadingWidensBox(true);
        uikit::TAMessageDialog::setCheckCaptionBeside(false);
    }
};

}  // namespace

// The installer's box stands in the middle of the screen, wherever its window is.
TEST_F(InstallerUiTest, TheMessageBoxStandsInTheMiddleOfTheScreen) {
    TMainForm form(WARDEN_BIN_DIR);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect area = form.screen()->availableGeometry();
    form.move(area.topLeft());
    QTest::qWait(20);
    ASSERT_GT((form.frameGeometry().center() - area.center()).manhattanLength(), 120) << "the window is off centre";
    QPoint boxCentre;
    QString said;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        boxCentre = d.frameGeometry().center();
        said = static_cast<uikit::TAMessageDialog&>(d).text();
        d.accept();
    });
    form.reHintsURLClick(QUrl("file:///etc/passwd"));  // refused: the run error
    ASSERT_FALSE(said.isEmpty());
    // (within the window frame's size, which a screen without frames does not tell)
    EXPECT_LE((boxCentre - area.center()).manhattanLength(), 40)
        << boxCentre.x() << "," << boxCentre.y() << " against " << area.center().x() << "," << area.center().y();
    form.hide();
}

TEST_F(InstallerUiTest, MessageBoxHasTheInstallersTextsAndNineButtons) {
    QStringList captions;
    QString heading;
    bool okDefault = false;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        auto& box = static_cast<uikit::TAMessageDialog&>(d);
        for (QPushButton* b : box.visibleButtons()) captions << b->text();
        heading = box.heading();
        okDefault = box.defaultButton() == box.button(uikit::btOK);
        box.button(uikit::btOK)->click();
    });
    EXPECT_EQ(installer::AMessageDlg("x", uikit::mkError, 0x0C), uikit::mrOk);
    EXPECT_EQ(captions, (QStringList{"&OK", "A&bbrechen"}));
    EXPECT_EQ(heading, "Fehler");
    EXPECT_TRUE(okDefault);

    captions.clear();
    uikit::ScopedDialogHandler h2([&](QDialog& d) {
        auto& box = static_cast<uikit::TAMessageDialog&>(d);
        for (QPushButton* b : box.visibleButtons()) captions << b->text();
        heading = box.heading();
        box.button(uikit::btYes)->click();
    });
    EXPECT_EQ(installer::AMessageDlgHeader("y", uikit::mkWarning, 0x7FF, QString()), uikit::mrYes);
    EXPECT_EQ(captions, (QStringList{"&Ja", "&Nein", "&OK", "A&bbrechen", "A&bbruch", "&Wiederholen", "&Ignorieren",
                                     "&Alles", "&Hilfe"}));
    EXPECT_EQ(heading, "Warnung");
    EXPECT_EQ(installer::AMessageDlgHeader("y", uikit::mkWarning, uikit::btYes, "Hinweis"), uikit::mrYes);
    EXPECT_EQ(heading, "Hinweis");
}

// The installer's box is as wide as its text and its buttons ask, however long the
// heading (which the suite's other boxes widen to); its don't-show-again box has no
// caption of its own: the caption "  Diese Meldung nicht mehr zeigen" stands beside it, one
// pixel lower, and ticks and unticks it when clicked.
TEST_F(InstallerUiTest, TheMessageBoxIsSizedByTextAndButtonsAndItsCheckBoxHasACaptionBeside) {
    const QString header = QStringLiteral("Eine sehr lange Überschrift über dem kurzen Text");
    int width = 0, headingEnd = 0;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        auto& box = static_cast<uikit::TAMessageDialog&>(d);
        width = box.width();
        auto* top = d.findChild<uikit::TGradientPanel*>(QStringLiteral("pTop"));
        headingEnd = 50 + QFontMetrics(top->font()).horizontalAdvance(box.heading());
        box.button(uikit::btOK)->click();
    });
    EXPECT_EQ(installer::AMessageDlgHeader(QStringLiteral("Fertig."), uikit::mkInformation, uikit::btOK, header),
              uikit::mrOk);
    ASSERT_GT(headingEnd + 16, 200) << "pick a longer heading for this font";
    EXPECT_EQ(width, 200);

    for (int clicks : {1, 2}) {
        SCOPED_TRACE(clicks);
        QString boxCaption, caption;
        bool captionShown = false;
        QRect check, beside;
        int height = 0;
        bool captionWhole = false;
        uikit::ScopedDialogHandler h2([&](QDialog& d) {
            auto& box = static_cast<uikit::TAMessageDialog&>(d);
            boxCaption = box.checkBox()->text();
            captionShown = box.checkCaption()->isVisible();
            caption = box.checkCaption()->text();
            check = box.checkBox()->geometry();
            beside = box.checkCaption()->geometry();
            height = box.height();
            captionWhole = box.checkCaption()->width() >= box.checkCaption()->sizeHint().width() &&
                           beside.right() < box.width();
            for (int i = 0; i < clicks; ++i) QTest::mouseClick(box.checkCaption(), Qt::LeftButton, {}, QPoint(20, 5));
            box.button(uikit::btOK)->click();
        });
        bool showCheck = true;
        EXPECT_EQ(uikit::TAMessageDialog::instance().Execute(QStringLiteral("Hinweis"), uikit::mkInformation, QString(),
                                                             showCheck, 0, uikit::btOK),
                  uikit::mrOk);
        EXPECT_TRUE(boxCaption.isEmpty());
        EXPECT_TRUE(captionShown);
        EXPECT_EQ(caption, QStringLiteral("  Diese Meldung nicht mehr zeigen"));
        EXPECT_EQ(check.top(), height - 70);
        EXPECT_EQ(beside.top(), height - 69);
        EXPECT_GT(beside.left(), check.right());
        EXPECT_TRUE(captionWhole) << "the caption is cut";
        EXPECT_EQ(showCheck, clicks == 1) << "a click on the caption ticks the box, a second one unticks it";
    }
}

// The installer's own box answers the key typed on the focused button: the question
// whether to run a downloaded file, with Tab to "&Nein" and Return, Enter or Space, is
// answered No; Return alone presses the default "&Ja".
TEST_F(InstallerUiTest, TheMessageBoxAnswersWithTheFocusedButton) {
    TMainForm form(WARDEN_BIN_DIR);
    const struct Row {
        std::vector<Qt::Key> keys;
        bool run;
    } rows[] = {{{Qt::Key_Tab, Qt::Key_Return}, false}, {{Qt::Key_Return}, true},  {{Qt::Key_Tab, Qt::Key_Enter}, false},
                {{Qt::Key_Enter}, true},                 {{Qt::Key_Tab, Qt::Key_Space}, false}, {{Qt::Key_Space}, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.keys.size() << " keys, answer " << (r.run ? "Ja" : "Nein"));
        QString focused;
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            for (size_t i = 0; i + 1 < r.keys.size(); ++i) testing_support::typeKeys(d, {r.keys[i]});
            if (auto* b = qobject_cast<QPushButton*>(testing_support::keyTarget(d))) focused = b->text();
            testing_support::typeKeys(d, {r.keys.back()});
        });
        EXPECT_EQ(form.ConfirmRun(QStringLiteral("setup.sh")), r.run);
        EXPECT_EQ(focused, r.run ? "&Ja" : "&Nein");
    }
}

// The extract dialog by keys: Return presses the button that has the focus ("A&bbrechen"
// cancels, the folder button opens the folder chooser and leaves the dialog open); after a
// folder typed into its field Return presses the default "&Extrahieren".
TEST_F(InstallerUiTest, ExtractDialogAnswersReturnWithTheFocusedButton) {
    TExtractDlg dlg;
    const std::vector<TArchiveEntry> some{{"install.sh", 0100644, false, false}};
    using testing_support::tabTo;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
        {
            uikit::ScopedDialogHandler h([&](QDialog& d) {
                ASSERT_TRUE(tabTo(d, dlg.btnCancel));
                testing_support::typeKeys(d, {key});
            });
            EXPECT_FALSE(dlg.Execute("a.zip", some, "/tmp/default"));
        }
        {
            int chosen = 0;
            bool stillOpen = false;
            uikit::ScopedDialogHandler h([&](QDialog& d) {
                dlg.chooseFolder = [&] {
                    ++chosen;
                    return QStringLiteral("/tmp/chosen");
                };
                ASSERT_TRUE(tabTo(d, dlg.btnChangeTo));
                testing_support::typeKeys(d, {key});
                stillOpen = d.isVisible();
                ASSERT_TRUE(tabTo(d, dlg.cbPathName));
                QTest::keyClicks(testing_support::keyTarget(d), QStringLiteral("/tmp/typed"));
                testing_support::typeKeys(d, {key});
            });
            EXPECT_TRUE(dlg.Execute("a.zip", some, "/tmp/default"));
            EXPECT_EQ(chosen, 1);
            EXPECT_TRUE(stillOpen) << "Return on the folder button pressed another button";
            EXPECT_EQ(dlg.GetTargetFolder(), "/tmp/typed");
            EXPECT_TRUE(dlg.GetSetupProgram().isEmpty()) << "the field's Return presses Extract, not Install";
        }
    }
}

TEST_F(InstallerUiTest, ExtractDialogOffersProgramsAndRemembersFolders) {
    TExtractDlg dlg;
    bool executeEnabled = true;
    QStringList offered;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        auto& e = static_cast<TExtractDlg&>(d);
        executeEnabled = e.btnExecute->isEnabled();
        offered.clear();
        for (int i = 0; i < e.cbExecFile->count(); ++i) offered << e.cbExecFile->itemText(i);
        e.chooseFolder = [] { return QStringLiteral("/tmp/a"); };
        e.btnChangeTo->click();
        e.btnChangeTo->click();
        e.btnExtract->click();
    });
    std::vector<TArchiveEntry> none{{"readme.txt", 0100644, false, false}, {"SETUP.EXE", 0100644, false, false}};
    ASSERT_TRUE(dlg.Execute("a.zip", none, "/tmp/default"));
    EXPECT_FALSE(executeEnabled);
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(dlg.GetTargetFolder(), "/tmp/a");
    EXPECT_EQ(dlg.cbPathName->count(), 1);
    EXPECT_TRUE(dlg.GetSetupProgram().isEmpty());

    std::vector<TArchiveEntry> some{{"install.sh", 0100644, false, false}, {"bin/tool", 0100755, false, false},
                                    {"doc", 040755, true, false}};
    uikit::ScopedDialogHandler h2([&](QDialog& d) {
        auto& e = static_cast<TExtractDlg&>(d);
        executeEnabled = e.btnExecute->isEnabled();
        offered.clear();
        for (int i = 0; i < e.cbExecFile->count(); ++i) offered << e.cbExecFile->itemText(i);
        e.btnExecute->click();
    });
    ASSERT_TRUE(dlg.Execute("a.zip", some, "/tmp/default"));
    EXPECT_TRUE(executeEnabled);
    EXPECT_EQ(offered, (QStringList{"install.sh", "bin/tool"}));
    EXPECT_EQ(dlg.GetSetupProgram(), "install.sh");
    EXPECT_EQ(dlg.GetTargetFolder(), "/tmp/a");  // kept from before

    uikit::ScopedDialogHandler h3([&](QDialog& d) { static_cast<TExtractDlg&>(d).btnCancel->click(); });
    EXPECT_FALSE(dlg.Execute("a.zip", some, "/tmp/default"));
}

// The folder browser of "..." speaks German like the rest of the installer (Qt's German
// texts, qt6-translations-l10n): the user enters a folder in it and chooses it, and the
// dialog shows that folder.
TEST_F(InstallerUiTest, TheFolderBrowserSpeaksGerman) {
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/Ziel";
    ASSERT_TRUE(QDir().mkpath(folder));
    TExtractDlg dlg;
    QString title, lookIn, cancel, accept;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        auto& e = static_cast<TExtractDlg&>(d);
        QTimer::singleShot(50, &e, [&] {
            auto* browser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(browser, nullptr) << "no folder browser";
            title = browser->windowTitle();
            if (auto* l = browser->findChild<QLabel*>("lookInLabel")) lookIn = l->text();
            auto* box = browser->findChild<QDialogButtonBox*>("buttonBox");
            ASSERT_NE(box, nullptr);
            cancel = box->button(QDialogButtonBox::Cancel)->text();
            accept = box->button(QDialogButtonBox::Open) ? box->button(QDialogButtonBox::Open)->text()
                                                         : box->buttons().first()->text();
            auto* name = browser->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setFocus();
            name->setText(folder);
            QTest::keyClick(name, Qt::Key_Return);
        });
        e.btnChangeTo->click();
        e.btnExtract->click();
    });
    ASSERT_TRUE(dlg.Execute("a.zip", {}, "/tmp/default"));
    EXPECT_EQ(title, QString::fromUtf8("Bitte wählen Sie einen Zielordner aus:"));
    EXPECT_EQ(lookIn, "Suchen in:");
    EXPECT_EQ(cancel, "Abbrechen");
    EXPECT_EQ(accept, QString::fromUtf8("&Auswählen"));
    EXPECT_EQ(dlg.GetTargetFolder(), folder);
}

// The extract dialog is titled "Extrahieren", nothing after it. Qt puts the application's
// display name after every window title that does not end in it ("Extrahieren — Sablewarden
// Setup"), so the installer sets none: the menu's title is the application's name, which
// the message boxes show as their title where no display name is set.
TEST_F(InstallerUiTest, TheWindowsBearTheirOwnTitles) {
    const QString displayName = QGuiApplication::applicationDisplayName();  // this test program's
    const QString name = QCoreApplication::applicationName();
    {
        TMainForm form(WARDEN_BIN_DIR);
        EXPECT_EQ(form.windowTitle(), "Sablewarden Setup");
        EXPECT_EQ(form.extractDialog()->windowTitle(), "Extrahieren");
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), displayName) << "a display name was set";
        EXPECT_EQ(QCoreApplication::applicationName(), "Sablewarden Setup");
    }
    QCoreApplication::setApplicationName(name);
}

TEST_F(InstallerUiTest, WithoutSetupRsrcTheMenuIsEmptyWithDefaults) {
    QTemporaryDir tmp;
    TMainForm form(tmp.path());
    EXPECT_EQ(form.windowTitle(), "Crateassembler Version 1.0");
    EXPECT_EQ(form.pBackground->Caption(), "Willkommen");
    EXPECT_TRUE(form.entries().empty());
    EXPECT_TRUE(form.btnInstallHint->isHidden());
    EXPECT_EQ(form.pText->Caption(), kStatusChoose);
}

TEST_F(InstallerUiTest, TheSuitesMenuShowsItsComponentAndHints) {
    Recorder opener;
    TMainForm form(WARDEN_BIN_DIR, &opener);
    EXPECT_EQ(form.windowTitle(), "Sablewarden Setup");
    ASSERT_EQ(form.entries().size(), 1u);
    EXPECT_EQ(form.entries()[0].path, "./Sablewarden.zip");
    EXPECT_FALSE(form.entries()[0].download);
    EXPECT_TRUE(form.entryCheckBox(0)->isEnabled());
    EXPECT_FALSE(form.entryPanel(0)->Picture().isNull());
    EXPECT_FALSE(form.pPicture->Picture().isNull());
    // BitmapAttrib $5E: stretched into the panel with its aspect kept, centred vertically and
    // horizontally, vertical gradient.
    EXPECT_EQ(form.pPicture->PictureOptions(),
              uikit::TPictureOptions(uikit::poCenterVertical | uikit::poCenterHorizontal | uikit::poStretch |
                                     uikit::poKeepAspectRatio));
    EXPECT_TRUE(form.pPicture->Gradient());
    EXPECT_EQ(form.pPicture->GradientDirection(), uikit::gdVertical);
    // The hint page and its links.
    ASSERT_FALSE(form.btnInstallHint->isHidden());
    form.btnInstallHint->click();
    EXPECT_EQ(form.PageBox1->ActivePage(), form.pHint);
    EXPECT_EQ(form.btnInstallHint->text(), "Zurück");
    const QString hints = form.reHints->toPlainText();
    EXPECT_TRUE(hints.contains("Hinweise zur Installation"));
    // They say how Flingseal is reached: through the launcher Sablewarden puts on the
    // desktop, not through "Öffnen mit".
    EXPECT_TRUE(hints.contains(QString::fromUtf8("Verknüpfung \"Flingseal\" auf den Desktop"))) << hints.toStdString();
    EXPECT_TRUE(hints.contains("\"Flingseal auf dem Desktop verwenden\""));
    EXPECT_FALSE(hints.contains(QString::fromUtf8("Öffnen mit")));
    // The web address of the hints is a link: a click on it opens it.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QString home = "https://www.sablewarden.org/";
    const int at = hints.indexOf(home);
    ASSERT_GE(at, 0);
    QTextCursor c(form.reHints->document());
    c.setPosition(at + 8);
    EXPECT_EQ(c.charFormat().anchorHref(), home);
    form.reHints->ensureCursorVisible();
    form.reHints->setTextCursor(c);
    form.reHints->ensureCursorVisible();
    const QPoint onLink = form.reHints->cursorRect(c).center();
    QTest::mouseClick(form.reHints->viewport(), Qt::LeftButton, {}, onLink);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toString(), home);
    // The words before the address are no part of the link.
    c.setPosition(at - 1);
    EXPECT_TRUE(c.charFormat().anchorHref().isEmpty());
    form.hide();
    QString error;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        error = static_cast<uikit::TAMessageDialog&>(d).text();
        d.accept();
    });
    form.reHintsURLClick(QUrl("file:///etc/passwd"));
    EXPECT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(error, "Fehler beim ausführen von \"file:///etc/passwd\"");
    form.btnInstallHint->click();
    EXPECT_EQ(form.PageBox1->ActivePage(), form.pInstall);
}

TEST_F(InstallerUiTest, AFailedRunIsReportedAndTheComponentCanBeTriedAgain) {
    QTemporaryDir tmp;
    QFile::copy(QStringLiteral(WARDEN_BIN_DIR) + "/Setup.rsrc", tmp.path() + "/Setup.rsrc");
    makeZip(tmp.path() + "/Sablewarden.zip", {{"../escape", "x"}});
    TMainForm form(tmp.path());
    ASSERT_EQ(form.entries().size(), 1u);
    QStringList seen;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        seen << d.objectName();
        if (auto* e = qobject_cast<TExtractDlg*>(&d)) {
            e->cbPathName->setEditText(tmp.path() + "/target");
            e->btnExtract->click();
        } else {
            d.accept();
        }
    });
    form.PanelClick(0);
    EXPECT_EQ(seen.size(), 2);  // the extract dialog, then the error
    EXPECT_EQ(form.entries()[0].state, TInstallEntry::State::Available);
    EXPECT_TRUE(form.entryCheckBox(0)->isEnabled());
    EXPECT_FALSE(form.entryCheckBox(0)->isChecked());
    EXPECT_FALSE(QFile::exists(tmp.path() + "/escape"));
}

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The keys of a desktop entry's main group.
QMap<QString, QString> desktopKeys(const QString& path) {
    QMap<QString, QString> keys;
    for (const QByteArray& line : readAll(path).split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0) keys.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return keys;
}

void expectValidDesktopEntry(const QString& path) {
    QProcess validate;
    validate.start("desktop-file-validate", {path});
    ASSERT_TRUE(validate.waitForFinished());
    EXPECT_EQ(validate.exitCode(), 0) << path.toStdString() << ": " << validate.readAllStandardOutput().toStdString();
}

// Every menu entry the install wrote claims at most the suite's own types, and the
// desktop's tools (GIO, which file managers use, and xdg-utils) find none of our entries
// as the program for a folder, for a file of unknown type or for a plain ".bin" file. No
// defaults were written for the user (mimeapps.list).
void expectNoEntryClaimsOthersTypes(const QString& root, const QString& apps) {
    const QStringList entries = QDir(apps).entryList({"*.desktop"}, QDir::Files);
    EXPECT_FALSE(entries.isEmpty());
    for (const QString& name : entries) {
        for (const QString& type : desktopKeys(apps + name).value("MimeType").split(';', Qt::SkipEmptyParts))
            EXPECT_TRUE(type.startsWith("application/x-sablewarden-")) << name.toStdString() << " claims "
                                                                      << type.toStdString();
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("HOME", root);
    env.insert("LC_ALL", "C");
    env.remove("XDG_CURRENT_DESKTOP");
    env.remove("DESKTOP_SESSION");
    auto ask = [&](const QString& program, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        if (!p.waitForFinished(60000)) return QStringLiteral("(did not end)");
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    };
    for (const char* type : {"inode/directory", "application/octet-stream"}) {
        SCOPED_TRACE(type);
        const QString gio = ask("gio", {"mime", type});
        EXPECT_FALSE(gio.contains("sablewarden", Qt::CaseInsensitive)) << gio.toStdString();
        const QString xdg = ask("xdg-mime", {"query", "default", type});
        EXPECT_FALSE(xdg.contains("sablewarden", Qt::CaseInsensitive)) << xdg.toStdString();
    }
    QFile bin(root + "/wichtig.bin");
    ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
    bin.write(QByteArray(64, '\x01'));
    bin.close();
    const QString type = ask("xdg-mime", {"query", "filetype", bin.fileName()}).trimmed();
    const QString forBin = ask("xdg-mime", {"query", "default", type});
    EXPECT_FALSE(forBin.contains("sablewarden", Qt::CaseInsensitive)) << type.toStdString() << ": "
                                                                      << forBin.toStdString();
    for (const QString& list : {root + "/config/mimeapps.list", apps + "mimeapps.list"})
        EXPECT_FALSE(QFile::exists(list)) << list.toStdString();
}

// A place of its own for the user's data, settings and the suite's per-user folders, for
// the length of one test. A drive service that an install started there is stopped at the
// end, and the test waits until it has gone.
struct UserPlaces {
    explicit UserPlaces(const QString& root) : run(root + "/home/run") {
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
        qputenv("SABLEWARDEN_HOME", QFile::encodeName(root + "/home"));
    }
    ~UserPlaces() {
        stopDriveService();
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("SABLEWARDEN_HOME");
    }
    // The process id of the drive service serving this place, 0 when none runs.
    pid_t driveService() const {
        const pid_t pid = pid_t(readAll(run + "/tessarind.pid").trimmed().toInt());
        return pid > 0 && ::kill(pid, 0) == 0 ? pid : 0;
    }
    void stopDriveService() const {
        if (const pid_t pid = driveService()) {
            ::kill(pid, SIGTERM);
            for (int i = 0; i < 600 && ::kill(pid, 0) == 0; ++i) QTest::qWait(100);
        }
    }
    const QString run;
};

}  // namespace

// The suite's own Setup.rsrc installs the built programs into a folder the user chooses,
// with menu entries, help files and icons; the installed programs start, find their help
// and give their file types their icons.
TEST_F(InstallerUiTest, InstallsTheSuiteAndTheInstalledProgramsStart) {
    QTemporaryDir tmp;
    const QString target = tmp.path() + "/My Programs;x/Sablewarden";
    UserPlaces places(tmp.path());
    // The hidden entry an earlier version gave Flingseal.
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/data/applications"));
    installer::test::writeFile(tmp.path() + "/data/applications/sablewarden-Flingseal.desktop",
                               "[Desktop Entry]\nType=Application\nName=Flingseal\nExec=/old/Flingseal %F\nNoDisplay=true\n");
    TMainForm form(WARDEN_BIN_DIR);
    ASSERT_EQ(form.entries().size(), 1u);
    QStringList offered;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        auto* e = qobject_cast<TExtractDlg*>(&d);
        ASSERT_NE(e, nullptr) << static_cast<uikit::TAMessageDialog&>(d).text().toStdString();
        for (int i = 0; i < e->cbExecFile->count(); ++i) offered << e->cbExecFile->itemText(i);
        e->cbPathName->setEditText(target);
        e->cbExecFile->setCurrentIndex(e->cbExecFile->findText("install.sh"));
        e->btnExecute->click();
    });
    form.PanelClick(0);
    // Programs only: the install script first, never the disk library.
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_EQ(offered.front(), "install.sh");
    EXPECT_FALSE(offered.contains("libTessarin.so"));
    EXPECT_EQ(form.entries()[0].state, TInstallEntry::State::Done);
    EXPECT_TRUE(form.entryCheckBox(0)->isChecked());
    EXPECT_FALSE(form.entryCheckBox(0)->isEnabled());
    for (const char* f : {"Sablewarden", "libTessarin.so", "tessarind", "Sablewarden.rsrc", "Lang_DE.rsrc",
                          "Lang_EN.rsrc", "Sablewarden.html", "Sablewarden_EN.html", "Icons/Crypted.svg",
                          "Icons/DiskImage.svg", "Icons/Sablewarden.svg"})
        EXPECT_TRUE(QFile::exists(target + "/" + f)) << f;
    EXPECT_FALSE(QFile::exists(target + "/install.sh")) << "the script has no use after the install";
    // The program's help in both languages ("Sablewarden" and "_" and the language's code,
    // none for German) resolves to an installed file.
    for (const char* help : {"Sablewarden.html", "Sablewarden_EN.html"})
        EXPECT_TRUE(QFileInfo(target + "/" + help).isFile()) << help;

    const QString apps = tmp.path() + "/data/applications/";
    const QString desktop = apps + "sablewarden-Sablewarden.desktop";
    ASSERT_TRUE(QFile::exists(desktop));
    expectValidDesktopEntry(desktop);
    const auto main = desktopKeys(desktop);
    EXPECT_EQ(main.value("Exec"), "\"" + target + "/Sablewarden\"");
    EXPECT_EQ(main.value("Icon"), target + "/Icons/Sablewarden.svg");

    // The drive service runs, and starts again at every login.
    const QString service = tmp.path() + "/config/autostart/sablewarden-tessarind.desktop";
    ASSERT_TRUE(QFile::exists(service));
    expectValidDesktopEntry(service);
    EXPECT_EQ(desktopKeys(service).value("Exec"), "\"" + target + "/tessarind\" --daemon");
    EXPECT_NE(places.driveService(), 0) << "no drive service runs after the install";
    QProcess status;
    status.start(target + "/tessarind", {"--status"});
    ASSERT_TRUE(status.waitForFinished(60000));
    EXPECT_EQ(status.exitCode(), 0) << status.readAllStandardError().toStdString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess sw;
    sw.setProcessEnvironment(env);
    sw.setProcessChannelMode(QProcess::ForwardedChannels);
    sw.start(target + "/Sablewarden", {});
    ASSERT_TRUE(sw.waitForStarted());
    // The splash window (the program's main window) stays up until it is closed, and the
    // program gives its file types the installed icons.
    // The encrypted files' type ("Crypted File", ".sxx") with its icon "Icons/Crypted.svg".
    QString iconName = QString::fromStdString(platform::mimeTypeForClass("Crypted File"));
    iconName.replace('/', '-');
    const QString icon = tmp.path() + "/home/data/icons/hicolor/scalable/mimetypes/" + iconName + ".svg";
    for (int i = 0; i < 300 && !QFile::exists(icon) && sw.state() == QProcess::Running; ++i) QTest::qWait(100);
    EXPECT_EQ(sw.state(), QProcess::Running) << "exit code " << sw.exitCode();
    ASSERT_TRUE(QFile::exists(icon)) << icon.toStdString();
    EXPECT_EQ(readAll(icon), readAll(target + "/Icons/Crypted.svg"));
    ::kill(pid_t(sw.processId()), SIGTERM);
    sw.waitForFinished();

#ifdef WARDEN_HAS_FLINGSEAL
    // Flingseal is used through the launcher that Sablewarden puts on the desktop: it has
    // no menu entry (started from a menu it would have nothing to work on) and claims no
    // type; the hidden entry of earlier versions is gone. The program is there and starts.
    EXPECT_FALSE(QFile::exists(apps + "sablewarden-Flingseal.desktop"));
    EXPECT_TRUE(QFile::exists(target + "/Icons/Flingseal.svg"));
    QProcess fs;
    fs.setProcessEnvironment(env);
    fs.start(target + "/Flingseal", {});
    ASSERT_TRUE(fs.waitForFinished(30000));
    EXPECT_EQ(fs.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(fs.exitCode(), 0);
#endif
    // Outside the chosen folder the install wrote what "Removing the suite" in the README
    // names: the menu entry and the autostart entry (and the desktop's cache of entries).
    QStringList outside;
    for (const QString& place : {tmp.path() + "/data", tmp.path() + "/config"}) {
        QDirIterator it(place, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) outside << QDir(tmp.path()).relativeFilePath(it.next());
    }
    outside.sort();
    outside.removeAll("data/applications/mimeinfo.cache");
    EXPECT_EQ(outside, (QStringList{"config/autostart/sablewarden-tessarind.desktop",
                                    "data/applications/sablewarden-Sablewarden.desktop"}));
    expectNoEntryClaimsOthersTypes(tmp.path(), apps);
}

// The extract dialog's defaults work: a folder of the user's own, the install script.
TEST_F(InstallerUiTest, AcceptingTheDefaultsInstallsTheSuite) {
    QTemporaryDir tmp;
    UserPlaces places(tmp.path());
    TMainForm form(WARDEN_BIN_DIR);
    ASSERT_EQ(form.entries().size(), 1u);
    QString offered, program;
    QStringList errors;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        if (auto* e = qobject_cast<TExtractDlg*>(&d)) {
            offered = e->GetTargetFolder();
            program = e->GetSetupProgram();
            e->btnExecute->click();
        } else {
            errors << static_cast<uikit::TAMessageDialog&>(d).text();
            d.accept();
        }
    });
    form.PanelClick(0);
    EXPECT_EQ(offered, tmp.path() + "/data/Sablewarden");
    EXPECT_EQ(program, "install.sh");
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(form.entries()[0].state, TInstallEntry::State::Done);
    EXPECT_TRUE(QFile::exists(offered + "/Sablewarden"));
    EXPECT_TRUE(QFile::exists(tmp.path() + "/data/applications/sablewarden-Sablewarden.desktop"));
}

// The install script's own failures are said in the installer's language.
TEST_F(InstallerUiTest, TheInstallScriptSaysItsFailureInGerman) {
    QTemporaryDir tmp;
    UserPlaces places(tmp.path());
    installer::test::writeFile(tmp.path() + "/a file", "x");
    const QString apps = tmp.path() + "/a file/data/applications";
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/a file/data"));
    TMainForm form(WARDEN_BIN_DIR);
    ASSERT_EQ(form.entries().size(), 1u);
    QStringList errors;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        if (auto* e = qobject_cast<TExtractDlg*>(&d)) {
            e->cbPathName->setEditText(tmp.path() + "/Suite");
            e->cbExecFile->setCurrentIndex(e->cbExecFile->findText("install.sh"));
            e->btnExecute->click();
        } else {
            errors << static_cast<uikit::TAMessageDialog&>(d).text();
            d.accept();
        }
    });
    form.PanelClick(0);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QString::fromUtf8("Fehler beim ausführen von \"install.sh\":\r\ninstall.sh: In den Ordner "
                                           "für die Menüeinträge ") +
                             apps + QString::fromUtf8(" kann nicht geschrieben werden."));
    EXPECT_EQ(form.entries()[0].state, TInstallEntry::State::Available);
}

// A setup program that fails: its own words reach the user.
TEST_F(InstallerUiTest, AFailingSetupProgramIsReportedWithItsOwnMessage) {
    QTemporaryDir tmp;
    installer::test::makeZip(tmp.path() + "/Tool.zip",
                             {{"setup.sh", "echo 'setup.sh: the folder is not suitable' >&2\nexit 3\n"}});
    QProcess pack;
    installer::test::writeFile(tmp.path() + "/setup.ini",
                               "[Install]\nCount=1\n[File1]\nIcon=1\nInfo=Werkzeug\nName=\\Tool.zip\n");
    installer::test::writeFile(tmp.path() + "/setup.pack", "text 127 0 setup.ini\n");
    pack.start(QStringLiteral(WARDEN_BIN_DIR) + "/rsrcpack", {"build", tmp.path() + "/setup.pack", tmp.path() + "/Setup.rsrc"});
    ASSERT_TRUE(pack.waitForFinished());
    ASSERT_EQ(pack.exitCode(), 0);
    TMainForm form(tmp.path());
    ASSERT_EQ(form.entries().size(), 1u);
    QString error;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        if (auto* e = qobject_cast<TExtractDlg*>(&d)) {
            e->cbPathName->setEditText(tmp.path() + "/out");
            e->btnExecute->click();
        } else {
            error = static_cast<uikit::TAMessageDialog&>(d).text();
            d.accept();
        }
    });
    form.PanelClick(0);
    EXPECT_EQ(error, "Fehler beim ausführen von \"setup.sh\":\r\nsetup.sh: the folder is not suitable");
    EXPECT_EQ(form.entries()[0].state, TInstallEntry::State::Available);
}

namespace {
// Builds "Setup.rsrc" in `folder` from a menu description, with the build's rsrcpack.
void makeSetupRsrc(const QString& folder, const QByteArray& ini) {
    installer::test::writeFile(folder + "/setup.ini", ini);
    installer::test::writeFile(folder + "/setup.pack", "text 127 0 setup.ini\n");
    QProcess p;
    p.start(QStringLiteral(WARDEN_BIN_DIR) + "/rsrcpack", {"build", folder + "/setup.pack", folder + "/Setup.rsrc"});
    ASSERT_TRUE(p.waitForFinished());
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}
}  // namespace

TEST_F(InstallerUiTest, APresentComponentWithALinkOffersBothActions) {
    QTemporaryDir tmp;
    makeSetupRsrc(tmp.path(),
                  "[Install]\nCount=3\n[File1]\nIcon=-1\n[File2]\nIcon=7\nInfo=Eins\nName=\\run.sh\n"
                  "Link=https://example.org/run.sh\n[File3]\nIcon=8\nInfo=Zwei\nName=\\gone.sh\n");
    installer::test::writeFile(tmp.path() + "/run.sh", "exit 0\n");
    Recorder opener;
    TMainForm form(tmp.path(), &opener);
    ASSERT_EQ(form.entries().size(), 2u);
    EXPECT_EQ(form.entryPanel(0)->Caption(), "Eins");
    EXPECT_TRUE(form.entryPanel(0)->isEnabled());
    EXPECT_FALSE(form.entryPanel(1)->isEnabled());  // neither file nor link
    EXPECT_FALSE(form.entryCheckBox(1)->isEnabled());

    form.PanelClick(0);
    EXPECT_TRUE(form.PopupMenu1->isVisible());
    EXPECT_TRUE(opener.opened.isEmpty());
    form.PopupMenu1->hide();
    // "Setup aus dem Internet laden...": the link opens, the hint is shown, the file choice
    // is cancelled; the component stays available.
    int boxes = 0;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        ++boxes;
        EXPECT_EQ(static_cast<uikit::TAMessageDialog&>(d).heading(), "Hinweis");
        d.accept();
    });
    form.chooseDownloadedFile = [] { return QString(); };
    form.mDownloadClick();
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toString(), "https://example.org/run.sh");
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(form.pText->Caption(), "https://example.org/run.sh wird geöffnet...");
    for (int i = 0; i < 4; ++i) form.Timer1Timer();
    EXPECT_EQ(form.pText->Caption(), kStatusChoose);
    EXPECT_TRUE(form.entryCheckBox(0)->isEnabled());
    // "Setup ausführen...": the local script runs; the component is done.
    form.PanelClick(0);
    form.PopupMenu1->hide();
    form.mExecuteClick();
    EXPECT_EQ(form.entries()[0].state, TInstallEntry::State::Done);
    EXPECT_TRUE(form.entryCheckBox(0)->isChecked());
    // A second click does nothing.
    form.PanelClick(0);
    EXPECT_FALSE(form.PopupMenu1->isVisible());
    EXPECT_EQ(opener.opened.size(), 1);
}

// Every web address of the hints is a link to exactly that address; punctuation that ends a
// sentence after it is no part of it.
TEST_F(InstallerUiTest, TheHintsAddressesAreLinks) {
    QTemporaryDir tmp;
    makeSetupRsrc(tmp.path(), "[Install]\nInternalStore=0\nInstallInfo=hints.rtf\n");
    installer::test::writeFile(tmp.path() + "/hints.rtf",
                               "{\\rtf1\\ansi Siehe https://a.example.org/x. Oder (https://b.example.org/y), "
                               "und http://c.example.org/z?q=1! Kein Link: ftp://d.example.org/ und www.e.example.org\\par}");
    Recorder opener;
    TMainForm form(tmp.path(), &opener);
    ASSERT_FALSE(form.btnInstallHint->isHidden());
    form.btnInstallHint->click();
    ASSERT_EQ(form.PageBox1->ActivePage(), form.pHint);
    // The linked runs of the text, each with its address.
    QStringList links;
    for (QTextBlock b = form.reHints->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                links << it.fragment().text() + " -> " + it.fragment().charFormat().anchorHref();
    EXPECT_EQ(links, (QStringList{"https://a.example.org/x -> https://a.example.org/x",
                                  "https://b.example.org/y -> https://b.example.org/y",
                                  "http://c.example.org/z?q=1 -> http://c.example.org/z?q=1"}));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTextCursor c(form.reHints->document());
    c.setPosition(form.reHints->toPlainText().indexOf("b.example") + 2);
    QTest::mouseClick(form.reHints->viewport(), Qt::LeftButton, {}, form.reHints->cursorRect(c).center());
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toString(), "https://b.example.org/y");
    form.hide();
}

// The product label opens the maker's home page; where no browser shows it, the user is
// told so once the desktop's opener has ended.
TEST_F(InstallerUiTest, TheProductLabelSaysWhenNoBrowserShowsTheHomePage) {
    Recorder opener;
    TMainForm form(WARDEN_BIN_DIR, &opener);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QStringList said;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        said << static_cast<uikit::TAMessageDialog&>(d).text();
        d.accept();
    });
    QTest::mouseClick(form.lProduct, Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toString(), TMainForm::kHomePage);
    EXPECT_TRUE(said.isEmpty()) << "a browser showed it";
    opener.noProgram = true;
    QTest::mouseClick(form.lProduct, Qt::LeftButton);
    ASSERT_EQ(opener.pending.size(), 1u);
    EXPECT_TRUE(said.isEmpty());
    opener.pending[0](false);
    EXPECT_EQ(said, QStringList{QString::fromUtf8("Die Adresse \"https://www.sablewarden.org/\" kann nicht angezeigt "
                                                  "werden: Es ist kein Webbrowser installiert, oder er ist nicht "
                                                  "gestartet.")});
    form.hide();
}

// A "Setup.rsrc" that cannot be read, or holds no menu, is reported by name when the
// window shows; without one the menu is simply empty.
TEST_F(InstallerUiTest, ADamagedSetupRsrcIsReportedByName) {
    const QByteArray good = readAll(QStringLiteral(WARDEN_BIN_DIR) + "/Setup.rsrc");
    ASSERT_GT(good.size(), 400);
    struct Case {
        const char* name;
        std::function<QByteArray()> bytes;
        const char* says;
    };
    auto flipped = [&](int at) {
        QByteArray b = good;
        b[at] = char(b[at] ^ 0x20);
        return b;
    };
    const std::vector<Case> cases = {
        {"a byte of the menu text", [&] { return flipped(256 + 4 + 20); }, "beschädigt"},
        {"a byte of the header", [&] { return flipped(9); }, "beschädigt"},
        {"a byte of the map", [&] { return flipped(good.size() - 24); }, "beschädigt"},
        {"cut short", [&] { return good.left(good.size() - 100); }, "beschädigt"},
        {"no menu text", [&] {
             QTemporaryDir d;
             installer::test::writeFile(d.path() + "/h.rtf", "{\\rtf1 x}");
             installer::test::writeFile(d.path() + "/p.pack", "text 128 0 h.rtf\n");
             QProcess p;
             p.start(QStringLiteral(WARDEN_BIN_DIR) + "/rsrcpack", {"build", d.path() + "/p.pack", d.path() + "/S.rsrc"});
             p.waitForFinished();
             return readAll(d.path() + "/S.rsrc");
         }, "fehlt die Beschreibung des Menüs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QByteArray bytes = c.bytes();
        ASSERT_FALSE(bytes.isEmpty());
        installer::test::writeFile(tmp.path() + "/Setup.rsrc", bytes);
        TMainForm form(tmp.path());
        EXPECT_TRUE(form.entries().empty());
        const QString file = tmp.path() + "/Setup.rsrc";
        EXPECT_TRUE(form.menuError().contains("\"" + file + "\"")) << form.menuError().toStdString();
        EXPECT_TRUE(form.menuError().contains(QString::fromUtf8(c.says))) << form.menuError().toStdString();
        QStringList shown;
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            shown << static_cast<uikit::TAMessageDialog&>(d).text();
            d.accept();
        });
        form.show();
        QTest::qWait(50);
        EXPECT_EQ(shown, QStringList{form.menuError()});
        form.hide();
        form.show();
        QTest::qWait(50);
        EXPECT_EQ(shown.size(), 1) << "said once";
    }
    // Without the file: the empty menu, and nothing to say.
    QTemporaryDir none;
    TMainForm empty(none.path());
    EXPECT_TRUE(empty.menuError().isEmpty());
}

// The welcome caption, the hint, the component's text and the status line are all
// readable, at the window's smallest size and when it is larger.
TEST_F(InstallerUiTest, EveryTextOfTheMenuIsShownWhole) {
    TMainForm form(WARDEN_BIN_DIR);
    ASSERT_EQ(form.entries().size(), 1u);
    for (const QSize size : {QSize(538, 398), QSize(900, 700)}) {
        SCOPED_TRACE(size.width());
        form.resize(size);
        form.show();
        QTest::qWait(20);
        QApplication::processEvents();
        auto* list = form.ScrollBox1->widget();
        for (uikit::TGradientPanel* panel : {form.pInfo, form.pText, form.entryPanel(0)}) {
            SCOPED_TRACE(panel->objectName().toStdString());
            ASSERT_FALSE(panel->Caption().isEmpty());
            EXPECT_TRUE(panel->isVisible());
            // The caption's lines lie inside the panel, which lies inside the window.
            const QRect caption = panel->CaptionArea().adjusted(1, 1, -1, -1);
            EXPECT_GE(caption.top(), 0);
            EXPECT_LE(caption.bottom(), panel->height() - 1);
            EXPECT_GT(panel->height(), QFontMetrics(panel->font()).height());
            const QRect inWindow(panel->mapTo(&form, QPoint(0, 0)), panel->size());
            if (panel->parentWidget() != list) {
                EXPECT_TRUE(form.rect().contains(inWindow));
            }
        }
        // The component's panel is not cut by the box that scrolls it.
        EXPECT_GE(form.ScrollBox1->viewport()->height(), form.entryPanel(0)->height());
        // The welcome caption stands above the panels, not behind them.
        const QRect welcome = form.pBackground->CaptionArea();
        EXPECT_FALSE(welcome.isEmpty());
        EXPECT_LE(welcome.bottom(), form.pInfo->y());
        EXPECT_LE(welcome.bottom(), form.ScrollBox1->y());
    }
    form.hide();
}

// The built program itself starts with the suite's menu and keeps running.
TEST(InstallerProgram, StartsHeadless) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(WARDEN_BIN_DIR) + "/installer", {});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_FALSE(p.waitForFinished(2000));
    ::kill(pid_t(p.processId()), SIGTERM);
    p.waitForFinished();
}
