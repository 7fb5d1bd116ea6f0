// Known-answer tests of the standard block ciphers: published vectors and, in the same
// test, Crypto++ (and nettle for Twofish) over random keys and blocks.
#include <gtest/gtest.h>

#include <crypto++/3way.h>
#include <crypto++/gost.h>
#include <crypto++/idea.h>
#include <crypto++/safer.h>
#include <crypto++/shark.h>
#include <crypto++/square.h>
#include <crypto++/twofish.h>
#include <nettle/twofish.h>

#include <functional>
#include <memory>

#include "cipher/block_ciphers.h"
#include "helpers.h"

using namespace cipher;
using namespace algorithms_test;

namespace {

// Encrypts one block with our class keyed by raw bytes, checks that DecryptBlock restores it.
template <class C>
Bytes ours(const Bytes& key, const Bytes& plain, std::function<void(C&)> setup = {}) {
    auto c = std::make_shared<C>();
    if (setup) setup(*c);
    c->Init(key.data(), int(key.size()), nullptr);
    Bytes b = plain;
    c->EncryptBlock(b.data());
    Bytes back = b;
    c->DecryptBlock(back.data());
    EXPECT_EQ(hex(back), hex(plain)) << "decryption does not restore the block";
    return b;
}

template <class E>
Bytes cryptopp(const Bytes& key, const Bytes& plain) {
    E e(key.data(), key.size());
    Bytes out(plain.size());
    e.ProcessBlock(plain.data(), out.data());
    return out;
}

template <class E>
Bytes cryptoppRounds(const Bytes& key, const Bytes& plain, int rounds) {
    E e;
    e.SetKeyWithRounds(key.data(), key.size(), rounds);
    Bytes out(plain.size());
    e.ProcessBlock(plain.data(), out.data());
    return out;
}

struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

}  // namespace

TEST(OtherCipherKat, IdeaPublishedVectorAndCryptopp) {
    // Lai and Massey, "A Proposal for a New Block Encryption Standard" (1990), test data.
    EXPECT_EQ(hex(ours<TCipher_IDEA>(unhex("00010002000300040005000600070008"), unhex("0000000100020003"))),
              "11FBED2B01986DE5");
    std::mt19937 rng(1);
    for (int i = 0; i < 200; ++i) {
        const Bytes key = randomBytes(rng, 16), p = randomBytes(rng, 8);
        ASSERT_EQ(hex(ours<TCipher_IDEA>(key, p)), hex(cryptopp<CryptoPP::IDEA::Encryption>(key, p))) << hex(key);
    }
    // a short key is its bytes followed by zeros
    const Bytes shortKey = unhex("0102030405"), p = unhex("0011223344556677");
    Bytes padded = shortKey;
    padded.resize(16);
    EXPECT_EQ(hex(ours<TCipher_IDEA>(shortKey, p)), hex(cryptopp<CryptoPP::IDEA::Encryption>(padded, p)));
}

TEST(OtherCipherKat, TwofishPublishedVectorsCryptoppAndNettle) {
    // Schneier et al., Twofish paper, appendix: the three zero-plaintext vectors.
    const Vector published[] = {
        {"00000000000000000000000000000000", "00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
        {"0123456789ABCDEFFEDCBA98765432100011223344556677", "00000000000000000000000000000000",
         "CFD1D2E5A9BE9CDF501F13B892BD2248"},
        {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF", "00000000000000000000000000000000",
         "37527BE0052334B89F0CFCCAE87CFA20"},
    };
    for (const auto& v : published)
        EXPECT_EQ(hex(ours<TCipher_Twofish>(unhex(v.key), unhex(v.plain))), v.cipher) << v.key;

    std::mt19937 rng(2);
    for (int i = 0; i < 150; ++i) {
        const size_t len = std::vector<size_t>{16, 24, 32}[size_t(i % 3)];
        const Bytes key = randomBytes(rng, len), p = randomBytes(rng, 16);
        const Bytes mine = ours<TCipher_Twofish>(key, p);
        ASSERT_EQ(hex(mine), hex(cryptopp<CryptoPP::Twofish::Encryption>(key, p))) << hex(key);
        twofish_ctx ctx;
        twofish_set_key(&ctx, key.size(), key.data());
        Bytes n(16);
        twofish_encrypt(&ctx, 16, n.data(), p.data());
        ASSERT_EQ(hex(mine), hex(n));
    }
    // a 20-byte key is scheduled as that key followed by four zero bytes
    const Bytes k20 = randomBytes(rng, 20), p = randomBytes(rng, 16);
    Bytes k24 = k20;
    k24.resize(24);
    EXPECT_EQ(hex(ours<TCipher_Twofish>(k20, p)), hex(cryptopp<CryptoPP::Twofish::Encryption>(k24, p)));
    EXPECT_EQ(hex(ours<TCipher_Twofish>(k20, p)), hex(ours<TCipher_Twofish>(k24, p)));
}

TEST(OtherCipherKat, GostMatchesCryptopp) {
    // Crypto++'s GOST uses the same S-boxes (the reference listing's) and little-endian words.
    std::mt19937 rng(3);
    for (int i = 0; i < 200; ++i) {
        const Bytes key = randomBytes(rng, 32), p = randomBytes(rng, 8);
        ASSERT_EQ(hex(ours<TCipher_Gost>(key, p)), hex(cryptopp<CryptoPP::GOST::Encryption>(key, p))) << hex(key);
    }
}

TEST(OtherCipherKat, ThreeWayPublishedVectorsAndCryptopp) {
    // J. Daemen's reference implementation test data, printed as the 32-bit words a2 a1 a0.
    const Vector published[] = {
        {"00000000 00000000 00000000", "00000001 00000001 00000001", "ad21ecf7 83ae9dc4 4059c76e"},
        {"00000004 00000005 00000006", "00000001 00000002 00000003", "cab920cd d6144138 d2f05b5e"},
        {"bcdef012 456789ab def01234", "01234567 9abcdef0 23456789", "7cdb76b2 9cdddb6d 0aa55dbb"},
        {"cab920cd d6144138 d2f05b5e", "ad21ecf7 83ae9dc4 4059c76e", "15b155ed 6b13f17c 478ea871"},
    };
    for (const auto& v : published) {
        // our words are little-endian in memory, a0 first
        const auto words = [](const char* printed) {
            const Bytes b = unhex(printed);
            Bytes r(12);
            for (int w = 0; w < 3; ++w)
                std::copy(b.begin() + 4 * w, b.begin() + 4 * w + 4, r.begin() + 4 * (2 - w));
            return swapWords(r);
        };
        EXPECT_EQ(hex(ours<TCipher_3Way>(words(v.key), words(v.plain))), hex(words(v.cipher))) << v.key;
    }
    // Crypto++ reads big-endian words, so each word's bytes are reversed on the way.
    std::mt19937 rng(4);
    for (int i = 0; i < 200; ++i) {
        const Bytes key = randomBytes(rng, 12), p = randomBytes(rng, 12);
        const Bytes expected = swapWords(cryptopp<CryptoPP::ThreeWay::Encryption>(swapWords(key), swapWords(p)));
        ASSERT_EQ(hex(ours<TCipher_3Way>(key, p)), hex(expected)) << hex(key);
    }
}

TEST(OtherCipherKat, SaferMatchesCryptoppWithTheRoundCountsOfTheClasses) {
    // SAFER K-64 test data of Massey's SAFER papers (also in Crypto++'s saferval.dat).
    EXPECT_EQ(hex(ours<TCipher_SAFER_K64>(unhex("0807060504030201"), unhex("0102030405060708"))), "C8F29CDD87783ED9");
    std::mt19937 rng(5);
    for (int i = 0; i < 100; ++i) {
        const Bytes k8 = randomBytes(rng, 8), k16 = randomBytes(rng, 16), p = randomBytes(rng, 8);
        ASSERT_EQ(hex(ours<TCipher_SAFER_K64>(k8, p)), hex(cryptoppRounds<CryptoPP::SAFER_K::Encryption>(k8, p, 6)));
        ASSERT_EQ(hex(ours<TCipher_SAFER_SK64>(k8, p)), hex(cryptoppRounds<CryptoPP::SAFER_SK::Encryption>(k8, p, 6)));
        ASSERT_EQ(hex(ours<TCipher_SAFER_K128>(k16, p)),
                  hex(cryptoppRounds<CryptoPP::SAFER_K::Encryption>(k16, p, 10)));
        ASSERT_EQ(hex(ours<TCipher_SAFER_SK128>(k16, p)),
                  hex(cryptoppRounds<CryptoPP::SAFER_SK::Encryption>(k16, p, 10)));
        // other round counts set on the object before keying follow along
        const int rounds = 4 + i % 10;
        auto withRounds = [rounds](TCipher_SAFER& c) { c.Rounds = rounds; };
        ASSERT_EQ(hex(ours<TCipher_SAFER_SK128>(k16, p, withRounds)),
                  hex(cryptoppRounds<CryptoPP::SAFER_SK::Encryption>(k16, p, rounds)));
        ASSERT_EQ(hex(ours<TCipher_SAFER_K64>(k8, p, withRounds)),
                  hex(cryptoppRounds<CryptoPP::SAFER_K::Encryption>(k8, p, rounds)));
    }
}

TEST(OtherCipherKat, SharkMatchesCryptopp) {
    std::mt19937 rng(6);
    for (int i = 0; i < 200; ++i) {
        const Bytes key = randomBytes(rng, 16), p = randomBytes(rng, 8);
        ASSERT_EQ(hex(ours<TCipher_Shark>(key, p)), hex(cryptopp<CryptoPP::SHARK::Encryption>(key, p))) << hex(key);
    }
}

TEST(OtherCipherKat, SquarePublishedVectorAndCryptopp) {
    // Square reference implementation (P. Barreto), test vector with the key and plaintext
    // 00 01 02 .. 0F (as in Crypto++'s squareva.dat).
    EXPECT_EQ(hex(ours<TCipher_Square>(unhex("000102030405060708090A0B0C0D0E0F"),
                                       unhex("000102030405060708090A0B0C0D0E0F"))),
              "7C3491D94994E70F0EC2E7A5CCB5A14F");
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        const Bytes key = randomBytes(rng, 16), p = randomBytes(rng, 16);
        ASSERT_EQ(hex(ours<TCipher_Square>(key, p)), hex(cryptopp<CryptoPP::Square::Encryption>(key, p))) << hex(key);
    }
}
