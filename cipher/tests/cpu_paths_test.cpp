// SHA-1, CRC-32 and Blowfish's chaining modes on the instruction paths and on the portable
// code, against OpenSSL, zlib and Crypto++, for every length around the block and folding edges, at every alignment, whole and
// in uneven pieces; and the detection against what the kernel reports of the processor.
#include <crypto++/modes.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cipher/blowfish.h"
#include "cipher/cpu_paths.h"
#include "cipher/hash_md4.h"
#include "cipher/protection.h"
#include "oracle_suite.h"
#include "test_util.h"

using namespace cipher;

namespace {

// The flags line of /proc/cpuinfo holds the name as a word.
bool cpuFlag(const std::string& name) {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("flags", 0) != 0) continue;
        return (line + " ").find(" " + name + " ") != std::string::npos;
    }
    return false;
}

class CpuPaths : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { AllowCpuPaths(GetParam()); }
    void TearDown() override { AllowCpuPaths(true); }
};

std::vector<uint8_t> data(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(gen());
    return v;
}

// Piece lengths that cross block edges unevenly.
std::vector<size_t> pieces(size_t n, std::mt19937& gen) {
    std::vector<size_t> out;
    while (n) {
        const size_t p = std::min<size_t>(n, gen() % 700);
        out.push_back(p);
        n -= p;
    }
    return out;
}

}  // namespace

TEST_P(CpuPaths, DetectionFollowsTheProcessor) {
    EXPECT_EQ(Sha1UsesShaExtensions(), GetParam() && cpuFlag("sha_ni"));
    EXPECT_EQ(Crc32UsesCarrylessMultiply(), GetParam() && cpuFlag("pclmulqdq") && cpuFlag("sse4_1"));
    EXPECT_EQ(BlowfishUsesBitFieldExtract(), GetParam() && cpuFlag("bmi1"));
}

TEST_P(CpuPaths, Crc32MatchesZlib) {
    const auto buf = data((1 << 20) + 64, 1);
    std::mt19937 gen(2);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 1100; ++n) lengths.push_back(n);
    lengths.push_back(1 << 20);
    for (size_t n : lengths) {
        for (size_t align : {size_t(0), size_t(1), size_t(7), size_t(13)}) {
            const uint8_t* p = buf.data() + align;
            const uint32_t expected = uint32_t(crc32(0, p, uInt(n)));
            ASSERT_EQ(~UpdateCRC32(0xFFFFFFFFu, p, int64_t(n)), expected) << n << " at " << align;
        }
        if (n % 97 == 0 || n == (1 << 20)) {
            uint32_t crc = 0xFFFFFFFFu;
            size_t off = 0;
            for (size_t piece : pieces(n, gen)) {
                crc = UpdateCRC32(crc, buf.data() + off, int64_t(piece));
                off += piece;
            }
            EXPECT_EQ(~crc, uint32_t(crc32(0, buf.data(), uInt(n)))) << n << " in pieces";
        }
    }
}

TEST_P(CpuPaths, Sha1MatchesOpenSsl) {
    const auto buf = data((1 << 20) + 3, 3);
    std::mt19937 gen(4);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    lengths.push_back(buf.size());
    for (size_t n : lengths) {
        uint8_t expected[20];
        SHA1(buf.data(), n, expected);
        THash_SHA1 whole;
        whole.Init();
        whole.Update(buf.data(), n);
        whole.Finish();
        ASSERT_EQ(std::memcmp(whole.Digest(), expected, 20), 0) << n;
        THash_SHA1 split;
        split.Init();
        size_t off = 0;
        for (size_t piece : pieces(n, gen)) {
            split.Update(buf.data() + off, piece);
            off += piece;
        }
        split.Finish();
        ASSERT_EQ(std::memcmp(split.Digest(), expected, 20), 0) << n << " in pieces";
    }
}

// Each chaining mode over many blocks, whole and in uneven pieces of whole blocks (the
// feedback carried from call to call), for keys of several lengths: CTS against the feedback
// rule on Crypto++'s Blowfish, CBC and ECB against Crypto++'s modes; and back again, in
// pieces and in place (decryption takes the blocks in groups: counts around a group).
TEST_P(CpuPaths, BlowfishModesMatchCryptoPP) {
    std::mt19937 gen(5);
    for (size_t keySize : {size_t(4), size_t(7), size_t(16), size_t(32), size_t(56)}) {
        const auto keyBytes = data(keySize, uint32_t(10 + keySize));
        const std::string key(keyBytes.begin(), keyBytes.end());
        const cipher_test::OracleBlowfish oracle(key);
        const auto* k = reinterpret_cast<const uint8_t*>(key.data());
        for (size_t blocks : {size_t(1), size_t(3), size_t(4), size_t(5), size_t(7), size_t(512), size_t(8193)}) {
            SCOPED_TRACE(testing::Message() << keySize << "-byte key, " << blocks << " blocks");
            const auto bytes = data(blocks * 8, uint32_t(blocks));
            const std::string plain(bytes.begin(), bytes.end());
            std::string expected[3];
            expected[0] = cipher_test::ctsRule(oracle, oracle.iv(), plain, false);
            const std::string iv = oracle.iv();
            const auto* v = reinterpret_cast<const uint8_t*>(iv.data());
            CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption cbc(k, key.size(), v);
            CryptoPP::ECB_Mode<CryptoPP::Blowfish>::Encryption ecb(k, key.size());
            for (int m : {1, 2}) {
                expected[m].resize(plain.size());
                auto& e = m == 1 ? static_cast<CryptoPP::StreamTransformation&>(cbc) : ecb;
                e.ProcessData(reinterpret_cast<uint8_t*>(expected[m].data()),
                              reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
            }
            const TCipherMode modes[3] = {cmCTS, cmCBC, cmECB};
            for (int m = 0; m < 3; ++m) {
                TCipher_Blowfish bf;
                bf.Mode = modes[m];
                bf.Init(key.data(), int(key.size()), nullptr);
                std::string whole = plain;
                bf.EncipherBuffer(whole.data(), whole.data(), whole.size());
                ASSERT_EQ(cipher_test::hexOf(whole), cipher_test::hexOf(expected[m])) << "mode " << m;
                bf.RestartChain();
                std::string split(plain.size(), '\0');
                for (size_t off = 0; off < plain.size();) {
                    const size_t piece = std::min(plain.size() - off, 8 * (1 + gen() % 40));
                    bf.EncipherBuffer(plain.data() + off, split.data() + off, piece);
                    off += piece;
                }
                ASSERT_EQ(cipher_test::hexOf(split), cipher_test::hexOf(expected[m])) << "mode " << m << " in pieces";
                bf.RestartChain();
                std::string back(plain.size(), '\0');
                for (size_t off = 0; off < plain.size();) {
                    const size_t piece = std::min(plain.size() - off, 8 * (1 + gen() % 40));
                    bf.DecipherBuffer(whole.data() + off, back.data() + off, piece);
                    off += piece;
                }
                ASSERT_TRUE(back == plain) << "mode " << m << " back in pieces";
                bf.RestartChain();
                bf.DecipherBuffer(whole.data(), whole.data(), whole.size());
                ASSERT_TRUE(whole == plain) << "mode " << m << " back";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, CpuPaths, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Instructions" : "Portable"; });
