#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/file_ops.h"
#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

TEST(WipeFile, OverwritesTruncatesRenamesAndDeletes) {
    testing_support::TempDir dir;
    const auto file = dir / "secret.data.txt";
    const auto data = testfiles::pattern(200000, 1);
    testfiles::write(file, data);
    // A second name of the same inode shows what happened to the contents.
    ASSERT_EQ(::link(file.c_str(), (dir / "watch").c_str()), 0);
    ::chmod(file.c_str(), 0444);  // read-only attribute is cleared first

    int64_t lastDone = 0, lastTotal = 0;
    int starts = 0, ends = 0;
    common::WipeHooks hooks;
    hooks.start = [&] { ++starts; };
    hooks.progress = [&](int64_t d, int64_t t) {
        EXPECT_GT(d, lastDone);
        lastDone = d;
        lastTotal = t;
    };
    hooks.end = [&] { ++ends; };
    ASSERT_TRUE(common::WipeFile(file.string(), hooks));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(lastDone, lastTotal);
    EXPECT_EQ(lastTotal, 3 * 200000);
    EXPECT_EQ(fs::file_size(dir / "watch"), 0u);
    // Only the watching link is left: the renamed file is gone too.
    EXPECT_EQ(testfiles::listTree(dir.path()), std::vector<std::string>{"watch"});
}

TEST(WipeFile, OverwritePassesChangeEveryByte) {
    testing_support::TempDir dir;
    const auto file = dir / "f";
    const auto data = testfiles::pattern(70000, 2);
    testfiles::write(file, data);
    const int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    for (int passes : {3, 1}) {
        SCOPED_TRACE(passes);
        const auto before = testfiles::read(file);
        int64_t total = 0;
        common::WipeHooks hooks;
        hooks.progress = [&](int64_t, int64_t t) { total = t; };
        ASSERT_TRUE(common::OverwriteOpenFile(fd, 70000, hooks, passes));
        EXPECT_EQ(total, 70000 * passes);
        const auto after = testfiles::read(file);
        ASSERT_EQ(after.size(), data.size());
        size_t same = 0;
        for (size_t i = 0; i < data.size(); ++i) same += after[i] == before[i];
        EXPECT_LT(same, 700u);  // random bytes: about 1 in 256 equal
    }
    ::close(fd);
}

TEST(WipeFile, NeverFollowsALinkAndFailsOnMissingFile) {
    testing_support::TempDir dir;
    const auto outside = dir / "outside.txt";
    testfiles::write(outside, "keep me");
    fs::create_directory(dir / "tree");
    fs::create_symlink(outside, dir / "tree/link.txt");
    EXPECT_FALSE(common::WipeFile((dir / "tree/link.txt").string()));
    const auto kept = testfiles::read(outside);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
    EXPECT_TRUE(fs::is_symlink(dir / "tree/link.txt"));
    EXPECT_FALSE(common::WipeFile((dir / "missing").string()));
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(common::WipeFile((dir / "folder").string()));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(ForceFolders, CreatesEveryLevelAndFailsOnAFile) {
    testing_support::TempDir dir;
    EXPECT_TRUE(common::ForceFolders((dir / "a/b/c").string()));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(common::ForceFolders((dir / "a/b/c/").string()));  // existing: fine
    testfiles::write(dir / "a/file", "x");
    EXPECT_FALSE(common::ForceFolders((dir / "a/file/sub").string()));
    EXPECT_FALSE(fs::exists(dir / "a/file/sub"));
    EXPECT_FALSE(common::ForceFolders(""));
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
    common::RemoveEmptyFolders("drop/sub/", (dir / "base/drop/sub/").string());
    EXPECT_FALSE(fs::exists(dir / "base/drop/sub"));
    EXPECT_TRUE(fs::exists(dir / "base/drop/other.txt"));

    common::RemoveEmptyFolders("", (dir / "base/").string());
    EXPECT_TRUE(fs::exists(dir / "base"));
}

TEST(RenameNoReplace, NeverReplaces) {
    testing_support::TempDir dir;
    testfiles::write(dir / "a", "A");
    testfiles::write(dir / "b", "B");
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
    fs::create_symlink(dir / "elsewhere", dir / "drop/linkdir");
    fs::create_symlink(dir / "elsewhere/c.txt", dir / "drop/link.txt");
    std::vector<std::string> got;
    common::WalkFolder("drop", (dir / "drop").string(),
                       [&](const std::string& rel, const std::string& full, int64_t size) {
                           got.push_back(rel + "|" + fs::relative(full, dir.path()).string() + "|" +
                                         std::to_string(size));
                       });
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"drop/a.txt|drop/a.txt|2", "drop/sub/b.txt|drop/sub/b.txt|3"}));
}

}  // namespace
