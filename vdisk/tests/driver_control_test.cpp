// The driver control's steps against a recording driver: the record it sends, the order
// of its calls, the letters it picks, its error texts, and the faults it must not make
// (mounting on no device or no letter, unbounded information text, unmount-all that
// always claims success, an algorithm without a key).
#include <gtest/gtest.h>
#include <nettle/ripemd160.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "driver_control.h"
#include "driver_fake_port.h"
#include "frame.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using driver_testing::FakePort;
using namespace tessarin;
using tessarin::driver::collectDriveInfo;
using tessarind::TMountHeader;

namespace {

// strerrordesc_np (glibc) gives an errno value's description without going through the locale, so
// the expected texts match what the control writes word for word.
std::string message(int code) { return strerrordesc_np(code); }

// Each test runs in a temporary folder of its own, made the current folder in SetUp, so relative
// image names land there; port_ records every call the control makes, in order.
class DriverControl : public ::testing::Test {
protected:
    void SetUp() override {
        // The old folder is kept first so TearDown can return to it; otherwise later tests would
        // run inside a removed folder.
        old_ = fs::current_path();
        fs::current_path(dir_.path());
        image_ = (dir_.path() / "image.img").string();
        // One byte is enough, as the mounts only need the image file to exist.
        std::ofstream(image_) << "x";
    }
    void TearDown() override { fs::current_path(old_); }
    // Views the bytes of a recorded call as the mount header; callers first check that the input
    // is long enough, as the first mount test does before using it.
    const TMountHeader& sent(const FakePort::Call& c) {
        return *reinterpret_cast<const TMountHeader*>(c.input.data());
    }
    // Returns the first control call that carries the open-image code, or null when none was sent,
    // so the tests can read the record it carried.
    const FakePort::Call* openRequest() {
        for (auto& c : port_.calls) {
            if (c.what == "control" && c.code == tessind_open) return &c;
        }
        return nullptr;
    }
    static constexpr uint32_t tessind_open = tessarind::kIoctlOpenImage;
    testing_support::TempDir dir_;
    fs::path old_;
    std::string image_;
    FakePort port_;
};

TEST_F(DriverControl, MountSendsTheRecordOfThePathInItsNativeForm) {
    // A file really named like a Windows path, so the example of the record holds.
    std::ofstream("C:\\a.img") << "x";
    // Given relative, the path is recorded absolute, as the record must name the image
    // for whoever reads it later, from another folder or another process.
    const std::string native = "\\??\\" + (fs::current_path() / "C:\\a.img").string();
    // A lowercase preference reaches mountDrive as 'e' and comes back as 'E', whereas getFreeDrive
    // alone treats a lowercase preference as none.
    char drive = 'e';
    ASSERT_TRUE(driver::mountDrive(port_, "C:\\a.img", &drive, false, false, 0, nullptr)) << lastErrorText();
    EXPECT_EQ(drive, 'E');
    // The lowest disk device is queried and, answering nothing, is taken as free; the letter mask
    // is read; E: is opened, defined to the device and opened again; then the image record goes to
    // the device. Every handle is closed again.
    EXPECT_EQ(port_.trace(), (std::vector<std::string>{
                                 "open Tessarin0", "control Tessarin0 query", "close Tessarin0",
                                 "mask", "open E:", "define E \\Device\\Tessarin\\Tessarin0",
                                 "open E:", "control Tessarin0 open-image", "close Tessarin0"}));
    const auto* c = openRequest();
    ASSERT_NE(c, nullptr);
    // The record is 2075 bytes up to the name, then the name, then four more bytes: a name of n
    // bytes makes n + 2079 bytes in all.
    ASSERT_EQ(c->input.size(), native.size() + 2079);
    const TMountHeader& h = sent(*c);
    EXPECT_EQ(h.Kind, 4);
    EXPECT_EQ(h.FileSize, -1);
    EXPECT_EQ(h.ReadOnly, 0);
    EXPECT_EQ(h.Algorithm, 0);
    EXPECT_EQ(h.KeyCount, 0);
    EXPECT_EQ(h.KeyLength, 0);
    // FileNameLength counts the bytes of the name alone, without the four bytes after it.
    EXPECT_EQ(h.FileNameLength, native.size());
    EXPECT_EQ(h.DriveLetter, 'E');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->input.data()) + 2075, native.size()), native);
    for (size_t i = 0; i < c->input.size(); ++i) {
        // Only bytes 0–1, 8–15, 24–25 and 2074 onward may be nonzero; bytes 26 to 2073, where a
        // key would go, must be zero here because no algorithm is chosen.
        bool field = i < 2 || (i >= 8 && i < 16) || (i >= 24 && i < 26) || i >= 2074;
        if (!field) {
            EXPECT_EQ(c->input[i], 0) << "byte " << i;
        }
    }
    // The four bytes after the name are all zero.
    EXPECT_EQ(std::vector<uint8_t>(c->input.end() - 4, c->input.end()), std::vector<uint8_t>(4, 0));
    // Each handle the control opened on the fake was closed before mountDrive returned.
    EXPECT_EQ(port_.openHandles, 0);
}

// An absolute path is recorded as given; relative ones, however written, become absolute.
TEST_F(DriverControl, RecordedImagePathIsAbsolute) {
    // The subfolder allows a relative path with a folder part, and one written with ./ and .., to
    // be tried.
    fs::create_directories("sub");
    std::ofstream("sub/b.img") << "x";
    const std::string folder = fs::current_path().string();
    struct Case { std::string given, recorded; };
    // A relative path is only prefixed with the current folder and a slash; ./ and .. stay as
    // written rather than being folded away.
    for (const Case& k : {Case{image_, image_}, Case{"image.img", folder + "/image.img"},
                          Case{"sub/b.img", folder + "/sub/b.img"}, Case{"./sub/../image.img", folder + "/./sub/../image.img"}}) {
        SCOPED_TRACE(k.given);
        // A new fake per case, so the record read back is the one this mount left.
        FakePort port;
        char drive = 0;
        ASSERT_TRUE(driver::mountDrive(port, k.given.c_str(), &drive, false, false, 0, nullptr)) << lastErrorText();
        // The fake keeps the record each device's image was opened with; at() throws, failing the
        // case, when Tessarin0 has none.
        const auto& image = port.images.at("Tessarin0");
        const auto* h = reinterpret_cast<const TMountHeader*>(image.data());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + 2075, h->FileNameLength), "\\??\\" + k.recorded);
    }
}

TEST(DriverPaths, NativeAndDeviceForms) {
    EXPECT_EQ(driver::nativePath("C:\\img\\a.img"), "\\??\\C:\\img\\a.img");
    EXPECT_EQ(driver::nativePath("\\\\server\\share\\a.img"), "\\??\\UNC\\server\\share\\a.img");
    EXPECT_EQ(driver::nativePath("\\x\\a.img"), "\\x\\a.img");
    EXPECT_EQ(driver::nativePath("/home/u/a.img"), "\\??\\/home/u/a.img");
    EXPECT_EQ(driver::DriverNode::device(false, 7).path(), "\\\\.\\Tessarin7");
    EXPECT_EQ(driver::DriverNode::device(true, 19).path(), "\\\\.\\TessarinCD19");
    EXPECT_EQ(driver::deviceTarget(true, 3), "\\Device\\Tessarin\\TessarinCD3");
}

TEST_F(DriverControl, CryptRecordsCarryTheDerivedKey) {
    const char* password = "correct horse";
    const size_t n = std::strlen(password);
    struct Case { uint16_t algorithm; size_t length; std::vector<uint8_t> key; };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> k(20);
        ripemd160_ctx ctx;
        ripemd160_init(&ctx);
        ripemd160_update(&ctx, n, reinterpret_cast<const uint8_t*>(password));
        ripemd160_digest(&ctx, 20, k.data());
        cases.push_back({1, 20, k});
        std::vector<uint8_t> d(64);
        SHA512(reinterpret_cast<const uint8_t*>(password), n, d.data());
        cases.push_back({2, 32, std::vector<uint8_t>(d.begin(), d.begin() + 32)});
        SHA256(reinterpret_cast<const uint8_t*>(password), n, d.data());
        cases.push_back({3, 16, std::vector<uint8_t>(d.begin(), d.begin() + 16)});
        SHA384(reinterpret_cast<const uint8_t*>(password), n, d.data());
        cases.push_back({4, 24, std::vector<uint8_t>(d.begin(), d.begin() + 24)});
    }
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        FakePort port;
        // A new file name per round, because createDrive refuses a file that already exists.
        std::string name = (dir_.path() / ("new" + std::to_string(i++) + ".img")).string();
        char drive = 0;
        // 1 << 20 asks for 1,048,576 bytes, the value FileSize must carry in the record.
        ASSERT_TRUE(driver::createDrive(port, name.c_str(), &drive, 1 << 20, false, false, c.algorithm, password));
        EXPECT_EQ(drive, 'D');
        // The calls are copied into the fixture's port so that openRequest can search them.
        port_.calls = port.calls;
        const auto* req = openRequest();
        ASSERT_NE(req, nullptr);
        const TMountHeader& h = sent(*req);
        EXPECT_EQ(h.FileSize, 1 << 20);
        EXPECT_EQ(h.Algorithm, c.algorithm);
        EXPECT_EQ(h.KeyCount, 1);
        EXPECT_EQ(h.KeyLength, c.length);
        EXPECT_EQ(std::vector<uint8_t>(h.Keys[0], h.Keys[0] + c.length), c.key);
        const uint8_t* keys = &h.Keys[0][0];
        // Past the key's own length, the whole 64 × 32 byte key area stays zero, so no byte of a
        // longer digest leaks into the record: for algorithm 3 that is bytes 16 to 2047.
        for (size_t b = c.length; b < 64 * 32; ++b) {
            EXPECT_EQ(keys[b], 0) << b;
        }
        // The driver keeps no key in what it answers.
        EXPECT_EQ(port.images.count("Tessarin0"), 1u);
    }
}

TEST_F(DriverControl, PasswordIsTakenUpToItsFirstZero) {
    char drive = 0;
    FakePort a, b;
    // Algorithm 3 takes the SHA-256 of the password, cut to 16 bytes.
    ASSERT_TRUE(driver::mountDrive(a, image_.c_str(), &drive, false, false, 3, "abc"));
    // The array holds "abc", a zero byte and "def"; passed as a C string, only "abc" reaches the
    // control, so both mounts must send the same key.
    const char withZero[] = "abc\0def";
    drive = 0;
    ASSERT_TRUE(driver::mountDrive(b, image_.c_str(), &drive, false, false, 3, withZero));
    // The key starts at byte 26 of the record, and 16 bytes cover algorithm 3's key; an empty
    // vector comes back when no open-image call was made.
    auto keyOf = [](FakePort& p) {
        for (auto& c : p.calls) {
            if (c.code == tessarind::kIoctlOpenImage) return std::vector<uint8_t>(c.input.begin() + 26, c.input.begin() + 42);
        }
        return std::vector<uint8_t>();
    };
    EXPECT_EQ(keyOf(a), keyOf(b));
    std::vector<uint8_t> d(32);
    SHA256(reinterpret_cast<const uint8_t*>("abc"), 3, d.data());
    EXPECT_EQ(keyOf(a), std::vector<uint8_t>(d.begin(), d.begin() + 16));
}

TEST(DriverLetters, FreeLetterFollowsThePreference) {
    struct Case { char preferred; uint32_t taken; char expected; };
    // Bit n of the mask is the letter 'A' + n, so C is bit 2, D bit 3 and Z bit 25; allDtoZ keeps
    // bits 3 to 25, which is every letter except A, B and C.
    const uint32_t C = 1u << 2, D = 1u << 3, E = 1u << 4, Z = 1u << 25;
    const uint32_t allDtoZ = ((1u << 26) - 1) & ~7u;
    // A free uppercase preference is kept ('E' with only C taken gives E). A taken one falls to
    // the lowest free letter from D ('E' with C and E taken gives D; with C, D and E taken, F).
    // Lowercase, digits and letters below D count as no preference ('e' gives D, 'B' gives D, '1'
    // with D taken gives E). With D to Z all taken, the answer is 0.
    for (Case c : {Case{0, C, 'D'}, Case{'E', C, 'E'}, Case{'E', C | E, 'D'}, Case{'e', C, 'D'},
                   Case{'B', C, 'D'}, Case{'Z', C | (allDtoZ & ~Z), 'Z'}, Case{'E', C | D | E, 'F'},
                   Case{0, C | allDtoZ, 0}, Case{'1', C | D, 'E'}, Case{0, 0, 'D'}, Case{'K', 0, 'K'}}) {
        // A zero preference is printed as '0', since a NUL character would show nothing in the
        // trace.
        SCOPED_TRACE(std::string(1, c.preferred ? c.preferred : '0') + " " + std::to_string(c.taken));
        FakePort port;
        port.fixedLetters = c.taken;
        EXPECT_EQ(driver::getFreeDrive(port, c.preferred), c.expected);
    }
    FakePort none;
    // Without the driver no letter is offered, not even a free preferred one.
    none.driverMissing = true;
    EXPECT_EQ(driver::getFreeDrive(none, 'E'), 0);
}

TEST(DriverDevices, FreeDeviceIsTheLowestThatAnswersNothing) {
    FakePort port;
    // The free device is the lowest one whose query answers nothing; the ENXIO from that query
    // stays as the last error text even though the call succeeds.
    EXPECT_EQ(driver::getFreeDev(port, false), 0);
    EXPECT_EQ(lastErrorText(), "\\\\.\\Tessarin0 " + message(ENXIO));  // written for the free device
    port.mount("Tessarin0", 'E', "\\??\\/a", 512, false);
    port.mount("Tessarin1", 'F', "\\??\\/b", 512, false);
    EXPECT_EQ(driver::getFreeDev(port, false), 2);
    // Disk and CD devices are numbered separately: two taken disk devices still leave CD device 0
    // free.
    EXPECT_EQ(driver::getFreeDev(port, true), 0);
    // All 20 CD devices (0 to 19) taken gives -1; a missing driver also gives -1, with ENOENT as
    // the text.
    for (int n = 0; n < 20; ++n) port.mount(driver::DriverNode::device(true, n).name(), 'G', "\\??\\/c", 512, false);
    EXPECT_EQ(driver::getFreeDev(port, true), -1);
    FakePort none;
    none.driverMissing = true;
    EXPECT_EQ(driver::getFreeDev(none, false), -1);
    EXPECT_EQ(lastErrorText(), "\\\\.\\Tessarin0 " + message(ENOENT));
}

// Refusals that must come before the driver is asked anything.
TEST_F(DriverControl, RefusalsChangeNothing) {
    struct Case {
        const char* what;
        std::string file;
        bool create;
        uint16_t algorithm;
        const char* password;
        std::string text;
        int code;
    };
    const std::string missing = (dir_.path() / "missing.img").string();
    // Texts start with "Create :" or "Mount :" and the path for file checks, while the algorithm
    // and password checks name no path; a create whose algorithm lacks a password is refused with
    // the mount text, and algorithm 7 is refused as unknown.
    std::vector<Case> cases = {
        {"create over an existing file", image_, true, 0, nullptr, "Create :" + image_ + " : " + message(EEXIST), EEXIST},
        {"mount of a missing file", missing, false, 0, nullptr, "Mount :" + missing + " : " + message(ENOENT), ENOENT},
        {"algorithm without password", image_, false, 2, nullptr, "Mount : " + message(EINVAL), EINVAL},
        {"unknown algorithm", image_, false, 7, "pw", "Mount : " + message(EINVAL), EINVAL},
        {"create with algorithm, no password", missing, true, 1, nullptr, "Mount : " + message(EINVAL), EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePort port;
        // 'q' shows whether the letter was touched: a refusal must not write to *drive.
        char drive = 'q';
        bool ok = c.create ? driver::createDrive(port, c.file.c_str(), &drive, 4096, false, false, c.algorithm, c.password)
                           : driver::mountDrive(port, c.file.c_str(), &drive, false, false, c.algorithm, c.password);
        EXPECT_FALSE(ok);
        EXPECT_EQ(errno, c.code);
        EXPECT_EQ(lastErrorText(), c.text);
        EXPECT_EQ(drive, 'q');
        // No call at all reached the fake, so these checks happen before any device or letter is
        // looked for.
        EXPECT_TRUE(port.calls.empty());
        // None of the refusals may leave the missing file created.
        EXPECT_FALSE(fs::exists(missing));
    }
}

TEST_F(DriverControl, NoFreeDeviceOrLetterFailsBeforeAnyDefinition) {
    FakePort busy;
    // All 20 disk devices are taken (under letters A and B in turn); the letters are then cleared,
    // so only the lack of a device can cause the refusal.
    for (int n = 0; n < 20; ++n) busy.mount(driver::DriverNode::device(false, n).name(), 'A' + n % 2, "\\??\\/x", 512, false);
    busy.letters.clear();
    char drive = 0;
    EXPECT_FALSE(driver::mountDrive(busy, image_.c_str(), &drive, false, false, 0, nullptr));
    EXPECT_EQ(lastErrorText(), "Mount : " + message(EBUSY));

    FakePort full;
    // Bits 0 to 25 are set, so every letter A to Z is taken.
    full.fixedLetters = (1u << 26) - 1;
    drive = 'E';
    EXPECT_FALSE(driver::mountDrive(full, image_.c_str(), &drive, false, false, 0, nullptr));
    // With no free letter, the preferred 'E' is cleared to 0.
    EXPECT_EQ(drive, 0);
    EXPECT_EQ(lastErrorText(), "Mount : " + message(EBUSY));

    FakePort none;
    none.driverMissing = true;
    drive = 0;
    EXPECT_FALSE(driver::mountDrive(none, image_.c_str(), &drive, false, false, 0, nullptr));
    // A missing driver gets its own text rather than an errno description.
    EXPECT_EQ(lastErrorText(), "Mount : The disk service is not running");

    // None of the three failures may define a letter or send an open-image record, and none may
    // leave a handle open.
    for (FakePort* p : {&busy, &full, &none}) {
        for (auto& c : p->calls) {
            EXPECT_NE(c.what, "define");
            EXPECT_NE(c.code, tessarind::kIoctlOpenImage);
        }
        EXPECT_EQ(p->openHandles, 0);
    }
}

TEST_F(DriverControl, FailedMountLeavesNoLetterBehind) {
    {
        FakePort port;
        // E: is held by another device, so the preferred E falls to D.
        port.letters['E'] = "\\Device\\Tessarin\\Tessarin5";  // taken: the lowest free letter is used
        char drive = 'E';
        // The open-image control fails with EACCES after D: has been defined.
        port.controlFails[tessarind::kIoctlOpenImage] = EACCES;
        EXPECT_FALSE(driver::mountDrive(port, image_.c_str(), &drive, false, false, 0, nullptr));
        EXPECT_EQ(drive, 'D');
        EXPECT_EQ(lastErrorText(), "Mount : " + message(EACCES));
        // D: is removed again as the very last step, so the failed mount leaves no letter pointing
        // at the device.
        EXPECT_EQ(port.letters.count('D'), 0u);
        EXPECT_EQ(port.trace().back(), "remove D");
        EXPECT_EQ(port.openHandles, 0);
    }
    {
        FakePort port;
        // Every definition fails with EEXIST, so each free letter from D upward is tried, 23 in
        // all, ending at Z. The text names the last letter tried, and the last recorded call is a
        // mask read.
        port.defineFails = EEXIST;  // every letter is taken between test and definition
        char drive = 0;
        EXPECT_FALSE(driver::mountDrive(port, image_.c_str(), &drive, false, false, 0, nullptr));
        EXPECT_EQ(drive, 'Z');
        EXPECT_EQ(lastErrorText(), "Mount (Z:) : " + message(EEXIST));
        EXPECT_EQ(port.trace().back(), "mask");
        int defines = 0;
        for (const auto& c : port.calls) defines += c.what == "define";
        EXPECT_EQ(defines, 23) << "each free letter from D to Z once";
        EXPECT_TRUE(port.letters.empty());
        EXPECT_EQ(port.openHandles, 0);
    }
}

// Two programs that mount at the same moment may both find the same letter and device
// free. The driver gives each to one of them; the other takes the next free one and its
// mount succeeds.
TEST_F(DriverControl, MountThatLosesARaceTakesTheNextFreeLetterOrDevice) {
    struct Case {
        const char* what;
        char preferred;
        char otherLetter;      // what the other program defines just before our definition
        bool otherMounts;      // and whether its image is open by then
        char expectedLetter;
        const char* expectedTarget;
    } cases[] = {
        {"same letter and device, other one mounted", 0, 'D', true, 'E', "\\Device\\Tessarin\\Tessarin1"},
        {"same letter, other one still mounting", 0, 'D', false, 'E', "\\Device\\Tessarin\\Tessarin1"},
        {"the preferred letter", 'K', 'K', false, 'D', "\\Device\\Tessarin\\Tessarin1"},
        {"same device under another letter", 0, 'Q', false, 'D', "\\Device\\Tessarin\\Tessarin1"},
    };
    for (const auto& c : cases) {
        FakePort port;
        // The hook runs just before our definition, acting as another program that gets there
        // first with a letter for device 0; with otherMounts its image is open too, so device 0
        // answers queries. In the first case the other takes D, so ours ends on E; with K taken,
        // ours falls to D. Device 1 is ours throughout.
        port.beforeDefine = [&] {
            if (c.otherMounts) port.mount(driver::DriverNode::device(false, 0).name(), c.otherLetter, "\\??\\/other", 512, false);
            else port.letters[c.otherLetter] = "\\Device\\Tessarin\\Tessarin0";
        };
        char drive = c.preferred;
        EXPECT_TRUE(driver::mountDrive(port, image_.c_str(), &drive, false, false, 0, nullptr))
            << c.what << ": " << lastErrorText();
        EXPECT_EQ(drive, c.expectedLetter) << c.what;
        ASSERT_EQ(port.letters.count(c.expectedLetter), 1u) << c.what;
        EXPECT_EQ(port.letters[c.expectedLetter], c.expectedTarget) << c.what;
        // Exactly two letters: a letter defined and lost in the race must not linger.
        EXPECT_EQ(port.letters.size(), 2u) << c.what << ": the other program's letter and ours, nothing else";
        // Our image sits on device 1 in every case, so a device lost in the race is given up for
        // the next one.
        EXPECT_EQ(port.images.count(driver::DriverNode::device(false, 1).name()), 1u) << c.what;
        EXPECT_EQ(port.openHandles, 0) << c.what;
    }
}

TEST_F(DriverControl, UnmountLocksClosesDismountsUnlocksAndRemovesTheLetter) {
    port_.mount("Tessarin3", 'E', "\\??\\/a.img", 4096, false);
    // 0 is success; the letter is removed only after the volume is unlocked and the device handle
    // is closed.
    EXPECT_EQ(driver::unmountVolumes(port_, 'E'), 0);
    EXPECT_EQ(port_.trace(), (std::vector<std::string>{
                                 "open E:", "control Tessarin3 query", "control Tessarin3 lock",
                                 "control Tessarin3 close-image", "control Tessarin3 dismount",
                                 "control Tessarin3 unlock", "close Tessarin3", "remove E"}));
    EXPECT_TRUE(port_.letters.empty());
    EXPECT_TRUE(port_.images.empty());
}

TEST_F(DriverControl, UnmountFailuresSayWhichStepFailed) {
    struct Case { uint32_t code; int remove; std::string text; };
    // Each failing step gives -1 and its own text: a failed lock or unlock reads "Ignored", a
    // failed close-image "Tessarin", a failed dismount names the volume path, and a failed letter
    // removal names the letter in brackets.
    std::vector<Case> cases = {
        {tessarind::kIoctlLockVolume, 0, "Unmount Ignored : " + message(EBUSY)},
        {tessarind::kIoctlCloseImage, 0, "Unmount Tessarin : " + message(EBUSY)},
        {tessarind::kIoctlDismountVolume, 0, "Unmount \\\\.\\E: : " + message(EBUSY)},
        {tessarind::kIoctlUnlockVolume, 0, "Unmount Ignored : " + message(EBUSY)},
        {0, EPERM, "Unmount (E:) : " + message(EPERM)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FakePort port;
        port.mount("Tessarin3", 'E', "\\??\\/a.img", 4096, false);
        // Code 0 is the case where every control succeeds and only the letter removal fails.
        if (c.code) port.controlFails[c.code] = EBUSY;
        port.removeFails = c.remove;
        EXPECT_EQ(driver::unmountVolumes(port, 'E'), -1);
        EXPECT_EQ(lastErrorText(), c.text);
        EXPECT_EQ(port.openHandles, 0);
    }
    FakePort port;
    // C: answers but holds no image, giving -2 with ENOTTY; an unused Q: gives -3 with ENOENT.
    EXPECT_EQ(driver::unmountVolumes(port, 'C'), -2);  // exists, but is no image
    EXPECT_EQ(lastErrorText(), "Unmount \\\\.\\C: : " + message(ENOTTY));
    EXPECT_EQ(driver::unmountVolumes(port, 'Q'), -3);
    EXPECT_EQ(lastErrorText(), "Unmount Q: : " + message(ENOENT));
    EXPECT_EQ(port.openHandles, 0);
}

TEST_F(DriverControl, UnmountAllReportsWhetherEveryDriveWent) {
    bool all = false;
    FakePort empty;
    // Letter 0 means every drive; the return stays 0, and only the flag tells whether each drive
    // went.
    EXPECT_EQ(driver::unmountVolumes(empty, 0, &all), 0);
    EXPECT_TRUE(all);

    FakePort two;
    two.mount("Tessarin0", 'E', "\\??\\/a", 512, false);
    // A CD device with a read-only image is unmounted along with the disk device.
    two.mount("TessarinCD4", 'F', "\\??\\/b", 512, true);
    EXPECT_EQ(driver::unmountVolumes(two, 0, &all), 0);
    EXPECT_TRUE(all);
    EXPECT_TRUE(two.images.empty());
    EXPECT_TRUE(two.letters.empty());

    FakePort stuck;
    stuck.mount("Tessarin0", 'E', "\\??\\/a", 512, false);
    stuck.controlFails[tessarind::kIoctlLockVolume] = EBUSY;
    // The lock fails and the drive stays, yet the return is still 0; only all turns false.
    EXPECT_EQ(driver::unmountVolumes(stuck, 0, &all), 0);
    EXPECT_FALSE(all);

    FakePort none;
    none.driverMissing = true;
    // Without the driver nothing is mounted, so every drive counts as gone.
    EXPECT_EQ(driver::unmountVolumes(none, 0, &all), 0);
    EXPECT_TRUE(all);  // no driver, nothing mounted
}

// Without the driver's service the information fails and says why: an empty text would
// claim that no drive is mounted.
TEST(DriverInformation, WithoutTheServiceNothingIsClaimed) {
    FakePort none;
    none.driverMissing = true;
    std::string text = "unchanged";
    // On failure the text is left unchanged; the path in the message is the first disk device when
    // asking for all drives, and the letter's volume when asking for one.
    EXPECT_EQ(collectDriveInfo(none, 0, &text), -1);
    EXPECT_EQ(lastErrorText(), "Properties \\\\.\\Tessarin0 : The disk service is not running");
    EXPECT_EQ(collectDriveInfo(none, 'E', &text), -1);
    EXPECT_EQ(lastErrorText(), "Properties \\\\.\\E: : The disk service is not running");
    EXPECT_EQ(text, "unchanged");
    // With the service, no drive mounted: an empty text.
    FakePort idle;
    EXPECT_EQ(collectDriveInfo(idle, 0, &text), 0);
    EXPECT_EQ(text, "");
}

TEST_F(DriverControl, DriveInformationLinesAndTheirBounds) {
    port_.mount("Tessarin0", 'E', "\\??\\/img/a.img", 1048576, false);
    port_.mount("TessarinCD2", 'F', "\\??\\/img/b.iso", 5000000000LL, true);
    std::string text;
    // Lines are joined with CR LF, with none after the last; a read-only image adds ", ReadOnly",
    // and 5,000,000,000, beyond 32 bits, is printed whole.
    ASSERT_EQ(collectDriveInfo(port_, 0, &text), 0);
    EXPECT_EQ(text, "Drive (E:) : \\??\\/img/a.img Size: 1048576 bytes\r\n"
                    "Drive (F:) : \\??\\/img/b.iso Size: 5000000000 bytes, ReadOnly");
    ASSERT_EQ(collectDriveInfo(port_, 'F', &text), 0);
    EXPECT_EQ(text, "Drive (F:) : \\??\\/img/b.iso Size: 5000000000 bytes, ReadOnly");
    // An unused letter gives -1 with ENOENT.
    EXPECT_EQ(collectDriveInfo(port_, 'G', &text), -1);
    EXPECT_EQ(lastErrorText(), "Properties \\\\.\\G: : " + message(ENOENT));

    FakePort empty;
    ASSERT_EQ(collectDriveInfo(empty, 0, &text), 0);
    EXPECT_EQ(text, "");

    // A name longer than the answer holds is cut where the answer ends.
    FakePort longName;
    // The fake's answer ends at 2340 bytes and the name starts at 2075, so only 265 of the 60,000
    // name bytes show.
    longName.mount("Tessarin0", 'E', std::string(60000, 'n'), 1, false);
    ASSERT_EQ(collectDriveInfo(longName, 'E', &text), 0);
    EXPECT_EQ(text, "Drive (E:) : " + std::string(2340 - 2075, 'n') + " Size: 1 bytes");

    // A short answer is refused.
    FakePort shortAnswer;
    // An answer cut to 2079 bytes is too short for the header the control reads, and is refused
    // with -2 and kErrorInsufficientBuffer in both errno and the text.
    shortAnswer.mount("Tessarin0", 'E', "", 1, false);
    shortAnswer.images["Tessarin0"].resize(2079);
    EXPECT_EQ(collectDriveInfo(shortAnswer, 'E', &text), -2);
    EXPECT_EQ(errno, kErrorInsufficientBuffer);
    EXPECT_EQ(lastErrorText(), "Properties E: : " + message(kErrorInsufficientBuffer));
}

}  // namespace
