// Encrypt, decrypt and re-key of image files through the real disk library, in place and
// into another file, through a temporary file and (without room for one) in place by the
// library; every result is checked with OpenSSL. Failures are injected with a small
// file system that fills up in the middle of a run.
#include <sys/mount.h>
#include <unistd.h>

#include <QCoreApplication>
#include <optional>

#include "app/create_model.h"
#include "app/image_operations.h"
#include "create_test_support.h"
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

}  // namespace
