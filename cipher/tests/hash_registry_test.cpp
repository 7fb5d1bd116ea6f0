// Hash registry, key-stream and scramble actions, TMAC.
#include <gtest/gtest.h>

#include "cipher/blowfish.h"
#include "cipher/checksum.h"
#include "cipher/hash_md4.h"
#include "cipher/string_format.h"
#include "oracle_suite.h"
#include "test_util.h"

using namespace cipher;
using namespace cipher_test;

TEST(HashRegistry, LookupByClassNameShortNameAndRegisteredName) {
    for (const char* name : {"THash_RipeMD256", "RipeMD256", "ripemd256", "Ripe Message Digest 256", "ripe message digest 256"})
        EXPECT_EQ(LookupHashClass(name), &THash_RipeMD256::ClassInfo) << name;
    EXPECT_EQ(LookupHashClass("RIPEMD-256"), nullptr);
    EXPECT_EQ(LookupHashClass("Thash_CRC16_Standard"), &Thash_CRC16_Standard::ClassInfo);
    EXPECT_EQ(LookupHashClass("CRC-16 Standard"), &Thash_CRC16_Standard::ClassInfo);
    EXPECT_EQ(HashDisplayName(&THash_RipeMD256::ClassInfo), "Ripe Message Digest 256");
    EXPECT_EQ(StandardHashClass(), &THash_RipeMD256::ClassInfo);
}

TEST(HashRegistry, OrderAndLinesOfOurClasses) {
    std::vector<std::string> lines;
    for (const auto& l : HashRegistry()) lines.push_back(l.line());
    auto pos = [&](const std::string& s) { return std::find(lines.begin(), lines.end(), s) - lines.begin(); };
    const std::vector<std::string> ours = {
        "Message Digest 4=Hash", "Message Digest 5=Hash", "Secure Hash Algorithm=Hash",
        "Secure Hash Algorithm 1=Hash", "Ripe Message Digest 128=Hash", "Ripe Message Digest 160=Hash",
        "Ripe Message Digest 256=Hash", "Ripe Message Digest 320=Hash", "XOR-16=Checksum", "XOR-32=Checksum",
        "CRC-16 CCITT=Checksum", "CRC-16 Standard=Checksum", "CRC-32=Checksum"};
    for (size_t i = 0; i < ours.size(); ++i) {
        ASSERT_LT(size_t(pos(ours[i])), lines.size()) << ours[i];
        if (i) {
            EXPECT_LT(pos(ours[i - 1]), pos(ours[i]));
        }
    }
    EXPECT_EQ(lines.front(), "Message Digest 4=Hash");
    EXPECT_EQ(lines.back(), "CRC-32=Checksum");
}

TEST(HashRegistry, ReRegisteringReplacesTheLineInPlace) {
    const auto before = HashRegistry();
    ASSERT_TRUE(AddHashClass(&THash_MD5::ClassInfo, "  Message Digest 5 ", "Changed"));
    const auto after = HashRegistry();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].cls, after[i].cls);
        if (after[i].cls == &THash_MD5::ClassInfo) {
            EXPECT_EQ(after[i].line(), "Message Digest 5=Changed");
        }
    }
    AddHashClass(&THash_MD5::ClassInfo, "Message Digest 5", "Hash");
    EXPECT_FALSE(AddHashClass(nullptr, "x", "y"));
}

TEST(HashRegistry, DigestTextInAFormat) {
    EXPECT_EQ(DigestText(&THash_RipeMD256::ClassInfo, "abc", nullptr, 1016),
              "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65");
    EXPECT_EQ(DigestText(&THash_RipeMD256::ClassInfo, "abc", nullptr, 1016), hexOf(ripemd256("abc")));
}

TEST(HashActions, ScrambleReplacesPiecesByDigests) {
    const std::string data = patternBytes(70, 1);
    std::string buf = data;
    THash_RipeMD256 h;
    h.ProcessBuffer(buf.data(), buf.size(), caScramble);
    // first piece: digest of the first 32 bytes
    EXPECT_EQ(hexOf(buf.substr(0, 32)), hexOf(ripemd256(data.substr(0, 32))));
    EXPECT_NE(buf.substr(32), data.substr(32));
}

TEST(HashActions, MacKeysTheStartValues) {
    auto run = [](const char* password) {
        auto mac = std::make_shared<TMAC>(password, nullptr);
        THash_RipeMD256 h(mac);
        h.Init();
        h.Update("message", 7);
        h.Finish();
        return hexOf(h.Digest(), 32);
    };
    EXPECT_EQ(run(""), hexOf(ripemd256("message")));
    EXPECT_NE(run("pw"), run(""));
    EXPECT_EQ(run("pw"), run("pw"));
    EXPECT_NE(run("pw"), run("pw2"));
    // The start values are XORed with the password's digest.
    auto mac = std::make_shared<TMAC>("pw", nullptr);
    THash_RipeMD256 keyedHash(mac), plain;
    keyedHash.Init();
    plain.Init();
    const std::string pwDigest = ripemd256("pw");
    for (int i = 0; i < 32; ++i) EXPECT_EQ(uint8_t(keyedHash.Digest()[i] ^ plain.Digest()[i]), uint8_t(pwDigest[size_t(i)]));
}

TEST(HashActions, MacPasswordCanBeReplaced) {
    auto digestWith = [](const std::shared_ptr<TMAC>& mac) {
        THash_RipeMD256 h(mac);
        h.Init();
        h.Update("message", 7);
        h.Finish();
        return hexOf(h.Digest(), 32);
    };
    auto mac = std::make_shared<TMAC>("first password, longer than any short-string buffer", nullptr);
    mac->SetPassword("pw");
    EXPECT_EQ(mac->Password(), "pw");
    EXPECT_EQ(digestWith(mac), digestWith(std::make_shared<TMAC>("pw", nullptr)));
    mac->SetPassword("");
    EXPECT_EQ(digestWith(mac), hexOf(ripemd256("message")));
}

TEST(HashActions, MacWithANextCoderTransformsTheFinishedDigest) {
    auto bf = std::make_shared<TCipher_Blowfish>("k");
    auto mac = std::make_shared<TMAC>("", bf);  // no password: start values unchanged
    THash_RipeMD256 h(mac);
    h.Init();
    h.Update("abc", 3);
    h.Finish();
    OracleBlowfish oracle(ripemd256("k"));
    EXPECT_EQ(hexOf(h.Digest(), 32), hexOf(ctsRule(oracle, oracle.iv(), ripemd256("abc"), false)));
}
