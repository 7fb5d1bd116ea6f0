// Encrypted streams and the image info trailer: layout checked by decrypting with
// OpenSSL / nettle, tag round trips, wrong passwords and damaged trailers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>

#include "core/stream.h"
#include "frame.h"
#include "disk_oracle.h"
#include "test_files.h"
#include "runs.h"
#include "fsize_limit.h"
#include "temp_dir.h"

using namespace tessarin;
using oracle::Bytes;

namespace {

using test_files::randomData;

const std::string kPw = "stream password";

bool encrypt(const Bytes& plain, Bytes& out, uint16_t tag, uint16_t alg, const std::string& pw = kPw) {
    core::MemoryStream src(plain), dst;
    const bool ok = encryptStream(&src, &dst, tag, alg, pw.data(), pw.size());
    out = dst.data();
    return ok;
}

bool decrypt(const Bytes& cipher, Bytes& out, uint16_t& tag, uint16_t alg, const std::string& pw = kPw) {
    core::MemoryStream src(cipher), dst;
    const bool ok = decryptStream(&src, &dst, &tag, alg, pw.data(), pw.size());
    out = dst.data();
    return ok;
}

// A stream made by the oracle from a plain layout we write by hand.
Bytes forge(uint16_t alg, const Bytes& plainLayout, const std::string& pw = kPw) {
    return oracle::stream(alg, oracle::key(alg, pw), plainLayout, true);
}

Bytes trailer(uint16_t tag, uint8_t pad, const char* marker = kStreamMarker, uint8_t zero = 0) {
    Bytes t(16);
    t[0] = 7;
    t[1] = static_cast<uint8_t>(tag);
    t[2] = static_cast<uint8_t>(tag >> 8);
    std::memcpy(t.data() + 3, marker, 11);
    t[14] = zero;
    t[15] = pad;
    return t;
}

}  // namespace

TEST(EncryptedStream, LayoutMatchesOracleForEveryAlgorithm) {
    for (uint16_t alg : {1, 2, 3, 4}) {
        for (size_t n : {0, 1, 15, 16, 17, 511, 512, 1000, 65536 - 16, 65536 - 5, 65536, 100000, 200003}) {
            SCOPED_TRACE(testing::Message() << "alg " << alg << " n " << n);
            const Bytes plain = randomData(n, static_cast<uint32_t>(n + alg));
            Bytes enc;
            ASSERT_TRUE(encrypt(plain, enc, 0x1234, alg));
            const size_t z = n % 16 ? 16 - n % 16 : 0;
            ASSERT_EQ(enc.size(), n + z + 16);
            const Bytes dec = oracle::stream(alg, oracle::key(alg, kPw), enc, false);
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), dec.begin()));
            for (size_t i = 0; i < z; ++i) EXPECT_EQ(dec[n + i], 0);
            const uint8_t* t = dec.data() + n + z;
            EXPECT_LE(t[0], 254);
            EXPECT_EQ(t[1], 0x34);
            EXPECT_EQ(t[2], 0x12);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 3), 11), std::string(kStreamMarker));
            EXPECT_EQ(t[14], 0);
            EXPECT_EQ(t[15], z + 16);

            Bytes back;
            uint16_t tag = 0;
            ASSERT_TRUE(decrypt(enc, back, tag, alg));
            EXPECT_EQ(back, plain);
            EXPECT_EQ(tag, 0x1234);
        }
    }
}

TEST(EncryptedStream, SourceGrowsAndPositionsEndAtZero) {
    core::MemoryStream src(randomData(17, 1)), dst;
    src.setPosition(5);
    ASSERT_TRUE(encryptStream(&src, &dst, 3, 2, kPw.data(), kPw.size()));
    EXPECT_EQ(src.size(), 17 + 15 + 16);  // 15 zero bytes, PadTotal 31
    EXPECT_EQ(src.position(), 0);
    EXPECT_EQ(dst.position(), 0);
    EXPECT_EQ(dst.size(), 48);
}

TEST(EncryptedStream, EmptySourceIsExactlyOneTrailer) {
    Bytes enc, back;
    ASSERT_TRUE(encrypt({}, enc, 0xBEEF, 2));
    ASSERT_EQ(enc.size(), 16u);
    uint8_t iv[16] = {};
    const Bytes plain = oracle::aesCbc(oracle::key(2, kPw), iv, enc.data(), 16, false);
    EXPECT_EQ(plain[15], 16);
    uint16_t tag = 0;
    ASSERT_TRUE(decrypt(enc, back, tag, 2));
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(tag, 0xBEEF);
}

TEST(EncryptedStream, TagsRoundTrip) {
    for (uint16_t tag : {0, 1, 4, 0x18, 0x40, 0x80, 0xFFFF}) {
        Bytes enc, back;
        ASSERT_TRUE(encrypt(randomData(40, tag), enc, tag, 2));
        uint16_t got = 0x5555;
        ASSERT_TRUE(decrypt(enc, back, got, 2));
        EXPECT_EQ(got, tag);
    }
}

TEST(EncryptedStream, PasswordBytesAfterZeroCount) {
    const std::string a("a\0b", 3), b("a", 1);
    Bytes enc, back;
    ASSERT_TRUE(encrypt(randomData(50, 2), enc, 1, 2, a));
    uint16_t tag = 9;
    EXPECT_FALSE(decrypt(enc, back, tag, 2, b));
    EXPECT_TRUE(decrypt(enc, back, tag, 2, a));
}

TEST(EncryptedStream, WrongPasswordIsRefused) {
    for (uint16_t alg : {1, 2, 3, 4}) {
        Bytes enc, back;
        ASSERT_TRUE(encrypt(randomData(300, alg), enc, 0x40, alg));
        uint16_t tag = 0x40;
        errno = 0;
        EXPECT_FALSE(decrypt(enc, back, tag, alg, "not the password"));
        EXPECT_EQ(tag, 0);
        EXPECT_EQ(errno, kErrorBadFormat);
        EXPECT_EQ(lastErrorText().rfind("Decryption Error : ", 0), 0u) << lastErrorText();
    }
}

TEST(EncryptedStream, DamagedTrailersAreRefused) {
    struct Case {
        const char* name;
        Bytes layout;  // plain layout, encrypted by the oracle
        size_t extra;  // bytes appended after encryption
    };
    const Bytes data = randomData(20, 3);
    auto with = [&](const Bytes& t, size_t dataLen) {
        Bytes l(data.begin(), data.begin() + dataLen);
        l.insert(l.end(), t.begin(), t.end());
        return l;
    };
    char otherMarker[12];
    std::memcpy(otherMarker, kStreamMarker, 12);
    otherMarker[4] ^= 1;
    const Case cases[] = {
        {"marker changed", with(trailer(1, 16, otherMarker), 16), 0},
        {"marker followed by a non-zero byte", with(trailer(1, 16, kStreamMarker, 'x'), 16), 0},
        {"pad total 15", with(trailer(1, 15), 16), 0},
        {"pad total 0", with(trailer(1, 0), 16), 0},
        {"pad total 32", with(trailer(1, 32), 16), 0},
        {"pad total 255", with(trailer(1, 255), 16), 0},
        {"pad total beyond the stream", with(trailer(1, 31), 0), 0},
        {"length not whole blocks", with(trailer(1, 16), 16), 5},
        {"shorter than a trailer", Bytes(), 12},
    };
    for (uint16_t alg : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " alg " << alg);
            Bytes enc = forge(alg, c.layout);
            for (size_t i = 0; i < c.extra; ++i) enc.push_back(static_cast<uint8_t>(i + 1));
            Bytes back;
            uint16_t tag = 77;
            errno = 0;
            EXPECT_FALSE(decrypt(enc, back, tag, alg));
            EXPECT_EQ(tag, 0);
            EXPECT_EQ(errno, kErrorBadFormat);
            EXPECT_EQ(lastErrorText().rfind("Decryption Error : ", 0), 0u);
        }
        // The same forging with a sound trailer is accepted: the cases above fail for
        // their damage, not for the forging.
        Bytes back;
        uint16_t tag = 0;
        Bytes sound(data.begin(), data.begin() + 12);
        sound.resize(16, 0);
        const Bytes t = trailer(9, 20);
        sound.insert(sound.end(), t.begin(), t.end());
        EXPECT_TRUE(decrypt(forge(alg, sound), back, tag, alg));
        EXPECT_EQ(back, Bytes(data.begin(), data.begin() + 12));
        EXPECT_EQ(tag, 9);
    }
}

// A stream cut off anywhere, or with bytes changed near its end, fails its check even with
// the right password, but what it deciphered stays in dest: its whole blocks up to the
// damage are the plain start (the caller tells a damaged file from a wrong password by it).
TEST(EncryptedStream, ADamagedEndLeavesTheDecipheredStartInDest) {
    const Bytes plain = randomData(3000, 21);
    for (uint16_t alg : {2, 3, 4}) {
        Bytes enc;
        ASSERT_TRUE(encrypt(plain, enc, 0x80, alg));
        Bytes changed = enc;
        changed[changed.size() - 20] ^= 0x5A;
        const struct {
            const char* name;
            Bytes stream;
            size_t plainThere;  // bytes of the plain start that dest must hold
        } cases[] = {
            {"cut in the trailer", Bytes(enc.begin(), enc.end() - 5), 3000},
            {"cut inside a sector", Bytes(enc.begin(), enc.begin() + 1234), 1232},
            {"cut at a sector's end", Bytes(enc.begin(), enc.begin() + 1024), 1024},
            {"changed before the trailer", changed, 2992},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " alg " << alg);
            Bytes back;
            uint16_t tag = 7;
            EXPECT_FALSE(decrypt(c.stream, back, tag, alg));
            ASSERT_GE(back.size(), c.plainThere);
            EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + long(c.plainThere), back.begin()));
        }
    }
}

TEST(EncryptedStream, NoPasswordOrUnknownAlgorithmIsRefused) {
    const Bytes plain = randomData(33, 4);
    for (auto [alg, pw] : {std::pair<uint16_t, bool>{2, false}, {1, false}, {5, true}, {0xFFFF, true}}) {
        core::MemoryStream src(plain), dst(Bytes{1, 2, 3});
        EXPECT_FALSE(encryptStream(&src, &dst, 1, alg, pw ? kPw.data() : nullptr, pw ? kPw.size() : 0));
        EXPECT_EQ(src.data(), plain);          // source not extended
        EXPECT_EQ(dst.data(), (Bytes{1, 2, 3}));  // nothing written in the clear
        uint16_t tag = 5;
        core::MemoryStream src2(plain), dst2;
        EXPECT_FALSE(decryptStream(&src2, &dst2, &tag, alg, pw ? kPw.data() : nullptr, pw ? kPw.size() : 0));
    }
}

namespace {

// A stream on a failing disk: reads stop short at `failAt` with EIO, as a file stream's
// reads do when the device reports an error; everything else is a memory stream.
class FailingReadStream final : public core::Stream {
public:
    FailingReadStream(Bytes data, int64_t failAt) : inner_(std::move(data)), failAt_(failAt) {}
    int64_t size() const override { return inner_.size(); }
    int64_t position() const override { return inner_.position(); }
    int64_t seek(int64_t offset, core::SeekOrigin origin) override { return inner_.seek(offset, origin); }
    size_t read(void* buffer, size_t count) override {
        const int64_t pos = inner_.position();
        const size_t allowed = pos >= failAt_ ? 0 : std::min<size_t>(count, static_cast<size_t>(failAt_ - pos));
        const size_t n = inner_.read(buffer, allowed);
        if (n < count) errno = EIO;
        return n;
    }
    size_t write(const void* buffer, size_t count) override { return inner_.write(buffer, count); }
    void setSize(int64_t newSize) override { inner_.setSize(newSize); }

private:
    core::MemoryStream inner_;
    int64_t failAt_;
};

}  // namespace

TEST(EncryptedStream, FailedSourceReadIsReported) {
    const Bytes plain = randomData(200000, 15);
    for (int64_t failAt : {int64_t{0}, int64_t{65536}, int64_t{70000}}) {
        SCOPED_TRACE(failAt);
        FailingReadStream src(plain, failAt);
        core::MemoryStream dst;
        errno = 0;
        EXPECT_FALSE(encryptStream(&src, &dst, 1, 2, kPw.data(), kPw.size()));
        EXPECT_EQ(lastErrorText(), std::string("Read error : ") + strerrordesc_np(EIO));

        Bytes enc;
        ASSERT_TRUE(encrypt(plain, enc, 1, 2));
        FailingReadStream encSrc(enc, failAt);
        uint16_t tag = 6;
        EXPECT_FALSE(decryptStream(&encSrc, &dst, &tag, 2, kPw.data(), kPw.size()));
        EXPECT_EQ(lastErrorText(), std::string("Read error : ") + strerrordesc_np(EIO));
        EXPECT_EQ(tag, 6);
    }
}

TEST(EncryptedStream, AlgorithmZeroCopies) {
    const Bytes plain = randomData(70, 5);
    core::MemoryStream src(plain), dst;
    EXPECT_TRUE(encryptStream(&src, &dst, 1, 0, kPw.data(), kPw.size()));
    EXPECT_EQ(dst.data(), plain);
    EXPECT_EQ(src.data(), plain);
    core::MemoryStream back;
    uint16_t tag = 3;
    EXPECT_TRUE(decryptStream(&dst, &back, &tag, 0, nullptr, 0));
    EXPECT_EQ(back.data(), plain);
}

// --- image info trailer ------------------------------------------------------------------------

TEST(InfoTrailer, AppendAndReadBack) {
    testing_support::TempDir dir;
    const auto img = (dir / "a.img").string();
    const Bytes body = randomData(1024, 6);
    std::ofstream(img, std::ios::binary).write(reinterpret_cast<const char*>(body.data()), body.size());

    ASSERT_TRUE(addEncryptionInfo(img.c_str(), 3, "image pw"));
    const Bytes all = core::readWholeFile(img);
    ASSERT_EQ(all.size(), 1040u);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), all.begin()));
    // The block is AES-256 CBC with a zero vector under the image password's key.
    uint8_t iv[16] = {};
    const Bytes t = oracle::aesCbc(oracle::key(2, "image pw"), iv, all.data() + 1024, 16, false);
    EXPECT_EQ(t[1], 3);
    EXPECT_EQ(t[2], 0);
    EXPECT_EQ(std::memcmp(t.data() + 3, kStreamMarker, 11), 0);
    EXPECT_EQ(t[15], 16);

    EXPECT_EQ(getFileEncryption(img.c_str(), "image pw"), 3);
    EXPECT_EQ(getFileEncryption(img.c_str(), "other pw"), 0);
    EXPECT_EQ(getFileEncryption(img.c_str(), nullptr), 0);
}

TEST(InfoTrailer, NilPasswordUsesMarker) {
    testing_support::TempDir dir;
    const auto img = (dir / "b.img").string();
    std::ofstream(img, std::ios::binary) << std::string(512, 'x');
    ASSERT_TRUE(addEncryptionInfo(img.c_str(), 1, nullptr));
    EXPECT_EQ(getFileEncryption(img.c_str(), nullptr), 1);
    EXPECT_EQ(getFileEncryption(img.c_str(), kStreamMarker), 1);
}

TEST(InfoTrailer, NothingToFind) {
    testing_support::TempDir dir;
    const auto shortFile = (dir / "short").string();
    std::ofstream(shortFile, std::ios::binary) << "fifteen bytes!!";
    EXPECT_EQ(getFileEncryption(shortFile.c_str(), "pw"), 0);
    EXPECT_EQ(getFileEncryption((dir / "missing").string().c_str(), "pw"), 0);
    const auto plain = (dir / "plain.img").string();
    std::ofstream(plain, std::ios::binary) << std::string(4096, '\0');
    EXPECT_EQ(getFileEncryption(plain.c_str(), "pw"), 0);
    // A tag above 4 is not an algorithm.
    ASSERT_TRUE(addEncryptionInfo(plain.c_str(), 5, "pw"));
    EXPECT_EQ(getFileEncryption(plain.c_str(), "pw"), 0);
    // A missing file gets nothing appended and reports it.
    EXPECT_FALSE(addEncryptionInfo((dir / "missing").string().c_str(), 2, "pw"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(InfoTrailer, FailedWriteIsReportedAndLeavesFileAsItWas) {
    testing_support::TempDir dir;
    const auto img = (dir / "full.img").string();
    const Bytes body = randomData(1000, 8);
    std::ofstream(img, std::ios::binary).write(reinterpret_cast<const char*>(body.data()), body.size());
    {
        FileSizeLimit limit(1008);  // room for 8 of the 16 bytes
        EXPECT_FALSE(addEncryptionInfo(img.c_str(), 2, "pw"));
    }
    EXPECT_EQ(lastErrorText().rfind("Write Error : ", 0), 0u) << lastErrorText();
    EXPECT_EQ(core::readWholeFile(img), body);
}

TEST(InfoTrailer, DamagedBlocksAreRefused) {
    testing_support::TempDir dir;
    const auto img = (dir / "d.img").string();
    const Bytes body = randomData(512, 14);
    auto withBlock = [&](const Bytes& block) {
        Bytes all = body;
        all.insert(all.end(), block.begin(), block.end());
        std::ofstream(img, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(all.data()), all.size());
    };
    const std::string pw = "image pw";
    const Bytes key = oracle::key(2, pw);
    uint8_t iv[16] = {};
    auto sealed = [&](const Bytes& plain) { return oracle::aesCbc(key, iv, plain.data(), 16, true); };

    // The forged block with a sound trailer is read: the damage below is what fails.
    withBlock(sealed(trailer(3, 16)));
    ASSERT_EQ(getFileEncryption(img.c_str(), pw.c_str()), 3);

    char otherMarker[12];
    std::memcpy(otherMarker, kStreamMarker, 12);
    otherMarker[0] ^= 0x20;
    const Bytes forged[] = {sealed(trailer(3, 17)), sealed(trailer(3, 31)), sealed(trailer(3, 15)),
                            sealed(trailer(3, 16, kStreamMarker, 1)), sealed(trailer(3, 16, otherMarker))};
    for (const auto& block : forged) {
        withBlock(block);
        EXPECT_EQ(getFileEncryption(img.c_str(), pw.c_str()), 0);
    }
    // Any flipped bit of a real block.
    ASSERT_TRUE(addEncryptionInfo(img.c_str(), 4, pw.c_str()));
    Bytes all = core::readWholeFile(img);
    const Bytes good(all.end() - 16, all.end());
    for (int bit = 0; bit < 128; bit += 7) {
        Bytes bad = good;
        bad[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        withBlock(bad);
        EXPECT_EQ(getFileEncryption(img.c_str(), pw.c_str()), 0) << bit;
    }
}
