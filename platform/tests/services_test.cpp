// Processes with argument lists, the addresses the shell opener takes, the help address.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QThread>
#include <QUrl>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/fakes.h"
#include "platform/help_viewer.h"
#include "platform/process_launcher.h"
#include "platform/shell_opener.h"
#include "platform/volume.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Creates one application on the first call and returns it on every call. argc and argv are static
// because Qt keeps using them for as long as the application exists.
QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "platform_services_tests";
    static char* argv[] = {name, nullptr};
    static auto a = std::make_unique<QGuiApplication>(argc, argv);
    return *a;
}

}  // namespace

// Receives the addresses QDesktopServices hands to registered schemes.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The addresses in the order they arrived, each as text.
    QStringList urls;
public slots:
    void catchUrl(const QUrl& url) { urls << url.toString(); }
};

namespace {

// Only http and https addresses with a host, and absolute file addresses, are accepted, and the
// scheme may be in any case. An empty host, a missing "//", a control character, a relative file
// address or any other scheme is refused.
TEST(ShellOpener, OnlyFileAndWebAddressesAreOpenable) {
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://example.org/x", true},
        {"HTTP://example.org", true},
        {"file:///home/u/a.html#2", true},
        {"http:///nohost", false},
        {"https:example.org", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"ftp://example.org", false},
        {"/plain/path", false},
        {"", false},
        {"https://example.org/\nx", false},
        {"file:relative", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isOpenableUrl(c.url), c.ok) << c.url;
}

TEST(ShellOpener, RefusedSchemesNeverReachTheDesktop) {
    app();
    // All four schemes are caught, so an address the opener refused would still show up here if it
    // reached QDesktopServices.
    UrlCatcher catcher;
    for (const char* scheme : {"https", "file", "smb", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "catchUrl");
    testing_support::TempDir dir;
    std::ofstream(dir / "a b.txt") << "x";
    // without the desktop's opener on the search path addresses go through QDesktopServices
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(dir.path().string()));
    QtShellOpener opener;
    std::vector<bool> outcomes;
    auto note = [&](bool shown) { outcomes.push_back(shown); };
    // The outcome of the two accepted calls is known at once and is true.
    EXPECT_TRUE(opener.openUrl("https://example.org/help", note));
    EXPECT_FALSE(opener.openUrl("smb://server/share", note));
    EXPECT_FALSE(opener.openUrl("javascript:alert(1)", note));
    // The space in the file name must survive the conversion to an address. The check below
    // converts it back to the same path.
    EXPECT_TRUE(opener.openPath(dir / "a b.txt", note));
    qputenv("PATH", path);
    for (const char* scheme : {"https", "file", "smb", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    // Only the https address and the file's address arrive; smb and javascript are never handed to
    // the desktop.
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0], QStringLiteral("https://example.org/help"));
    EXPECT_EQ(QUrl(catcher.urls[1]).toLocalFile().toStdString(), (dir / "a b.txt").string());
    EXPECT_EQ(outcomes, (std::vector<bool>{true, true})) << "known at once; none for the refused ones";
}

#if defined(Q_OS_LINUX)
// The desktop's opener (xdg-open) as it ends: without a program for the address (slowly,
// on a busy machine), after handing it over, or only when the program it started in the
// foreground ends. The call never waits for it; how it ended is the outcome.
TEST(ShellOpener, TheOutcomeIsHowTheDesktopsOpenerEnded) {
    app();
    testing_support::TempDir dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "drive E");
    std::ofstream(dir / "help #1.html") << "<html></html>";
    // The fake opener writes its argument to seen and waits for the file go before it ends as the
    // case says.
    const fs::path script = dir / "bin" / "xdg-open", seen = dir / "seen.txt", go = dir / "go";
    const QByteArray path = qgetenv("PATH");
    // The fake opener's folder comes first. The system folders follow so the script can still find
    // sh and sleep.
    qputenv("PATH", QByteArray::fromStdString((dir / "bin").string() + ":/usr/bin:/bin"));
    struct Case {
        const char* body;
        bool shown;
    } cases[] = {
        {"echo \"xdg-open: no method available for opening\" >&2; exit 3", false},
        {"exit 4", false},
        {"exit 0", true},
        {"kill -9 $$", false},
    };
    QtShellOpener opener;
    // Up to a minute: processEvents returns at once when nothing is pending, so each round
    // also sleeps a little while the opener runs.
    auto waitFor = [](const std::optional<bool>& outcome) {
        // 6000 rounds of about 10 ms each give roughly one minute.
        for (int i = 0; i < 6000 && !outcome; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!outcome) QThread::msleep(10);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Each body is tried once for a folder and once for the help address.
        for (const bool folder : {true, false}) {
            fs::remove(seen);
            fs::remove(go);
            // The opener waits for the test's go, so its end cannot come before the call returns.
            std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << seen.string() << "'\n"
                                  << "while [ ! -e '" << go.string() << "' ]; do sleep 0.02; done\n"
                                  << c.body << "\n";
            // Gives the owner read, write and execute, so the script can be started.
            fs::permissions(script, fs::perms::owner_all);
            std::optional<bool> outcome;
            // The folder name contains a space and the help file's name contains '#' with topic
            // "7", so the test also checks quoting.
            const bool started = folder ? opener.openPath(dir / "drive E", [&](bool s) { outcome = s; })
                                        : opener.openUrl(helpAddress(dir / "help #1.html", "7"),
                                                         [&](bool s) { outcome = s; });
            EXPECT_TRUE(started);
            EXPECT_FALSE(outcome.has_value()) << "the call does not wait for the opener";
            std::ofstream(go) << "go";
            waitFor(outcome);
            ASSERT_TRUE(outcome.has_value());
            EXPECT_EQ(*outcome, c.shown);
            std::string arg;
            std::getline(std::ifstream(seen), arg);
            // A folder reaches the opener as a file address. The help address reaches it as
            // helpAddress builds it.
            if (folder)
                EXPECT_EQ(QUrl(QString::fromStdString(arg)).toLocalFile().toStdString(), (dir / "drive E").string());
            else
                EXPECT_EQ(arg, helpAddress(dir / "help #1.html", "7"));
        }
    }
    // Restores the search path for the tests that follow.
    qputenv("PATH", path);
}
#endif

TEST(HelpViewer, OpensTheFileAtItsTopicAndNothingForAMissingFile) {
    testing_support::TempDir dir;
    RecordingShellOpener opener;
    ShellHelpViewer viewer(opener);
    // A missing file returns false and hands nothing to the opener.
    EXPECT_FALSE(viewer.showHelp(dir / "Sablewarden.html", "2"));
    EXPECT_TRUE(opener.opened.empty());
    fs::create_directories(dir / "my #1 folder");
    std::ofstream(dir / "my #1 folder" / "Sablewarden_EN.html") << "<html></html>";
    EXPECT_TRUE(viewer.showHelp(dir / "my #1 folder" / "Sablewarden_EN.html", "7"));
    ASSERT_EQ(opener.opened.size(), 1u);
    const QUrl url(QString::fromStdString(opener.opened[0]));
    // The '#' in the folder name must stay part of the path, so only "7" becomes the fragment.
    EXPECT_EQ(url.toLocalFile().toStdString(), (dir / "my #1 folder" / "Sablewarden_EN.html").string());
    EXPECT_EQ(url.fragment(), QStringLiteral("7"));
    // An empty topic gives an address without a fragment.
    EXPECT_EQ(helpAddress("/p/Sablewarden.html", ""), "file:///p/Sablewarden.html");
}

TEST(ProcessLauncher, ArgumentsAreNeverReadByAShell) {
    app();
    testing_support::TempDir dir;
    const fs::path printf = findExecutable("printf");
    ASSERT_FALSE(printf.empty());
    QtProcessLauncher launcher;
    // If a shell read this argument, it would create the file pwned.
    const std::string evil = "$(touch " + (dir / "pwned").string() + ")";
    const ProcessResult r = launcher.run({printf, {"%s|", "a b", evil, ";", "*"}, dir.path()},
                                         std::chrono::seconds(10));
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    // printf repeats "%s|" for each argument. The result shows "a b" was not split, $(...) was not
    // run, and ";" and "*" stayed literal.
    EXPECT_EQ(r.output, "a b|" + evil + "|;|*|");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(ProcessLauncher, RelativeOrMissingProgramsAreNotStarted) {
    app();
    QtProcessLauncher launcher;
    // A bare name, a missing absolute path and a bare "sh" are all refused. findExecutable also
    // refuses a path with "..".
    EXPECT_FALSE(launcher.run({"printf", {"x"}, {}}, std::chrono::seconds(5)).started);
    EXPECT_FALSE(launcher.startDetached({"/nonexistent/program", {}, {}}).has_value());
    EXPECT_FALSE(launcher.startDetached({"sh", {"-c", "true"}, {}}).has_value());
    EXPECT_TRUE(findExecutable("../bin/sh").empty());
}

// A system tool by name: the search path first, then the folders of system tools that a
// user's path may lack.
fs::path systemTool(const std::string& name) {
    // The search path has priority. The sbin folders only fill in a tool that the search path
    // lacks.
    fs::path p = findExecutable(name);
    for (const char* folder : {"/usr/sbin", "/sbin"})
        if (p.empty() && fs::exists(fs::path(folder) / name)) p = fs::path(folder) / name;
    return p;
}

// The label change of the drive's properties: the file system's own tool started with the
// command's argument list renames the volume, and libblkid reads the new name back.
TEST(Relabel, TheToolRenamesTheVolumeAndBlkidReadsTheNewLabel) {
    app();
    testing_support::TempDir dir;
    struct Case {
        const char* fileSystem;
        std::vector<std::string> format;  // tool, arguments before the image
        const char* label;
    } cases[] = {
        {"vfat", {"mkfs.fat", "-n", "ALT"}, "NEU 2"},
        {"ntfs", {"mkntfs", "-F", "-f", "-q", "-L", "Alt"}, "Neuer Name"},
    };
    QtProcessLauncher launcher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSystem);
        // The command built for a dummy image only serves to learn which program does the
        // renaming.
        const fs::path format = systemTool(c.format[0]);
        const auto command = volume::relabelCommand(c.fileSystem, dir / "x.img", c.label);
        ASSERT_TRUE(command);
        const fs::path tool = systemTool(command->program.string());
        // A missing tool is reported as a failure rather than a skip, and the next file system is
        // still tried.
        if (format.empty() || tool.empty()) {
            ADD_FAILURE() << c.format[0] << " or " << command->program << " is not installed";
            continue;
        }
        const fs::path image = dir / (std::string(c.fileSystem) + ".img");
        // The temporary ofstream creates the empty file before the comma expression passes the
        // path on. The file is then grown to 8 << 20 bytes, which is 8 MiB.
        fs::resize_file((std::ofstream(image), image), 8 << 20);
        // The format arguments follow the tool name, and the image path comes last.
        std::vector<std::string> args(c.format.begin() + 1, c.format.end());
        args.push_back(image.string());
        ASSERT_EQ(launcher.run({format, args, {}}, std::chrono::seconds(30)).exitCode, 0);
        const auto rename = volume::relabelCommand(c.fileSystem, image, c.label);
        const ProcessResult r = launcher.run({tool, rename->arguments, {}}, std::chrono::seconds(30));
        ASSERT_EQ(r.exitCode, 0) << r.errors << r.output << " " << tool;
        const auto info = volume::probeDevice(image);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->label, c.label);
    }
    // ext4 gets no command, and neither does an ntfs label that looks like an option.
    EXPECT_FALSE(volume::relabelCommand("ext4", dir / "x.img", "x"));
    EXPECT_FALSE(volume::relabelCommand("ntfs", dir / "x.img", "--new-serial"));
    // For vfat the "--" comes before the device, so a label starting with '-' is not read as an
    // option.
    EXPECT_EQ(volume::relabelCommand("vfat", "/dev/x", "-N")->arguments, (std::vector<std::string>{"--", "/dev/x", "-N"}));
}

TEST(ProcessLauncher, TimeoutKillsTheProgram) {
    app();
    QtProcessLauncher launcher;
    // A 200 ms limit on a 10-second sleep must end with the program killed.
    const ProcessResult r = launcher.run({findExecutable("sleep"), {"10"}, {}}, std::chrono::milliseconds(200));
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
}

}  // namespace

#include "services_test.moc"
