/*
 * Runs TInstallerCore against real temporary folders and zip archives. FakeUi answers every
 * dialog, and a Recorder takes the place of the desktop's link opener. Each test writes a menu
 * description as ini text and turns its first component into a TInstallEntry through
 * parseMenuDescription and makeEntries. It then calls InstallEntry and checks the entry's state,
 * the files left on disk and the ordered log of UI calls. Scripts in the archives write a marker
 * file, so whether a program ran, and in which folder, is read back from that file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "file_modes.h"
#include "installer/installer_core.h"
#include "test_util.h"

using namespace installer;
using installer::test::makeZip;
using installer::test::writeFile;
using installer::test::Recorder;

namespace {

// A scripted UI. Each callback appends a tagged line to log, so a test can compare the exact
// sequence of calls, and the public fields decide what the core is told.
class FakeUi : public TInstallerUi {
public:
    QStringList log;
    QString downloaded;
    bool confirm = true;
    bool extractOk = true;
    QString extractFolder;  // empty: keep the offered one
    QString extractProgram;
    // ExtractDialog fills these with what the core offered, so tests can check the default folder
    // and the list of programs.
    QStringList offeredPrograms;
    QString offeredFolder;
    void ShowRunError(const QString& name) override { log << "runerror:" + name; }
    void ShowError(const QString& text) override { log << "error:" + text; }
    void ShowStatus(const QString& text) override { log << "status:" + text; }
    void ShowDownloadHint() override { log << "hint"; }
    // An empty string here acts as the user cancelling the file choice.
    QString ChooseDownloadedFile() override { return downloaded; }
    bool ConfirmRun(const QString& file) override {
        log << "confirm:" + file;
        return confirm;
    }
    // Records the offered folder and the names of runnable entries, filtered with isRunnableEntry.
    // It overwrites folder only when extractFolder is set, but always replaces program. An empty
    // extractProgram therefore means extract without running anything.
    bool ExtractDialog(const QString&, const std::vector<TArchiveEntry>& entries, QString& folder,
                       QString& program) override {
        log << "extractdlg";
        offeredFolder = folder;
        offeredPrograms.clear();
        for (const auto& e : entries)
            if (isRunnableEntry(e)) offeredPrograms << e.name;
        if (!extractFolder.isEmpty()) folder = extractFolder;
        program = extractProgram;
        return extractOk;
    }
};

class CoreTest : public testing::Test {
protected:
    // Each test gets a fresh temporary root. The program folder has a blank in its name, so every
    // path handed to the core must survive blanks. The marker lies outside prog and only appears
    // if a script ran.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        prog = tmp.path() + "/Prog Folder";
        ASSERT_TRUE(QDir().mkpath(prog));
        marker = tmp.path() + "/marker";
    }
    // The existence check is real, so an entry is local only when its file was written into prog
    // beforehand. at(0) throws if the ini yields no entry.
    TInstallEntry entry(const QString& ini) {
        const auto m = parseMenuDescription(ini);
        auto e = makeEntries(m, prog, [](const QString& p) { return QFileInfo(p).isFile(); });
        return e.at(0);
    }
    // A component archive whose script notes its own folder in the marker after a pause.
    void makeComponent(const QString& zip) {
        // bin/tool carries an execute mode and install.sh does not. The script writes its working
        // folder and then its own folder. The one-second sleep means a core that returned before
        // the script ended would leave no marker when the test reads it.
        makeZip(zip, {{"bin/tool", "#!/bin/sh\n", 0100755},
                      {"install.sh", ("sleep 1\npwd > '" + marker + "'\ndirname \"$0\" >> '" + marker + "'\n").toUtf8(),
                       0100644},
                      {"readme.txt", "r", 0100644}});
    }
    // Returns an empty string when the marker does not exist, so a run that never happened shows
    // up as no lines.
    QString markerText() {
        QFile f(marker);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir tmp;
    QString prog, marker;
    FakeUi ui;
    Recorder opener;
};

}  // namespace

// With Execute set, the archive is unpacked into a folder under the system temp path with the
// installer- prefix. install.sh runs with that folder as its working directory, and the folder is
// gone afterwards. Equal lines show that the working folder and the script's own folder agree. An
// empty log means no dialog or error appeared.
TEST_F(CoreTest, ExecuteRunsFromAFreshFolderThatIsRemovedAfterwards) {
    makeComponent(prog + "/Suite.zip");
    TInstallerCore core(prog, ui, opener);
    auto e = entry("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\Suite.zip\nExecute=install.sh\n");
    ASSERT_TRUE(core.InstallEntry(e, imDefault)) << ui.log.join("|").toStdString();
    EXPECT_EQ(e.state, TInstallEntry::State::Done);
    const QStringList lines = markerText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << markerText().toStdString();
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_TRUE(lines[0].startsWith(QDir::tempPath() + "/installer-"));
    EXPECT_FALSE(QFile::exists(lines[0]));  // removed after the run
    EXPECT_TRUE(ui.log.isEmpty());
    // Done: a second click does nothing.
    EXPECT_FALSE(core.InstallEntry(e, imDefault));
}

TEST_F(CoreTest, ExecuteMustNameAnExtractedFile) {
    makeComponent(prog + "/Suite.zip");
    TInstallerCore core(prog, ui, opener);
    // The four values fail in different ways: not in the archive, climbing out with .., an
    // absolute path, and a folder. Each must still give exactly one run error naming it and leave
    // the entry Available.
    for (const char* exec : {"missing.sh", "../../bin/sh", "/bin/true", "bin"}) {
        ui.log.clear();
        auto e = entry(QString("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\Suite.zip\nExecute=%1\n").arg(exec));
        EXPECT_FALSE(core.InstallEntry(e, imDefault)) << exec;
        EXPECT_EQ(ui.log, QStringList{QString("runerror:") + exec});
        EXPECT_EQ(e.state, TInstallEntry::State::Available);  // can be tried again
    }
    EXPECT_FALSE(QFile::exists(marker));
}

// Without Execute the extract dialog decides. The chosen folder sits two levels below a path that
// does not exist yet and must be created, and the chosen program then runs from it. readme.txt is
// left out of the offered programs because it is neither executable nor a script.
TEST_F(CoreTest, ExtractDialogChoosesFolderAndProgram) {
    makeComponent(prog + "/Suite.zip");
    TInstallerCore core(prog, ui, opener);
    auto e = entry("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\Suite.zip\n");
    ui.extractFolder = tmp.path() + "/chosen/deep";
    ui.extractProgram = "install.sh";
    ASSERT_TRUE(core.InstallEntry(e, imDefault)) << ui.log.join("|").toStdString();
    EXPECT_EQ(ui.offeredPrograms, (QStringList{"bin/tool", "install.sh"}));
    EXPECT_TRUE(QFile::exists(tmp.path() + "/chosen/deep/readme.txt"));
    EXPECT_EQ(markerText().split('\n', Qt::SkipEmptyParts).value(1), tmp.path() + "/chosen/deep");
}

// defaultExtractFolder takes the archive's base name, Suite, and places it under XDG_DATA_HOME.
// The variable is therefore set before both the static call and InstallEntry.
TEST_F(CoreTest, TheOfferedFolderIsTheArchivesNameInTheUsersDataPlace) {
    makeComponent(prog + "/Suite.zip");
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/data"));
    EXPECT_EQ(TInstallerCore::defaultExtractFolder(prog + "/Suite.zip"), tmp.path() + "/data/Suite");
    TInstallerCore core(prog, ui, opener);
    auto e = entry("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\Suite.zip\n");
    const bool ok = core.InstallEntry(e, imDefault);  // the offered folder kept, extract only
    // Unset before any ASSERT, because an assertion that fails returns early and would otherwise
    // leave the variable set for later tests.
    qunsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(ok) << ui.log.join("|").toStdString();
    EXPECT_EQ(ui.offeredFolder, tmp.path() + "/data/Suite");
    EXPECT_TRUE(QFile::exists(tmp.path() + "/data/Suite/install.sh"));
}

// The ../ entry makes extraction fail. A folder the core created for it must be removed, while a
// folder that existed beforehand must stay.
TEST_F(CoreTest, AFailedExtractionLeavesNoFolderItMade) {
    makeZip(prog + "/Bad.zip", {{"../escape", "x"}});
    TInstallerCore core(prog, ui, opener);
    auto e = entry("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\Bad.zip\n");
    ui.extractFolder = tmp.path() + "/new folder";
    EXPECT_FALSE(core.InstallEntry(e, imDefault));
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/new folder"));
    // A folder that was there before stays.
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/mine"));
    ui.extractFolder = tmp.path() + "/mine";
    EXPECT_FALSE(core.InstallEntry(e, imDefault));
    EXPECT_TRUE(QFileInfo(tmp.path() + "/mine").isDir());
}

// Under the most open umask an extraction writes nothing that others may change: not the
// folders made for it, nor the archive's folders and files, whatever modes the archive
// gives them (a program stays runnable).
TEST_F(CoreTest, AnExtractionWritesNothingOthersMayChange) {
    // The archive asks for world-writable modes. The expected table shows the write bits for group
    // and others dropped while the execute bits stay: 0777 becomes 0755 and 0666 becomes 0644.
    // data/deep has no entry of its own, so folders made implicitly are covered too.
    makeZip(prog + "/Open.zip", {{"bin", "", 040777},
                                 {"bin/tool", "#!/bin/sh\n", 0100777},
                                 {"readme.txt", "r", 0100666},
                                 {"data/deep/x", "x", 0100644}});
    TInstallerCore core(prog, ui, opener);
    auto e = entry("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\Open.zip\n");
    ui.extractFolder = tmp.path() + "/chosen/deep";
    bool ok = false;
    {
        // The umask is 0 only for the InstallEntry call, so any restriction seen afterwards comes
        // from the core and not from the process umask.
        const testing_support::ScopedUmask openUmask(0);
        ok = core.InstallEntry(e, imDefault);
    }
    ASSERT_TRUE(ok) << ui.log.join("|").toStdString();
    const std::filesystem::path chosen = QFile::encodeName(tmp.path() + "/chosen").toStdString();
    // Masking with 07777 compares the permission bits, setuid, setgid and sticky included. "."
    // records the chosen folder itself, next to the relative paths collected under it.
    std::map<std::string, unsigned> modes = {{".", unsigned(std::filesystem::status(chosen).permissions()) & 07777u}};
    for (const auto& [path, mode] : testing_support::modesUnder(chosen)) modes[path.lexically_relative(chosen).string()] = mode;
    const std::map<std::string, unsigned> expected = {
        {".", 0755},         {"deep", 0755},      {"deep/bin", 0755},       {"deep/bin/tool", 0755},
        {"deep/readme.txt", 0644}, {"deep/data", 0755}, {"deep/data/deep", 0755}, {"deep/data/deep/x", 0644},
    };
    EXPECT_EQ(modes, expected);
}

// A regular file in the path makes the folder impossible to create. The first log line is the
// dialog. The second must name the folder and give the system's reason in the installer's German
// text, and the entry stays Available.
TEST_F(CoreTest, AFolderThatCannotBeMadeIsNamedWithTheReason) {
    makeComponent(prog + "/Suite.zip");
    writeFile(tmp.path() + "/file", "x");
    TInstallerCore core(prog, ui, opener);
    auto e = entry("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\Suite.zip\n");
    ui.extractFolder = tmp.path() + "/file/below";
    EXPECT_FALSE(core.InstallEntry(e, imDefault));
    ASSERT_EQ(ui.log.size(), 2);
    EXPECT_EQ(ui.log[1], "error:Der Ordner \"" + tmp.path() + "/file/below\" kann nicht angelegt werden: Kein Ordner");
    EXPECT_EQ(e.state, TInstallEntry::State::Available);
}

// Cancelling the dialog creates nothing and leaves the entry Available. Accepting with no program
// only unpacks the archive, so the marker is never written.
TEST_F(CoreTest, ExtractOnlyAndCancel) {
    makeComponent(prog + "/Suite.zip");
    TInstallerCore core(prog, ui, opener);
    auto e = entry("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\Suite.zip\n");
    ui.extractOk = false;
    ui.extractFolder = tmp.path() + "/x";
    EXPECT_FALSE(core.InstallEntry(e, imDefault));
    EXPECT_FALSE(QFile::exists(tmp.path() + "/x"));
    EXPECT_EQ(e.state, TInstallEntry::State::Available);
    ui.extractOk = true;
    EXPECT_TRUE(core.InstallEntry(e, imDefault));
    EXPECT_TRUE(QFile::exists(tmp.path() + "/x/install.sh"));
    EXPECT_FALSE(QFile::exists(marker));  // nothing run
}

// With Execute set no dialog appears. The single log line is therefore the error about the ../
// entry, and the entry can be tried again.
TEST_F(CoreTest, AHostileArchiveIsReportedAndRetryable) {
    makeZip(prog + "/Bad.zip", {{"../escape", "x"}});
    TInstallerCore core(prog, ui, opener);
    auto e = entry("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\Bad.zip\nExecute=escape\n");
    EXPECT_FALSE(core.InstallEntry(e, imDefault));
    ASSERT_EQ(ui.log.size(), 1);
    EXPECT_TRUE(ui.log[0].startsWith("error:")) << ui.log[0].toStdString();
    EXPECT_EQ(e.state, TInstallEntry::State::Available);
}

// A digest that differs from the file's blocks the run and logs one error. The correct digest
// passes even in upper case, so the hex comparison ignores case.
TEST_F(CoreTest, LocalProgramAndDigest) {
    writeFile(prog + "/setup.sh", ("touch '" + marker + "'\n").toUtf8());
    const QString good = fileSha256(prog + "/setup.sh");
    TInstallerCore core(prog, ui, opener);
    auto bad = entry("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\setup.sh\nSHA256=" + QString(64, '0') + "\n");
    EXPECT_FALSE(core.InstallEntry(bad, imDefault));
    EXPECT_FALSE(QFile::exists(marker));
    ASSERT_EQ(ui.log.size(), 1);
    EXPECT_TRUE(ui.log[0].startsWith("error:"));
    auto ok = entry("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\setup.sh\nSHA256=" + good.toUpper() + "\n");
    EXPECT_TRUE(core.InstallEntry(ok, imDefault));
    EXPECT_TRUE(QFile::exists(marker));
}

// Gone.zip is missing from prog and has a Link, so the entry is a download. The core opens the
// link, shows the hint, then asks for confirmation of the chosen file before running it. Refusing
// runs nothing. The second attempt opens the link again, which gives two opened addresses.
TEST_F(CoreTest, DownloadOpensTheLinkAndRunsTheConfirmedFile) {
    const QString file = tmp.path() + "/Downloads/get setup.sh";
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/Downloads"));
    writeFile(file, ("touch '" + marker + "'\n").toUtf8());
    TInstallerCore core(prog, ui, opener);
    auto e = entry("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\Gone.zip\nLink=https://example.org/s.sh\n");
    ASSERT_TRUE(e.download);
    ui.downloaded = file;
    ui.confirm = false;
    EXPECT_FALSE(core.InstallEntry(e, imDefault));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(ui.log, (QStringList{"status:https://example.org/s.sh wird geöffnet...", "hint", "confirm:" + file}));
    ui.confirm = true;
    ui.log.clear();
    EXPECT_TRUE(core.InstallEntry(e, imDefault));
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_EQ(opener.opened.size(), 2);
}

// A file: link is refused before it reaches the opener and is reported as a run error naming the
// link. The chosen file is never offered for confirmation.
TEST_F(CoreTest, DownloadWithARefusedLinkIsARunError) {
    TInstallerCore core(prog, ui, opener);
    auto e = entry("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\Gone.zip\nLink=file:///etc/passwd\n");
    ui.downloaded = "/bin/true";
    EXPECT_FALSE(core.InstallEntry(e, imDefault));
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_EQ(ui.log.last(), "runerror:file:///etc/passwd");
    EXPECT_FALSE(ui.log.contains("confirm:/bin/true"));
}

// The file is present, so the entry is local. imDownload still opens its Link, and the cancelled
// file choice then ends the call with false.
TEST_F(CoreTest, DownloadModeUsesTheLinkOfAPresentComponent) {
    writeFile(prog + "/setup.sh", "exit 0\n");
    TInstallerCore core(prog, ui, opener);
    auto e = entry("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\setup.sh\nLink=http://example.org/n.sh\n");
    ASSERT_FALSE(e.download);
    ui.downloaded.clear();  // the user cancels the file choice
    EXPECT_FALSE(core.InstallEntry(e, imDownload));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toString(), "http://example.org/n.sh");
}

// Where the desktop finds no browser for an address (the product page, a link of the
// hints, a download), the user is told so in words once the desktop's opener has ended;
// an answer that comes after the installer's window is gone tells nobody.
TEST_F(CoreTest, AnAddressNoBrowserShowsIsSaid) {
    // Expected exactly once per open that the desktop answers with false.
    const QString said = "error:Die Adresse \"https://example.org/s.sh\" kann nicht angezeigt werden: Es ist kein "
                         "Webbrowser installiert, oder er ist nicht gestartet.";
    struct Case {
        const char* what;
        std::function<void(TInstallerCore&, TInstallEntry&)> open;
    };
    // Two routes open an address: OpenLink directly, and InstallEntry on a download entry.
    const Case cases[] = {
        {"link", [](TInstallerCore& c, TInstallEntry&) { c.OpenLink("https://example.org/s.sh"); }},
        {"download", [](TInstallerCore& c, TInstallEntry& e) { c.InstallEntry(e, imDefault); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ui.log.clear();
        // The size check below shows that one outcome callback is held in pending per open while
        // noProgram is set. The test then calls it itself with false, so it decides when the
        // desktop's answer arrives.
        opener.noProgram = true;
        opener.pending.clear();
        auto e = entry("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\Gone.zip\nLink=https://example.org/s.sh\n");
        {
            TInstallerCore core(prog, ui, opener);
            k.open(core, e);
            // Nothing may be said before that answer.
            EXPECT_FALSE(ui.log.contains(said)) << "said before the desktop answered";
            ASSERT_EQ(opener.pending.size(), 1u);
            opener.pending[0](false);
            EXPECT_EQ(ui.log.count(said), 1) << ui.log.join('\n').toStdString();
            // A browser that showed the address: nothing to say.
            opener.noProgram = false;
            ui.log.clear();
            core.OpenLink("https://example.org/s.sh");
            EXPECT_FALSE(ui.log.contains(said));
            opener.noProgram = true;
            opener.pending.clear();
            // This open is left unanswered when core is destroyed at the closing brace.
            core.OpenLink("https://example.org/s.sh");
        }
        ui.log.clear();
        ASSERT_EQ(opener.pending.size(), 1u);
        // An answer arriving after the core is gone must log nothing.
        opener.pending[0](false);
        EXPECT_TRUE(ui.log.isEmpty()) << ui.log.join('\n').toStdString();
    }
}

// runErrorText quotes the name unchanged, blanks included.
TEST(RunError, Text) { EXPECT_EQ(runErrorText("a b"), "Fehler beim ausführen von \"a b\""); }
