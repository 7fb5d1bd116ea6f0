// "Settings.prf" and "Flingseal.prf": the plaintexts byte for byte (deciphered with the
// Crypto++ rebuild of the suite's cipher, never with our own), the readers' rejection of
// damaged, foreign and cut files, and a committed profile that pins the format between
// the two programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/file_ops.h"
#include "common/settings_files.h"
#include "oracle_cipher.h"
#include "temp_dir.h"
#include "test_ciphers.h"
#include "test_files.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// The binding's serial and size are built from distinct bytes, so a swapped field or byte order
// cannot match kBindingBytes below, which holds the serial as 4 little-endian bytes followed by
// the size as 8 little-endian bytes.
const common::TDriveBinding kBinding{0x11223344u, 0x0123456789ABLL};
// The binding's 12 bytes as stored.
const Bytes kBindingBytes = {0x44, 0x33, 0x22, 0x11, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00};

// Joins the pieces in order, so each expected plaintext can be written field by field in the order
// the file stores them.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Takes the string's bytes without a terminator, so a UTF-8 character stays as its several bytes
// and the length fields below count bytes, not characters.
Bytes text(const std::string& t) { return Bytes(t.begin(), t.end()); }

// Builds access settings bound to kBinding, with the arguments in field order, so every case in
// the tests shares the binding the readers are given.
common::TAccessSettings settings(bool use, const std::string& pw, bool only, bool close, uint8_t minutes,
                                 bool autoSave, bool pwHistory, bool imgHistory, bool pageFile) {
    common::TAccessSettings s;
    s.binding = kBinding;
    s.usePassword = use;
    s.password.assign(pw.begin(), pw.end());
    s.settingsOnly = only;
    s.closePasswords = close;
    s.minutes = minutes;
    s.autoSave = autoSave;
    s.savePasswordHistory = pwHistory;
    s.saveImageHistory = imgHistory;
    s.clearPageFile = pageFile;
    return s;
}

// Compares field by field rather than as a whole, so a failure names the one field that differs.
void expectSame(const common::TAccessSettings& a, const common::TAccessSettings& b) {
    EXPECT_EQ(a.binding, b.binding);
    EXPECT_EQ(a.usePassword, b.usePassword);
    EXPECT_EQ(a.password, b.password);
    EXPECT_EQ(a.settingsOnly, b.settingsOnly);
    EXPECT_EQ(a.closePasswords, b.closePasswords);
    EXPECT_EQ(a.minutes, b.minutes);
    EXPECT_EQ(a.autoSave, b.autoSave);
    EXPECT_EQ(a.savePasswordHistory, b.savePasswordHistory);
    EXPECT_EQ(a.saveImageHistory, b.saveImageHistory);
    EXPECT_EQ(a.clearPageFile, b.clearPageFile);
}

void expectSame(const common::TFlingsealProfile& a, const common::TFlingsealProfile& b) {
    EXPECT_EQ(a.binding, b.binding);
    EXPECT_EQ(a.use, b.use);
    EXPECT_EQ(a.password, b.password);
    EXPECT_EQ(a.deleteOriginals, b.deleteOriginals);
    EXPECT_EQ(a.useCryptFolder, b.useCryptFolder);
    EXPECT_EQ(a.cryptFolder, b.cryptFolder);
    EXPECT_EQ(a.useDecryptFolder, b.useDecryptFolder);
    EXPECT_EQ(a.decryptFolder, b.decryptFolder);
    EXPECT_EQ(a.mark, b.mark);
}

// The profile counterpart of settings(): each profile is bound to kBinding, and the folder texts
// are set even when their boxes are off, so the tests can show which texts the writer leaves out.
common::TFlingsealProfile profile(bool use, const std::string& pw, bool del, bool useEnc, const std::string& enc,
                                  bool useDec, const std::string& dec, bool mark) {
    common::TFlingsealProfile p;
    p.binding = kBinding;
    p.use = use;
    p.password.assign(pw.begin(), pw.end());
    p.deleteOriginals = del;
    p.useCryptFolder = useEnc;
    p.cryptFolder = enc;
    p.useDecryptFolder = useDec;
    p.decryptFolder = dec;
    p.mark = mark;
    return p;
}

// Each test gets a fresh temporary folder and a cipher keyed with the same test key the Crypto++
// rebuild uses, so files pass both ways between the code under test and the rebuild.
class SettingsFilesTest : public ::testing::Test {
protected:
    // Both file paths lie inside "Data", as the first test shows, so that folder is made before
    // any test writes a file there.
    void SetUp() override {
        cipher = testciphers::ours();
        cipher->initKey(testciphers::testInternalKey());
        fs::create_directories(dir / "Data");
    }
    // What a file holds once the Crypto++ rebuild deciphers it.
    Bytes decipheredFile(const fs::path& f) const {
        return oracle::decrypt(testciphers::testInternalKey(), testfiles::read(f));
    }
    // A file enciphered by the Crypto++ rebuild.
    void writeEnciphered(const fs::path& f, const Bytes& plain) const {
        testfiles::write(f, oracle::encrypt(testciphers::testInternalKey(), plain));
    }
    fs::path settingsFile() const { return common::SettingsFilePath(dir.path()); }
    fs::path profileFile() const { return common::FlingsealProfilePath(dir.path()); }

    testing_support::TempDir dir;
    std::unique_ptr<common::CryptCipher> cipher;
};

// Both files sit directly in the Data folder under their fixed names.
TEST_F(SettingsFilesTest, FileNamesLieInTheDataFolder) {
    EXPECT_EQ(settingsFile(), dir / "Data" / "Settings.prf");
    EXPECT_EQ(profileFile(), dir / "Data" / "Flingseal.prf");
}

TEST_F(SettingsFilesTest, SettingsPlaintextsByteForByte) {
    // "Pässwort" in UTF-8: 9 bytes.
    const std::string pw = "P\xC3\xA4sswort";
    struct Case {
        const char* name;
        common::TAccessSettings s;
        Bytes plain;
    };
    // The plaintext layout: 12 binding bytes, the password flag, and, only when it is set, a
    // 4-byte little-endian length, the password bytes and the settings-only flag; then the closing
    // flag with minutes and autosave only when closing; then the three history and page-file
    // flags.
    const std::vector<Case> cases = {
        {"no password, lists closed after 7 minutes (19 bytes)",
         settings(false, "", false, true, 7, true, true, false, true),
         cat({kBindingBytes, {0x00}, {0x01, 0x07, 0x01}, {0x01, 0x00, 0x01}})},
        {"no password, lists not closed (17 bytes)", settings(false, "", false, false, 5, false, true, true, false),
         cat({kBindingBytes, {0x00}, {0x00}, {0x01, 0x01, 0x00}})},
        {"password, settings only, closing after 60",
         settings(true, pw, true, true, 60, false, false, false, false),
         cat({kBindingBytes, {0x01}, {0x09, 0x00, 0x00, 0x00}, text(pw), {0x01}, {0x01, 0x3C, 0x00},
              {0x00, 0x00, 0x00}})},
        {"password, at start, no closing", settings(true, "x", false, false, 5, false, true, false, true),
         cat({kBindingBytes, {0x01}, {0x01, 0x00, 0x00, 0x00}, text("x"), {0x00}, {0x00}, {0x01, 0x00, 0x01}})},
        {"empty password", settings(true, "", false, false, 5, false, false, true, false),
         cat({kBindingBytes, {0x01}, {0x00, 0x00, 0x00, 0x00}, {0x00}, {0x00}, {0x00, 0x01, 0x00}})},
    };
    // The two sizes pin the optional fields: 12 + 1 + 3 + 3 = 19 when lists close, and 12 + 1 + 1
    // + 3 = 17 when they do not, because minutes and autosave are left out.
    ASSERT_EQ(cases[0].plain.size(), 19u);
    ASSERT_EQ(cases[1].plain.size(), 17u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(common::WriteSettingsFile(*cipher, settingsFile(), c.s));
        // The enciphered file is exactly as long as its plaintext, so the writer adds neither
        // header nor padding.
        EXPECT_EQ(fs::file_size(settingsFile()), c.plain.size());
        EXPECT_EQ(decipheredFile(settingsFile()), c.plain);
        // The stored file is not the plaintext.
        EXPECT_NE(testfiles::read(settingsFile()), c.plain);

        // Read back: a file made by the Crypto++ rebuild gives the same fields.
        writeEnciphered(settingsFile(), c.plain);
        // The read-back is checked against a file the rebuild made, so the reader is tested on
        // bytes it did not write itself.
        common::TAccessSettings back;
        ASSERT_EQ(common::ReadSettingsFile(*cipher, settingsFile(), kBinding, back), common::SettingsFileStatus::Ok);
        auto expected = c.s;
        // Fields that are not stored come back as defaults: with no password, the password reads
        // empty and settings-only reads off; without closing, minutes read 5 and autosave reads
        // off.
        if (!expected.usePassword) expected.password.clear(), expected.settingsOnly = false;
        if (!expected.closePasswords) expected.minutes = 5, expected.autoSave = false;
        expectSame(back, expected);
    }
}

// Minutes are limited on both the reading and the writing side, so no value outside 1..60 reaches
// the program or the file.
TEST_F(SettingsFilesTest, MinutesAreKeptInRange) {
    // Stored values outside 1..60 are read as the control would show them.
    for (auto [stored, shown] : std::vector<std::pair<uint8_t, uint8_t>>{{0, 1}, {61, 60}, {255, 60}, {30, 30}}) {
        // The stored minute value sits between the closing flag and the autosave flag, with no
        // password, so the parser reaches it after 14 bytes.
        const Bytes plain = cat({kBindingBytes, {0x00}, {0x01, stored, 0x01}, {0x01, 0x01, 0x00}});
        auto s = common::ParseSettingsPlaintext(plain.data(), plain.size());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->minutes, shown);
    }
    // The writer limits as well: index 14 is the minutes byte (12 binding bytes, then the password
    // and closing flags), and 90 is written as 60.
    auto s = settings(false, "", false, true, 90, false, true, true, false);
    EXPECT_EQ(common::SettingsPlaintext(s)[14], 60);
}

TEST_F(SettingsFilesTest, ProfilePlaintextsByteForByte) {
    const std::string pw = "drop \xE2\x82\xAC pass";  // with a euro sign: 13 bytes
    const std::string enc = "/home/user/My Encrypted", dec = "/tmp/out dir";
    struct Case {
        const char* name;
        common::TFlingsealProfile p;
        Bytes plain;
    };
    // Profile layout: binding, use flag and, only in use, the password with its length, the delete
    // flag, each folder flag followed by its length and text only when set, and a last mark byte;
    // e.g. 23 counts "/home/user/My Encrypted".
    const std::vector<Case> cases = {
        {"not in use: nothing after the flag", profile(false, pw, true, true, enc, true, dec, true),
         cat({kBindingBytes, {0x00}})},
        {"in use, no folders, no mark", profile(true, pw, false, false, "", false, "", false),
         cat({kBindingBytes, {0x01}, {13, 0, 0, 0}, text(pw), {0x00}, {0x00}, {0x00}, {0x00}})},
        {"both folders, wipe and mark", profile(true, pw, true, true, enc, true, dec, true),
         cat({kBindingBytes, {0x01}, {13, 0, 0, 0}, text(pw), {0x01}, {0x01}, {23, 0, 0, 0}, text(enc), {0x01},
              {12, 0, 0, 0}, text(dec), {0x01}})},
        {"only the decryption folder", profile(true, "k", false, false, enc, true, dec, false),
         cat({kBindingBytes, {0x01}, {1, 0, 0, 0}, text("k"), {0x00}, {0x00}, {0x01}, {12, 0, 0, 0}, text(dec),
              {0x00}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(common::WriteProfileFile(*cipher, profileFile(), c.p));
        EXPECT_EQ(decipheredFile(profileFile()), c.plain);

        writeEnciphered(profileFile(), c.plain);
        common::TFlingsealProfile back;
        ASSERT_EQ(common::ReadProfileFile(*cipher, profileFile(), kBinding, back), common::SettingsFileStatus::Ok);
        auto expected = c.p;
        // A profile not in use stores only binding and flag, so it reads back with every other
        // field at its default, whatever the profile held when it was written.
        if (!expected.use) expected = profile(false, "", false, false, "", false, "", false);
        // A folder text whose box is off is never written, so it reads back empty.
        if (!expected.useCryptFolder) expected.cryptFolder.clear();
        if (!expected.useDecryptFolder) expected.decryptFolder.clear();
        expectSame(back, expected);
        // In these cases every set folder box has a non-empty folder, so usability follows the use
        // flag alone.
        EXPECT_EQ(common::ProfileUsable(back), c.p.use);
    }
}

TEST_F(SettingsFilesTest, WriterReadByReaderGivesTheSameFields) {
    const auto p = profile(true, "secret one", true, true, "/srv/a b/enc", false, "", true);
    ASSERT_TRUE(common::WriteProfileFile(*cipher, profileFile(), p));
    // A second cipher, as the other program keys its own.
    auto other = testciphers::ours();
    other->initKey(testciphers::testInternalKey());
    common::TFlingsealProfile back;
    ASSERT_EQ(common::ReadProfileFile(*other, profileFile(), kBinding, back), common::SettingsFileStatus::Ok);
    auto expected = p;
    expected.decryptFolder.clear();
    expectSame(back, expected);
}

TEST_F(SettingsFilesTest, ProfileWithoutTheMarkByteReadsMarkOff) {
    // In use, password "abc", delete on, encryption folder "/enc", decryption folder off, mark on;
    // the first file written drops only the final mark byte.
    const Bytes full = cat({kBindingBytes, {0x01}, {3, 0, 0, 0}, text("abc"), {0x01}, {0x01}, {4, 0, 0, 0},
                            text("/enc"), {0x00}, {0x01}});
    writeEnciphered(profileFile(), Bytes(full.begin(), full.end() - 1));
    common::TFlingsealProfile back;
    // Mark is preset to true, so the check proves the reader sets it to false rather than leaving
    // it as it was.
    back.mark = true;
    ASSERT_EQ(common::ReadProfileFile(*cipher, profileFile(), kBinding, back), common::SettingsFileStatus::Ok);
    EXPECT_FALSE(back.mark);
    EXPECT_TRUE(back.use);
    EXPECT_EQ(back.password, "abc");
    EXPECT_TRUE(back.deleteOriginals);
    EXPECT_EQ(back.cryptFolder, "/enc");
    EXPECT_TRUE(common::ProfileUsable(back));

    writeEnciphered(profileFile(), full);
    ASSERT_EQ(common::ReadProfileFile(*cipher, profileFile(), kBinding, back), common::SettingsFileStatus::Ok);
    EXPECT_TRUE(back.mark);
}

TEST_F(SettingsFilesTest, EveryCutFileIsRejectedWhole) {
    // 26 bytes in all; every prefix from empty to 25 bytes must be refused.
    const Bytes settingsPlain =
        cat({kBindingBytes, {0x01}, {2, 0, 0, 0}, text("pw"), {0x01}, {0x01, 0x0A, 0x01}, {0x01, 0x01, 0x01}});
    const Bytes profilePlain = cat({kBindingBytes, {0x01}, {2, 0, 0, 0}, text("pw"), {0x00}, {0x01},
                                    {3, 0, 0, 0}, text("/ab"), {0x01}, {2, 0, 0, 0}, text("/c"), {0x01}});
    for (size_t n = 0; n < settingsPlain.size(); ++n) {
        SCOPED_TRACE("settings cut to " + std::to_string(n));
        writeEnciphered(settingsFile(), Bytes(settingsPlain.begin(), settingsPlain.begin() + n));
        // Preset sentinel values show that a refused file leaves the output as it was: the reader
        // changes it only on success.
        common::TAccessSettings out = settings(false, "keep", false, false, 9, false, false, false, true);
        EXPECT_EQ(common::ReadSettingsFile(*cipher, settingsFile(), kBinding, out),
                  common::SettingsFileStatus::Damaged);
        EXPECT_EQ(out.password, "keep");  // untouched
        EXPECT_EQ(out.minutes, 9);
    }
    // Every cut but the one that drops just the mark byte.
    for (size_t n = 0; n + 1 < profilePlain.size(); ++n) {
        SCOPED_TRACE("profile cut to " + std::to_string(n));
        writeEnciphered(profileFile(), Bytes(profilePlain.begin(), profilePlain.begin() + n));
        common::TFlingsealProfile out;
        EXPECT_EQ(common::ReadProfileFile(*cipher, profileFile(), kBinding, out), common::SettingsFileStatus::Damaged);
        EXPECT_FALSE(out.use);
    }
}

// The five length fields are 3, 4, 0x7FFFFFFF, and 0xFFFFFFFF and 0x80000000, which are negative
// when read as signed 32-bit values.
TEST_F(SettingsFilesTest, DamagedLengthsAreRejected) {
    // Each file holds a three-byte text; its length field is right, one too large, huge
    // or negative. Only the right one reads.
    const Bytes lengths[] = {{3, 0, 0, 0}, {4, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0x7F}, {0xFF, 0xFF, 0xFF, 0xFF},
                             {0x00, 0x00, 0x00, 0x80}};
    for (const auto& len : lengths) {
        // Only {3, 0, 0, 0} has a low byte of 3 and a high byte of 0, so exactly one of the five
        // lengths counts as right.
        const bool right = len[0] == 3 && len[3] == 0;
        const auto expected = right ? common::SettingsFileStatus::Ok : common::SettingsFileStatus::Damaged;
        // Gives each length a distinct label, e.g. 3000 for the right one, 4000 for one too large,
        // 128 for 0x80000000.
        SCOPED_TRACE(int(len[0]) * 1000 + len[3]);
        // With length 4 the password would swallow the delete flag, leaving only two of the three
        // flags that must follow, so the file counts as cut; the missing mark byte itself is
        // allowed.
        writeEnciphered(profileFile(), cat({kBindingBytes, {0x01}, len, text("abc"), {0x00, 0x00, 0x00}}));
        common::TFlingsealProfile out;
        EXPECT_EQ(common::ReadProfileFile(*cipher, profileFile(), kBinding, out), expected);

        // The same length on the encryption folder: with 4, "/ab" plus the decryption flag is
        // taken as the folder, and that flag is then missing.
        writeEnciphered(profileFile(),
                        cat({kBindingBytes, {0x01}, {1, 0, 0, 0}, text("p"), {0x00}, {0x01}, len, text("/ab"), {0x00}}));
        EXPECT_EQ(common::ReadProfileFile(*cipher, profileFile(), kBinding, out), expected);

        // For settings, length 4 takes the settings-only byte into the password, leaving the
        // closing flag and two of the three final flags.
        writeEnciphered(settingsFile(), cat({kBindingBytes, {0x01}, len, text("abc"), {0x00, 0x00, 0x01, 0x01, 0x00}}));
        common::TAccessSettings s;
        EXPECT_EQ(common::ReadSettingsFile(*cipher, settingsFile(), kBinding, s), expected);
    }
}

TEST_F(SettingsFilesTest, OtherVolumeUnusedAndTooLargeProfiles) {
    const auto p = profile(true, "pw", false, false, "", false, "", false);
    ASSERT_TRUE(common::WriteProfileFile(*cipher, profileFile(), p));
    common::TFlingsealProfile out;
    // One binding differs only in the serial and the other only in the size by 512 bytes; either
    // difference alone makes the file belong to another volume.
    for (common::TDriveBinding other : {common::TDriveBinding{0x11223345u, kBinding.totalBytes},
                                        common::TDriveBinding{kBinding.serial, kBinding.totalBytes + 512}}) {
        EXPECT_EQ(common::ReadProfileFile(*cipher, profileFile(), other, out), common::SettingsFileStatus::OtherVolume);
        EXPECT_FALSE(out.use);
    }
    ASSERT_TRUE(common::WriteSettingsFile(*cipher, settingsFile(), settings(false, "", false, false, 5, false, 1, 1, 0)));
    common::TAccessSettings s;
    // Settings are checked against the binding as well: serial 1 with size 2 matches nothing that
    // was written.
    EXPECT_EQ(common::ReadSettingsFile(*cipher, settingsFile(), {1, 2}, s), common::SettingsFileStatus::OtherVolume);

    // use = 0: read, but not usable.
    ASSERT_TRUE(common::WriteProfileFile(*cipher, profileFile(), profile(false, "", 0, 0, "", 0, "", 0)));
    ASSERT_EQ(common::ReadProfileFile(*cipher, profileFile(), kBinding, out), common::SettingsFileStatus::Ok);
    EXPECT_FALSE(common::ProfileUsable(out));

    // A set folder box with an empty folder: read as stored, never usable.
    ASSERT_TRUE(common::WriteProfileFile(*cipher, profileFile(), profile(true, "pw", 0, 1, "", 0, "", 0)));
    ASSERT_EQ(common::ReadProfileFile(*cipher, profileFile(), kBinding, out), common::SettingsFileStatus::Ok);
    EXPECT_TRUE(out.useCryptFolder);
    EXPECT_FALSE(common::ProfileUsable(out));
    ASSERT_TRUE(common::WriteProfileFile(*cipher, profileFile(), profile(true, "pw", 0, 0, "", 1, "", 0)));
    ASSERT_EQ(common::ReadProfileFile(*cipher, profileFile(), kBinding, out), common::SettingsFileStatus::Ok);
    EXPECT_FALSE(common::ProfileUsable(out));

    // Larger than any settings file can be: not read at all.
    Bytes big = cat({kBindingBytes, {0x00}});
    big.resize(static_cast<size_t>(common::kMaxSettingsFileSize) + 1);
    writeEnciphered(profileFile(), big);
    EXPECT_EQ(common::ReadProfileFile(*cipher, profileFile(), kBinding, out), common::SettingsFileStatus::Damaged);

    // No file at the path reads as Missing, while a folder at the path reads as Unreadable, so the
    // caller can tell the two apart.
    fs::remove(profileFile());
    EXPECT_EQ(common::ReadProfileFile(*cipher, profileFile(), kBinding, out), common::SettingsFileStatus::Missing);
    fs::create_directory(profileFile());
    EXPECT_EQ(common::ReadProfileFile(*cipher, profileFile(), kBinding, out), common::SettingsFileStatus::Unreadable);
}

TEST_F(SettingsFilesTest, FilesAreWrittenOwnerOnlyAndReplacedWhole) {
    // An older file with wider permissions shows that the writer does not keep the previous mode.
    testfiles::write(settingsFile(), std::string("old contents"));
    ::chmod(settingsFile().c_str(), 0644);
    ASSERT_TRUE(common::WriteSettingsFile(*cipher, settingsFile(), settings(true, "pw", 0, 1, 5, 1, 1, 1, 0)));
    struct stat st {};
    ASSERT_EQ(::stat(settingsFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_TRUE(common::WriteProfileFile(*cipher, profileFile(), profile(true, "pw", 0, 0, "", 0, "", 0)));
    ASSERT_EQ(::stat(profileFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Only the two files: no temporary file is left behind.
    EXPECT_EQ(testfiles::listTree(dir / "Data"), (std::vector<std::string>{"Flingseal.prf", "Settings.prf"}));

    // A name that cannot be replaced (a folder) fails and leaves everything as it was.
    fs::remove(profileFile());
    // A folder with content at the profile's name cannot be replaced; the failed write must keep
    // the folder, its content and the settings file as they were.
    fs::create_directory(profileFile());
    testfiles::write(profileFile() / "inside", std::string("x"));
    EXPECT_FALSE(common::WriteProfileFile(*cipher, profileFile(), profile(true, "pw", 0, 0, "", 0, "", 0)));
    EXPECT_EQ(testfiles::listTree(dir / "Data"),
              (std::vector<std::string>{"Flingseal.prf/", "Flingseal.prf/inside", "Settings.prf"}));
}

// The committed profile was made once by the Crypto++ rebuild with the test key from the
// plaintext below. Both programs must read it as these fields, and the writer must make
// exactly these bytes again: a change of either side's format breaks this test.
TEST_F(SettingsFilesTest, GoldenProfilePinsTheFormat) {
    // The path comes from the WARDEN_SOURCE_DIR definition, so the test reads the committed file
    // inside the source tree.
    const fs::path golden = fs::path(WARDEN_SOURCE_DIR) / "common/tests/data/Flingseal.prf";
    // The binding is serial 0x12345678 and size 0x0E40000000 as little-endian bytes; the password
    // "Gold ü pass" is 12 bytes and "/home/user/Sealed Box/" is 22.
    const Bytes plain = cat({{0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x40, 0x0E, 0x00, 0x00, 0x00}, {0x01},
                             {12, 0, 0, 0}, text("Gold \xC3\xBC pass"), {0x01}, {0x01}, {22, 0, 0, 0},
                             text("/home/user/Sealed Box/"), {0x00}, {0x01}});
    const Bytes stored = testfiles::read(golden);
    // The stored file's length equals the plaintext length, just as the writer's files do in the
    // earlier tests.
    ASSERT_EQ(stored.size(), plain.size());
    EXPECT_EQ(oracle::decrypt(testciphers::testInternalKey(), stored), plain);

    // This binding differs from kBinding, so expected.binding is replaced after profile() sets it.
    const common::TDriveBinding binding{0x12345678u, 0x0E40000000LL};
    common::TFlingsealProfile back;
    ASSERT_EQ(common::ReadProfileFile(*cipher, golden, binding, back), common::SettingsFileStatus::Ok);
    common::TFlingsealProfile expected = profile(true, "Gold \xC3\xBC pass", true, true, "/home/user/Sealed Box/",
                                                 false, "", true);
    expected.binding = binding;
    expectSame(back, expected);

    ASSERT_TRUE(common::WriteProfileFile(*cipher, profileFile(), expected));
    // Byte equality needs the writer's encipherment to depend only on the key and the plaintext,
    // so the same profile always gives the same file.
    EXPECT_EQ(testfiles::read(profileFile()), stored);
}

// Comparison is exact: case and length count, two empty passwords are equal, and an empty one
// never equals a non-empty one.
TEST(SamePassword, ComparesExactly) {
    EXPECT_TRUE(common::SamePassword("Abc", "Abc"));
    EXPECT_FALSE(common::SamePassword("Abc", "abc"));
    EXPECT_FALSE(common::SamePassword("Abc", "Abcd"));
    EXPECT_FALSE(common::SamePassword("", "a"));
    EXPECT_TRUE(common::SamePassword("", ""));
    // Both views carry an explicit length of 3, so bytes after an embedded NUL still take part in
    // the comparison.
    EXPECT_FALSE(common::SamePassword(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

}  // namespace
