// Cipher base: the eight modes against Crypto++ or the mode rules built on Crypto++'s
// Blowfish, key setup, restart, wiping and failures.
#include <crypto++/modes.h>
#include <crypto++/sha.h>
#include <gtest/gtest.h>

#include "cipher/blowfish.h"
#include "cipher/hash_md4.h"
#include "oracle_suite.h"
#include "test_util.h"

using namespace cipher;
using namespace cipher_test;

namespace {

const std::string kKey = ripemd256("mode key");

std::unique_ptr<TCipher_Blowfish> keyed(TCipherMode mode) {
    auto bf = std::make_unique<TCipher_Blowfish>();
    bf->Mode = mode;
    bf->Init(kKey.data(), int(kKey.size()), nullptr);
    return bf;
}

std::string encipher(TCipher& c, std::string data) {
    c.EncipherBuffer(data.data(), data.data(), data.size());
    return data;
}
std::string decipher(TCipher& c, std::string data) {
    c.DecipherBuffer(data.data(), data.data(), data.size());
    return data;
}

template <class Mode>
std::string cryptopp(const std::string& iv, const std::string& data, int feedback = 0) {
    const auto* k = reinterpret_cast<const uint8_t*>(kKey.data());
    const auto* v = reinterpret_cast<const uint8_t*>(iv.data());
    std::unique_ptr<typename Mode::Encryption> e =
        feedback ? std::make_unique<typename Mode::Encryption>(k, kKey.size(), v, feedback)  // CFB segment size
                 : std::make_unique<typename Mode::Encryption>(k, kKey.size(), v);
    std::string out(data.size(), '\0');
    e->ProcessData(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(data.data()), data.size());
    return out;
}

}  // namespace

TEST(CipherModes, CbcWholeBlocksMatchCryptoPPAndTailFollowsTheStreamRule) {
    OracleBlowfish oracle(kKey);
    const std::string data = patternBytes(64 + 5, 1);
    auto bf = keyed(cmCBC);
    const std::string out = encipher(*bf, data);
    EXPECT_EQ(hexOf(out.substr(0, 64)), hexOf(cryptopp<CryptoPP::CBC_Mode<CryptoPP::Blowfish>>(oracle.iv(), data.substr(0, 64))));
    // tail: in xor E(F), F being the last ciphertext block
    std::string b = out.substr(56, 8);
    oracle.encrypt(reinterpret_cast<uint8_t*>(b.data()));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(uint8_t(out[64 + i]), uint8_t(data[64 + i] ^ b[i]));
    bf->RestartChain();
    EXPECT_TRUE(decipher(*bf, out) == data);
}

TEST(CipherModes, CtsIsTheLibraryFeedbackRule) {
    OracleBlowfish oracle(kKey);
    for (size_t n : {0, 1, 8, 13, 64, 4097}) {
        const std::string data = patternBytes(n, 2);
        auto bf = keyed(cmCTS);
        const std::string out = encipher(*bf, data);
        EXPECT_EQ(hexOf(out), hexOf(ctsRule(oracle, oracle.iv(), data, false))) << n;
        bf->RestartChain();
        EXPECT_TRUE(decipher(*bf, out) == data) << n;
    }
}

TEST(CipherModes, CtsChangeInBlockKChangesOnlyBlockKAndLater) {
    const std::string data = patternBytes(80, 3);
    std::string changed = data;
    changed[8 * 4 + 3] ^= 0x01;
    auto a = keyed(cmCTS);
    auto b = keyed(cmCTS);
    const std::string x = encipher(*a, data), y = encipher(*b, changed);
    for (size_t blk = 0; blk < 10; ++blk) {
        const bool same = x.substr(blk * 8, 8) == y.substr(blk * 8, 8);
        EXPECT_EQ(same, blk < 4) << blk;
    }
}

TEST(CipherModes, CfbIsEightBitCfbOfCryptoPP) {
    OracleBlowfish oracle(kKey);
    const std::string data = patternBytes(37, 4);
    auto bf = keyed(cmCFB);
    const std::string out = encipher(*bf, data);
    EXPECT_EQ(hexOf(out), hexOf(cryptopp<CryptoPP::CFB_Mode<CryptoPP::Blowfish>>(oracle.iv(), data, 1)));
    bf->RestartChain();
    EXPECT_TRUE(decipher(*bf, out) == data);
}

TEST(CipherModes, OfbIsEightBitOutputFeedback) {
    OracleBlowfish oracle(kKey);
    const std::string data = patternBytes(37, 5);
    std::string f = oracle.iv(), expected = data;
    for (auto& ch : expected) {
        std::string b = f;
        oracle.encrypt(reinterpret_cast<uint8_t*>(b.data()));
        ch = char(ch ^ b[0]);
        f = f.substr(1) + b[0];
    }
    auto bf = keyed(cmOFB);
    const std::string out = encipher(*bf, data);
    EXPECT_EQ(hexOf(out), hexOf(expected));
    bf->RestartChain();
    EXPECT_TRUE(decipher(*bf, out) == data);
}

TEST(CipherModes, EcbMatchesCryptoPPAndRefusesATail) {
    const std::string data = patternBytes(32, 6);
    auto bf = keyed(cmECB);
    CryptoPP::ECB_Mode<CryptoPP::Blowfish>::Encryption e(reinterpret_cast<const uint8_t*>(kKey.data()), kKey.size());
    std::string expected(32, '\0');
    e.ProcessData(reinterpret_cast<uint8_t*>(expected.data()), reinterpret_cast<const uint8_t*>(data.data()), 32);
    const std::string out = encipher(*bf, data);
    EXPECT_EQ(hexOf(out), hexOf(expected));
    EXPECT_TRUE(decipher(*bf, out) == data);

    std::string odd = patternBytes(13, 7);
    const std::string before = odd;
    try {
        bf->EncipherBuffer(odd.data(), odd.data(), odd.size());
        FAIL();
    } catch (const ECipherException& ex) {
        EXPECT_EQ(ex.Reason, ECipherException::kTailNotAllowed);
    }
    EXPECT_EQ(odd, before);  // nothing written, not even the whole block
    EXPECT_THROW(bf->DecipherBuffer(odd.data(), odd.data(), odd.size()), ECipherException);
}

TEST(CipherModes, MacModesLeaveDataAndAgreeBothWays) {
    OracleBlowfish oracle(kKey);
    const std::string data = patternBytes(40, 8);
    for (TCipherMode mode : {cmCTSMAC, cmCBCMAC, cmCFBMAC}) {
        auto enc = keyed(mode), dec = keyed(mode);
        std::string a = data, b = data;
        enc->EncipherBuffer(a.data(), a.data(), a.size());
        dec->DecipherBuffer(b.data(), b.data(), b.size());
        EXPECT_TRUE(a == data && b == data) << int(mode);
        EXPECT_EQ(hexOf(enc->Feedback(), 8), hexOf(dec->Feedback(), 8)) << int(mode);
        EXPECT_NE(hexOf(enc->Feedback(), 8), hexOf(enc->InitVector(), 8)) << int(mode);
    }
    // CBC-MAC of whole blocks: the last block of the CBC ciphertext.
    auto mac = keyed(cmCBCMAC);
    std::string d = data;
    mac->EncipherBuffer(d.data(), d.data(), d.size());
    EXPECT_EQ(hexOf(mac->Feedback(), 8),
              hexOf(cryptopp<CryptoPP::CBC_Mode<CryptoPP::Blowfish>>(oracle.iv(), data).substr(32, 8)));
}

TEST(CipherModes, UnkeyedCipherRaisesReasonThree) {
    TCipher_Blowfish bf;
    uint8_t buf[8] = {};
    try {
        bf.EncipherBuffer(buf, buf, 8);
        FAIL();
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.Reason, 3);
        EXPECT_EQ(std::string(e.what()), "TCipher_Blowfish is not initialized call Init() or InitKey() before.");
    }
    EXPECT_THROW(bf.DecipherBuffer(buf, buf, 8), ECipherException);
    EXPECT_THROW(bf.ProcessBuffer(buf, 8, caEncode), ECipherException);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bf.InitVector()[i], 0xFF);
}

TEST(CipherModes, StrictKeySizeRaisesReasonTwoAndLeavesTheCipherWiped) {
    const std::string key = patternBytes(60);
    StrictKeySize = true;
    TCipher_Blowfish bf;
    try {
        bf.Init(key.data(), 60, nullptr);
        StrictKeySize = false;
        FAIL();
    } catch (const ECipherException& e) {
        StrictKeySize = false;
        EXPECT_EQ(e.Reason, 2);
        EXPECT_EQ(std::string(e.what()), "Length from Encryptionkey is invalid.\r\nKeysize for TCipher_Blowfish must be to 0-56 bytes");
    }
    EXPECT_FALSE(bf.Initialized());
    bf.Init(key.data(), 60, nullptr);  // switch off: cut to 56
    TCipher_Blowfish cut;
    cut.Init(key.data(), 56, nullptr);
    EXPECT_EQ(hexOf(bf.InitVector(), 8), hexOf(cut.InitVector(), 8));
}

TEST(CipherModes, InitKeyLeavesNoReadableDigestInTheKeyHash) {
    for (TCipherMode mode : {cmCTS, cmCBC, cmCTSMAC, cmCBCMAC, cmCFBMAC}) {
        TCipher_Blowfish bf;
        bf.Mode = mode;
        bf.InitKey("key text");
        const auto h = bf.KeyHash();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h->Digest()), 32).find(ripemd256("key text").substr(0, 8)),
                  std::string::npos)
            << int(mode);
        EXPECT_EQ(hexOf(bf.Feedback(), 8), hexOf(bf.InitVector(), 8));
    }
    // The keying itself does not depend on the mode.
    TCipher_Blowfish a, b;
    b.Mode = cmCBCMAC;
    a.InitKey("key text");
    b.InitKey("key text");
    EXPECT_EQ(hexOf(a.InitVector(), 8), hexOf(b.InitVector(), 8));
    OracleBlowfish oracle(ripemd256("key text"));
    EXPECT_EQ(hexOf(a.InitVector(), 8), hexOf(oracle.iv()));
}

TEST(CipherModes, GivenInitialVectorAndRestart) {
    TCipher_Blowfish bf;
    const std::string iv = "12345678";
    bf.Init(kKey.data(), 32, iv.data());
    EXPECT_EQ(hexOf(bf.InitVector(), 8), hexOf(iv));
    std::string d = patternBytes(16);
    bf.EncipherBuffer(d.data(), d.data(), 16);
    const std::string feedback = hexOf(bf.Feedback(), 8);
    bf.RestartChain();
    EXPECT_EQ(hexOf(bf.Feedback(), 8), hexOf(iv));
    EXPECT_EQ(hexOf(bf.Scratch(), 8), feedback);
}

TEST(CipherModes, RegistryNamesAndLookup) {
    EXPECT_EQ(CipherDisplayName(&TCipher_Blowfish::ClassInfo), "Blowfish");
    for (const char* name : {"TCipher_Blowfish", "Blowfish", "blowfish"})
        EXPECT_EQ(LookupCipherClass(name), &TCipher_Blowfish::ClassInfo) << name;
    EXPECT_EQ(LookupCipherClass("Blow fish"), nullptr);
    EXPECT_EQ(StandardCipherClass(), &TCipher_Blowfish::ClassInfo);
    EXPECT_EQ(TCipher_Blowfish::ClassInfo.maxKeySize, 56);
    EXPECT_EQ(TCipher_Blowfish::ClassInfo.contextSize, 4168);
}

// cmECB keys like every other mode, also with a key hash whose digest is not whole blocks.
TEST(CipherModes, EcbKeysFromATwentyByteDigest) {
    TCipher_Blowfish bf;
    bf.Mode = cmECB;
    bf.SetKeyHashClass(&THash_SHA1::ClassInfo);
    ASSERT_NO_THROW(bf.InitKey("key text"));
    std::string key(20, '\0');
    CryptoPP::SHA1().CalculateDigest(reinterpret_cast<uint8_t*>(key.data()), reinterpret_cast<const uint8_t*>("key text"), 8);
    OracleBlowfish oracle(key);
    const std::string data = patternBytes(16, 3);
    std::string expected = data;
    oracle.encrypt(reinterpret_cast<uint8_t*>(expected.data()));
    oracle.encrypt(reinterpret_cast<uint8_t*>(expected.data()) + 8);
    EXPECT_EQ(hexOf(encipher(bf, data)), hexOf(expected));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bf.KeyHash()->Digest()), 20).find(key.substr(16, 4)),
              std::string::npos);
}
