/*
 * Checks the encrypted file format against independent code: the body against the oracle's
 * Blowfish and RIPEMD-256 cipher, the password check against zlib's CRC-32, and then each file is
 * taken back through the program's own classify and decrypt. FormatTest keys two ciphers before
 * every test, marker under the test internal key, from which the trailer template is built, and
 * body under the password; setup() bundles body, trailer and the password CRC for EncryptOneFile
 * and DecryptOneFile. A sealed file is the body, the same length as the plain data, followed by 32
 * trailer bytes: 16 enciphered marker bytes, then the password check XORed with four random bytes.
 * Further tests cover short, old and foreign files, a pipe that must not block, key preparation
 * and encryption in place.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cryptopp/ripemd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

#include "common/crc.h"
#include "common/crypt_file.h"
#include "common/crypt_format.h"
#include "common/crypt_marker.h"
#include "core/bytes.h"
#include "oracle_cipher.h"
#include "temp_dir.h"
#include "test_ciphers.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Pads the password with zero bytes to a multiple of four, so a five-byte password is checked as
// eight bytes.
uint32_t zlibPasswordCheck(const std::string& pw) {
    std::vector<uint8_t> padded(pw.begin(), pw.end());
    while (padded.size() % 4) padded.push_back(0);
    // The check value is the complement of zlib's CRC-32 of the zero-padded password.
    return ~static_cast<uint32_t>(crc32(0L, padded.data(), static_cast<uInt>(padded.size())));
}

// A 16-byte block holding the marker text followed by zeros; both marker texts are 15 bytes, so
// byte 15 is always zero.
std::vector<uint8_t> markerPlain(std::string_view text) {
    std::vector<uint8_t> m(16, 0);
    std::memcpy(m.data(), text.data(), text.size());
    return m;
}

class FormatTest : public ::testing::Test {
protected:
    // marker must be keyed before the trailer template is built from it; body is a separate cipher
    // object keyed with the password.
    void SetUp() override {
        marker = testciphers::ours();
        marker->initKey(testciphers::testInternalKey());
        trailer = common::TrailerTemplate::build(*marker);
        body = testciphers::ours();
        body->initKey(password);
    }
    common::CodingSetup setup() { return {*body, trailer, common::PasswordCrc(password), {}}; }

    testing_support::TempDir dir;
    std::unique_ptr<common::CryptCipher> marker, body;
    common::TrailerTemplate trailer;
    std::string password = "Correct horse \xC3\xA4 battery";
};

TEST(Oracle, RipeMd256PublishedVectors) {
    // The oracle's key hash against the published RIPEMD-256 vectors.
    auto hex = [](const std::string& s) {
        uint8_t d[32];
        CryptoPP::RIPEMD256().CalculateDigest(d, reinterpret_cast<const CryptoPP::byte*>(s.data()), s.size());
        std::string h;
        for (uint8_t b : d) {
            char buf[3];
            std::snprintf(buf, sizeof buf, "%02x", b);
            h += buf;
        }
        return h;
    };
    EXPECT_EQ(hex(""), "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d");
    EXPECT_EQ(hex("abc"), "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65");
}

TEST_F(FormatTest, SxxFilesCheckedIndependentlyAndDecryptedBackByOurCode) {
    // The last size spans several early-writeback steps and ends off a step's bound.
    constexpr auto kSteps = static_cast<unsigned>(2 * common::kWritebackStep + 4097);
    // 7, 8 and 9 sit around one 8-byte Blowfish block, and 4096 and 4097 around a 4096-byte bound.
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 4096u, 4097u, 100000u, kSteps}) {
        SCOPED_TRACE(n);
        const auto plain = testfiles::pattern(n, static_cast<uint32_t>(n) + 5);
        const auto src = dir / ("plain" + std::to_string(n) + ".bin");
        testfiles::write(src, plain);
        const auto target = dir / ("out" + std::to_string(n));
        const auto r = common::EncryptOneFile(setup(), src.string(), target.string(), false);
        ASSERT_FALSE(r.failed) << r.error;
        ASSERT_EQ(r.target, target.string());
        const auto file = testfiles::read(target);
        // The body has no padding: a sealed file is always the plain length plus the 32 trailer
        // bytes.
        ASSERT_EQ(file.size(), n + 32);

        // body: Crypto++ Blowfish + RIPEMD-256 + the cmCTS rule
        const std::vector<uint8_t> bodyBytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_EQ(oracle::decrypt(password, bodyBytes), plain);
        EXPECT_EQ(oracle::encrypt(password, plain), bodyBytes);
        // trailer: the marker, enciphered under the internal key
        const uint8_t* t = file.data() + n;
        const std::vector<uint8_t> enciphered(t, t + 16);
        EXPECT_EQ(oracle::decrypt(testciphers::testInternalKey(), enciphered),
                  markerPlain(common::FileMarkerCurrent));
        // password check against zlib
        const uint32_t check = core::getLE32(t + 16), random = core::getLE32(t + 20);
        EXPECT_EQ(check ^ random, zlibPasswordCheck(password));
        // The same rule byte by byte: check byte i is random byte i XOR byte i of the zlib value,
        // lowest byte first.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(t[16 + i], t[20 + i] ^ uint8_t(zlibPasswordCheck(password) >> (8 * i)));
        // The trailer bytes from offset 20 to the end never hold 0xFF.
        for (int i = 20; i < 32; ++i) EXPECT_NE(t[i], 0xFF);
        EXPECT_EQ(testfiles::read(src), plain);  // the source is untouched

        // back through our own code
        const auto check2 = common::ClassifyFile(*marker, target.string());
        ASSERT_EQ(check2.marker, common::MarkerKind::Current);
        EXPECT_TRUE(check2.passwordMatches(common::PasswordCrc(password)));
        EXPECT_FALSE(check2.passwordMatches(common::PasswordCrc("wrong")));
        const auto back = dir / ("back" + std::to_string(n));
        const auto d = common::DecryptOneFile(setup(), target.string(), back.string(), check2);
        ASSERT_FALSE(d.failed) << d.error;
        EXPECT_EQ(testfiles::read(back), plain);
    }
}

// The body and marker depend only on password and data, so the first 5016 bytes (5000 body plus 16
// marker) match across two runs, while the random bytes make the check area differ.
TEST_F(FormatTest, SameFileTwiceGivesSameBodyAndMarkerButNewCheckBytes) {
    const auto plain = testfiles::pattern(5000, 9);
    testfiles::write(dir / "p", plain);
    ASSERT_FALSE(common::EncryptOneFile(setup(), (dir / "p").string(), (dir / "x1").string(), false).failed);
    ASSERT_FALSE(common::EncryptOneFile(setup(), (dir / "p").string(), (dir / "x2").string(), false).failed);
    const auto a = testfiles::read(dir / "x1"), b = testfiles::read(dir / "x2");
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 5016, b.begin()));
    EXPECT_FALSE(std::equal(a.begin() + 5016, a.end(), b.begin() + 5016));
}

TEST_F(FormatTest, ClassifyShortOldAndForeignFiles) {
    // 31 bytes never count; 32 bytes do when they carry a marker.
    testfiles::write(dir / "short", testfiles::pattern(31, 1));
    EXPECT_FALSE(common::ClassifyFile(*marker, (dir / "short").string()).encrypted());
    testfiles::write(dir / "empty", std::vector<uint8_t>{});
    // An empty file seals to the trailer alone, 32 bytes, and still classifies as Current.
    ASSERT_FALSE(common::EncryptOneFile(setup(), (dir / "empty").string(), (dir / "e.sxx").string(), false).failed);
    EXPECT_EQ(fs::file_size(dir / "e.sxx"), 32u);
    EXPECT_EQ(common::ClassifyFile(*marker, (dir / "e.sxx").string()).marker, common::MarkerKind::Current);

    // An older file: oracle-made body + old marker + meaningless bytes.
    const auto plain = testfiles::pattern(777, 3);
    auto file = oracle::encrypt(password, plain);
    const auto m = oracle::encrypt(testciphers::testInternalKey(), markerPlain(common::FileMarkerOld));
    file.insert(file.end(), m.begin(), m.end());
    // Sixteen 0xEE bytes fill the check area; an Old file is recognised and decrypted by its
    // marker alone.
    for (int i = 0; i < 16; ++i) file.push_back(0xEE);
    testfiles::write(dir / "old.sxx", file);
    const auto c = common::ClassifyFile(*marker, (dir / "old.sxx").string());
    EXPECT_EQ(c.marker, common::MarkerKind::Old);
    const auto d = common::DecryptOneFile(setup(), (dir / "old.sxx").string(), (dir / "oldplain").string(), c);
    ASSERT_FALSE(d.failed) << d.error;
    EXPECT_EQ(testfiles::read(dir / "oldplain"), plain);

    // A marker text without its zero byte, or under another key, is no marker.
    auto noZero = markerPlain(common::FileMarkerCurrent);
    // Byte 15 is the zero that follows the 15-byte marker text; replacing it makes the block no
    // marker.
    noZero[15] = 'X';
    auto foreign = oracle::encrypt(testciphers::testInternalKey(), noZero);
    // Padded with zeros to the 32 bytes a marked file needs, so only the marker block decides.
    foreign.resize(32, 0);
    testfiles::write(dir / "nozero", foreign);
    EXPECT_FALSE(common::ClassifyFile(*marker, (dir / "nozero").string()).encrypted());
    auto otherKey = oracle::encrypt("another key", markerPlain(common::FileMarkerCurrent));
    otherKey.resize(32, 0);
    testfiles::write(dir / "otherkey", otherKey);
    EXPECT_FALSE(common::ClassifyFile(*marker, (dir / "otherkey").string()).encrypted());
    // A missing file is reported as not readable.
    EXPECT_FALSE(common::ClassifyFile(*marker, (dir / "missing").string()).readable);
}

TEST_F(FormatTest, ClassifyNeverWaitsOnAPipeOrAFolder) {
    // A named pipe in a decryption list must fail at once, not stop the run for good.
    const auto fifo = dir / "pipe.sxx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Classifying in another thread lets a blocking open or read be noticed within three seconds
    // and then released.
    auto pending = std::async(std::launch::async, [&] { return common::ClassifyFile(*marker, fifo.string()); });
    const bool ready = pending.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!ready) {
        // release the blocked reader so that the test can end
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    // get() waits for the thread before the checks, so the task is finished even when ready is
    // false.
    const auto c = pending.get();
    EXPECT_TRUE(ready);
    EXPECT_FALSE(c.encrypted());
    fs::create_directories(dir / "folder.sxx");
    EXPECT_FALSE(common::ClassifyFile(*marker, (dir / "folder.sxx").string()).encrypted());
}

TEST_F(FormatTest, TemplateHoldsTheMarkerAndZeros) {
    const auto& t = trailer.bytes();
    EXPECT_EQ(oracle::decrypt(testciphers::testInternalKey(), std::vector<uint8_t>(t.begin(), t.begin() + 16)),
              markerPlain(common::FileMarkerCurrent));
    // The template leaves the 16 check bytes zero; they are filled in for each file.
    for (int i = 16; i < 32; ++i) EXPECT_EQ(t[i], 0);
    EXPECT_EQ(common::FileMarkerCurrent.size(), 15u);
    EXPECT_EQ(common::FileMarkerOld.size(), 15u);
    EXPECT_NE(common::FileMarkerCurrent, common::FileMarkerOld);
}

// Only the whole test key prepares the marker; its 40-character prefix is one character short, so
// the key is 41 characters long.
TEST(CryptMarker, PreparedFromAWholeInternalKeyOnlyAndTheKeyIsEmptiedEitherWay) {
    const std::string key = testciphers::testInternalKey();
    struct Case {
        const char* what;
        std::string text;
        bool ready;
    } cases[] = {
        {"whole key", key, true},
        {"one character short", key.substr(0, 40), false},
        {"one character more", key + "x", false},
        {"empty", std::string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core::SecureString text(c.text.begin(), c.text.end());
        common::CryptMarker marker;
        EXPECT_EQ(marker.prepare(text), c.ready);
        EXPECT_EQ(marker.ready(), c.ready);
        // The key text is emptied whether prepare succeeded or not.
        EXPECT_TRUE(text.empty());
        if (!c.ready) continue;
        // The template enciphers the current marker under the key, as the oracle does.
        const auto& t = marker.trailer().bytes();
        EXPECT_EQ(oracle::decrypt(key, std::vector<uint8_t>(t.begin(), t.begin() + 16)),
                  markerPlain(common::FileMarkerCurrent));
        // The prepared cipher recognises its own template as the current marker.
        EXPECT_EQ(common::DecodeMarker(marker.cipher(), t.data()), common::MarkerKind::Current);
    }
}

TEST_F(FormatTest, InPlaceOverwritesTheOldPlainContents) {
    // Without mark the sealed data replaces p.txt under the same name; with mark the dot becomes
    // an underscore and .sxx is added, so p.txt ends as p_txt.sxx.
    for (bool mark : {false, true}) {
        SCOPED_TRACE(mark);
        const auto plain = testfiles::pattern(50000, 6);
        testfiles::write(dir / "p.txt", plain);
        // a second name of the old inode shows what became of the plain bytes
        fs::remove(dir / "watch");
        // A second name for the same inode shows whether the plain bytes were overwritten where
        // they lay.
        ASSERT_EQ(::link((dir / "p.txt").c_str(), (dir / "watch").c_str()), 0);
        const auto r = common::EncryptOneFile(setup(), (dir / "p.txt").string(), (dir / "p.txt").string(), mark);
        ASSERT_FALSE(r.failed) << r.error;
        EXPECT_TRUE(r.inPlace);
        EXPECT_EQ(r.target, (dir / (mark ? "p_txt.sxx" : "p.txt")).string());
        EXPECT_EQ(fs::exists(dir / "p.txt"), !mark);
        const auto old = testfiles::read(dir / "watch");
        ASSERT_EQ(old.size(), plain.size());
        size_t same = 0;
        for (size_t i = 0; i < old.size(); ++i) same += old[i] == plain[i];
        // Fewer than 500 of 50000 bytes may still match, one percent, while chance gives about
        // 195.
        EXPECT_LT(same, 500u);
        const auto sealed = testfiles::read(r.target);
        ASSERT_EQ(sealed.size(), plain.size() + 32);
        EXPECT_EQ(oracle::decrypt(password, std::vector<uint8_t>(sealed.begin(), sealed.end() - 32)), plain);
        // Removing the target and the earlier watch link lets the next round start from a fresh
        // tree.
        fs::remove(r.target);
    }
}

TEST_F(FormatTest, InPlaceWithMarkRefusesATakenNameAndLeavesTheSource) {
    const auto plain = testfiles::pattern(300, 4);
    testfiles::write(dir / "a.doc", plain);
    testfiles::write(dir / "a_doc.sxx", "someone else's file");
    // The marked name a_doc.sxx is taken, so the call fails, a.doc keeps its bytes and no other
    // file is left behind.
    const auto r = common::EncryptOneFile(setup(), (dir / "a.doc").string(), (dir / "a.doc").string(), true);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(testfiles::read(dir / "a.doc"), plain);
    EXPECT_EQ(testfiles::listTree(dir.path()), (std::vector<std::string>{"a.doc", "a_doc.sxx"}));
}

}  // namespace
