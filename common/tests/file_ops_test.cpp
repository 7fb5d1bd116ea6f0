/*
 * Checks the folder and file helpers against real trees made in a temporary folder: creating every
 * missing level of a path, pruning emptied levels, renaming without replacing, and walking a
 * folder. Each test builds its own tree with TempDir and testfiles::write, calls one helper, then
 * inspects the disk directly through std::filesystem rather than trusting the helper's own report.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "common/file_ops.h"
#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

TEST(ForceFolders, CreatesEveryLevelAndFailsOnAFile) {
    testing_support::TempDir dir;
    EXPECT_TRUE(common::ForceFolders((dir / "a/b/c").string()));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(common::ForceFolders((dir / "a/b/c/").string()));  // existing: fine
    testfiles::write(dir / "a/file", "x");
    // A regular file in the middle of the path stops creation, and nothing is made below it.
    EXPECT_FALSE(common::ForceFolders((dir / "a/file/sub").string()));
    EXPECT_FALSE(fs::exists(dir / "a/file/sub"));
    EXPECT_FALSE(common::ForceFolders(""));
}

// A run's target folders hold the user's files: made for the owner alone whatever the
// umask, while a folder that was there keeps its mode.
TEST(ForceFolders, MadeFoldersAreTheOwnersAloneAndOldOnesKeepTheirModes) {
    testing_support::TempDir dir;
    fs::create_directories(dir / "old");
    fs::permissions(dir / "old", fs::perms(0755));
    // With the umask at zero nothing is masked away, so the 0700 checked below shows the mode the
    // helper itself sets; the mask is put back before the ASSERT, so a failed check cannot leave
    // it at zero.
    const mode_t oldMask = ::umask(0);
    const bool made = common::ForceFolders((dir / "old/new/deeper/").string());
    ::umask(oldMask);
    ASSERT_TRUE(made);
    // Keeps only the twelve mode bits, so a folder reads as 0755 or 0700 and compares directly
    // with the expected values.
    const auto modeOf = [](const fs::path& p) { return unsigned(fs::status(p).permissions()) & 07777u; };
    EXPECT_EQ(modeOf(dir / "old"), 0755u);
    EXPECT_EQ(modeOf(dir / "old/new"), 0700u);
    EXPECT_EQ(modeOf(dir / "old/new/deeper"), 0700u);
}

TEST(RemoveEmptyFolders, RemovesAtMostTheRelativeLevels) {
    testing_support::TempDir dir;
    fs::create_directories(dir / "base/drop/sub");
    // relative "drop/sub/" below base: sub and drop go, base stays
    common::RemoveEmptyFolders("drop/sub/", (dir / "base/drop/sub/").string());
    EXPECT_FALSE(fs::exists(dir / "base/drop"));
    EXPECT_TRUE(fs::exists(dir / "base"));

    fs::create_directories(dir / "base/drop/sub");
    testfiles::write(dir / "base/drop/other.txt", "x");
    // drop now holds other.txt, so only sub goes and the non-empty drop is kept.
    common::RemoveEmptyFolders("drop/sub/", (dir / "base/drop/sub/").string());
    EXPECT_FALSE(fs::exists(dir / "base/drop/sub"));
    EXPECT_TRUE(fs::exists(dir / "base/drop/other.txt"));

    // An empty relative part names no levels, so nothing is removed.
    common::RemoveEmptyFolders("", (dir / "base/").string());
    EXPECT_TRUE(fs::exists(dir / "base"));
}

TEST(RenameNoReplace, NeverReplaces) {
    testing_support::TempDir dir;
    testfiles::write(dir / "a", "A");
    testfiles::write(dir / "b", "B");
    // b already exists, so the rename is refused and b keeps its own byte.
    EXPECT_FALSE(common::RenameNoReplace((dir / "a").string(), (dir / "b").string()));
    EXPECT_EQ(testfiles::read(dir / "b"), std::vector<uint8_t>{'B'});
    EXPECT_TRUE(common::RenameNoReplace((dir / "a").string(), (dir / "c").string()));
    EXPECT_EQ(testfiles::read(dir / "c"), std::vector<uint8_t>{'A'});
}

TEST(WalkFolder, ListsFilesBelowAndSkipsLinks) {
    testing_support::TempDir dir;
    testfiles::write(dir / "drop/a.txt", "aa");
    testfiles::write(dir / "drop/sub/b.txt", "bbb");
    testfiles::write(dir / "elsewhere/c.txt", "c");
    // Both links sit inside drop and point outside it, one at a folder and one at a file.
    fs::create_symlink(dir / "elsewhere", dir / "drop/linkdir");
    fs::create_symlink(dir / "elsewhere/c.txt", dir / "drop/link.txt");
    std::vector<std::string> got;
    common::WalkFolder("drop", (dir / "drop").string(),
                       [&](const std::string& rel, const std::string& full, int64_t size) {
                           got.push_back(rel + "|" + fs::relative(full, dir.path()).string() + "|" +
                                         std::to_string(size));
                       });
    // Sorted, so the check does not depend on the order the walk visits entries.
    std::sort(got.begin(), got.end());
    // Each entry reads relative name, path below dir, size; the sizes 2 and 3 are the byte counts
    // written, and neither link shows up.
    EXPECT_EQ(got, (std::vector<std::string>{"drop/a.txt|drop/a.txt|2", "drop/sub/b.txt|drop/sub/b.txt|3"}));
}

}  // namespace
