// Both programs' file runs on file systems that refuse renameat2's flags: ntfs-3g (the
// driver of the program's own NTFS drives, a real volume mounted for the test), and any
// folder with core's seam set to refuse the flags, or the flags and hard links (FAT, some
// FUSE file systems). Every ".sxx" road works there as elsewhere, and an in-place
// encryption with "delete original" killed at any of its steps loses nothing and leaves
// the plain contents either whole under their name or to the next run's clean-up, never in
// the file system's free blocks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>

#include "common/crc.h"
#include "common/crypt_file.h"
#include "common/crypt_run.h"
#include "common/drop_run.h"
#include "core/file_io.h"
#include "ntfs_volume.h"
#include "oracle_cipher.h"
#include "stop_points.h"
#include "temp_dir.h"
#include "test_ciphers.h"
#include "test_files.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Tree = std::vector<std::string>;

namespace {

std::string texts(int id) {
    switch (id) {
        case 238: return "Kopie";
        case 284: return "Could not encrypt %s";
        case 285: return "Could not decrypt %s";
        case 286: return "source gone";
        case 287: return "source still there";
        default: return "text " + std::to_string(id);
    }
}

const std::string kPassword = "run password";
constexpr size_t kBlock = 4096;

enum class Where { FlagsRefused, FlagsAndLinksRefused, NtfsVolume };

std::string whereName(const ::testing::TestParamInfo<Where>& info) {
    switch (info.param) {
        case Where::FlagsRefused: return "FlagsRefused";
        case Where::FlagsAndLinksRefused: return "FlagsAndLinksRefused";
        case Where::NtfsVolume: return "NtfsVolume";
    }
    return "unknown";
}

// A folder on a file system that refuses renameat2's flags: a temporary folder with core's
// seam set, or the root of a new NTFS volume mounted through ntfs-3g.
class Place {
public:
    explicit Place(Where where) : where_(where) {
        if (where == Where::NtfsVolume) {
            volume_.emplace(int64_t(32) << 20);
            root_ = volume_->path();
        } else {
            refused_.emplace(where == Where::FlagsRefused ? core::Refusal::RenameFlags
                                                          : core::Refusal::RenameFlagsAndLinks);
            root_ = temp_.path();
        }
    }
    bool ok() const { return !volume_ || volume_->ok(); }
    std::string skipReason() const { return volume_ ? volume_->skipReason() : std::string(); }
    bool linksRefused() const { return where_ == Where::FlagsAndLinksRefused; }
    fs::path operator/(const fs::path& p) const { return root_ / p; }

    // Every name below folder, as testfiles::listTree gives them, without the hidden names
    // that ntfs-3g gives a file removed while open until its last descriptor goes (the
    // release of a killed process's descriptors comes a moment after its end).
    Tree tree(const fs::path& folder) const {
        Tree names = testfiles::listTree(folder);
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& n) {
                                       return fs::path(n).filename().string().rfind(".fuse_hidden", 0) == 0;
                                   }),
                    names.end());
        return names;
    }

    // Keeps evidence of what becomes of file's contents (before a run): outside the volume
    // a descriptor held open. On the volume nothing is held open (ntfs-3g would keep the
    // file under a hidden name for it); its raw image is searched instead.
    void watch(const fs::path& file) {
        if (!volume_) watched_.push_back(core::openFd(file, O_RDONLY));
    }
    // How many 4 KiB blocks of each plain contents are still readable: on the volume,
    // anywhere in its raw image once it is unmounted (the place is done then); elsewhere
    // in the watched files, in watch order, at their places.
    std::vector<size_t> blocksLeft(const std::vector<Bytes>& plains) {
        std::vector<size_t> left(plains.size(), 0);
        if (volume_) {
            EXPECT_TRUE(volume_->unmount());
            for (size_t k = 0; k < plains.size(); ++k) left[k] = blocksInImage(plains[k]);
            return left;
        }
        EXPECT_EQ(watched_.size(), plains.size());
        for (size_t k = 0; k < plains.size() && k < watched_.size(); ++k) {
            // (a wipe cuts the file to nothing once it has overwritten it)
            Bytes now(plains[k].size());
            const ssize_t n = core::preadFull(watched_[k].get(), now.data(), now.size(), 0);
            EXPECT_GE(n, 0);
            now.resize(static_cast<size_t>(std::max<ssize_t>(n, 0)));
            for (size_t i = 0; i + kBlock <= now.size(); i += kBlock)
                left[k] += std::equal(now.begin() + i, now.begin() + i + kBlock, plains[k].begin() + i);
        }
        return left;
    }

    // On the volume, how many 4 KiB blocks of plain its raw image holds now (ntfs-3g
    // writes a file's data through to the image at once): that the search sees them.
    size_t blocksInImage(const Bytes& plain) const {
        if (!volume_) return plain.size() / kBlock;
        std::set<Bytes> blocks;
        for (size_t i = 0; i + kBlock <= plain.size(); i += kBlock)
            blocks.emplace(plain.begin() + i, plain.begin() + i + kBlock);
        const Bytes raw = testfiles::read(volume_->image());
        size_t n = 0;
        for (size_t i = 0; i + kBlock <= raw.size(); i += kBlock)
            n += blocks.count(Bytes(raw.begin() + i, raw.begin() + i + kBlock));
        return n;
    }

private:
    Where where_;
    testing_support::TempDir temp_;
    std::optional<testing_support::NtfsVolume> volume_;
    std::optional<RefusedRenames> refused_;
    fs::path root_;
    std::vector<core::UniqueFd> watched_;
};

class RefusingFileSystems : public ::testing::TestWithParam<Where> {
protected:
    void SetUp() override {
        marker = testciphers::ours();
        marker->initKey(testciphers::testInternalKey());
        trailer = common::TrailerTemplate::build(*marker);
        place.emplace(GetParam());
        if (!place->ok()) GTEST_SKIP() << place->skipReason();
    }

    static common::CryptEntry entry(const fs::path& file) {
        return {common::FileNamePart(file.string()), "", file.string(), static_cast<int64_t>(fs::file_size(file))};
    }
    common::CryptRunReport run(const fs::path& file, const common::CryptRunOptions& o) {
        common::CryptRun r(*marker, trailer, testciphers::ours(), kPassword, o, texts);
        return r.run({entry(file)}, nullptr);
    }
    common::DropRunReport drop(const std::vector<fs::path>& files, const common::DropOptions& o) {
        struct Answer : common::DropRunObserver {
            std::optional<core::SecureString> AskPassword() override {
                return core::SecureString(kPassword.begin(), kPassword.end());
            }
        } answer;
        common::DropRun r(*marker, trailer, testciphers::ours(), testciphers::ours(), kPassword, o, texts);
        std::vector<std::string> paths;
        for (const auto& f : files) paths.push_back(f.string());
        return r.run(common::BuildDropList(paths), &answer);
    }
    // An encrypted file as the programs make it (its own per-file step, into another name).
    void makeEncrypted(const fs::path& file, const Bytes& plain) {
        testfiles::write(file.parent_path() / "plain.tmp", plain);
        auto c = testciphers::ours();
        c->initKey(kPassword);
        common::CodingSetup s{*c, trailer, common::PasswordCrc(kPassword), {}};
        const auto r = common::EncryptOneFile(s, (file.parent_path() / "plain.tmp").string(), file.string(), false);
        ASSERT_FALSE(r.failed) << r.error;
        fs::remove(file.parent_path() / "plain.tmp");
    }
    // The file decrypts (Crypto++) to plain and carries a valid trailer for the password.
    void expectEncrypted(const fs::path& file, const Bytes& plain) {
        SCOPED_TRACE(file.string());
        const auto f = testfiles::read(file);
        ASSERT_EQ(f.size(), plain.size() + 32);
        EXPECT_EQ(oracle::decrypt(kPassword, Bytes(f.begin(), f.end() - 32)), plain);
        const auto c = common::ClassifyFile(*marker, file.string());
        EXPECT_EQ(c.marker, common::MarkerKind::Current);
        EXPECT_TRUE(c.passwordMatches(common::PasswordCrc(kPassword)));
    }

    std::unique_ptr<common::CryptCipher> marker;
    common::TrailerTemplate trailer;
    std::optional<Place> place;
};

common::CryptRunOptions options(bool encrypt, bool deleteOriginal, bool mark, const std::string& folder = {}) {
    common::CryptRunOptions o;
    o.encrypt = encrypt;
    o.deleteOriginal = deleteOriginal;
    o.mark = encrypt ? mark : true;
    o.checkPassword = true;
    o.targetFolder = folder;
    return o;
}

// Every road of the main program's run, each in a folder of its own: encrypted and
// decrypted files are whole (checked with Crypto++), nothing else is left, and where an
// encryption removes its source the plain contents are nowhere to be read any more.
TEST_P(RefusingFileSystems, EveryRoadOfTheMainProgramsRun) {
    const struct {
        const char* name;
        bool encrypt, deleteOriginal, mark, intoFolder;
        Tree tree;
        const char* result;
        bool plainGone;  // the plain contents must be overwritten
    } roads[] = {
        {"encrypt beside", true, false, false, false, {"a Kopie.txt", "a.txt"}, "a Kopie.txt", false},
        {"encrypt beside, marked", true, false, true, false, {"a Kopie_txt.sxx", "a.txt"}, "a Kopie_txt.sxx", false},
        {"encrypt in place, marked", true, true, true, false, {"a_txt.sxx"}, "a_txt.sxx", true},
        {"encrypt in place, same name", true, true, false, false, {"a.txt"}, "a.txt", true},
        {"encrypt into a folder, marked, source wiped", true, true, true, true, {"out/", "out/a_txt.sxx"},
         "out/a_txt.sxx", true},
        {"encrypt into a folder, source kept", true, false, false, true, {"a.txt", "out/", "out/a.txt"}, "out/a.txt",
         false},
        {"decrypt in place", false, true, true, false, {"a.txt"}, "a.txt", false},
        {"decrypt beside", false, false, true, false, {"a Kopie.txt", "a_txt.sxx"}, "a Kopie.txt", false},
        {"decrypt into a folder, source wiped", false, true, true, true, {"out/", "out/a.txt"}, "out/a.txt", false},
        {"decrypt into a folder, source kept", false, false, true, true, {"a_txt.sxx", "out/", "out/a.txt"},
         "out/a.txt", false},
    };
    std::vector<Bytes> gone;
    uint32_t seed = 100;
    for (const auto& r : roads) {
        SCOPED_TRACE(r.name);
        const fs::path folder = *place / ("road" + std::to_string(seed));
        fs::create_directories(folder);
        const Bytes plain = testfiles::pattern(64 * 1024 + 100, ++seed);
        const fs::path source = folder / (r.encrypt ? "a.txt" : "a_txt.sxx");
        if (r.encrypt) testfiles::write(source, plain);
        else makeEncrypted(source, plain);
        if (r.plainGone) {
            place->watch(source);
            gone.push_back(plain);
        }
        const auto report = run(source, options(r.encrypt, r.deleteOriginal, r.mark,
                                                 r.intoFolder ? (folder / "out").string() : std::string()));
        EXPECT_EQ(report.done, 1);
        EXPECT_EQ(report.log, std::vector<std::string>{});
        EXPECT_EQ(place->tree(folder), r.tree);
        if (r.encrypt) expectEncrypted(folder / r.result, plain);
        else EXPECT_EQ(testfiles::read(folder / r.result), plain);
    }
    EXPECT_EQ(place->blocksLeft(gone), std::vector<size_t>(gone.size(), 0));
}

// Flingseal's run over the same file systems: in place with and without marking, beside
// the sources, and into the profile's folders.
TEST_P(RefusingFileSystems, EveryRoadOfTheDropTarget) {
    const struct {
        const char* name;
        bool wipe, mark, folders;
        Tree tree;
        const char* encrypted;
        const char* decrypted;
        bool plainGone;
    } roads[] = {
        {"in place, marked", true, true, false, {"a_doc.sxx", "x.doc"}, "a_doc.sxx", "x.doc", true},
        {"in place, same name", true, false, false, {"a.doc", "x.doc"}, "a.doc", "x.doc", true},
        {"beside", false, true, false, {"a Kopie_doc.sxx", "a.doc", "x Kopie.doc", "x_doc.sxx"}, "a Kopie_doc.sxx",
         "x Kopie.doc", false},
        {"into folders, wiped", true, true, true, {"dec/", "dec/x.doc", "enc/", "enc/a_doc.sxx"}, "enc/a_doc.sxx",
         "dec/x.doc", true},
    };
    std::vector<Bytes> gone;
    uint32_t seed = 200;
    for (const auto& r : roads) {
        SCOPED_TRACE(r.name);
        const fs::path folder = *place / ("road" + std::to_string(seed));
        const Bytes a = testfiles::pattern(48 * 1024, ++seed), x = testfiles::pattern(40 * 1024 + 7, ++seed);
        testfiles::write(folder / "a.doc", a);
        makeEncrypted(folder / "x_doc.sxx", x);
        if (r.plainGone) {
            place->watch(folder / "a.doc");
            gone.push_back(a);
        }
        common::DropOptions o;
        o.wipe = r.wipe;
        o.mark = r.mark;
        if (r.folders) {
            o.cryptFolder = (folder / "enc").string();
            o.decryptFolder = (folder / "dec").string();
        }
        const auto report = drop({folder / "a.doc", folder / "x_doc.sxx"}, o);
        EXPECT_EQ(report.encrypted, 1);
        EXPECT_EQ(report.decrypted, 1);
        EXPECT_EQ(report.log, std::vector<std::string>{});
        EXPECT_EQ(place->tree(folder), r.tree);
        expectEncrypted(folder / r.encrypted, a);
        EXPECT_EQ(testfiles::read(folder / r.decrypted), x);
    }
    EXPECT_EQ(place->blocksLeft(gone), std::vector<size_t>(gone.size(), 0));
}

// An in-place encryption with "delete original", killed at each step of its road on such a
// file system, then the next run's clean-up in the folder: nothing is lost (the plain file
// whole under its name, or the encrypted file whole under its own), no temporary is left,
// and where the plain file has lost its name its contents are nowhere to be read.
TEST_P(RefusingFileSystems, InPlaceEncryptionKilledAtEachStepLosesNothing) {
    const bool linksRefused = place->linksRefused();
    place.reset();  // each case gets a place of its own
    const struct {
        const char* point;
        const char* fileStart;  // of the stop point's file
        bool mark;
        bool withLinks;     // the road passes the point where hard links work
        bool withoutLinks;  // and where they are refused as well
        Tree after;         // after the next run's clean-up
        bool plainKept;     // the plain file is still whole under its name
        const char* encrypted;  // the whole encrypted file, if any
    } cases[] = {
        // marked: the encrypted file takes its new name, then the plain file loses its own
        {"rename-linked", "a_txt.sxx", true, true, false, {"a.txt", "a_txt.sxx"}, true, "a_txt.sxx"},
        {"rename-reserved", "a_txt.sxx", true, false, true, {"a.txt", "a_txt.sxx"}, true, nullptr},
        {"rename-linked", common::kTempPrefix, true, true, false, {"a.txt", "a_txt.sxx"}, true, "a_txt.sxx"},
        {"rename-reserved", common::kTempPrefix, true, false, true, {"a.txt", "a_txt.sxx"}, true, "a_txt.sxx"},
        {common::kStopPlainKept, "", true, true, true, {"a_txt.sxx"}, false, "a_txt.sxx"},
        {"overwrite-block", "", true, true, true, {"a_txt.sxx"}, false, "a_txt.sxx"},
        // the same name: the plain file gets a second, hidden name before it loses its own
        {common::kStopPlainNamedTwice, "", false, true, false, {"a.txt"}, true, nullptr},
        {common::kStopPlainKept, "", false, true, false, {"a.txt"}, false, "a.txt"},
        {"overwrite-block", "", false, true, false, {"a.txt"}, false, "a.txt"},
    };
    uint32_t seed = 300;
    for (const auto& c : cases) {
        if (!(linksRefused ? c.withoutLinks : c.withLinks)) continue;
        SCOPED_TRACE(std::string(c.point) + " " + c.fileStart + (c.mark ? ", marked" : ", same name"));
        Place here(GetParam());
        ASSERT_TRUE(here.ok()) << here.skipReason();
        const fs::path folder = here / "drop";
        const Bytes plain = testfiles::pattern(256 * 1024, ++seed);
        testfiles::write(folder / "a.txt", plain);
        ASSERT_EQ(here.blocksInImage(plain), plain.size() / kBlock) << "the search sees the file system's blocks";
        here.watch(folder / "a.txt");
        if (runStoppedAt(c.point, [&] { run(folder / "a.txt", options(true, true, c.mark)); }, c.fileStart) != 0) {
            ADD_FAILURE() << "the road did not pass this point";
            continue;
        }

        const auto removed = common::RemoveStaleTemporaries(folder.string());
        EXPECT_EQ(removed.empty(), false) << "the kill left no temporary";
        EXPECT_EQ(here.tree(folder), c.after);
        if (c.plainKept) {
            EXPECT_EQ(testfiles::read(folder / "a.txt"), plain);
        }
        if (c.encrypted) expectEncrypted(folder / c.encrypted, plain);
        if (!c.encrypted && c.mark) {
            EXPECT_EQ(fs::file_size(folder / "a_txt.sxx"), 0u) << "the reserved name";
        }
        if (!c.plainKept) {
            EXPECT_EQ(here.blocksLeft({plain}), std::vector<size_t>{0});
        }
    }
}

// While a run in another process keeps the plain contents under their hidden name, or
// writes its new file, a clean-up by another run in the folder leaves them alone, even
// when the plain file was last written long before that run started (its number then
// does not keep it: only the run's lock does, which must hold on such file systems too).
TEST_P(RefusingFileSystems, WhatARunStillGoingOnKeepsIsLeftToIt) {
    const struct {
        const char* point;
        bool mark;
        bool withoutLinks;  // the road passes the point where hard links are refused as well
    } cases[] = {
        {common::kStopPlainKept, true, true},
        {common::kStopPlainKept, false, false},
        {"new-file-complete", true, true},
    };
    uint32_t seed = 400;
    for (const auto& c : cases) {
        if (place->linksRefused() && !c.withoutLinks) continue;
        SCOPED_TRACE(std::string(c.point) + (c.mark ? ", marked" : ", same name"));
        const fs::path folder = *place / ("live" + std::to_string(seed));
        const Bytes plain = testfiles::pattern(200 * 1024, ++seed);
        testfiles::write(folder / "a.txt", plain);
        const struct timespec dayAgo[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "a.txt").c_str(), dayAgo, 0), 0);
        PausedChild child(c.point, [&] {
            const auto r = run(folder / "a.txt", options(true, true, c.mark));
            return r.done == 1 && r.log.empty() ? 0 : 5;
        });
        ASSERT_TRUE(child.reached());
        std::vector<std::string> kept;
        for (const auto& e : fs::directory_iterator(folder))
            if (core::isTempName(e.path().filename().string(), common::kTempPrefix, common::kTempSuffix))
                kept.push_back(e.path().filename().string());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(common::RemoveStaleTemporaries(folder.string()), std::vector<std::string>{});
        if (std::string(c.point) == common::kStopPlainKept) {
            EXPECT_EQ(testfiles::read(folder / kept[0]), plain);
        }
        EXPECT_EQ(child.finish(), 0);
        EXPECT_EQ(place->tree(folder), Tree{c.mark ? "a_txt.sxx" : "a.txt"});
        expectEncrypted(folder / (c.mark ? "a_txt.sxx" : "a.txt"), plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Places, RefusingFileSystems,
                         ::testing::Values(Where::FlagsRefused, Where::FlagsAndLinksRefused, Where::NtfsVolume),
                         whereName);

}  // namespace
