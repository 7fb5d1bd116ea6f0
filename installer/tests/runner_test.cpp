/*
 * Tests the runner helpers. These decide which files and archive entries count as programs and how
 * they are started. They also cover RunAndWait's blocking run with its exit code and error text,
 * and the link filter that lets only http and https reach an opener. SHA-256 checks of files and a
 * private temporary folder removed with its owner complete the set. Real processes are started,
 * and the scripts rely on /bin/sh.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "installer/runner.h"
#include "test_util.h"

using namespace installer;
using installer::test::writeFile;

// planRun runs a file directly when its owner may execute it. A name ending in .sh, in any case,
// goes through /bin/sh with the path as its only argument, even at 0755. Group execute alone
// (0654) is not enough. Links, folders and missing paths are refused.
TEST(RunnableRule, FilesAsATable) {
    QTemporaryDir tmp;
    struct Case {
        const char* name;
        int mode;      // -1: a link to "prog", -2: a folder
        const char* program;  // expected program ("" = not runnable); "@" = the file itself
    } cases[] = {
        {"prog", 0755, "@"},
        {"prog-user-only", 0700, "@"},
        {"plain", 0644, ""},
        {"group-exec-only", 0654, ""},
        {"setup.sh", 0644, "/bin/sh"},
        {"SETUP.SH", 0600, "/bin/sh"},
        {"exec.sh", 0755, "/bin/sh"},
        {"link", -1, ""},
        {"folder", -2, ""},
        {"missing", -3, ""},
    };
    // Mode -3 creates nothing, so that case checks a path that does not exist.
    for (const Case& c : cases) {
        const QString p = tmp.path() + "/" + c.name;
        if (c.mode >= 0) {
            writeFile(p, "#!/bin/sh\n", c.mode);
        } else if (c.mode == -1) {
            // prog was written by the first case, so the link points at a runnable file and is
            // still refused.
            ASSERT_TRUE(QFile::link(tmp.path() + "/prog", p));
        } else if (c.mode == -2) {
            ASSERT_TRUE(QDir().mkpath(p));
        }
        const auto plan = planRun(p);
        if (!*c.program) {
            EXPECT_FALSE(plan) << c.name;
            continue;
        }
        ASSERT_TRUE(plan) << c.name;
        if (QString(c.program) == "@") {
            EXPECT_EQ(plan->program, p);
            EXPECT_TRUE(plan->arguments.isEmpty());
        } else {
            EXPECT_EQ(plan->program, c.program);
            EXPECT_EQ(plan->arguments, QStringList{p});
        }
    }
}

TEST(RunnableRule, ArchiveEntriesAsATable) {
    struct Case {
        TArchiveEntry e;
        bool runnable;
    } cases[] = {
        {{"bin/Sablewarden", 0100755, false, false}, true},
        {{"install.sh", 0100644, false, false}, true},
        {{"Install.SH", 0, false, false}, true},
        {{"readme.txt", 0100644, false, false}, false},
        {{"SETUP.EXE", 0100644, false, false}, false},
        {{"nomode", 0, false, false}, false},
        {{"bin/", 040755, true, false}, false},
        {{"run.sh", 0120777, false, true}, false},
        // Shared libraries carry the executable mode, but are no programs.
        {{"libTessarin.so", 0100755, false, false}, false},
        {{"lib/libx.so.1.2", 0100755, false, false}, false},
        {{"tools.sort", 0100755, false, false}, true},
        {{"so", 0100755, false, false}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(isRunnableEntry(c.e), c.runnable) << c.e.name.toStdString();
}

// The script sleeps before writing, so a marker present on return shows that RunAndWait blocked
// until the program ended.
TEST(RunAndWait, WaitsForTheProgramToEnd) {
    QTemporaryDir tmp;
    const QString marker = tmp.path() + "/marker";
    writeFile(tmp.path() + "/setup.sh", ("sleep 1\necho done > '" + marker + "'\n").toUtf8(), 0644);
    const TRunResult r = RunAndWait(tmp.path() + "/setup.sh");
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(QFile::exists(marker));
}

// The folder name holds a blank, a semicolon and a touch command. The path must reach the system
// as one program, never as a shell line, so neither the injected file nor a file named x in the
// working folder appears.
TEST(RunAndWait, APathWithBlanksAndSemicolonRunsAsOneProgram) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/a b;touch " + tmp.path() + "/injected";
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString marker = tmp.path() + "/ran";
    writeFile(dir + "/my setup;x", ("#!/bin/sh\ntouch '" + marker + "'\n").toUtf8(), 0755);
    const TRunResult r = RunAndWait(dir + "/my setup;x");
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(tmp.path() + "/injected"));
    EXPECT_FALSE(QFile::exists("x"));
}

// A data file without an execute mode and a missing path do not start. An empty executable fails
// at exec and is reported as not started, with a German reason. A script that exits 3 counts as
// started, reports the code, and keeps only its error output with the trailing newline trimmed.
TEST(RunAndWait, ReportsWhatCannotStartAndTheExitCode) {
    QTemporaryDir tmp;
    writeFile(tmp.path() + "/plain", "data", 0644);
    EXPECT_FALSE(RunAndWait(tmp.path() + "/plain").started);
    EXPECT_FALSE(RunAndWait(tmp.path() + "/missing").started);
    writeFile(tmp.path() + "/bad", "", 0755);  // no interpreter line, no ELF: exec fails
    const TRunResult bad = RunAndWait(tmp.path() + "/bad");
    EXPECT_FALSE(bad.started);
    // Why, in the installer's language.
    EXPECT_EQ(bad.error, QString::fromUtf8("Das Programm kann nicht gestartet werden: "
                                           "Die Datei ist kein ausführbares Programm"));
    writeFile(tmp.path() + "/fail.sh", "echo progress\necho 'fail.sh: no room' >&2\nexit 3\n", 0644);
    const TRunResult r = RunAndWait(tmp.path() + "/fail.sh");
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 3);
    // Its own reason is kept (the error output only, without the blank at its end).
    EXPECT_EQ(r.errorOutput, "fail.sh: no room");
}

namespace {
// Records every address handed to it and returns answer, so a test sees both whether the filter
// passed the link on and what the opener said.
class RecordingOpener : public TLinkOpener {
public:
    bool answer = true;
    QList<QUrl> opened;
    bool open(const QUrl& url, Outcome = {}) override {
        opened.push_back(url);
        return answer;
    }
};
}  // namespace

// Only absolute http or https links with a host pass. The scheme may be in any case, and blanks
// around the link are trimmed. A refused link never reaches the opener and gives Refused. An
// opener returning false gives Failed.
TEST(LinkFilter, OnlyHttpAndHttpsReachTheOpener) {
    struct Case {
        const char* link;
        bool opened;
    } cases[] = {
        {"http://www.example.org/", true},
        {"https://www.example.org/setup.zip", true},
        {"HTTPS://EXAMPLE.ORG/x", true},
        {"  https://example.org/x  ", true},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"ftp://example.org/x", false},
        {"javascript:alert(1)", false},
        {"mailto:a@example.org", false},
        {"smb://server/share", false},
        {"http:relative", false},
        {"http://", false},
        {"setup.exe", false},
        {"", false},
        {"https://exa mple.org/", false},
    };
    for (const Case& c : cases) {
        RecordingOpener o;
        const TLinkResult r = openLink(o, c.link);
        EXPECT_EQ(r == TLinkResult::Opened, c.opened) << c.link;
        EXPECT_EQ(o.opened.size(), c.opened ? 1 : 0) << c.link;
        if (!c.opened) {
            EXPECT_EQ(r, TLinkResult::Refused) << c.link;
        }
    }
    RecordingOpener failing;
    failing.answer = false;
    EXPECT_EQ(openLink(failing, "https://example.org/"), TLinkResult::Failed);
}

TEST(Digest, Sha256OfAFile) {
    QTemporaryDir tmp;
    writeFile(tmp.path() + "/f", "abc");
    // Published test vector of SHA-256 for "abc".
    const QString abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // The expected digest may be in upper case hex. A single changed digit fails, and a missing
    // file counts as a mismatch.
    EXPECT_TRUE(sha256Matches(tmp.path() + "/f", abc));
    EXPECT_TRUE(sha256Matches(tmp.path() + "/f", abc.toUpper()));
    EXPECT_FALSE(sha256Matches(tmp.path() + "/f", QString(abc).replace(0, 1, "c")));
    EXPECT_FALSE(sha256Matches(tmp.path() + "/missing", abc));
}

// Two folders made at the same time get different paths and mode 0700. The folder is gone, with
// the file written into it, once its owner leaves scope.
TEST(PrivateTempFolder, FreshPrivateAndRemoved) {
    QString path;
    {
        TPrivateTempFolder a, b;
        ASSERT_TRUE(a.valid());
        EXPECT_NE(a.path(), b.path());
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(a.path()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        writeFile(a.path() + "/f", "x");
        path = a.path();
    }
    EXPECT_FALSE(QFile::exists(path));
}
