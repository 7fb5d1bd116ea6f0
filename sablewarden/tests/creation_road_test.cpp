// The create road against the real disk library and a private disk daemon: images are
// created, mounted, formatted with the system's formatters, written through the drive's
// device with mtools or the ntfs-3g tools, released, trailed and registered; the stored
// images are then decrypted here with OpenSSL and read with the file-system tools.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <thread>

#include "app/create_model.h"
#include "app/creation_road.h"
#include "create_test_support.h"
#include "temp_dir.h"
#include "daemon_fixture.h"
#include "fake_disk_library.h"

using namespace create_test;
using sablewarden::app::AutoMountEntry;
using sablewarden::app::CreateRequest;
using sablewarden::app::CreationRoad;
using sablewarden::app::MessageResult;
using sablewarden::app::Secret;
namespace app = sablewarden::app;

namespace {

// Registers the application environment once for this test program; the constant exists only so
// the registration runs during static initialisation, before any test.
const auto* const kCoreApp = ::testing::AddGlobalTestEnvironment(new CoreApp);


// Each test gets its own private disk daemon, the real disk library loaded from the build folder,
// and an empty images folder inside the daemon's scratch area.
class CreateWithDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        // Mounting images needs read and write access to the FUSE device, so without it the whole
        // fixture is skipped rather than failed.
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse cannot be opened here";
        std::string why;
        // On failure, start fills why with the reason, and that reason is streamed into the
        // assertion message.
        ASSERT_TRUE(daemon_.start(&why)) << why;
        library_ = app::LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR));
        ASSERT_TRUE(library_->loaded());
        // The host's deviceOf connects to this runtime folder to list the daemon's letters, so it
        // must point at the daemon this fixture started.
        host_.runtime = daemon_.runtime();
        folder_ = daemon_.scratch() / "images";
        fs::create_directories(folder_);
    }
    // The password is derived from the file name, so every test can rebuild it for independent
    // decryption later; for example "fat.img" gets the password "pw of fat.img".
    CreateRequest request(const std::string& name, int encryption, int format, int64_t size) {
        CreateRequest r;
        r.imagePath = q(folder_ / name);
        r.encryptionIndex = encryption;
        r.formatIndex = format;
        r.size = size;
        r.password = Secret("pw of " + name);
        return r;
    }
    // Runs the road to its end; the drive must be free after formatting.
    CreationRoad::Result create(CreateRequest r) {
        // The launcher is handed to the road so it can run the system's formatters; the no-daemon
        // tests below pass nullptr instead.
        CreationRoad road(*library_, host_, &launcher_);
        road.start(std::move(r));
        // the drive is let go when the service has released it: on a loaded machine that
        // can take a while, so the bound is generous (a minute)
        for (int i = 0; i < 600 && road.stage() == CreationRoad::Stage::Releasing; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            road.tryRelease();
        }
        // EXPECT, not ASSERT, is used here because a fatal assertion cannot return from a function
        // that yields a value.
        EXPECT_EQ(road.stage(), CreationRoad::Stage::Idle);
        EXPECT_FALSE(road.busy());
        return road.result();
    }
    // The stored image without its info trailer, decrypted independently.
    Bytes plainOf(const std::string& name, uint16_t algorithm, const Bytes& key, size_t size) {
        // A stored image is its encrypted sectors followed by a 16-byte info trailer; a 4 MiB
        // image is 4194320 bytes, and the resize cuts it back to 4194304 before decryption.
        Bytes stored = readFile(folder_ / name);
        EXPECT_EQ(stored.size(), size + 16);
        stored.resize(size);
        return decryptImage(algorithm, key, stored);
    }

    tessarind_testing::DaemonProcess daemon_;
    std::unique_ptr<app::DiskLibrary> library_;
    platform::QtProcessLauncher launcher_;
    RecordingHost host_;
    fs::path folder_;
};

TEST_F(CreateWithDaemon, Aes256FatImageIsFormattedWrittenAndReadableWithOpenSsl) {
    // 4 << 20 is 4 MiB; encryption index 4 yields algorithm id 2 in the stored trailer, and format
    // index 1 gives the FAT volume that the mtools checks below read.
    const size_t size = 4 << 20;
    CreateRequest r = request("fat.img", 4, 1, size);
    r.label = "test vol";
    r.letterIndex = 5;  // H:
    r.startProgram = "Explorer";
    const Bytes hello = pattern(3000, 1);
    writeFile(daemon_.scratch() / "HELLO.BIN", hello);
    std::string copyOutput;
    // The road calls driveFormatted while the new drive is still mounted, so mcopy writes through
    // the decrypted device and the file reaches the image encrypted.
    host_.onFormatted = [&](char letter) {
        const fs::path dev = host_.deviceOf(letter);
        EXPECT_EQ(run("mcopy", {"-i", dev.string(), (daemon_.scratch() / "HELLO.BIN").string(), "::/HELLO.BIN"},
                      &copyOutput),
                  0)
            << copyOutput;
    };
    host_.prompterImpl.queueMessage(MessageResult::Ok);  // "will now be formatted"
    host_.prompterImpl.queueMessage(MessageResult::Ok);  // created
    // On failure, the number of messages shown helps locate where the road stopped.
    ASSERT_EQ(create(std::move(r)), CreationRoad::Result::Created) << host_.messageIds().size();
    EXPECT_EQ(host_.messageIds(), (std::vector<int>{300, 164}));

    // The library reads the trailer back with the password and reports algorithm id 2 for
    // encryption index 4.
    EXPECT_EQ(library_->GetFileEncryption(q(folder_ / "fat.img"), std::string_view("pw of fat.img")), 2);
    const fs::path plain = daemon_.scratch() / "fat.plain";
    // plainOf checks the trailer size, drops it, and decrypts with the key that the shared oracle
    // derives from the password.
    writeFile(plain, plainOf("fat.img", 2, bytesOf("pw of fat.img"), size));
    std::string out;
    ASSERT_EQ(run("mdir", {"-i", plain.string(), "::/"}, &out), 0) << out;
    // The label was requested as "test vol" but is looked for in mdir's listing as "TEST VOL".
    EXPECT_NE(out.find("TEST VOL"), std::string::npos) << out;
    EXPECT_NE(out.find("HELLO"), std::string::npos) << out;
    ASSERT_EQ(run("mtype", {"-i", plain.string(), "::/HELLO.BIN"}, &out), 0);
    // mtype prints the raw file contents, so the output must equal the 3000-byte pattern byte for
    // byte.
    EXPECT_EQ(Bytes(out.begin(), out.end()), hello);

    ASSERT_EQ(host_.entries.size(), 1u);
    // The entry text is the start program in brackets, followed directly by the image path.
    EXPECT_EQ(host_.entries[0].text, "[Explorer]" + q(folder_ / "fat.img"));
    // The flags must match what newImageFlags builds from letter index 5 and algorithm id 2 with
    // its three switches off.
    EXPECT_EQ(host_.entries[0].flags, app::newImageFlags(5, 2, false, false, false));
    EXPECT_EQ(host_.history, std::vector<QString>{q(folder_ / "fat.img")});
    EXPECT_EQ(filesIn(folder_), std::vector<std::string>{"fat.img"});  // no temporary left
}

TEST_F(CreateWithDaemon, Aes256NtfsImageIsFormattedWrittenAndReadableWithOpenSsl) {
    // NTFS needs a larger volume than FAT here, so this image is 8 MiB.
    const size_t size = 8 << 20;
    CreateRequest r = request("ntfs.img", 4, 3, size);
    // A non-ASCII label checks that the label survives the UTF-8 round trip through the NTFS
    // formatter and ntfslabel.
    r.label = QString::fromUtf8("Daten Öl");
    const Bytes data = pattern(70000, 2);
    writeFile(daemon_.scratch() / "data.bin", data);
    std::string copyOutput;
    host_.onFormatted = [&](char letter) {
        EXPECT_EQ(run("ntfscp", {"-f", host_.deviceOf(letter).string(), (daemon_.scratch() / "data.bin").string(),
                                 "/data.bin"},
                      &copyOutput),
                  0)
            << copyOutput;
    };
    host_.prompterImpl.queueMessage(MessageResult::Ok);
    host_.prompterImpl.queueMessage(MessageResult::Ok);
    ASSERT_EQ(create(std::move(r)), CreationRoad::Result::Created);

    const fs::path plain = daemon_.scratch() / "ntfs.plain";
    writeFile(plain, plainOf("ntfs.img", 2, bytesOf("pw of ntfs.img"), size));
    std::string out;
    ASSERT_EQ(run("ntfsls", {"-f", plain.string()}, &out), 0) << out;
    EXPECT_NE(out.find("data.bin"), std::string::npos) << out;
    ASSERT_EQ(run("ntfscat", {"-f", plain.string(), "/data.bin"}, &out), 0);
    EXPECT_EQ(Bytes(out.begin(), out.end()), data);
    ASSERT_EQ(run("ntfslabel", {"-f", plain.string()}, &out), 0);
    // ntfslabel ends its output with a line break, which trimmed removes before the comparison.
    EXPECT_EQ(QString::fromStdString(out).trimmed(), QString::fromUtf8("Daten Öl"));
}

TEST_F(CreateWithDaemon, KeyProtectedImageUsesTheWholeSixtyByteKey) {
    const size_t size = 1 << 20;
    CreateRequest r = request("key.img", 4, 1, size);
    // With key protection the road creates a certificate for the key file instead of using the
    // password the request carries.
    r.keyProtection = true;
    r.keyFile = q(daemon_.scratch() / "image.swk");
    r.certificateName = "key Certificate";
    r.autoMountAtStart = true;
    host_.prompterImpl.queueMessage(MessageResult::Ok);
    host_.prompterImpl.queueMessage(MessageResult::Ok);
    ASSERT_EQ(create(std::move(r)), CreationRoad::Result::Created);

    ASSERT_EQ(host_.certificates.size(), 1u);
    const auto& c = host_.certificates[0];
    EXPECT_EQ(c.fileName, q(daemon_.scratch() / "image.swk"));
    EXPECT_EQ(c.imagePath, q(folder_ / "key.img"));
    // A key-file certificate is recorded with kind 0, whereas the portable trailer below records
    // the algorithm id as its kind.
    EXPECT_EQ(c.kind, 0);
    // The generated key is 60 bytes, and every byte is non-zero.
    ASSERT_EQ(c.key.size(), 60u);
    for (uint8_t b : c.key) EXPECT_NE(b, 0);
    // The image is encrypted with all 60 bytes: OpenSSL with SHA-512 of them reads FAT.
    const fs::path plain = daemon_.scratch() / "key.plain";
    // The certificate's 60 key bytes take the place of the password in the oracle's key
    // derivation.
    writeFile(plain, plainOf("key.img", 2, c.key, size));
    std::string out;
    EXPECT_EQ(run("mdir", {"-i", plain.string(), "::/"}, &out), 0) << out;
    // registered under the certificate, key-protected, mounted at start; not in the history
    ASSERT_EQ(host_.entries.size(), 1u);
    // A key-protected entry names the certificate file rather than the image.
    EXPECT_EQ(host_.entries[0].imagePath(), c.fileName);
    EXPECT_EQ(host_.entries[0].flags, app::newImageFlags(0, 2, true, true, false));
    EXPECT_TRUE(host_.history.empty());
    EXPECT_TRUE(host_.removed.empty());
}

TEST_F(CreateWithDaemon, PortableImageGetsItsKeyTrailerOrIsNotKept) {
    for (bool trailerWritten : {true, false}) {
        SCOPED_TRACE(trailerWritten);
        // The host is rebuilt on each pass so certificates, entries and messages from the first
        // pass do not mix into the second; the runtime folder must be set again afterwards.
        host_ = RecordingHost{};
        host_.runtime = daemon_.runtime();
        // CreateKeyCertificate returns this answer, so false simulates a key trailer that could
        // not be written.
        host_.certificateAnswer = trailerWritten;
        CreateRequest r = request("portable.img", 4, 1, 1 << 20);
        r.portable = true;
        r.certificateName = "portable Certificate";
        r.extraPassword = Secret("extra");
        host_.prompterImpl.queueMessage(MessageResult::Ok);
        host_.prompterImpl.queueMessage(MessageResult::Ok);
        EXPECT_EQ(create(std::move(r)), trailerWritten ? CreationRoad::Result::Created : CreationRoad::Result::Failed);
        // the key trailer goes to the image itself, kind = the algorithm
        ASSERT_EQ(host_.certificates.size(), 1u);
        const auto& c = host_.certificates[0];
        EXPECT_EQ(c.fileName, q(folder_ / "portable.img"));
        // For a portable image the certificate's file and its image are the same file.
        EXPECT_EQ(c.imagePath, c.fileName);
        // The kind is the algorithm id, 2 for encryption index 4.
        EXPECT_EQ(c.kind, 2);
        // The flag is true because the request carries an extra password.
        EXPECT_TRUE(c.extra);
        if (trailerWritten) {
            // no info trailer: the image is the key trailer's alone, readable with the key
            Bytes stored = readFile(folder_ / "portable.img");
            // The recording host writes no trailer itself, so the stored file is exactly the 1 MiB
            // of encrypted sectors.
            ASSERT_EQ(stored.size(), 1u << 20);
            const fs::path plain = daemon_.scratch() / "portable.plain";
            writeFile(plain, decryptImage(2, c.key, stored));
            std::string out;
            EXPECT_EQ(run("mdir", {"-i", plain.string(), "::/"}, &out), 0) << out;
            ASSERT_EQ(host_.entries.size(), 1u);
            EXPECT_EQ(host_.entries[0].flags, app::newImageFlags(0, 2, false, true, false));
            // Removing the image lets the second pass start without an existing file, which would
            // otherwise raise an overwrite question that the queued answers do not cover.
            fs::remove(folder_ / "portable.img");
        } else {
            // an image whose key could not be stored can never be opened: not kept
            EXPECT_TRUE(filesIn(folder_).empty());
            EXPECT_TRUE(host_.entries.empty());
            // After the formatting notice, the failure is shown as message 200, and no created
            // message follows.
            EXPECT_EQ(host_.messageIds(), (std::vector<int>{300, 200}));
        }
    }
}

TEST_F(CreateWithDaemon, BusyDriveIsPolledAndTheWaitCanBeStopped) {
    // Format index 0 is used, yet driveFormatted is still called, which is where the device gets
    // opened.
    CreateRequest r = request("busy.img", 4, 0, 1 << 20);
    int fd = -1;
    // Holding the device open keeps the drive busy, so every release attempt fails while fd stays
    // open.
    host_.onFormatted = [&](char letter) { fd = ::open(host_.deviceOf(letter).c_str(), O_RDONLY); };
    host_.prompterImpl.queueMessage(MessageResult::Ok);
    CreationRoad road(*library_, host_, &launcher_);
    // start stops in Releasing instead of finishing, because its own release attempt failed.
    ASSERT_EQ(road.start(std::move(r)), CreationRoad::Stage::Releasing);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(road.tryRelease(), CreationRoad::Stage::Releasing);
    // Two attempts have been made: one inside start and one from this tryRelease call.
    EXPECT_EQ(road.releaseAttempts(), 2);
    EXPECT_TRUE(road.busy());
    // The letter is kept so the test can unmount the drive itself after the road has given up
    // waiting.
    const char letter = road.driveLetter();
    // the user stops waiting: the image is finished, the drive stays mounted and says so
    host_.prompterImpl.queueMessage(MessageResult::Ok);
    host_.prompterImpl.queueMessage(MessageResult::Ok);
    // Stopping the wait still finishes the image; the two queued answers cover message 3406 and
    // the created message.
    EXPECT_EQ(road.stopWaiting(), CreationRoad::Stage::Idle);
    EXPECT_EQ(road.result(), CreationRoad::Result::Created);
    EXPECT_EQ(host_.messageIds(), (std::vector<int>{300, 3406, 164}));
    ::close(fd);
    // The descriptor must be closed first, or the unmount would meet the same busy drive.
    EXPECT_TRUE(library_->UnmountDrive(letter));
    EXPECT_EQ(library_->GetFileEncryption(q(folder_ / "busy.img"), std::string_view("pw of busy.img")), 2);
    // The 16-byte trailer is present even though the drive stayed mounted when the road finished.
    EXPECT_EQ(fs::file_size(folder_ / "busy.img"), (1u << 20) + 16);
    EXPECT_EQ(filesIn(folder_), std::vector<std::string>{"busy.img"});
}

TEST_F(CreateWithDaemon, BusyDriveIsReleasedOnceItIsFree) {
    // Encryption index 0 makes a plain image, which mdir can read without any decryption.
    CreateRequest r = request("later.img", 0, 1, 1 << 20);
    int fd = -1;
    host_.onFormatted = [&](char letter) { fd = ::open(host_.deviceOf(letter).c_str(), O_RDONLY); };
    host_.prompterImpl.queueMessage(MessageResult::Ok);
    CreationRoad road(*library_, host_, &launcher_);
    ASSERT_EQ(road.start(std::move(r)), CreationRoad::Stage::Releasing);
    EXPECT_EQ(road.tryRelease(), CreationRoad::Stage::Releasing);
    ::close(fd);
    host_.prompterImpl.queueMessage(MessageResult::Ok);
    // With the descriptor closed, this attempt succeeds, and the road runs on to Idle; the second
    // queued Ok answers the created message.
    EXPECT_EQ(road.tryRelease(), CreationRoad::Stage::Idle);
    EXPECT_EQ(road.result(), CreationRoad::Result::Created);
    // a plain image gets the info trailer of algorithm 0 with the library's password
    Bytes stored = readFile(folder_ / "later.img");
    ASSERT_EQ(stored.size(), (1u << 20) + 16);
    stored.resize(1 << 20);
    const fs::path plain = daemon_.scratch() / "later.plain";
    writeFile(plain, stored);
    std::string out;
    EXPECT_EQ(run("mdir", {"-i", plain.string(), "::/"}, &out), 0) << out;
}

// An ISO image stands in for the disc in a CD drive.
class CreateIso : public CreateWithDaemon {
protected:
    // GTEST_SKIP and fatal assertions in the base SetUp only return from that function, so both
    // states are checked before anything more is built.
    void SetUp() override {
        CreateWithDaemon::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path tree = daemon_.scratch() / "disc";
        fs::create_directories(tree);
        writeFile(tree / "readme.txt", pattern(5000, 3));
        iso_ = daemon_.scratch() / "disc.iso";
        std::string out;
        // xorriso, in its mkisofs mode, builds the ISO from the small tree with one 5000-byte file
        // in it.
        ASSERT_EQ(run("xorriso", {"-as", "mkisofs", "-quiet", "-o", iso_.string(), tree.string()}, &out), 0) << out;
    }
    CreateRequest isoRequest(const std::string& name, int encryption) {
        CreateRequest r = request(name, encryption, 3, 0);  // size and format fields are not used
        r.iso = true;
        // The ISO file itself is given as the CD device that the road reads from.
        r.cdDevice = q(iso_);
        r.cdLetter = 'R';
        return r;
    }
    fs::path iso_;
};

TEST_F(CreateIso, EncryptedIsoMountsAsCdAndReadsBackTheDisc) {
    // an older, longer file under the name: a confirmed overwrite leaves no tail of it
    writeFile(folder_ / "disc.img", pattern(3 << 20, 9));
    host_.prompterImpl.queueMessage(MessageResult::Yes);  // replace
    host_.prompterImpl.queueMessage(MessageResult::Ok);   // created
    ASSERT_EQ(create(isoRequest("disc.img", 4)), CreationRoad::Result::Created);
    // The host is asked for the disc exactly once.
    EXPECT_EQ(host_.discAsks, 1);
    // Message 268 is the overwrite question answered Yes, followed by the created message.
    EXPECT_EQ(host_.messageIds(), (std::vector<int>{268, 164}));
    const Bytes disc = readFile(iso_);
    // The size is the disc plus the 16-byte trailer, so nothing of the longer old file remains.
    EXPECT_EQ(fs::file_size(folder_ / "disc.img"), disc.size() + 16);
    EXPECT_EQ(plainOf("disc.img", 2, bytesOf("pw of disc.img"), disc.size()), disc);

    char letter = 0;
    // The letter starts at 0 and is filled in by the call; the image is mounted with the two flags
    // set and algorithm id 2.
    ASSERT_TRUE(library_->MountCryptDrive(q(folder_ / "disc.img"), letter, true, true, 2, "pw of disc.img"));
    // Reading the mounted device yields the decrypted disc exactly as it was read.
    EXPECT_EQ(readFile(host_.deviceOf(letter)), disc);
    EXPECT_TRUE(library_->UnmountDrive(letter));
    ASSERT_EQ(host_.entries.size(), 1u);
    // Only the amCdRom bit is checked here, since the rest of the flags depend on the letter and
    // the algorithm.
    EXPECT_EQ(host_.entries[0].flags & app::amCdRom, app::amCdRom);
}

TEST_F(CreateIso, PlainIsoIsTheDiscWithoutTrailer) {
    host_.prompterImpl.queueMessage(MessageResult::Ok);
    ASSERT_EQ(create(isoRequest("plain.iso", 0)), CreationRoad::Result::Created);
    // Without encryption, the stored file is a byte copy of the disc with no trailer.
    EXPECT_EQ(readFile(folder_ / "plain.iso"), readFile(iso_));
    ASSERT_EQ(host_.entries.size(), 1u);
    EXPECT_EQ(host_.entries[0].flags, app::newImageFlags(0, 0, false, false, true));
}

TEST_F(CreateIso, CancelledOrFailedReadLeavesNothing) {
    // Declining the disc question cancels the road before any file is made, and no message is
    // shown.
    host_.discAnswer = false;
    EXPECT_EQ(create(isoRequest("none.img", 4)), CreationRoad::Result::Cancelled);
    EXPECT_TRUE(filesIn(folder_).empty());
    EXPECT_TRUE(host_.prompterImpl.messages.empty());

    // a disc that cannot be read, over an existing file: the old file stays as it was
    host_.discAnswer = true;
    const Bytes old = pattern(4096, 4);
    writeFile(folder_ / "old.img", old);
    CreateRequest r = isoRequest("old.img", 4);
    // No file exists at this path, so reading the disc fails.
    r.cdDevice = q(daemon_.scratch() / "no-disc");
    // Key protection makes a certificate before the read fails, so the test can see it taken back.
    r.keyProtection = true;
    r.keyFile = q(daemon_.scratch() / "cd.swk");
    const QString keyFile = r.keyFile;
    host_.prompterImpl.queueMessage(MessageResult::Yes);
    // Without a window, the library's error box writes to stderr, and capturing it keeps the test
    // output quiet.
    testing::internal::CaptureStderr();  // the library's error box without a window
    EXPECT_EQ(create(std::move(r)), CreationRoad::Result::Failed);
    testing::internal::GetCapturedStderr();
    // The old file is untouched, so nothing is written under the image name before the disc has
    // been read.
    EXPECT_EQ(readFile(folder_ / "old.img"), old);
    EXPECT_EQ(filesIn(folder_), std::vector<std::string>{"old.img"});
    EXPECT_TRUE(host_.entries.empty());
    // the certificate made for it is taken back
    ASSERT_EQ(host_.certificates.size(), 1u);
    // The kind recorded for this CD image's certificate is 0x4000, unlike the kind 0 recorded for
    // the drive image earlier.
    EXPECT_EQ(host_.certificates[0].kind, 0x4000);
    // The certificate is removed by its key file name.
    EXPECT_EQ(host_.removed, std::vector<QString>{keyFile});
}

// Road steps that need no daemon: refusals and failures before an image exists.

TEST(CreateRoad, MissingFolderIsRefusedForEveryKind) {
    testing_support::TempDir dir;
    sablewarden::testing::FakeDiskLibrary lib;
    RecordingHost host;
    // Kind 0 is an ISO request, 1 a plain drive image, and 2 a portable image; each must be
    // refused for the missing folder.
    for (int kind = 0; kind < 3; ++kind) {
        CreateRequest r;
        r.imagePath = q(dir.path() / "missing" / "a.img");
        r.iso = kind == 0;
        r.portable = kind == 2;
        // Even for the ISO case, the folder check must come before any disc question, as the zero
        // count of disc questions below shows.
        r.cdDevice = "/dev/null";
        r.size = 10 << 20;
        r.password = Secret("pw");
        // No launcher is passed, so no formatter could run even if the road went further.
        CreationRoad road(lib, host, nullptr);
        road.start(std::move(r));
        EXPECT_EQ(road.result(), CreationRoad::Result::Refused) << kind;
    }
    EXPECT_EQ(host.messageIds(), (std::vector<int>{3401, 3401, 3401}));
    // The fake library records every call, and an empty record means nothing reached the disk
    // library.
    EXPECT_TRUE(lib.calls().empty());
    EXPECT_EQ(host.discAsks, 0);
}

TEST(CreateRoad, RefusalsBeforeAnythingIsMade) {
    testing_support::TempDir dir;
    struct Case {
        int format;
        int64_t size;
        QString label;
        std::string password;
        int message;
    };
    // The cases are FAT32 for a 1 MiB size, a label with a '*', a 61-byte password, 31 copies of
    // U+00E9 (62 bytes in UTF-8, so the length counts bytes), an empty password, and a three-byte
    // password with an embedded NUL that the length argument keeps.
    const Case cases[] = {
        {2, 1 << 20, "", "pw", 241 /* header; text 181 */},
        {1, 1 << 20, "BAD*NAME", "pw", 3400},
        {1, 1 << 20, "", std::string(61, 'x'), 3402},
        {1, 1 << 20, "", QString(31, QChar(0xE9)).toStdString(), 3402},
        {1, 1 << 20, "", "", 161},
        {1, 1 << 20, "", std::string("a\0b", 3), 3403},
    };
    for (const auto& c : cases) {
        sablewarden::testing::FakeDiskLibrary lib;
        RecordingHost host;
        CreateRequest r;
        r.imagePath = q(dir.path() / "a.img");
        r.formatIndex = c.format;
        r.size = c.size;
        r.label = c.label;
        r.password = Secret(c.password);
        CreationRoad road(lib, host, nullptr);
        road.start(std::move(r));
        EXPECT_EQ(road.result(), CreationRoad::Result::Refused);
        ASSERT_EQ(host.prompterImpl.messages.size(), 1u);
        const auto& m = host.prompterImpl.messages[0];
        // The host's text leaves its %s holes in place; only text 181 is filled with the format
        // name and size range, so the header still shows them unfilled.
        if (c.message == 241) {
            EXPECT_EQ(m.header, "<241:%s:%s:%s:%s>");
            EXPECT_EQ(m.text, "<181:FAT32:FAT32:32MB:32GB>");
        } else {
            EXPECT_EQ(host.messageIds(), std::vector<int>{c.message});
        }
        EXPECT_TRUE(lib.calls().empty());
    }
}

TEST(CreateRoad, FailureAfterTheCertificateTakesItBack) {
    testing_support::TempDir dir;
    for (bool removable : {true, false}) {
        sablewarden::testing::FakeDiskLibrary lib;
        // failNext makes the next CreateCryptDrive call fail, which happens after the certificate
        // already exists.
        lib.failNext("CreateCryptDrive");
        RecordingHost host;
        // removeKeyCertificate returns this answer, so false simulates a certificate that could
        // not be removed.
        host.removeAnswer = removable;
        CreateRequest r;
        r.imagePath = q(dir.path() / "k.img");
        r.formatIndex = 3;
        r.size = 10 << 20;
        r.keyProtection = true;
        r.keyFile = q(dir.path() / "k.swk");
        host.prompterImpl.queueMessage(MessageResult::Ok);
        // A failed removal adds message 3407, which needs a second answer.
        if (!removable) host.prompterImpl.queueMessage(MessageResult::Ok);
        CreationRoad road(lib, host, nullptr);
        road.start(std::move(r));
        EXPECT_EQ(road.result(), CreationRoad::Result::Failed);
        EXPECT_EQ(host.removed, std::vector<QString>{q(dir.path() / "k.swk")});
        // when something remains the user is told which certificate
        EXPECT_EQ(host.messageIds(), (removable ? std::vector<int>{300} : std::vector<int>{300, 3407}));
        // The library's own error is shown exactly once for the failed create.
        EXPECT_EQ(lib.count("ShowLastError"), 1);
        EXPECT_TRUE(host.entries.empty());
        EXPECT_FALSE(road.busy());
        // Neither the fake library nor the recording host writes files, so the folder must stay
        // empty.
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }
}

TEST(CreateRoad, CertificateIsNamedAsTheCertificateCodeNamesItAndAKeptKeyFileIsReported) {
    testing_support::TempDir dir;
    sablewarden::testing::FakeDiskLibrary lib;
    lib.failNext("CreateCryptDrive");
    RecordingHost host;
    // lastCertificateFileName returns this name once a certificate has been recorded.
    host.certificateName = "0123456789ABCDEF0123456789ABCDEF.swc";
    // the key file existed before (the user's file that got the trailer): it stays
    create_test::writeFile(dir.path() / "k.swk", {7, 7, 7});
    CreateRequest r;
    r.imagePath = q(dir.path() / "k.img");
    r.size = 10 << 20;
    r.keyProtection = true;
    r.keyFile = q(dir.path() / "k.swk");
    host.prompterImpl.queueMessage(MessageResult::Ok);
    host.prompterImpl.queueMessage(MessageResult::Ok);
    CreationRoad road(lib, host, nullptr);
    road.start(std::move(r));
    EXPECT_EQ(road.result(), CreationRoad::Result::Failed);
    // The removal targets the name the certificate code reports, not the key file path.
    EXPECT_EQ(host.removed, std::vector<QString>{host.certificateName});
    // Message 3411 replaces 3407 here, reporting that the key file was kept.
    EXPECT_EQ(host.messageIds(), (std::vector<int>{300, 3411}));
    // The user's earlier key file keeps its three bytes.
    EXPECT_EQ(create_test::readFile(dir.path() / "k.swk"), (create_test::Bytes{7, 7, 7}));
}

TEST(CreateRoad, ServiceDownAndDeclinedConfirmationsMakeNothing) {
    testing_support::TempDir dir;
    sablewarden::testing::FakeDiskLibrary lib;
    RecordingHost host;
    // With the service down, only message 247 is shown; no answer is queued and nothing is made.
    host.service = false;
    CreateRequest r;
    r.imagePath = q(dir.path() / "a.img");
    r.size = 10 << 20;
    r.password = Secret("pw");
    CreationRoad road(lib, host, nullptr);
    road.start(std::move(r));
    EXPECT_EQ(host.messageIds(), std::vector<int>{247});
    host.service = true;
    // Cancel answers the first confirmation the road asks for, which ends the second start as
    // Cancelled.
    host.prompterImpl.queueMessage(MessageResult::Cancel);
    CreateRequest r2;
    r2.imagePath = q(dir.path() / "a.img");
    r2.size = 10 << 20;
    r2.password = Secret("pw");
    // The same road object is started a second time with a new request.
    road.start(std::move(r2));
    EXPECT_EQ(road.result(), CreationRoad::Result::Cancelled);
    // Neither start reached the disk library.
    EXPECT_TRUE(lib.calls().empty());
}

}  // namespace
