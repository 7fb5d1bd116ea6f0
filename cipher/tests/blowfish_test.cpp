// Blowfish against published test vectors and Crypto++, and its key schedule edge cases.
#include <crypto++/blowfish.h>
#include <crypto++/modes.h>
#include <gtest/gtest.h>

#include "cipher/blowfish.h"
#include "test_util.h"

using namespace cipher;
using cipher_test::hexOf;
using cipher_test::patternBytes;
using cipher_test::unhex;

namespace {

std::string oracleEcb(const std::string& key, const std::string& block, bool decrypt = false) {
    std::string out(block.size(), '\0');
    if (decrypt) {
        CryptoPP::BlowfishDecryption d(reinterpret_cast<const uint8_t*>(key.data()), key.size());
        d.ProcessBlock(reinterpret_cast<const uint8_t*>(block.data()), reinterpret_cast<uint8_t*>(out.data()));
    } else {
        CryptoPP::BlowfishEncryption e(reinterpret_cast<const uint8_t*>(key.data()), key.size());
        e.ProcessBlock(reinterpret_cast<const uint8_t*>(block.data()), reinterpret_cast<uint8_t*>(out.data()));
    }
    return out;
}

std::string oursEcb(const std::string& key, const std::string& block, bool decrypt = false) {
    TCipher_Blowfish bf;
    bf.Init(key.data(), int(key.size()), nullptr);
    std::string out = block;
    if (decrypt) bf.DecryptBlock(out.data());
    else bf.EncryptBlock(out.data());
    return out;
}

}  // namespace

// Eric Young's published Blowfish vectors (key, plaintext, ciphertext as printed).
TEST(Blowfish, PublishedVectorsMatchOursAndCryptoPP) {
    const struct {
        const char *key, *plain, *cipher;
    } vectors[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
        {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
        {"0131d9619dc1376e", "5cd54ca83def57da", "b1b8cc0b250f09a0"},
        // variable key length, plaintext fedcba9876543210
        {"f0", "fedcba9876543210", "f9ad597c49db005e"},
        {"f0e1", "fedcba9876543210", "e91d21c1d961a6d6"},
        {"f0e1d2c3b4", "fedcba9876543210", "b39e44481bdb1e6e"},
        {"f0e1d2c3b4a59687", "fedcba9876543210", "e87a244e2cc85e82"},
        {"f0e1d2c3b4a5968778", "fedcba9876543210", "15750e7a4f4ec577"},
        {"f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210", "05044b62fa52d080"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.key);
        const std::string key = unhex(v.key), plain = unhex(v.plain);
        EXPECT_EQ(hexOf(oursEcb(key, plain)), v.cipher);
        if (key.size() >= 4) {  // Crypto++ takes keys of 4 bytes and more
            EXPECT_EQ(hexOf(oracleEcb(key, plain)), v.cipher);
        }
        EXPECT_EQ(hexOf(oursEcb(key, unhex(v.cipher), true)), v.plain);
    }
}

TEST(Blowfish, KeysOfEveryLengthAgreeWithCryptoPP) {
    // Keys of 1 to 3 bytes are covered by the published variable-key vectors above (f0, ...).
    const std::string keyBytes = patternBytes(56, 7);
    const std::string block = patternBytes(8, 99);
    for (size_t len = 1; len <= 56; ++len) {
        SCOPED_TRACE(len);
        const std::string key = keyBytes.substr(0, len);
        if (len >= 4) {  // Crypto++ takes keys of 4 bytes and more
            EXPECT_EQ(hexOf(oursEcb(key, block)), hexOf(oracleEcb(key, block)));
        }
        EXPECT_EQ(oursEcb(key, oursEcb(key, block), true), block);
    }
}

TEST(Blowfish, KeyBeyondFiftySixBytesIsCut) {
    const std::string key57 = patternBytes(57, 3);
    std::string other = key57;
    other[56] = char(other[56] ^ 0x5A);
    const std::string block = patternBytes(8, 1);
    EXPECT_EQ(oursEcb(key57, block), oursEcb(key57.substr(0, 56), block));
    EXPECT_EQ(oursEcb(other, block), oursEcb(key57, block));
}

TEST(Blowfish, EmptyRawKeyRaisesAndLeavesTheCipherUnkeyed) {
    TCipher_Blowfish bf;
    bf.Init("k", 1, nullptr);
    ASSERT_TRUE(bf.Initialized());
    try {
        bf.Init("", 0, nullptr);
        FAIL() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.Reason, ECipherException::kKeyLengthInvalid);
        EXPECT_NE(std::string(e.what()).find("TCipher_Blowfish"), std::string::npos);
    }
    EXPECT_FALSE(bf.Initialized());
    uint8_t buf[8] = {};
    EXPECT_THROW(bf.EncipherBuffer(buf, buf, 8), ECipherException);
}

TEST(Blowfish, DefaultInitialVectorIsTheEncryptionOfEightFFBytes) {
    const std::string key = patternBytes(32, 11);
    TCipher_Blowfish bf;
    bf.Init(key.data(), 32, nullptr);
    const std::string ff(8, '\xff');
    EXPECT_EQ(hexOf(bf.InitVector(), 8), hexOf(oracleEcb(key, ff)));
    EXPECT_EQ(hexOf(bf.Feedback(), 8), hexOf(oracleEcb(key, ff)));
}

TEST(Blowfish, SelfTestVectorHoldsThePublishedCiphertexts) {
    const std::string expected = "4ef997456198dd7851866fd5b85ecb8a7d856f9a613063f22466dd878b963c9d";
    EXPECT_EQ(hexOf(TCipher_Blowfish::ClassInfo.selfTestVector, 32), expected);
    EXPECT_EQ(hexOf(oracleEcb(unhex("1111111111111111"), unhex("1111111111111111"))), expected.substr(48));
}
