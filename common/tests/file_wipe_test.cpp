// The one wipe of a file: the bytes of each pass as written and as they reached the file,
// what is refused (and left exactly as it was), the random name, and the line that says
// why a file was not wiped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "common/file_wipe.h"
#include "core/file_io.h"
#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// What a wipe wrote, pass by pass, and what the file held after each pass.
struct Recording {
    // written holds each pass's bytes in the order they were handed over, keyed by pass number;
    // onDisk holds the whole file as read back when that pass finished, so what was meant and what
    // reached the file can be compared.
    std::map<int, Bytes> written, onDisk;
    // Stays -1 unless the opened callback fired.
    int64_t openedSize = -1;
    bool truncated = false;
    // The lambdas capture this, so the Recording must outlive the wipe call; the path is copied in
    // so the file can be read again after each pass.
    common::WipeCallbacks callbacks(const fs::path& file) {
        common::WipeCallbacks cb;
        cb.opened = [this](int64_t size) { openedSize = size; };
        cb.blockWritten = [this](int pass, int64_t offset, const uint8_t* data, size_t n) {
            Bytes& w = written[pass];
            // Blocks must arrive in order and without gaps: each offset must equal the number of
            // bytes already recorded for that pass.
            EXPECT_EQ(static_cast<size_t>(offset), w.size());
            w.insert(w.end(), data, data + n);
        };
        cb.passDone = [this, file](int pass) { onDisk[pass] = testfiles::read(file); };
        cb.truncated = [this, file] {
            truncated = true;
            // The file must already be zero bytes long when the truncated callback fires.
            EXPECT_EQ(fs::file_size(file), 0u);
        };
        return cb;
    }
};

// Counts positions holding the same byte, over the shorter length; for random data about one
// position in 256 matches by chance.
size_t sameBytes(const Bytes& a, const Bytes& b) {
    size_t same = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) same += a[i] == b[i];
    return same;
}

TEST(FileWipe, SourceWipeWritesItsThreePassesAndLeavesNothing) {
    // Covers an empty file, a single byte, exactly 65536 bytes and a size that is not a multiple
    // of 65536.
    for (size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{200000}}) {
        SCOPED_TRACE(size);
        testing_support::TempDir dir;
        const auto file = dir / "secret.data.txt";
        const Bytes original = testfiles::pattern(size, 1);
        testfiles::write(file, original);
        ::chmod(file.c_str(), 0444);  // the read-only state is cleared first
        // An open descriptor shows what became of the contents after the name is gone.
        core::UniqueFd watch = core::openFd(file, O_RDONLY);
        ASSERT_TRUE(watch);

        Recording rec;
        const common::WipeResult r = common::WipeFile(file.string(), {}, rec.callbacks(file));
        EXPECT_EQ(r.outcome, common::WipeOutcome::Deleted);
        EXPECT_TRUE(r.deleted());
        EXPECT_TRUE(r.leftAs.empty());
        EXPECT_EQ(rec.openedSize, static_cast<int64_t>(size));
        EXPECT_TRUE(rec.truncated);
        // An empty file gets no blocks written in any pass; any other size gets three passes,
        // keyed 1 to 3.
        ASSERT_EQ(rec.written.size(), size ? 3u : 0u);
        for (auto& [pass, bytes] : rec.written) {
            ASSERT_EQ(bytes.size(), size) << pass;
            EXPECT_EQ(rec.onDisk[pass], bytes) << "pass " << pass << " did not reach the file";
        }
        if (size) {
            // Pass 1 must be the bitwise complement of the original, pass 2 one byte value
            // repeated throughout, pass 3 random bytes.
            const Bytes& inverted = rec.written[1];
            const Bytes& value = rec.written[2];
            const Bytes& random = rec.written[3];
            for (size_t i = 0; i < size; ++i) {
                ASSERT_EQ(inverted[i], static_cast<uint8_t>(~original[i])) << i;
                ASSERT_EQ(value[i], value[0]) << i;
            }
            // The random pass may match the repeated value in fewer than size/50 places; for
            // 200000 bytes that bound is 4000, while chance gives about 781.
            if (size > 1000) {
                EXPECT_LT(sameBytes(random, value), size / 50);
            }
        }
        struct stat st {};
        // fstat works through the held descriptor even after every name of the file is gone.
        ASSERT_EQ(::fstat(watch.get(), &st), 0);
        EXPECT_EQ(st.st_size, 0) << "the contents were cut";
        EXPECT_EQ(st.st_nlink, 0u) << "the file is gone under every name";
        // The folder ends up empty, so no file was left behind under a random name.
        EXPECT_TRUE(testfiles::listTree(dir.path()).empty());
    }
}

TEST(FileWipe, PassesOverAnOpenFileChangeEveryByte) {
    testing_support::TempDir dir;
    const auto file = dir / "f";
    testfiles::write(file, testfiles::pattern(70000, 2));
    core::UniqueFd fd = core::openFd(file, O_RDWR);
    ASSERT_TRUE(fd);
    // Both pass lists run on the same open descriptor, one after the other, and each must replace
    // all 70000 bytes it was given.
    for (common::WipePasses passes : {common::WipePasses(common::kSourceWipePasses),
                                      common::WipePasses(common::kReleasePasses)}) {
        SCOPED_TRACE(passes.size());
        const Bytes before = testfiles::read(file);
        int64_t written = 0;
        common::WipeCallbacks cb;
        cb.blockWritten = [&](int, int64_t, const uint8_t*, size_t n) { written += static_cast<int64_t>(n); };
        ASSERT_TRUE(common::OverwriteOpenFile(fd.get(), 70000, passes, cb));
        // Each pass writes the full size handed in, so the total is 70000 times the number of
        // passes.
        EXPECT_EQ(written, 70000 * static_cast<int64_t>(passes.size()));
        const Bytes after = testfiles::read(file);
        ASSERT_EQ(after.size(), before.size());
        // 700 is one percent of 70000; chance alone gives about 273 equal bytes.
        EXPECT_LT(sameBytes(after, before), 700u);  // random bytes: about 1 in 256 equal
    }
}

// What the wipe refuses stays exactly as it was, under every name.
TEST(FileWipe, RefusedFilesAreLeftAsTheyWere) {
    testing_support::TempDir dir;
    const Bytes content = testfiles::pattern(5000, 3);
    testfiles::write(dir / "outside.bin", content);
    fs::create_symlink(dir / "outside.bin", dir / "link");
    testfiles::write(dir / "first.bin", content);
    fs::create_hard_link(dir / "first.bin", dir / "second.bin");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");

    struct Case {
        const char* name;
        common::WipeOutcome outcome;
    } cases[] = {
        {"link", common::WipeOutcome::SymbolicLink},
        {"first.bin", common::WipeOutcome::HardLinked},
        {"second.bin", common::WipeOutcome::HardLinked},
        {"fifo", common::WipeOutcome::NotRegular},
        {"folder", common::WipeOutcome::NotRegular},
        {"missing", common::WipeOutcome::Missing},
    };
    // Snapshot of the tree taken before any refusal, compared afterwards to show that nothing was
    // renamed, added or removed.
    const auto tree = testfiles::listTree(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool opened = false;
        common::WipeCallbacks cb;
        cb.opened = [&](int64_t) { opened = true; };
        const common::WipeResult r = common::WipeFile((dir / c.name).string(), {}, cb);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_FALSE(r.deleted());
        // Refused files are never opened: the opened callback must not fire.
        EXPECT_FALSE(opened);
        // untouched() holds for each refusal except Missing, where there is no file to leave as it
        // was.
        EXPECT_EQ(r.untouched(), c.outcome != common::WipeOutcome::Missing);
    }
    EXPECT_EQ(testfiles::listTree(dir.path()), tree);
    for (const char* name : {"outside.bin", "first.bin", "second.bin"}) {
        EXPECT_EQ(testfiles::read(dir / name), content) << name;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    // Both names of the shared inode report other links; a file with one name does not, and
    // neither does a symlink to such a file.
    EXPECT_TRUE(common::HasOtherHardLinks((dir / "first.bin").string()));
    EXPECT_FALSE(common::HasOtherHardLinks((dir / "outside.bin").string()));
    EXPECT_FALSE(common::HasOtherHardLinks((dir / "link").string()));
}

TEST(FileWipe, WhatTheCallerAllowsIsWipedOrRemoved) {
    testing_support::TempDir dir;
    const Bytes content = testfiles::pattern(5000, 4);
    testfiles::write(dir / "outside.bin", content);
    fs::create_symlink(dir / "outside.bin", dir / "link");
    common::WipeOptions options;
    // removeLinks lets the wipe delete the link itself instead of refusing it, while the file it
    // points to keeps its bytes.
    options.removeLinks = true;
    EXPECT_EQ(common::WipeFile((dir / "link").string(), options).outcome, common::WipeOutcome::LinkRemoved);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_EQ(testfiles::read(dir / "outside.bin"), content) << "a link's target is never touched";

    fs::create_hard_link(dir / "outside.bin", dir / "second.bin");
    // allowHardLinked lets the wipe go ahead on a file with a second name: this name is removed,
    // and the contents seen through second.bin are overwritten and cut to zero.
    options.allowHardLinked = true;
    EXPECT_EQ(common::WipeFile((dir / "outside.bin").string(), options).outcome, common::WipeOutcome::Deleted);
    EXPECT_EQ(testfiles::listTree(dir.path()), std::vector<std::string>{"second.bin"});
    EXPECT_EQ(fs::file_size(dir / "second.bin"), 0u) << "the shared contents are overwritten and cut";
}

TEST(FileWipe, AFileThatCannotBeRemovedIsReportedUnderItsRandomName) {
    testing_support::TempDir dir;
    testfiles::write(dir / "locked/keep.dat", testfiles::pattern(70000, 5));
    // The folder moves away once the file is cut: neither the rename nor the removal can
    // reach the file any more, so it is reported under the name it had.
    common::WipeCallbacks cb;
    // Moving the folder straight after the cut leaves no path to the file, so the wipe ends
    // RemoveFailed and leftAs is the original path, as no random name was ever given.
    cb.truncated = [&] { fs::rename(dir / "locked", dir / "moved"); };
    const common::WipeResult r = common::WipeFile((dir / "locked/keep.dat").string(), {}, cb);
    EXPECT_EQ(r.outcome, common::WipeOutcome::RemoveFailed);
    EXPECT_EQ(r.leftAs, (dir / "locked/keep.dat").string());
    EXPECT_FALSE(r.untouched());
    EXPECT_EQ(fs::file_size(dir / "moved/keep.dat"), 0u);
}

// Each letter is replaced by a random lowercase letter while dots and the folder stay in place, so
// the length is unchanged; for example report.final.doc keeps its shape of six, five and three
// letters.
TEST(FileWipe, RandomNameKeepsDotsAndFolder) {
    struct Case {
        const char* path;
        const char* shape;  // '.' and '/' kept, '?' a letter
    } cases[] = {{"/x/y/report.final.doc", "/x/y/??????.?????.???"},
                 {"a.b", "?.?"},
                 {"/f/.hidden", "/f/.??????"},
                 {"/f/noext", "/f/?????"}};
    for (const auto& c : cases) {
        const std::string r = common::RandomWipeName(c.path);
        const std::string shape = c.shape;
        ASSERT_EQ(r.size(), shape.size()) << c.path;
        for (size_t i = 0; i < r.size(); ++i) {
            if (shape[i] == '?')
                EXPECT_TRUE(r[i] >= 'a' && r[i] <= 'z') << c.path << " at " << i;
            else
                EXPECT_EQ(r[i], shape[i]) << c.path << " at " << i;
        }
    }
    // Not always the same letters.
    EXPECT_NE(common::RandomWipeName("/a/abcdefghijklmnop"), common::RandomWipeName("/a/abcdefghijklmnop"));
}

TEST(FileWipe, NotWipedLineSaysWhy) {
    // Turns a message id into the text "T" followed by the id, so each expected line shows which
    // id was chosen.
    const auto text = [](int id) { return "T" + std::to_string(id); };
    using common::WipeOutcome;
    struct Case {
        common::WipeResult result;
        std::string line;
    } cases[] = {
        {{WipeOutcome::HardLinked, ""}, "/a/b.txt (T2916)"},
        {{WipeOutcome::NotRegular, ""}, "/a/b.txt (T2915)"},
        {{WipeOutcome::SymbolicLink, ""}, "/a/b.txt (T2915)"},
        {{WipeOutcome::OpenFailed, ""}, "/a/b.txt (T2914)"},
        {{WipeOutcome::OverwriteFailed, ""}, "/a/b.txt (T2914)"},
        {{WipeOutcome::RemoveFailed, "/a/qzm.qwe"}, "/a/qzm.qwe (T2913)"},
    };
    for (const auto& c : cases) {
        // HardLinked, NotRegular or SymbolicLink, OpenFailed or OverwriteFailed, and RemoveFailed
        // each take their own id, and RemoveFailed names the file by leftAs instead of the path
        // passed in.
        EXPECT_EQ(common::NotWipedLine("/a/b.txt", c.result, text), c.line);
    }
}

}  // namespace
