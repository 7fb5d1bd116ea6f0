// Encrypt, decrypt and re-key of image files through the real disk library, in place and
// into another file, through a temporary file and (without room for one) in place by the
// library; every result is checked with OpenSSL. Failures are injected with a small
// file system that fills up in the middle of a run.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <optional>
#include <set>

#include "app/create_model.h"
#include "app/file_list.h"
#include "app/image_operations.h"
#include "app/leftover_temporaries.h"
#include "core/file_io.h"
#include "create_test_support.h"
#include "ntfs_volume.h"
#include "small_file_system.h"
#include "temp_dir.h"

using namespace create_test;
using sablewarden::app::ImageOperations;
using sablewarden::app::ImageOutcome;
using sablewarden::app::ImageResult;
namespace app = sablewarden::app;

namespace {

const auto* const kCoreApp = ::testing::AddGlobalTestEnvironment(new CoreApp);


constexpr size_t kSize = 300 * 1024;  // five and a bit chunks, a multiple of 512

class ImageOps : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = app::LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR));
        ASSERT_TRUE(library_->loaded());
        plain_ = pattern(kSize, 11);
    }
    // roomy: the folder has room for a copy (else the library converts in place)
    ImageOperations ops(bool roomy) {
        return ImageOperations(
            *library_, [this](const QString& p) { return p == mounted_; },
            roomy ? std::function<int64_t(const QString&)>() : [](const QString&) { return int64_t(0); });
    }
    // An AES-256 image of plain_ with its trailer, made with the library.
    fs::path encryptedImage(const std::string& name, const std::string& pw) {
        const fs::path src = dir_ / (name + ".src");
        writeFile(src, plain_);
        const ImageOutcome o = ops(true).encrypt(q(src), q(dir_ / name), 2, pw);
        EXPECT_EQ(o.result, ImageResult::Done);
        fs::remove(src);
        return dir_ / name;
    }
    // The image decrypted independently, trailer checked with the library.
    void expectEncrypted(const fs::path& image, const std::string& pw) {
        Bytes stored = readFile(image);
        ASSERT_EQ(stored.size(), kSize + 16);
        EXPECT_EQ(library_->GetFileEncryption(q(image), std::string_view(pw)), 2);
        stored.resize(kSize);
        EXPECT_EQ(decryptImage(2, bytesOf(pw), stored), plain_);
    }

    testing_support::TempDir dir_;
    std::unique_ptr<app::DiskLibrary> library_;
    Bytes plain_;
    QString mounted_;
};

TEST_F(ImageOps, EncryptIntoAnotherFileReplacesAnOlderLongerTarget) {
    const fs::path src = dir_.path() / "plain.img", dst = dir_.path() / "enc.img";
    writeFile(src, plain_);
    writeFile(dst, pattern(kSize * 3, 5));
    const ImageOutcome o = ops(true).encrypt(q(src), q(dst), 2, "secret");
    ASSERT_EQ(o.result, ImageResult::Done);
    EXPECT_FALSE(o.inPlace);
    expectEncrypted(dst, "secret");
    EXPECT_EQ(readFile(src), plain_);
    EXPECT_EQ(filesIn(dir_.path()), (std::vector<std::string>{"enc.img", "plain.img"}));
}

TEST_F(ImageOps, EncryptInPlaceThroughACopyAndWithoutRoom) {
    for (bool roomy : {true, false}) {
        SCOPED_TRACE(roomy);
        const fs::path img = dir_.path() / "inplace.img";
        writeFile(img, plain_);
        // the same file under another spelling is in place too
        const QString other = q(dir_.path() / "." / "inplace.img");
        const ImageOutcome o = ops(roomy).encrypt(q(img), other, 2, "in place");
        ASSERT_EQ(o.result, ImageResult::Done);
        EXPECT_TRUE(o.inPlace);
        EXPECT_EQ(o.viaTemporary, roomy);
        expectEncrypted(img, "in place");
        EXPECT_EQ(filesIn(dir_.path()), std::vector<std::string>{"inplace.img"});
        fs::remove(img);
    }
}

TEST_F(ImageOps, PlainEncryptionStillGetsATrailer) {
    const fs::path src = dir_.path() / "p.img", dst = dir_.path() / "p0.img";
    writeFile(src, plain_);
    ASSERT_EQ(ops(true).encrypt(q(src), q(dst), 0, std::nullopt).result, ImageResult::Done);
    Bytes stored = readFile(dst);
    ASSERT_EQ(stored.size(), kSize + 16);
    stored.resize(kSize);
    EXPECT_EQ(stored, plain_);
}

TEST_F(ImageOps, DecryptIntoAnotherFileGivesTheSourceItsTrailerBack) {
    const fs::path img = encryptedImage("d.img", "pw");
    const Bytes before = readFile(img);
    const fs::path out = dir_.path() / "d.plain";
    const ImageOutcome o = ops(true).decrypt(q(img), q(out), "pw");
    ASSERT_EQ(o.result, ImageResult::Done);
    EXPECT_TRUE(o.trailerRestored);
    EXPECT_EQ(readFile(out), plain_);
    // the source is unchanged apart from a fresh trailer (random byte inside)
    const Bytes after = readFile(img);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(after.begin(), after.end() - 16, before.begin()));
    EXPECT_EQ(library_->GetFileEncryption(q(img), std::string_view("pw")), 2);
}

TEST_F(ImageOps, DecryptInPlaceLeavesThePlainImageWithoutTrailer) {
    for (bool roomy : {true, false}) {
        SCOPED_TRACE(roomy);
        const fs::path img = encryptedImage("ip.img", "pw");
        const ImageOutcome o = ops(roomy).decrypt(q(img), q(img), "pw");
        ASSERT_EQ(o.result, ImageResult::Done);
        EXPECT_EQ(o.viaTemporary, roomy);
        EXPECT_EQ(readFile(img), plain_);
        EXPECT_EQ(filesIn(dir_.path()), std::vector<std::string>{"ip.img"});
        fs::remove(img);
    }
}

TEST_F(ImageOps, DecryptingAnImageWhoseTrailerSharesASectorKeepsTheWholeSectors) {
    // 100 stray bytes between the sectors and the trailer: the trailer cannot simply be
    // decrypted along and cut off.
    const fs::path img = encryptedImage("odd.img", "pw");
    Bytes stored = readFile(img);
    stored.resize(kSize);
    const Bytes stray = pattern(100, 9);
    stored.insert(stored.end(), stray.begin(), stray.end());
    writeFile(img, stored);
    ASSERT_TRUE(library_->AddEncryptionInfo(q(img), 2, std::string_view("pw")));
    const Bytes before = readFile(img);
    // into another file through a copy of the sectors, and in place without room
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace);
        writeFile(img, before);
        const fs::path out = inPlace ? img : dir_.path() / "odd.plain";
        const ImageOutcome o = ops(!inPlace).decrypt(q(img), q(out), "pw");
        ASSERT_EQ(o.result, ImageResult::Done);
        const Bytes plain = readFile(out);
        ASSERT_EQ(plain.size(), kSize + 512);
        EXPECT_TRUE(std::equal(plain_.begin(), plain_.end(), plain.begin()));
        if (!inPlace) {
            EXPECT_EQ(readFile(img), before);
        }
        EXPECT_EQ(filesIn(dir_.path()).size(), inPlace ? 1u : 2u);
        if (!inPlace) fs::remove(out);
    }
}

TEST_F(ImageOps, WrongPasswordMountedOrUnencryptedTouchNothing) {
    const fs::path img = encryptedImage("w.img", "pw");
    const Bytes before = readFile(img);
    EXPECT_EQ(ops(true).decrypt(q(img), q(dir_.path() / "x"), "wrong").result, ImageResult::NotEncrypted);
    EXPECT_EQ(ops(true).changePassword(q(img), "wrong", "new").result, ImageResult::NotEncrypted);
    mounted_ = q(img);
    EXPECT_EQ(ops(true).decrypt(q(img), q(dir_.path() / "x"), "pw").result, ImageResult::Mounted);
    EXPECT_EQ(ops(true).changePassword(q(img), "pw", "new").result, ImageResult::Mounted);
    EXPECT_EQ(ops(true).encrypt(q(img), q(dir_.path() / "x"), 2, "pw").result, ImageResult::Mounted);
    EXPECT_EQ(readFile(img), before);
    EXPECT_EQ(filesIn(dir_.path()), std::vector<std::string>{"w.img"});
}

TEST_F(ImageOps, ChangePasswordThroughACopyAndInPlace) {
    for (bool roomy : {true, false}) {
        SCOPED_TRACE(roomy);
        const fs::path img = encryptedImage("r.img", "old");
        const ImageOutcome o = ops(roomy).changePassword(q(img), "old", "new one");
        ASSERT_EQ(o.result, ImageResult::Done);
        EXPECT_EQ(o.viaTemporary, roomy);
        expectEncrypted(img, "new one");
        EXPECT_EQ(library_->GetFileEncryption(q(img), std::string_view("old")), 0);
        EXPECT_EQ(filesIn(dir_.path()), std::vector<std::string>{"r.img"});
        fs::remove(img);
    }
    // a new password that the zero-terminated handover would cut, or too long in bytes
    const fs::path img = encryptedImage("r2.img", "old");
    EXPECT_FALSE(ops(true).convertsInPlace(q(img)));
    EXPECT_TRUE(ops(false).convertsInPlace(q(img)));
    EXPECT_EQ(ops(true).changePassword(q(img), "old", std::string("a\0b", 3)).result, ImageResult::BadPassword);
    EXPECT_EQ(ops(true).changePassword(q(img), "old", std::string(61, 'x')).result, ImageResult::BadPassword);
    expectEncrypted(img, "old");
}

// Runs body in a child process that is killed (SIGKILL, as a user or a power cut would end
// it) at the first stop point named `at`, or, for "progress", once the library has reported
// half the run. True when the child died there.
bool killedAt(app::DiskLibrary& library, const std::string& at, const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (at == "progress") {
            app::CryptCallbacks cb;
            cb.onProgress = [](int32_t percent) {
                if (percent >= 50) ::kill(::getpid(), SIGKILL);
            };
            library.SetCryptCallback(cb);
        } else {
            core::setStopPointHook([at](std::string_view point, const fs::path&) {
                if (point == at) ::kill(::getpid(), SIGKILL);
            });
        }
        body();
        ::_exit(3);  // the moment was never reached
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Whether any whole 512-byte sector of plain appears in data (at a sector boundary).
bool holdsPlainSectors(const Bytes& data, const Bytes& plain) {
    std::set<Bytes> sectors;
    for (size_t i = 0; i + 512 <= plain.size(); i += 512) sectors.emplace(plain.begin() + i, plain.begin() + i + 512);
    for (size_t i = 0; i + 512 <= data.size(); i += 512)
        if (sectors.count(Bytes(data.begin() + i, data.begin() + i + 512))) return true;
    return false;
}

// The temporaries beside the image: every name but the image's own.
std::vector<fs::path> othersIn(const fs::path& folder, const std::string& keep) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != keep) out.push_back(e.path());
    return out;
}

TEST_F(ImageOps, AKilledDecryptionLeavesTheSourceWholeWithItsTrailerAndItsPlainTemporaryIsWipedNextTime) {
    for (bool inPlace : {true, false}) {
        // killed while the library writes, and with the plain image complete but not yet renamed
        for (const char* at : {"progress", "new-file-complete"}) {
            SCOPED_TRACE(std::string(inPlace ? "in place, " : "to another file, ") + at);
            const fs::path img = encryptedImage("k.img", "pw");
            const fs::path target = inPlace ? img : dir_.path() / "k.plain";
            const Bytes before = readFile(img);
            ASSERT_TRUE(killedAt(*library_, at, [&] { ops(true).decrypt(q(img), q(target), "pw"); }));
            EXPECT_EQ(readFile(img), before) << "the source is whole, trailer included";
            EXPECT_EQ(library_->GetFileEncryption(q(img), std::string_view("pw")), 2);
            EXPECT_FALSE(fs::exists(dir_.path() / "k.plain"));
            // What the killed run left: held open here to see what the next command does to it.
            std::vector<int> left;
            for (const fs::path& p : othersIn(dir_.path(), "k.img")) left.push_back(::open(p.c_str(), O_RDONLY));
            ASSERT_EQ(left.size(), 1u) << "the killed run's temporary";
            if (std::string(at) == "new-file-complete") {
                Bytes held(kSize);
                ASSERT_EQ(::pread(left[0], held.data(), held.size(), 0), static_cast<ssize_t>(kSize));
                ASSERT_EQ(held, plain_) << "the temporary held the plain image";
            }
            // The next command on the image finds it, overwrites it and removes it.
            const ImageOutcome o = ops(true).decrypt(q(img), q(target), "pw");
            ASSERT_EQ(o.result, ImageResult::Done);
            EXPECT_EQ(readFile(target), plain_);
            const std::vector<std::string> expected =
                inPlace ? std::vector<std::string>{"k.img"} : std::vector<std::string>{"k.img", "k.plain"};
            EXPECT_EQ(filesIn(dir_.path()), expected);
            for (int fd : left) {
                struct stat st {};
                ASSERT_EQ(::fstat(fd, &st), 0);
                Bytes rest(static_cast<size_t>(st.st_size));
                ASSERT_EQ(::pread(fd, rest.data(), rest.size(), 0), static_cast<ssize_t>(rest.size()));
                EXPECT_FALSE(holdsPlainSectors(rest, plain_)) << "the temporary was overwritten before removal";
                ::close(fd);
            }
            fs::remove(img);
            fs::remove(target);
        }
    }
}

// A decryption into another file killed before its plain image got its name leaves it in
// a temporary in the target's folder. A command on another file there (a decryption to
// another name) wipes and removes it, and so does the next start for the folders a user
// comes back to: those of the image history's images, the file page's target folders and
// the folders of the files in its stored lists. A folder the program does not know of is
// left, and so is a temporary of a process that still runs.
TEST_F(ImageOps, APlainTemporaryOfAKilledDecryptionGoesWithTheNextCommandThereOrTheNextStart) {
    const fs::path img = encryptedImage("s.img", "pw");
    const struct {
        const char* name;
        const char* folder;
        std::function<void(const fs::path& folder)> next;
        bool cleaned;
    } cases[] = {
        {"a decryption to another name there", "out1",
         [&](const fs::path& f) { EXPECT_EQ(ops(true).decrypt(q(img), q(f / "other.plain"), "pw").result, ImageResult::Done); },
         true},
        {"the start, an image of the history there", "out2",
         [&](const fs::path& f) {
             app::LeftoverPlaces places;
             places.images = {q(dir_.path() / "elsewhere.img"), q(f / "gone.img")};
             app::RemoveLeftoverTemporaries(app::LeftoverFolders(places));
         },
         true},
        {"the start, the file page's target folder", "out3",
         [&](const fs::path& f) {
             app::Preferences prefs;
             prefs.Decrypt.UseFolder = true;
             prefs.Decrypt.DestFolder = q(f);
             app::LeftoverPlaces places;
             places.preferences = &prefs;
             app::RemoveLeftoverTemporaries(app::LeftoverFolders(places));
         },
         true},
        {"the start, a file of a stored list there", "out4",
         [&](const fs::path& f) {
             const fs::path data = dir_.path() / "Data";
             fs::create_directories(data);
             const common::TDriveBinding binding{7, 7};
             ASSERT_TRUE(app::SaveFileList(data / app::FileListName(app::FileMode::Decrypt), "list key", binding,
                                           {app::MakeFileEntry("", (f / "a_txt.sxx").string(), 10)}));
             app::LeftoverPlaces places;
             places.dataFolder = data;
             places.listKey = "list key";
             places.binding = binding;
             app::RemoveLeftoverTemporaries(app::LeftoverFolders(places));
         },
         true},
        {"the start, a folder it does not know", "out5",
         [&](const fs::path&) {
             app::LeftoverPlaces places;
             places.images = {q(dir_.path() / "elsewhere.img")};
             app::RemoveLeftoverTemporaries(app::LeftoverFolders(places));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_.path() / c.folder;
        fs::create_directories(folder);
        ASSERT_TRUE(killedAt(*library_, "new-file-complete", [&] { ops(true).decrypt(q(img), q(folder / "k.plain"), "pw"); }));
        const std::vector<fs::path> left = othersIn(folder, "");
        ASSERT_EQ(left.size(), 1u);
        const int held = ::open(left[0].c_str(), O_RDONLY);
        ASSERT_GE(held, 0);
        const fs::path live = core::uniqueTempName(folder, ".live.img.", ".tmp");
        writeFile(live, pattern(1000, 3));
        c.next(folder);
        EXPECT_EQ(fs::exists(left[0]), !c.cleaned);
        EXPECT_TRUE(fs::exists(live)) << "a temporary of a process that still runs";
        Bytes rest(kSize);
        ASSERT_EQ(::pread(held, rest.data(), rest.size(), 0), static_cast<ssize_t>(kSize));
        EXPECT_EQ(holdsPlainSectors(rest, plain_), !c.cleaned);
        ::close(held);
    }
}

TEST_F(ImageOps, AKilledInPlaceEncryptionOrReKeyLeavesTheOldImageOrTheNextCommandFinishesTheNewOne) {
    struct Moment {
        const char* at;
        bool finishes;  // the complete new image was marked: the next command completes it
    };
    const Moment moments[] = {{"progress", false},
                              {app::kStopImageMarked, true},
                              {app::kStopImageOverwriting, true},
                              {app::kStopImageOverwritten, true}};
    for (bool rekey : {false, true}) {
        for (const Moment& m : moments) {
            SCOPED_TRACE(std::string(rekey ? "re-key, " : "encrypt, ") + m.at);
            fs::path img = dir_.path() / "e.img";
            if (rekey) img = encryptedImage("e.img", "old");
            else writeFile(img, plain_);
            const Bytes before = readFile(img);
            ASSERT_TRUE(killedAt(*library_, m.at, [&] {
                if (rekey) ops(true).changePassword(q(img), "old", "new");
                else ops(true).encrypt(q(img), q(img), 2, "new");
            }));
            if (!m.finishes) {
                EXPECT_EQ(readFile(img), before) << "the old image is whole";
            }
            const app::Interrupted left = ops(true).finishInterrupted(q(img));
            EXPECT_EQ(left.finished, m.finishes ? QStringList{q(img)} : QStringList{});
            EXPECT_TRUE(left.kept.isEmpty());
            if (m.finishes) {
                expectEncrypted(img, "new");
            } else {
                EXPECT_EQ(readFile(img), before);
            }
            EXPECT_EQ(filesIn(dir_.path()), std::vector<std::string>{"e.img"});
            fs::remove(img);
        }
    }
}

// The marked copy of a killed in-place run is copied over no other file that has since
// taken the image's name: a backup put back, a new image of that name, or other contents
// written into the same file. That file is left whole, the copy is kept, and the command
// that found it says so and does its own work.
TEST_F(ImageOps, AMarkedCopyIsFinishedOnlyOverTheImageItWasMadeFrom) {
    enum class Put { RenamedOver, MadeAnew, WrittenInto };
    const struct {
        const char* name;
        Put put;
        const char* at;
    } cases[] = {
        {"a backup renamed over it", Put::RenamedOver, app::kStopImageOverwriting},
        {"a new image made under the name", Put::MadeAnew, app::kStopImageMarked},
        {"other contents written into the same file", Put::WrittenInto, app::kStopImageOverwriting},
        {"other contents written into the untouched file", Put::WrittenInto, app::kStopImageMarked},
    };
    const Bytes other = pattern(kSize + 16, 77);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path img = dir_.path() / "m.img";
        writeFile(img, plain_);
        ASSERT_TRUE(killedAt(*library_, c.at, [&] { ops(true).encrypt(q(img), q(img), 2, "new"); }));
        const std::vector<fs::path> marked = othersIn(dir_.path(), "m.img");
        ASSERT_EQ(marked.size(), 1u);
        const Bytes copy = readFile(marked[0]);
        switch (c.put) {
        case Put::RenamedOver:
            writeFile(dir_.path() / "backup", other);
            fs::rename(dir_.path() / "backup", img);
            break;
        case Put::MadeAnew:
            fs::remove(img);
            writeFile(img, other);
            break;
        case Put::WrittenInto: {
            // as "cp backup m.img" does: the same file, cut and written again
            const int fd = ::open(img.c_str(), O_WRONLY | O_TRUNC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
            ::close(fd);
            break;
        }
        }
        const app::Interrupted left = ops(true).finishInterrupted(q(img));
        EXPECT_TRUE(left.finished.isEmpty());
        EXPECT_EQ(left.kept, QStringList{q(marked[0])});
        EXPECT_EQ(readFile(img), other) << "the file under the name is left whole";
        EXPECT_EQ(readFile(marked[0]), copy) << "and so is the copy";

        // A command on it tells of the copy and does its work.
        const ImageOutcome o = ops(true).encrypt(q(img), q(img), 2, "pw");
        EXPECT_EQ(o.result, ImageResult::Done);
        EXPECT_EQ(o.keptCopies, QStringList{q(marked[0])});
        EXPECT_EQ(readFile(marked[0]), copy);
        EXPECT_EQ(filesIn(dir_.path()).size(), 2u);
        for (const fs::path& p : othersIn(dir_.path(), "")) fs::remove(p);
    }
}

TEST_F(ImageOps, ACommandThatFindsAnUnfinishedRunFinishesItAndDoesNothingElse) {
    const fs::path img = dir_.path() / "f.img";
    writeFile(img, plain_);
    ASSERT_TRUE(killedAt(*library_, app::kStopImageOverwriting, [&] { ops(true).encrypt(q(img), q(img), 2, "pw"); }));
    // Encrypting again would encrypt twice: the finished image is left as it is.
    const ImageOutcome o = ops(true).encrypt(q(img), q(img), 2, "pw");
    EXPECT_EQ(o.result, ImageResult::FileError);
    EXPECT_TRUE(o.details.contains(q(img)));
    expectEncrypted(img, "pw");
    EXPECT_EQ(filesIn(dir_.path()), std::vector<std::string>{"f.img"});
}

TEST_F(ImageOps, EveryNewImageIsFlushedBeforeItTakesItsNameAndInPlaceItIsWrittenOverTheOldBlocks) {
    enum class Source { Kept, Replaced, Overwritten };  // Overwritten: its own blocks are written over
    struct Case {
        const char* name;
        std::function<ImageOutcome(const fs::path& img)> run;
        Source source;
    };
    const fs::path other = dir_.path() / "other.img";
    const Case cases[] = {
        {"encrypt into another file", [&](const fs::path& i) { return ops(true).encrypt(q(i), q(other), 2, "pw"); }, Source::Kept},
        {"encrypt in place", [&](const fs::path& i) { return ops(true).encrypt(q(i), q(i), 2, "pw"); }, Source::Overwritten},
        {"decrypt into another file", [&](const fs::path& i) { return ops(true).decrypt(q(i), q(other), "pw"); }, Source::Kept},
        {"decrypt in place", [&](const fs::path& i) { return ops(true).decrypt(q(i), q(i), "pw"); }, Source::Replaced},
        {"re-key", [&](const fs::path& i) { return ops(true).changePassword(q(i), "pw", "new"); }, Source::Overwritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool plainSource = std::string(c.name).rfind("encrypt", 0) == 0;
        fs::path img = dir_.path() / "s.img";
        if (plainSource) writeFile(img, plain_);
        else img = encryptedImage("s.img", "pw");
        struct stat st0 {};
        ASSERT_EQ(::stat(img.c_str(), &st0), 0);
        std::vector<std::string> points;
        core::setStopPointHook([&](std::string_view p, const fs::path&) { points.emplace_back(p); });
        const ImageOutcome o = c.run(img);
        core::setStopPointHook({});
        ASSERT_EQ(o.result, ImageResult::Done);
        // "new-file-complete" comes after the flush of the new file, "new-file-committed"
        // after its rename and the flush of the folder.
        const auto complete = std::find(points.begin(), points.end(), "new-file-complete");
        const auto committed = std::find(points.begin(), points.end(), "new-file-committed");
        EXPECT_TRUE(complete != points.end() && committed != points.end() && complete < committed);
        struct stat st1 {};
        ASSERT_EQ(::stat(img.c_str(), &st1), 0);
        EXPECT_EQ(st1.st_ino != st0.st_ino, c.source == Source::Replaced);
        if (c.source == Source::Overwritten) {
            EXPECT_NE(std::find(points.begin(), points.end(), app::kStopImageOverwritten), points.end());
        }
        fs::remove(img);
        fs::remove(other);
    }
}

// A small file system that fills up in the middle of a run.
class FullFileSystem : public ImageOps {
protected:
    // Mounts a file system of `size` at small_; false (test skipped) where that needs
    // rights the test does not have.
    bool mountSmall(const char* size) {
        mounted_.emplace(dir_.path() / "small", size);
        small_ = mounted_->path();
        return mounted_->ok();
    }
    fs::path small_;
    std::optional<testing_support::SmallFileSystem> mounted_;
};

TEST_F(FullFileSystem, FailedDecryptionLeavesTheSourceUsableAndNoPartialTarget) {
    if (!mountSmall("160k")) GTEST_SKIP() << testing_support::SmallFileSystem::kSkipReason;
    const fs::path img = encryptedImage("src.img", "pw");
    const Bytes before = readFile(img);
    const ImageOutcome o = ops(true).decrypt(q(img), q(small_ / "out.img"), "pw");
    EXPECT_EQ(o.result, ImageResult::FileError);
    EXPECT_TRUE(o.trailerRestored);
    const Bytes after = readFile(img);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(after.begin(), after.end() - 16, before.begin()));
    expectEncrypted(img, "pw");
    EXPECT_TRUE(filesIn(small_).empty());
}

TEST_F(FullFileSystem, FailedEncryptionKeepsAnExistingTarget) {
    if (!mountSmall("160k")) GTEST_SKIP() << testing_support::SmallFileSystem::kSkipReason;
    const fs::path src = dir_.path() / "p.img";
    writeFile(src, plain_);
    const Bytes old = pattern(1000, 3);
    writeFile(small_ / "old.img", old);
    EXPECT_EQ(ops(true).encrypt(q(src), q(small_ / "old.img"), 2, "pw").result, ImageResult::FileError);
    EXPECT_EQ(readFile(small_ / "old.img"), old);
    EXPECT_EQ(filesIn(small_), std::vector<std::string>{"old.img"});
    EXPECT_EQ(readFile(src), plain_);
}

TEST_F(FullFileSystem, FailedReKeyOfACopyLeavesTheImageUnderItsOldPassword) {
    if (!mountSmall("450k")) GTEST_SKIP() << testing_support::SmallFileSystem::kSkipReason;
    // The image lies on the small file system; the copy does not fit. A wrong free-space
    // answer sends the run down the copy road, where the copy fails midway.
    const fs::path img = encryptedImage("k.img", "old");
    fs::copy_file(img, small_ / "k.img");
    fs::remove(img);
    ImageOperations liar(*library_, {}, [](const QString&) { return int64_t(1) << 40; });
    const ImageOutcome o = liar.changePassword(q(small_ / "k.img"), "old", "new");
    EXPECT_EQ(o.result, ImageResult::FileError);
    EXPECT_TRUE(o.viaTemporary);
    expectEncrypted(small_ / "k.img", "old");
    EXPECT_EQ(filesIn(small_), std::vector<std::string>{"k.img"});
}

// A small file system in a file, whose raw bytes are searched after a command for what
// the command should have left nowhere: ext4, loop-mounted, and NTFS through ntfs-3g (the
// driver of the program's own NTFS drives, which refuses renameat2's flags).
class RawResidue : public ImageOps, public ::testing::WithParamInterface<std::string> {
protected:
    static constexpr size_t kImage = 4 << 20;
    static constexpr size_t kRecord = 64;

    void SetUp() override {
        ImageOps::SetUp();
        if (!mountFileSystem()) GTEST_SKIP() << skipReason_;
    }
    void TearDown() override {
        if (mounted_) unmount();
    }
    // False (skipReason_ says why) where the test cannot mount.
    bool mountFileSystem() {
        if (GetParam() == "ntfs") {
            ntfs_.emplace(int64_t(32) << 20);
            skipReason_ = ntfs_->skipReason();
            if (!ntfs_->ok()) return false;
            fsFile_ = ntfs_->image();
            mnt_ = ntfs_->path();
            return mounted_ = true;
        }
        skipReason_ = "an ext4 file system cannot be loop-mounted here (needs root and mkfs.ext4)";
        if (::geteuid() != 0) return false;
        fsFile_ = dir_.path() / "fs.ext4";
        mnt_ = dir_.path() / "mnt";
        fs::create_directories(mnt_);
        { std::ofstream(fsFile_).close(); }
        fs::resize_file(fsFile_, 32 << 20);
        if (run("mkfs.ext4", {"-q", "-F", "-b", "4096", fsFile_.string()}) != 0) return false;
        mounted_ = run("mount", {"-o", "loop", fsFile_.string(), mnt_.string()}) == 0;
        return mounted_;
    }
    void unmount() {
        if (ntfs_) {
            EXPECT_TRUE(ntfs_->unmount());
        } else {
            ::sync();
            EXPECT_EQ(run("umount", {mnt_.string()}), 0);
        }
        mounted_ = false;
    }
    // The names a new file system holds besides the command's files.
    std::vector<std::string> withOwnNames(std::vector<std::string> names) const {
        if (!ntfs_) names.push_back("lost+found");
        std::sort(names.begin(), names.end());
        return names;
    }
    // The plain image: records "SWMARK" + number, each of 64 bytes.
    static Bytes markedImage() {
        Bytes b(kImage, ' ');
        for (size_t i = 0; i < kImage / kRecord; ++i) {
            const std::string r = "SWMARK" + std::to_string(1000000 + i);
            std::copy(r.begin(), r.end(), b.begin() + static_cast<std::ptrdiff_t>(i * kRecord));
        }
        return b;
    }
    size_t markersInRawFileSystem() const {
        const Bytes raw = readFile(fsFile_);
        const std::string needle = "SWMARK";
        size_t n = 0;
        for (auto it = raw.begin(); (it = std::search(it, raw.end(), needle.begin(), needle.end())) != raw.end(); ++it) ++n;
        return n;
    }
    // The 4 KiB blocks of old (as a file's blocks lie in the file system) found in the raw
    // file system.
    size_t blocksInRawFileSystem(const Bytes& old) const {
        std::set<Bytes> blocks;
        for (size_t i = 0; i + 4096 <= old.size(); i += 4096) blocks.emplace(old.begin() + i, old.begin() + i + 4096);
        const Bytes raw = readFile(fsFile_);
        size_t n = 0;
        for (size_t i = 0; i + 4096 <= raw.size(); i += 4096)
            n += blocks.count(Bytes(raw.begin() + i, raw.begin() + i + 4096));
        return n;
    }

    fs::path fsFile_, mnt_;
    bool mounted_ = false;
    std::optional<testing_support::NtfsVolume> ntfs_;
    std::string skipReason_;
};

TEST_P(RawResidue, EncryptInPlaceLeavesNoPlainBlockInTheFileSystem) {
    const fs::path img = mnt_ / "plain.img";
    writeFile(img, markedImage());
    ::sync();
    ASSERT_GE(markersInRawFileSystem(), kImage / kRecord) << "the search sees the file system's blocks";
    const ImageOutcome o = ops(true).encrypt(q(img), q(img), 2, "pw");
    ASSERT_EQ(o.result, ImageResult::Done);
    EXPECT_TRUE(o.viaTemporary);
    EXPECT_FALSE(o.oldContentsMayRemain);
    const Bytes stored = readFile(img);
    ASSERT_EQ(stored.size(), kImage + 16);
    EXPECT_EQ(decryptImage(2, bytesOf("pw"), Bytes(stored.begin(), stored.end() - 16)), markedImage());
    EXPECT_EQ(filesIn(mnt_), withOwnNames({"plain.img"}));
    unmount();
    EXPECT_EQ(markersInRawFileSystem(), 0u);
}

TEST_P(RawResidue, ReKeyLeavesNoBlockUnderTheOldKeyInTheFileSystem) {
    // The image is encrypted elsewhere and copied in, so the file system has seen only
    // the image under the old key.
    const fs::path outside = dir_.path() / "outside.img";
    writeFile(outside, markedImage());
    ASSERT_EQ(ops(true).encrypt(q(outside), q(outside), 2, "old").result, ImageResult::Done);
    const Bytes old = readFile(outside);
    const fs::path img = mnt_ / "k.img";
    writeFile(img, old);
    ::sync();
    ASSERT_GE(blocksInRawFileSystem(old), kImage / 4096) << "the search sees the file system's blocks";
    const ImageOutcome o = ops(true).changePassword(q(img), "old", "new");
    ASSERT_EQ(o.result, ImageResult::Done);
    EXPECT_TRUE(o.viaTemporary);
    const Bytes stored = readFile(img);
    ASSERT_EQ(stored.size(), kImage + 16);
    EXPECT_EQ(decryptImage(2, bytesOf("new"), Bytes(stored.begin(), stored.end() - 16)), markedImage());
    unmount();
    EXPECT_EQ(blocksInRawFileSystem(old), 0u);
    EXPECT_EQ(markersInRawFileSystem(), 0u);
}

// Decrypting in place and into another file on the same file system: the results are
// whole and nothing is left beside them.
TEST_P(RawResidue, DecryptInPlaceAndIntoAnotherFile) {
    for (bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace);
        const fs::path img = mnt_ / "d.img", out = inPlace ? img : mnt_ / "d.plain";
        writeFile(img, plain_);
        ASSERT_EQ(ops(true).encrypt(q(img), q(img), 2, "pw").result, ImageResult::Done);
        const ImageOutcome o = ops(true).decrypt(q(img), q(out), "pw");
        ASSERT_EQ(o.result, ImageResult::Done);
        EXPECT_EQ(readFile(out), plain_);
        if (!inPlace) expectEncrypted(img, "pw");
        EXPECT_EQ(filesIn(mnt_), withOwnNames(inPlace ? std::vector<std::string>{"d.img"}
                                                      : std::vector<std::string>{"d.img", "d.plain"}));
        fs::remove(img);
        fs::remove(mnt_ / "d.plain");
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RawResidue, ::testing::Values("ext4", "ntfs"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

