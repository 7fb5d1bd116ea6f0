// The library's drive exports with a real disk daemon: images created, mounted, written
// and read through their device files, unmounted from another process, and checked in
// the image files with OpenSSL (AES) and nettle (Twofish) and with mtools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nettle/cbc.h>
#include <nettle/ripemd160.h>
#include <nettle/twofish.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "daemon_fixture.h"
#include "tessarin/tessarin.h"
#include "tessarind/client.h"
#include "test_files.h"

namespace fs = std::filesystem;
using tessarind_testing::DaemonProcess;
using Bytes = std::vector<uint8_t>;

namespace {

using test_files::randomData;
using test_files::readFile;
using test_files::writeFile;

// The library's last-error text, as ShowLastError reports it without a window.
std::string lastError() {
    // ShowLastError writes the text to stderr here; capturing it and dropping one trailing newline
    // gives the bare text the tests compare.
    testing::internal::CaptureStderr();
    ShowLastError();
    std::string s = testing::internal::GetCapturedStderr();
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// The key of an algorithm as the published hashes give it.
Bytes keyOf(uint16_t algorithm, const std::string& password) {
    // d starts at 64 bytes to take SHA-512's full digest, and each case cuts it to the key length:
    // 20 for RIPEMD-160, 32 of SHA-512, 16 of SHA-256, 24 of SHA-384. Any other algorithm gives an
    // empty key.
    const auto* p = reinterpret_cast<const uint8_t*>(password.data());
    Bytes d(64);
    switch (algorithm) {
    case 1: {
        ripemd160_ctx ctx;
        ripemd160_init(&ctx);
        ripemd160_update(&ctx, password.size(), p);
        ripemd160_digest(&ctx, 20, d.data());
        d.resize(20);
        return d;
    }
    case 2: SHA512(p, password.size(), d.data()); d.resize(32); return d;
    case 3: SHA256(p, password.size(), d.data()); d.resize(16); return d;
    case 4: SHA384(p, password.size(), d.data()); d.resize(24); return d;
    }
    return {};
}

// Decrypts whole sectors of an image: AES-CBC with the sector number as vector (OpenSSL),
// Twofish-CBC with a zero vector (nettle).
Bytes decryptImage(uint16_t algorithm, const std::string& password, const Bytes& image) {
    // Only whole 512-byte sectors are decrypted, and a remainder is left out: a 1,048,592-byte
    // file with its 16-byte trailer gives 2048 sectors.
    Bytes key = keyOf(algorithm, password);
    size_t sectors = image.size() / 512;
    Bytes out(sectors * 512);
    if (algorithm == 1) {
        // Twofish gets RIPEMD-160's 20 bytes padded with zeros to 24, a 192-bit key; the vector is
        // reset to zero for each sector because cbc_decrypt advances it.
        key.resize(24, 0);
        twofish_ctx ctx;
        twofish_set_key(&ctx, key.size(), key.data());
        for (size_t s = 0; s < sectors; ++s) {
            uint8_t iv[16] = {};
            cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(twofish_decrypt), 16, iv, 512,
                        out.data() + s * 512, image.data() + s * 512);
        }
        return out;
    }
    // The key length matches the AES size: algorithm 2's 32 bytes for AES-256, 3's 16 for AES-128,
    // 4's 24 for AES-192.
    const EVP_CIPHER* cipher = algorithm == 2 ? EVP_aes_256_cbc() : algorithm == 3 ? EVP_aes_128_cbc() : EVP_aes_192_cbc();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (size_t s = 0; s < sectors; ++s) {
        uint8_t iv[16] = {};
        // The sector number goes little-endian into the first 8 bytes of the vector, the rest
        // zero: sector 258 gives 02 01 00 …
        for (int i = 0; i < 8; ++i) iv[i] = static_cast<uint8_t>(s >> (8 * i));
        int len = 0;
        // Each sector is set up again with its own vector; padding is off because a sector is
        // exactly 32 AES blocks, so no final call is needed.
        EVP_DecryptInit_ex(ctx, cipher, nullptr, key.data(), iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_DecryptUpdate(ctx, out.data() + s * 512, &len, image.data() + s * 512, 512);
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// A single pread, so a read reaching the device's end returns only what is there and an error
// gives an empty vector; asking past the end therefore yields the whole content.
Bytes preadAll(int fd, size_t size, off_t offset) {
    Bytes v(size);
    ssize_t r = ::pread(fd, v.data(), size, offset);
    v.resize(r < 0 ? 0 : static_cast<size_t>(r));
    return v;
}

// Runs a program with an argument list; returns its exit code and its output.
int run(const std::vector<std::string>& args, std::string* output = nullptr) {
    // Standard output and error share one pipe; the child closes the read end, so end of file
    // comes once every writer has gone.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    // posix_spawnp takes non-const char pointers, so the arguments are copied into strings that
    // live until the spawn is done.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int r = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    // A failed spawn is reported only after the pipe is drained and closed, so no descriptor is
    // left open.
    if (r != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output != nullptr) *output = out;
    // Gives the exit code, or -1 when the child ended by a signal; the output is set only when the
    // spawn succeeded.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DriverWithDaemon : public ::testing::Test {
protected:
    // Each test starts a daemon of its own, and a failed start fails the test with the reason
    // given.
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(daemon_.start(&why)) << why;
    }
    fs::path path(const std::string& name) const { return daemon_.scratch() / name; }
    // The device file behind a drive letter, as the daemon lists it.
    fs::path deviceOf(char letter) {
        // Opens a new connection per lookup; the path is empty when the daemon can't be reached,
        // the list can't be had, or the letter has no device.
        tessarind::Client c;
        std::vector<tessarind::LetterInfo> letters;
        if (c.connect(daemon_.runtime()) != 0 || c.listLetters(&letters) != 0) return {};
        for (auto& l : letters) {
            if (l.letter == letter && l.kind == tessarind::kLetterDevice) return l.localPath;
        }
        return {};
    }
    // The target a letter is defined to, or empty when the letter is undefined or the daemon can't
    // be reached.
    std::string targetOf(char letter) {
        tessarind::Client c;
        std::vector<tessarind::LetterInfo> letters;
        if (c.connect(daemon_.runtime()) != 0 || c.listLetters(&letters) != 0) return {};
        for (auto& l : letters) {
            if (l.letter == letter) return l.target;
        }
        return {};
    }
    DaemonProcess daemon_;
};

TEST_F(DriverWithDaemon, CreatedImageRoundTrip) {
    const std::string password = "round trip";
    const fs::path image = path("round.img");
    const size_t size = 1 << 20;
    char drive = 0;
    // Algorithm 2 at 1 MiB with no preference takes the lowest free letter, D, defined to the
    // first disk device.
    ASSERT_TRUE(CreateCryptDrive(image.c_str(), &drive, size, false, false, 2, password.c_str())) << lastError();
    EXPECT_EQ(drive, 'D');
    EXPECT_EQ(targetOf('D'), "\\Device\\Tessarin\\Tessarin0");
    const fs::path dev = deviceOf(drive);
    ASSERT_EQ(fs::file_size(dev), size);

    Bytes expected = randomData(size, 7);
    int fd = ::open(dev.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, expected.data(), size, 0), static_cast<ssize_t>(size));
    Bytes partial = randomData(777, 8);
    // An unaligned 777-byte write at 12345 ends at 13122, spanning sectors 24 and 25, so the bytes
    // around it in both sectors must survive.
    ASSERT_EQ(::pwrite(fd, partial.data(), partial.size(), 12345), 777);
    std::copy(partial.begin(), partial.end(), expected.begin() + 12345);

    // Held open: the unmount is refused and the drive stays.
    EXPECT_FALSE(UnmountDrive('d'));
    // rfind with position 0 returns 0 only when the text starts with the lock step's prefix.
    EXPECT_EQ(lastError().rfind("Unmount Ignored : ", 0), 0u) << lastError();
    EXPECT_TRUE(fs::exists(dev));
    ::close(fd);
    ASSERT_TRUE(UnmountDrive('d')) << lastError();
    EXPECT_FALSE(fs::exists(dev));
    EXPECT_EQ(targetOf('D'), "");

    Bytes stored = readFile(image);
    ASSERT_EQ(stored.size(), size);
    // Decrypting the file with OpenSSL gives exactly what was written, so the data reached the
    // image encrypted sector by sector.
    EXPECT_EQ(decryptImage(2, password, stored), expected);

    AddEncryptionInfo(image.c_str(), 2, password.c_str());
    // The trailer adds 16 bytes; GetFileEncryption reads back algorithm 2 only with the right
    // password, and 0 with a wrong one.
    ASSERT_EQ(fs::file_size(image), size + 16);
    EXPECT_EQ(GetFileEncryption(image.c_str(), password.c_str()), 2);
    EXPECT_EQ(GetFileEncryption(image.c_str(), "wrong"), 0);
    const Bytes withTrailer = readFile(image);
    const Bytes trailer(withTrailer.end() - 16, withTrailer.end());

    // A lowercase preference comes back as its capital.
    drive = 'k';
    ASSERT_TRUE(MountCryptDrive(image.c_str(), &drive, false, false, 2, password.c_str())) << lastError();
    EXPECT_EQ(drive, 'K');
    fd = ::open(deviceOf('K').c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fs::file_size(deviceOf('K')), size);  // the trailer is not part of the drive
    // Asking for 100 bytes past the end yields exactly the drive's size.
    EXPECT_EQ(preadAll(fd, size + 100, 0), expected);
    Bytes last = randomData(512, 9);
    ASSERT_EQ(::pwrite(fd, last.data(), 512, size - 512), 512);
    // refusedPastTheEnd comes from the fixture; here it must report that a 16-byte write at the
    // drive's end is refused.
    EXPECT_TRUE(tessarind_testing::refusedPastTheEnd(fd, last.data(), 16, static_cast<off_t>(size), 0));
    std::copy(last.begin(), last.end(), expected.end() - 512);
    ::close(fd);
    ASSERT_TRUE(UnmountDrive('K')) << lastError();

    stored = readFile(image);
    ASSERT_EQ(stored.size(), size + 16);
    // The trailer is unchanged after a mount and a write to the last sector.
    EXPECT_EQ(Bytes(stored.end() - 16, stored.end()), trailer);
    EXPECT_EQ(decryptImage(2, password, stored), expected);
    EXPECT_EQ(GetFileEncryption(image.c_str(), password.c_str()), 2);
}

TEST_F(DriverWithDaemon, ImagesEncryptedByEncryptFileMountAsThePlainImage) {
    const Bytes plain = randomData(256 * 1024, 10);
    const fs::path source = path("plain.img");
    writeFile(source, plain);
    // Each of the four algorithms: the encrypted file must differ from the plain data, and the
    // mounted drive must read back the plain bytes.
    for (uint16_t algorithm : {1, 2, 3, 4}) {
        SCOPED_TRACE(algorithm);
        const std::string password = "pw" + std::to_string(algorithm);
        const fs::path image = path("enc" + std::to_string(algorithm) + ".img");
        ASSERT_TRUE(EncryptFile(source.c_str(), image.c_str(), algorithm, password.c_str())) << lastError();
        ASSERT_NE(readFile(image), plain);
        char drive = 0;
        ASSERT_TRUE(MountCryptDrive(image.c_str(), &drive, false, false, algorithm, password.c_str())) << lastError();
        int fd = ::open(deviceOf(drive).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(preadAll(fd, plain.size(), 0), plain);
        ::close(fd);
        ASSERT_TRUE(UnmountDrive(drive)) << lastError();
    }
}

// A drive letter alone names the mounted volume: encrypting it in place goes through
// the device, and the image then mounts encrypted.
TEST_F(DriverWithDaemon, MountedVolumeEncryptedInPlaceMountsEncrypted) {
    const std::string password = "volume";
    const Bytes plain = randomData(128 * 1024, 15);
    const fs::path image = path("volume.img");
    writeFile(image, plain);
    char drive = 'G';
    ASSERT_TRUE(MountDrive(image.c_str(), &drive, false, false)) << lastError();
    // The volume is named by letter and colon, such as "G:"; encrypting it in place rewrites the
    // image through the device, keeping its size.
    const std::string volume = std::string(1, drive) + ":";
    ASSERT_TRUE(EncryptFile(volume.c_str(), volume.c_str(), 2, password.c_str())) << lastError();
    ASSERT_TRUE(UnmountDrive(drive)) << lastError();
    const Bytes stored = readFile(image);
    ASSERT_EQ(stored.size(), plain.size());
    EXPECT_EQ(decryptImage(2, password, stored), plain);

    ASSERT_TRUE(MountCryptDrive(image.c_str(), &drive, false, false, 2, password.c_str())) << lastError();
    int fd = ::open(deviceOf(drive).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(preadAll(fd, plain.size(), 0), plain);
    ::close(fd);
    ASSERT_TRUE(UnmountDrive(drive)) << lastError();
    // A letter without a mounted image names no volume.
    EXPECT_FALSE(EncryptFile("G:", "G:", 2, password.c_str()));
}

TEST_F(DriverWithDaemon, CdMountIsReadOnlyAndLeavesTheImageAsItWas) {
    const std::string password = "cd";
    const Bytes plain = randomData(64 * 1024, 11);
    const fs::path source = path("cd-plain.iso"), image = path("cd.iso");
    writeFile(source, plain);
    ASSERT_TRUE(EncryptFile(source.c_str(), image.c_str(), 3, password.c_str()));
    // Algorithm 3 with a trailer, so the whole file can be compared after the mount.
    AddEncryptionInfo(image.c_str(), 3, password.c_str());
    const Bytes before = readFile(image);
    struct stat st1{};
    ::stat(image.c_str(), &st1);

    char drive = 0;
    // The first flag picks the CD device family, hence TessarinCD0; the mount is read-only.
    ASSERT_TRUE(MountCryptDrive(image.c_str(), &drive, true, true, 3, password.c_str())) << lastError();
    EXPECT_EQ(targetOf(drive), "\\Device\\Tessarin\\TessarinCD0");
    const fs::path dev = deviceOf(drive);
    // Opening for writing fails with EROFS, and a write through a read-only handle fails as well.
    EXPECT_EQ(::open(dev.c_str(), O_RDWR), -1);
    EXPECT_EQ(errno, EROFS);
    int fd = ::open(dev.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(preadAll(fd, plain.size(), 0), plain);
    EXPECT_EQ(::pwrite(fd, plain.data(), 512, 0), -1);
    ::close(fd);
    const char* info = nullptr;
    ASSERT_TRUE(GetDriveInfo(drive, &info));
    // The size shown is that of the whole file, trailer included.
    EXPECT_EQ(std::string(info), "Drive (" + std::string(1, drive) + ":) : \\??\\" + image.string() + " Size: " +
                                     std::to_string(before.size()) + " bytes, ReadOnly");
    ASSERT_TRUE(UnmountDrive(drive)) << lastError();
    EXPECT_EQ(readFile(image), before);
    struct stat st2{};
    ::stat(image.c_str(), &st2);
    // The modification time matches to the nanosecond, so the file was not rewritten even with the
    // same bytes.
    EXPECT_EQ(st1.st_mtim.tv_sec, st2.st_mtim.tv_sec);
    EXPECT_EQ(st1.st_mtim.tv_nsec, st2.st_mtim.tv_nsec);
}

TEST_F(DriverWithDaemon, MountOfOneProcessIsListedAndUnmountedByAnother) {
    const fs::path image = path("shared.img");
    writeFile(image, randomData(64 * 1024, 12));
    // The child passes its letter back as its exit status ('M' is 77, within 0 to 255) or 0 on
    // failure; _exit skips the atexit handlers and buffers inherited from the parent.
    pid_t child = ::fork();
    if (child == 0) {
        char drive = 'M';
        bool ok = MountDrive(image.c_str(), &drive, false, false);
        ::_exit(ok ? drive : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 'M');

    const char* info = nullptr;
    // The drive mounted by the child, which has since ended, is still listed, and a lowercase
    // letter finds it.
    ASSERT_TRUE(GetDriveInfo('m', &info)) << lastError();
    EXPECT_EQ(std::string(info), "Drive (M:) : \\??\\" + image.string() + " Size: 65536 bytes");
    ASSERT_TRUE(GetDriveInfo(0, &info));
    EXPECT_EQ(std::string(info), "Drive (M:) : \\??\\" + image.string() + " Size: 65536 bytes");
    ASSERT_TRUE(UnmountDrive('M')) << lastError();
    ASSERT_TRUE(GetDriveInfo(0, &info));
    EXPECT_EQ(std::string(info), "");
    // On failure the info pointer is left as it was.
    const char* before = info;
    EXPECT_FALSE(GetDriveInfo('M', &info));
    EXPECT_EQ(info, before);
}

// A path longer than a query answer can carry (2,340 bytes hold 265 bytes of name) still
// mounts; the drive information shows as much of the name as the answer holds.
TEST_F(DriverWithDaemon, ImageWithALongPathMounts) {
    // Two folder names of 150 characters make the native path longer than the 265 bytes an answer
    // holds.
    const fs::path folder = path(std::string(150, 'a')) / std::string(150, 'b');
    fs::create_directories(folder);
    const fs::path image = folder / "deep.img";
    const std::string native = "\\??\\" + image.string();
    ASSERT_GT(native.size(), 2340u - 2075u);
    const Bytes plain = randomData(8192, 16);
    writeFile(image, plain);
    char drive = 0;
    ASSERT_TRUE(MountDrive(image.c_str(), &drive, false, false)) << lastError();
    int fd = ::open(deviceOf(drive).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(preadAll(fd, plain.size(), 0), plain);
    ::close(fd);
    const char* info = nullptr;
    ASSERT_TRUE(GetDriveInfo(drive, &info)) << lastError();
    EXPECT_EQ(std::string(info), "Drive (" + std::string(1, drive) + ":) : " + native.substr(0, 2340 - 2075) +
                                     " Size: 8192 bytes");
    ASSERT_TRUE(UnmountDrive(drive)) << lastError();
    EXPECT_EQ(readFile(image), plain);

    // A new image there is created and mounted as well.
    const fs::path created = folder / "new.img";
    drive = 0;
    ASSERT_TRUE(CreateCryptDrive(created.c_str(), &drive, 4096, false, false, 3, "long")) << lastError();
    ASSERT_TRUE(UnmountDrive(drive)) << lastError();
    EXPECT_EQ(fs::file_size(created), 4096u);
}

TEST_F(DriverWithDaemon, FatFileSystemMadeOnTheDeviceIsInTheDecryptedImage) {
    const std::string password = "fat";
    const fs::path image = path("fat.img");
    char drive = 0;
    ASSERT_TRUE(CreateCryptDrive(image.c_str(), &drive, 4 << 20, false, false, 4, password.c_str())) << lastError();
    const fs::path dev = deviceOf(drive);
    std::string out;
    ASSERT_EQ(run({"mkfs.fat", "-n", "WARDEN", dev.string()}, &out), 0) << out;
    const fs::path note = path("note.txt");
    std::ofstream(note) << "kept encrypted on the disk\n";
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    // MTOOLS_SKIP_CHECK, set just above, makes mtools skip its sanity checks of the device's
    // geometry.
    ASSERT_EQ(run({"mcopy", "-i", dev.string(), note.string(), "::/NOTE.TXT"}, &out), 0) << out;
    ASSERT_TRUE(UnmountDrive(drive)) << lastError();

    const Bytes stored = readFile(image);
    // The volume label must not appear in the stored bytes; the end minus one leaves out the
    // string's terminating zero.
    EXPECT_EQ(std::search(stored.begin(), stored.end(), std::begin("WARDEN"), std::end("WARDEN") - 1), stored.end());
    const fs::path plain = path("fat-plain.img");
    // The decrypted copy must be a FAT image that mtools can read, label and file included.
    writeFile(plain, decryptImage(4, password, stored));
    ASSERT_EQ(run({"mdir", "-i", plain.string(), "::/"}, &out), 0) << out;
    EXPECT_NE(out.find("WARDEN"), std::string::npos) << out;
    EXPECT_NE(out.find("NOTE"), std::string::npos) << out;
    ASSERT_EQ(run({"mtype", "-i", plain.string(), "::/NOTE.TXT"}, &out), 0) << out;
    EXPECT_EQ(out, "kept encrypted on the disk\n");
}

TEST_F(DriverWithDaemon, UnmountAllSaysWhetherEveryDriveWent) {
    const fs::path a = path("a.img"), b = path("b.iso");
    writeFile(a, randomData(8192, 13));
    writeFile(b, randomData(8192, 14));
    char da = 0, db = 0;
    ASSERT_TRUE(MountDrive(a.c_str(), &da, false, false)) << lastError();
    ASSERT_TRUE(MountDrive(b.c_str(), &db, true, true)) << lastError();
    // Disk and CD devices are counted apart: each family has its device 0 in use, so 1 is free in
    // both.
    EXPECT_EQ(GetFreeDev(false), 1);
    EXPECT_EQ(GetFreeDev(true), 1);
    const char* info = nullptr;
    ASSERT_TRUE(GetDriveInfo(0, &info));
    EXPECT_EQ(std::string(info), "Drive (D:) : \\??\\" + a.string() + " Size: 8192 bytes\r\nDrive (E:) : \\??\\" +
                                     b.string() + " Size: 8192 bytes, ReadOnly");

    int fd = ::open(deviceOf(da).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // While a handle on D: stays open, unmount-all reports failure.
    EXPECT_FALSE(UnmountAllDrives());  // D: is held open
    ::close(fd);
    EXPECT_TRUE(UnmountAllDrives()) << lastError();
    ASSERT_TRUE(GetDriveInfo(0, &info));
    EXPECT_EQ(std::string(info), "");
    // Afterwards D is the free letter again, and CD device 0 is free.
    EXPECT_EQ(GetFreeDrive(0), 'D');
    EXPECT_EQ(GetFreeDev(true), 0);
}

TEST_F(DriverWithDaemon, ServiceStateFollowsTheDaemon) {
    EXPECT_TRUE(TessarinService());
    EXPECT_EQ(GetFreeDrive(0), 'D');
    // Once the daemon is stopped, the service reads as down and no letter is offered.
    EXPECT_EQ(daemon_.stop(), 0);
    EXPECT_FALSE(TessarinService());
    EXPECT_EQ(GetFreeDrive(0), 0);
    std::string why;
    ASSERT_TRUE(daemon_.start(&why)) << why;
    EXPECT_EQ(GetFreeDrive(0), 'D');  // a new daemon is found again, whatever the first call
    EXPECT_TRUE(TessarinService());
}

TEST_F(DriverWithDaemon, FirstCallAfterARestartReachesTheNewDaemon) {
    EXPECT_EQ(GetFreeDrive(0), 'D');  // connected to the first daemon
    daemon_.stop();
    std::string why;
    ASSERT_TRUE(daemon_.start(&why)) << why;
    // A free preferred F is returned right after the restart, so the very first call reaches the
    // new daemon.
    EXPECT_EQ(GetFreeDrive('F'), 'F');
}

// With every disk device taken the next mount fails at once and defines no letter.
TEST_F(DriverWithDaemon, NoFreeDeviceFailsBeforeAnyLetterIsDefined) {
    // An image is served once only: one file per device.
    auto image = [&](int n) { return path("many" + std::to_string(n) + ".img"); };
    // 22 files: 20 to fill the disk devices, one for the refused mount and one for the CD mount.
    for (int n = 0; n <= 21; ++n) writeFile(image(n), Bytes(4096, 0));
    for (int n = 0; n < 20; ++n) {
        char drive = 0;
        ASSERT_TRUE(MountDrive(image(n).c_str(), &drive, false, true)) << n << " " << lastError();
    }
    EXPECT_EQ(GetFreeDev(false), -1);
    // The 20 drives take D to W, so X is the next free letter.
    EXPECT_EQ(GetFreeDrive(0), 'X');
    char drive = 0;
    EXPECT_FALSE(MountDrive(image(20).c_str(), &drive, false, true));
    EXPECT_EQ(lastError(), std::string("Mount : ") + strerrordesc_np(EBUSY));
    // X is still free, so the refused mount defined nothing.
    EXPECT_EQ(GetFreeDrive(0), 'X');  // still free
    EXPECT_TRUE(MountDrive(image(21).c_str(), &drive, true, true)) << lastError();  // the CD family is not full
    EXPECT_EQ(drive, 'X');
    EXPECT_TRUE(UnmountAllDrives()) << lastError();
    EXPECT_EQ(GetFreeDev(false), 0);
}

// Several threads of one process mount, describe and unmount drives at once; the
// library's one connection to the daemon carries all of them.
TEST_F(DriverWithDaemon, ThreadsMountDescribeAndUnmountAtOnce) {
    constexpr int kThreads = 4;
    std::vector<fs::path> images;
    for (int t = 0; t < kThreads; ++t) {
        images.push_back(path("thread" + std::to_string(t) + ".img"));
        writeFile(images.back(), randomData(8192, 30 + t));
    }
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread owns the letter 'P' + t (P to S) and its own failures entry, so no two
        // threads write the same string; a thread's rounds stop at its first failure.
        threads.emplace_back([&, t] {
            const char letter = static_cast<char>('P' + t);
            const std::string expected =
                "Drive (" + std::string(1, letter) + ":) : \\??\\" + images[t].string() + " Size: 8192 bytes";
            for (int round = 0; round < 5 && failures[t].empty(); ++round) {
                char drive = letter;
                const char* info = nullptr;
                if (!MountDrive(images[t].c_str(), &drive, false, false) || drive != letter) {
                    failures[t] = "mount failed";
                    ShowLastError();  // the thread's own text, on stderr
                } else if (!GetDriveInfo(letter, &info) || expected != info) {
                    failures[t] = "info: " + std::string(info ? info : "(none)");
                } else if (!UnmountDrive(letter)) {
                    failures[t] = "unmount failed";
                    ShowLastError();
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
    const char* info = nullptr;
    ASSERT_TRUE(GetDriveInfo(0, &info));
    // With every thread done, no drive remains.
    EXPECT_STREQ(info, "");
}

TEST(DriverWithoutDaemon, EveryCallFailsCleanly) {
    // A DaemonProcess that is never started provides a scratch folder but no service.
    DaemonProcess notStarted;
    const fs::path image = notStarted.scratch() / "x.img";
    writeFile(image, Bytes(4096, 0));
    EXPECT_FALSE(TessarinService());
    EXPECT_EQ(GetFreeDev(false), -1);
    EXPECT_EQ(GetFreeDrive('E'), 0);
    // Mounting and the drive information say that the service is not running.
    char drive = 'E';
    EXPECT_FALSE(MountDrive(image.c_str(), &drive, false, false));
    EXPECT_EQ(lastError(), "Mount : The disk service is not running");
    const fs::path created = notStarted.scratch() / "new.img";
    drive = 0;
    EXPECT_FALSE(CreateDrive(created.c_str(), &drive, 4096, false, false));
    EXPECT_EQ(lastError(), "Mount : The disk service is not running");
    EXPECT_FALSE(fs::exists(created));
    // Unmounting a letter fails with ENOENT, while unmount-all succeeds because nothing is
    // mounted.
    EXPECT_FALSE(UnmountDrive('E'));
    EXPECT_EQ(lastError(), std::string("Unmount E: : ") + strerrordesc_np(ENOENT));
    EXPECT_TRUE(UnmountAllDrives());
    const char* info = nullptr;
    EXPECT_FALSE(GetDriveInfo(0, &info));
    // The info pointer stays null on failure.
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(lastError(), "Properties \\\\.\\Tessarin0 : The disk service is not running");
    EXPECT_FALSE(GetDriveInfo('e', &info));
    EXPECT_EQ(lastError(), "Properties \\\\.\\E: : The disk service is not running");
}

// An image that is mounted is refused by the file runs under any of its names: a
// conversion behind the drive's back would corrupt it. Its volume letter is the way.
TEST_F(DriverWithDaemon, FileRunsRefuseAMountedImage) {
    const Bytes plain = randomData(64 * 1024, 50);
    const fs::path image = path("mounted.img"), link = path("alias.img"), out = path("out.img");
    writeFile(image, plain);
    // A hard link gives the image a second name, and the refusal must hold under it too.
    ASSERT_EQ(::link(image.c_str(), link.c_str()), 0);
    char drive = 0;
    ASSERT_TRUE(MountDrive(image.c_str(), &drive, false, false)) << lastError();
    const std::string busy = std::string(" ") + strerrordesc_np(EBUSY);
    EXPECT_FALSE(EncryptFile(image.c_str(), image.c_str(), 2, "pw"));
    // The text is the path as given, followed by EBUSY's description.
    EXPECT_EQ(lastError(), image.string() + busy);
    EXPECT_FALSE(EncryptFile(link.c_str(), out.c_str(), 2, "pw"));
    EXPECT_EQ(lastError(), link.string() + busy);
    // A refused run must not create its output file.
    EXPECT_FALSE(fs::exists(out));
    const fs::path source = path("source.img");
    writeFile(source, plain);
    EXPECT_FALSE(DecryptFile(source.c_str(), link.c_str(), 2, "pw"));
    EXPECT_EQ(lastError(), link.string() + busy);
    EXPECT_FALSE(ChangePassword(image.c_str(), 2, "old", "new"));
    EXPECT_EQ(lastError(), image.string() + busy);
    // The mounted image is still the plain data.
    EXPECT_EQ(readFile(image), plain);
    ASSERT_TRUE(UnmountDrive(drive)) << lastError();
    // Unmounted, the same runs go through.
    EXPECT_TRUE(EncryptFile(link.c_str(), out.c_str(), 2, "pw")) << lastError();
    EXPECT_EQ(decryptImage(2, "pw", readFile(out)), plain);
}

// A relative image path is recorded absolute: the drive information of any process, in
// any folder, names the image.
TEST_F(DriverWithDaemon, RelativeImagePathIsRecordedAbsolute) {
    writeFile(path("relative.img"), randomData(8192, 51));
    const fs::path before = fs::current_path();
    // The mount runs from the scratch folder with a relative name; the folder is restored before
    // any assertion, as a failed ASSERT returns at once.
    fs::current_path(daemon_.scratch());
    char drive = 0;
    const bool mounted = MountDrive("relative.img", &drive, false, false);
    fs::current_path(before);
    ASSERT_TRUE(mounted) << lastError();
    const char* info = nullptr;
    ASSERT_TRUE(GetDriveInfo(drive, &info)) << lastError();
    EXPECT_EQ(std::string(info), "Drive (" + std::string(1, drive) + ":) : \\??\\" + path("relative.img").string() +
                                     " Size: 8192 bytes");
    ASSERT_TRUE(UnmountDrive(drive)) << lastError();
}

// Twenty programs (one per disk device) each mount an image at the same moment, several
// times over: every one gets a drive of its own, whatever letter and device it first
// found free. The programs are fresh processes of this test program, held at a pipe
// until all are ready; each mounts and reports its letter.
constexpr const char* kAtOnceImage = "WARDEN_MOUNT_AT_ONCE_IMAGE";
constexpr const char* kAtOnceGo = "WARDEN_MOUNT_AT_ONCE_GO";
constexpr const char* kAtOnceResult = "WARDEN_MOUNT_AT_ONCE_RESULT";
constexpr const char* kAtOnceReady = "WARDEN_MOUNT_AT_ONCE_READY";
constexpr const char* kAtOnceHome = "WARDEN_MOUNT_AT_ONCE_HOME";  // the daemon's

TEST(MountAtOnceChild, MountsWhenTold) {
    // The variables are set only by the parent test; when run alone, this test skips.
    const char* image = std::getenv(kAtOnceImage);
    const char* go = std::getenv(kAtOnceGo);
    const char* result = std::getenv(kAtOnceResult);
    const char* ready = std::getenv(kAtOnceReady);
    const char* home = std::getenv(kAtOnceHome);
    if (image == nullptr || go == nullptr || result == nullptr || ready == nullptr || home == nullptr)
        GTEST_SKIP() << "runs only as one of the programs that TwentyProgramsMountingAtTheSameMoment starts";
    ::setenv("SABLEWARDEN_HOME", home, 1);
    char c = 1;
    // One byte on the ready pipe says this program is waiting; closing its write end afterwards
    // lets the parent see end of file.
    ASSERT_EQ(::write(std::atoi(ready), &c, 1), 1);
    ::close(std::atoi(ready));
    // read returns 0 only once every write end of go is closed, which the parent does once for
    // all, releasing the twenty together.
    ASSERT_EQ(::read(std::atoi(go), &c, 1), 0) << "the start is the end of the pipe";
    char drive = 0;
    const bool ok = MountDrive(image, &drive, false, false);
    // The result file holds the letter alone, or "failed: " with the text; the parent takes a
    // single character as success.
    std::ofstream(result) << (ok ? std::string(1, drive) : "failed: " + lastError());
    ASSERT_TRUE(ok);
}

TEST_F(DriverWithDaemon, TwentyProgramsMountingAtTheSameMomentEachGetADrive) {
    constexpr int kPrograms = 20;
    constexpr int kRounds = 4;
    // The programs are this test executable, run again with a filter that selects only the child
    // test.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (int round = 0; round < kRounds; ++round) {
        int go[2], ready[2];
        ASSERT_EQ(::pipe(go), 0);  // inherited by the programs
        ASSERT_EQ(::pipe(ready), 0);
        std::vector<pid_t> programs;
        std::vector<fs::path> images, results;
        for (int i = 0; i < kPrograms; ++i) {
            images.push_back(path("at-once-" + std::to_string(round) + "-" + std::to_string(i) + ".img"));
            results.push_back(path("at-once-" + std::to_string(round) + "-" + std::to_string(i) + ".result"));
            writeFile(images.back(), randomData(8192, 100 + i));
            // Everything the program needs is made before the fork: the child only execs.
            std::vector<std::string> env = {std::string(kAtOnceImage) + "=" + images.back().string(),
                                            std::string(kAtOnceGo) + "=" + std::to_string(go[0]),
                                            std::string(kAtOnceResult) + "=" + results.back().string(),
                                            std::string(kAtOnceReady) + "=" + std::to_string(ready[1]),
                                            std::string(kAtOnceHome) + "=" + daemon_.home().string()};
            // The new variables come before the inherited ones in the child's environment.
            for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
            std::vector<char*> envp;
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            std::string filter = "--gtest_filter=MountAtOnceChild.*";
            char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            // The child closes the parent's ends: a go write end left open in any child would keep
            // every read from returning 0.
            if (pid == 0) {
                ::close(go[1]);
                ::close(ready[0]);
                ::execve(argv[0], argv, envp.data());
                ::_exit(127);
            }
            programs.push_back(pid);
        }
        ::close(go[0]);
        ::close(ready[1]);
        // Every program has started and waits at the pipe (or has failed): all go at once.
        char byte;
        // Waits for one byte per program, stopping early on end of file; closing go then releases
        // all the programs at once.
        for (int i = 0; i < kPrograms && ::read(ready[0], &byte, 1) == 1; ++i) {
        }
        ::close(ready[0]);
        ::close(go[1]);
        std::set<char> letters;
        for (int i = 0; i < kPrograms; ++i) {
            int status = 0;
            ASSERT_EQ(::waitpid(programs[i], &status, 0), programs[i]);
            std::ifstream in(results[i]);
            std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ", program " << i
                                                                        << ": " << got;
            // Only a one-character result is a letter; any other result was already reported with
            // the exit status.
            if (got.size() != 1) continue;
            letters.insert(got[0]);
            const char* info = nullptr;
            ASSERT_TRUE(GetDriveInfo(got[0], &info)) << lastError();
            // Each letter's information must name the image of the program that reported it.
            EXPECT_EQ(std::string(info), "Drive (" + got + ":) : \\??\\" + images[i].string() + " Size: 8192 bytes");
        }
        // Twenty distinct letters: no two programs share a drive.
        EXPECT_EQ(letters.size(), size_t(kPrograms)) << "round " << round << ": each program a letter of its own";
        ASSERT_TRUE(UnmountAllDrives());
        uint32_t mask = 0;
        tessarind::Client c;
        ASSERT_EQ(c.connect(daemon_.runtime()), 0);
        ASSERT_EQ(c.letterMask(&mask), 0);
        // Only bit 2, C:, is left in the daemon's mask, so every letter defined in the round was
        // removed.
        EXPECT_EQ(mask, 1u << 2) << "round " << round << ": only C: is left";
    }
}

}  // namespace
