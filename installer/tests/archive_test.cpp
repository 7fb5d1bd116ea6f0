/*
 * Tests extractArchive and listArchive on ZIP files built by the test helpers, and once by the zip
 * tool, inside a temporary folder. They check that files, folders, modes and inner links arrive as
 * stored, and that hostile names and links are refused before anything is written. They also check
 * that a damaged entry, or a clash with existing files, leaves the target folder exactly as it
 * was, and that errors name the folder or entry with a German reason. The fixture's target lies
 * inside an outside folder, so any write beside the target shows up.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "installer/archive.h"
#include "installer/runner.h"
#include "small_file_system.h"
#include "test_util.h"

using namespace installer;
using installer::test::makeZip;
using installer::test::ZipItem;

namespace {

// Every path below `root` (files, folders, links), relative.
QStringList treeOf(const QString& root) {
    // Hidden and system entries are listed too, and links are listed but not entered, so the
    // result shows exactly what is on disk; sorting lets tests compare whole lists.
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out.push_back(QDir(root).relativeFilePath(it.next()));
    out.sort();
    return out;
}

// Flips two bytes a few bytes into the data of the archive's last entry (whose name is one
// character long), so that reading it fails its check.
void damageLastEntry(const QString& zip) {
    QFile z(zip);
    ASSERT_TRUE(z.open(QIODevice::ReadWrite));
    QByteArray bytes = z.readAll();
    // Searching backwards from the first central directory header (PK\x01\x02) finds the local
    // header (PK\x03\x04) of the last stored entry.
    const int last = bytes.lastIndexOf(QByteArray("PK\x03\x04", 4), bytes.indexOf(QByteArray("PK\x01\x02", 4)));
    ASSERT_GE(last, 0);
    // This relies on the 30-byte fixed header being followed directly by the one-byte name; a
    // header at 100 puts the flipped bytes at 139 and 140.
    const int dataStart = last + 30 + 1 + 8;  // local header, the name, a few bytes in
    bytes[dataStart] = char(bytes[dataStart] ^ 0x55);
    bytes[dataStart + 1] = char(bytes[dataStart + 1] ^ 0x55);
    z.seek(0);
    z.write(bytes);
}

class ArchiveTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // target lies inside base, so anything written next to the target shows up in
        // treeOf(base), not only outside tmp.
        base = tmp.path() + "/outside";
        target = base + "/target";
        ASSERT_TRUE(QDir().mkpath(target));
        zip = tmp.path() + "/a.zip";
    }
    QTemporaryDir tmp;
    QString base, target, zip;
};

}  // namespace

TEST_F(ArchiveTest, ExtractsFilesFoldersModesAndInnerLinks) {
    // The third value is the entry's mode in st_mode form: 040755 is a folder, 0100755 an
    // executable file, 0100644 a plain file, and 0120777 a link whose content is its target.
    makeZip(zip, {{"bin/", {}, 040755},
                  {"bin/run me;now", "#!/bin/sh\n", 0100755},
                  {"doc/readme.txt", "hello", 0100644},
                  {"doc/link", "readme.txt", 0120777}});
    QString error;
    ASSERT_TRUE(extractArchive(zip, target, &error)) << error.toStdString();
    EXPECT_EQ(treeOf(target), (QStringList{"bin", "bin/run me;now", "doc", "doc/link", "doc/readme.txt"}));
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(target + "/bin/run me;now").constData(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    ASSERT_EQ(::lstat(QFile::encodeName(target + "/doc/readme.txt").constData(), &st), 0);
    EXPECT_FALSE(st.st_mode & S_IXUSR);
    // The link is stored as a link with its relative target, which resolves inside doc.
    EXPECT_EQ(QFile::symLinkTarget(target + "/doc/link"), target + "/doc/readme.txt");
    QFile f(target + "/doc/readme.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "hello");
}

TEST_F(ArchiveTest, HostileArchivesWriteNothingOutside) {
    struct Case {
        const char* what;
        std::vector<ZipItem> items;
    };
    // Each case must be refused as a whole: escapes by .., by absolute names, by links that point
    // outward or that files are written through, and by a backslash taken as a delimiter.
    const Case cases[] = {
        {"dot-dot", {{"ok.txt", "1"}, {"../escape", "x"}}},
        {"dot-dot deep", {{"a/../../escape", "x"}}},
        {"absolute", {{"/abs", "x"}}},
        {"absolute deep", {{"/abs/escape", "x"}}},
        {"link outside then file", {{"out", "..", 0120777}, {"out/escape", "x"}}},
        {"absolute link then file", {{"out", "/tmp", 0120777}, {"out/escape", "x"}}},
        {"link outside alone", {{"out", "../..", 0120777}}},
        {"file below an inner link", {{"sub/", {}, 040755}, {"in", "sub", 0120777}, {"in/f", "x"}}},
        {"backslash", {{"..\\escape", "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(target).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(target));
        makeZip(zip, c.items);
        QString error;
        EXPECT_FALSE(extractArchive(zip, target, &error));
        EXPECT_FALSE(error.isEmpty());
        // Refused before anything is written, inside or outside.
        EXPECT_EQ(treeOf(base), QStringList{"target"});
        EXPECT_FALSE(QFile::exists(tmp.path() + "/escape"));
    }
}

TEST_F(ArchiveTest, HostileArchiveMadeByTheZipTool) {
    // The zip tool keeps links as links (-y); "../escape" is stored as given.
    const QString work = tmp.path() + "/work";
    ASSERT_TRUE(QDir().mkpath(work + "/w"));
    // The link up points to the parent of w, and zip -y stores it as a link entry with target ..;
    // the test needs a zip command that exits with 0.
    ASSERT_TRUE(QFile::link("..", work + "/w/up"));
    installer::test::writeFile(tmp.path() + "/escape-src", "x");
    QProcess p;
    p.setWorkingDirectory(work + "/w");
    p.start("zip", {"-q", "-y", zip, "up"});
    ASSERT_TRUE(p.waitForFinished());
    ASSERT_EQ(p.exitCode(), 0);
    QString error;
    EXPECT_FALSE(extractArchive(zip, target, &error));
    EXPECT_EQ(treeOf(base), QStringList{"target"});
}

TEST_F(ArchiveTest, ALinkAlreadyInTheTargetIsNotFollowed) {
    // The user's folder holds a link to somewhere else; an entry through it is not written.
    ASSERT_TRUE(QFile::link(base, target + "/dir"));
    makeZip(zip, {{"dir/escape", "x"}});
    QString error;
    EXPECT_FALSE(extractArchive(zip, target, &error));
    // Only the prepared link remains, because the entry dir/escape, which would land in base
    // through it, is refused.
    EXPECT_EQ(treeOf(base), (QStringList{"target", "target/dir"}));
}

TEST_F(ArchiveTest, AnExistingFileIsReplacedOnlyWhenTheNewOneIsComplete) {
    installer::test::writeFile(target + "/f", "old");
    makeZip(zip, {{"f", "new"}});
    QString error;
    ASSERT_TRUE(extractArchive(zip, target, &error));
    QFile f(target + "/f");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new");
    EXPECT_EQ(treeOf(target), QStringList{"f"});  // no leftover part file
}

TEST_F(ArchiveTest, ListingKeepsArchiveOrderAndModes) {
    // The names are given unsorted, so the listing's order can only come from the archive.
    makeZip(zip, {{"z.sh", "", 0100644}, {"a", "", 0100755}, {"d/", {}, 040755}, {"l", "a", 0120777}});
    QString error;
    const auto list = listArchive(zip, &error);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ((*list)[0].name, "z.sh");
    EXPECT_EQ((*list)[1].mode & 0777, 0755u);
    EXPECT_TRUE((*list)[2].directory);
    EXPECT_TRUE((*list)[3].symlink);
    // What is not an archive is named, with the reason in the installer's language.
    EXPECT_FALSE(listArchive(tmp.path() + "/missing.zip", &error));
    EXPECT_EQ(error, tmp.path() + "/missing.zip: Die Datei ist nicht vorhanden");
    installer::test::writeFile(tmp.path() + "/bad.zip", "not a zip");
    EXPECT_FALSE(listArchive(tmp.path() + "/bad.zip", &error));
    EXPECT_EQ(error, tmp.path() + "/bad.zip: Kein ZIP-Archiv");
}

TEST_F(ArchiveTest, ADamagedEntryLeavesTheOldFileAndNoPartialFile) {
    installer::test::writeFile(target + "/f", "old");
    QByteArray content;
    // The content is 4096 letters; 7919 % 26 is 15, which shares no factor with 26, so the letters
    // run through all 26 before repeating.
    for (int i = 0; i < 4096; ++i) content += char('a' + (i * 7919) % 26);
    makeZip(zip, {{"f", content}});
    damageLastEntry(zip);
    QString error;
    EXPECT_FALSE(extractArchive(zip, target, &error));
    EXPECT_FALSE(error.isEmpty());
    // Only f remains in the folder, so any part file written for the damaged entry was removed as
    // well.
    EXPECT_EQ(treeOf(target), QStringList{"f"});
    QFile f(target + "/f");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
}

TEST_F(ArchiveTest, ADamagedArchiveLeavesTheTargetAsItWas) {
    // The last entry is damaged: the entries before it must not stay behind either.
    installer::test::writeFile(target + "/keep", "mine");
    QByteArray content;
    for (int i = 0; i < 4096; ++i) content += char('a' + (i * 7919) % 26);
    makeZip(zip, {{"a.txt", "1"}, {"bin/", {}, 040755}, {"bin/tool", "2", 0100755}, {"z", content}});
    damageLastEntry(zip);
    QString error;
    EXPECT_FALSE(extractArchive(zip, target, &error));
    // The message names both the target folder and the damaged entry z in double quotes.
    EXPECT_TRUE(error.contains("\"" + target + "\"")) << error.toStdString();
    EXPECT_TRUE(error.contains("\"z\"")) << error.toStdString();
    // a.txt, bin and bin/tool are extracted before z is reached, so they must be gone, while keep
    // stays untouched.
    EXPECT_EQ(treeOf(target), QStringList{"keep"});
}

TEST_F(ArchiveTest, SomethingInTheWayStopsTheExtractionBeforeAnythingIsWritten) {
    // A file where the archive has a folder (and the reverse): found before writing.
    struct Case {
        const char* name;
        const char* existing;  // made in the target first: "f:<name>" file, "d:<name>" folder
    };
    // f:bin puts a file where the archive needs the folder bin, and d:a.txt puts a non-empty
    // folder where the file a.txt goes.
    for (const Case& c : {Case{"file where a folder goes", "f:bin"}, Case{"folder where a file goes", "d:a.txt"}}) {
        SCOPED_TRACE(c.name);
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        const QString what = QString::fromLatin1(c.existing);
        if (what.startsWith("f:")) installer::test::writeFile(target + "/" + what.mid(2), "x");
        else QDir().mkpath(target + "/" + what.mid(2) + "/inner");
        const QStringList before = treeOf(target);
        makeZip(zip, {{"a.txt", "1"}, {"bin/tool", "2", 0100755}, {"c.txt", "3"}});
        QString error;
        EXPECT_FALSE(extractArchive(zip, target, &error));
        EXPECT_TRUE(error.contains("\"" + target + "\"")) << error.toStdString();
        // In the file case a.txt comes before the clashing bin/tool, so an unchanged tree shows
        // that the clash is found before the first write.
        EXPECT_EQ(treeOf(target), before);
    }
}

TEST_F(ArchiveTest, AFolderThatCannotBeWrittenIsNamedAndNothingIsWritten) {
    makeZip(zip, {{"install.sh", "exit 0\n"}, {"doc/readme", "r"}});
    // Read only for this user: by its mode, or, for a user whom modes do not stop, as a
    // file system mounted read-only.
    std::unique_ptr<testing_support::SmallFileSystem> readOnly;
    QString folder = target;
    // Root is not stopped by modes, so it gets a small file system mounted read-only, and the test
    // is skipped when that cannot be mounted.
    if (::geteuid() == 0) {
        readOnly = std::make_unique<testing_support::SmallFileSystem>(
            std::filesystem::path((tmp.path() + "/ro").toStdString()), "64k", true);
        if (!readOnly->ok()) GTEST_SKIP() << testing_support::SmallFileSystem::kSkipReason;
        folder = tmp.path() + "/ro";
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0555), 0);
    }
    QString error;
    EXPECT_FALSE(extractArchive(zip, folder, &error));
    ::chmod(QFile::encodeName(target).constData(), 0755);
    // The target's mode was set back to 0755 before these checks, so the temporary folder can be
    // removed whatever they find; root's failure ends in the EROFS text and other users' in the
    // EACCES text.
    EXPECT_TRUE(error.startsWith("Entpacken nach \"" + folder + "\"")) << error.toStdString();
    // The system's reason, said in German.
    EXPECT_TRUE(error.endsWith(::geteuid() == 0 ? QString::fromUtf8("Das Dateisystem ist nur lesbar")
                                                : QStringLiteral("Keine Berechtigung")))
        << error.toStdString();
    EXPECT_TRUE(treeOf(folder).isEmpty()) << treeOf(folder).join(' ').toStdString();
}
