#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <csignal>

#include "extract_dlg.h"
#include "installer_message.h"
#include "main_form.h"
#include "test_util.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/gradient_panel.h"
#include "uikit/message_dialog.h"
#include "uikit/page_box.h"
#include "uikit/text_source.h"

using namespace installer;
using installer::test::makeZip;
using installer::test::Recorder;

namespace {

class InstallerUiTest : public testing::Test {
protected:
    void SetUp() override { useInstallerTexts(); }
    void TearDown() override { uikit::setTextSource(nullptr); }
};

}  // namespace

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
    // BitmapAttrib $56: centred vertically and horizontally, aspect kept, vertical gradient.
    EXPECT_EQ(form.pPicture->PictureOptions(),
              uikit::TPictureOptions(uikit::poCenterVertical | uikit::poCenterHorizontal | uikit::poKeepAspectRatio));
    EXPECT_TRUE(form.pPicture->Gradient());
    EXPECT_EQ(form.pPicture->GradientDirection(), uikit::gdVertical);
    // The hint page and its links.
    ASSERT_FALSE(form.btnInstallHint->isHidden());
    form.btnInstallHint->click();
    EXPECT_EQ(form.PageBox1->ActivePage(), form.pHint);
    EXPECT_EQ(form.btnInstallHint->text(), "Zurück");
    EXPECT_TRUE(form.reHints->toPlainText().contains("Hinweise zur Installation"));
    form.reHintsURLClick(QUrl("https://www.sablewarden.org/"));
    ASSERT_EQ(opener.opened.size(), 1);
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

// The suite's own Setup.rsrc installs the built programs into a folder the user chooses,
// with menu entries, and the installed programs start.
TEST_F(InstallerUiTest, InstallsTheSuiteAndTheInstalledProgramsStart) {
    QTemporaryDir tmp;
    const QString target = tmp.path() + "/My Programs;x/Sablewarden";
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/data"));
    qputenv("SABLEWARDEN_HOME", QFile::encodeName(tmp.path() + "/home"));
    TMainForm form(WARDEN_BIN_DIR);
    ASSERT_EQ(form.entries().size(), 1u);
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        auto* e = qobject_cast<TExtractDlg*>(&d);
        ASSERT_NE(e, nullptr) << static_cast<uikit::TAMessageDialog&>(d).text().toStdString();
        e->cbPathName->setEditText(target);
        e->cbExecFile->setCurrentIndex(e->cbExecFile->findText("install.sh"));
        e->btnExecute->click();
    });
    form.PanelClick(0);
    EXPECT_EQ(form.entries()[0].state, TInstallEntry::State::Done);
    EXPECT_TRUE(form.entryCheckBox(0)->isChecked());
    EXPECT_FALSE(form.entryCheckBox(0)->isEnabled());
    for (const char* f : {"Sablewarden", "libTessarin.so", "tessarind", "Sablewarden.rsrc", "Lang_DE.rsrc", "Lang_EN.rsrc"})
        EXPECT_TRUE(QFile::exists(target + "/" + f)) << f;

    const QString desktop = tmp.path() + "/data/applications/sablewarden-Sablewarden.desktop";
    ASSERT_TRUE(QFile::exists(desktop));
    QFile df(desktop);
    ASSERT_TRUE(df.open(QIODevice::ReadOnly));
    EXPECT_TRUE(df.readAll().contains(("Exec=\"" + target + "/Sablewarden\"").toUtf8()));
    QProcess validate;
    validate.start("desktop-file-validate", {desktop});
    ASSERT_TRUE(validate.waitForFinished());
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess sw;
    sw.setProcessEnvironment(env);
    sw.setProcessChannelMode(QProcess::ForwardedChannels);
    sw.start(target + "/Sablewarden", {});
    ASSERT_TRUE(sw.waitForStarted());
    // The splash window (the program's main window) stays up until it is closed.
    EXPECT_FALSE(sw.waitForFinished(3000)) << "exit code " << sw.exitCode();
    ::kill(pid_t(sw.processId()), SIGTERM);
    sw.waitForFinished();

#ifdef WARDEN_HAS_FLINGSEAL
    EXPECT_TRUE(QFile::exists(tmp.path() + "/data/applications/sablewarden-Flingseal.desktop"));
    QProcess fs;
    fs.setProcessEnvironment(env);
    fs.start(target + "/Flingseal", {});
    ASSERT_TRUE(fs.waitForFinished(30000));
    EXPECT_EQ(fs.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(fs.exitCode(), 0);
#endif
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("SABLEWARDEN_HOME");
}

TEST_F(InstallerUiTest, TheSuiteIsNotInstalledIntoTheInstallersTemporaryFolder) {
    QTemporaryDir tmp;
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/data"));
    TMainForm form(WARDEN_BIN_DIR);
    ASSERT_EQ(form.entries().size(), 1u);
    QString offered, error;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        if (auto* e = qobject_cast<TExtractDlg*>(&d)) {
            offered = e->GetTargetFolder();  // the default: a private temporary folder
            e->btnExecute->click();          // install.sh is the first program offered
        } else {
            error = static_cast<uikit::TAMessageDialog&>(d).text();
            d.accept();
        }
    });
    form.PanelClick(0);
    qunsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(offered.startsWith(QDir::tempPath() + "/installer-")) << offered.toStdString();
    EXPECT_EQ(error, "Fehler beim ausführen von \"install.sh\"");
    EXPECT_EQ(form.entries()[0].state, TInstallEntry::State::Available);
    EXPECT_FALSE(QFile::exists(tmp.path() + "/data/applications/sablewarden-Sablewarden.desktop"));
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
