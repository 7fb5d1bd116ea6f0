// The library's own block constructions (Q128, SCOP, the TEA variants, SAFER-40 and the
// SAFER base): their constants, their rules restated from the definitions, and their
// behaviour inside the cipher frame.
#include <gtest/gtest.h>

#include <crypto++/safer.h>
#include <openssl/sha.h>

#include <memory>

#include "cipher/block_ciphers.h"
#include "core/bytes.h"
#include "helpers.h"
#include "tables.h"

using namespace cipher;
using namespace algorithms_test;

namespace {

// Constructs a C and keys it with the raw bytes, passing nullptr as Init's third argument. The
// shared_ptr lets tests chain calls on a temporary cipher.
template <class C>
std::shared_ptr<C> keyed(const Bytes& key) {
    auto c = std::make_shared<C>();
    c->Init(key.data(), int(key.size()), nullptr);
    return c;
}

// The block is taken by value, so the caller's plaintext stays intact and the enciphered copy is
// returned.
Bytes encryptBlock(TCipher& c, Bytes block) {
    c.EncryptBlock(block.data());
    return block;
}

// The Q128 table as its comment defines it, rebuilt with OpenSSL's SHA-256.
std::vector<uint32_t> q128Table() {
    // Entries 0..3 and 1023 are fixed constants. Entries 4..1022 are the first four SHA-256 digest
    // bytes, read little-endian, of the 16-byte label followed by the index.
    std::vector<uint32_t> q(1024);
    q[0] = 0xD6D92632;
    q[1] = 0x5E84404D;
    q[2] = 0x4F341282;
    q[3] = 0x71654B06;
    q[1023] = 0x109C2D17;
    for (uint32_t i = 4; i < 1023; ++i) {
        // 16 label bytes and then, at bytes 16..19, the index as a little-endian word; i = 4
        // appends 04 00 00 00.
        uint8_t in[20] = {'Q', '1', '2', '8', ' ', 't', 'a', 'b', 'l', 'e', ' ', 'e', 'n', 't', 'r', 'y'};
        core::putLE32(in + 16, i);
        uint8_t md[SHA256_DIGEST_LENGTH];
        SHA256(in, sizeof in, md);
        q[i] = core::getLE32(md);
    }
    return q;
}

// Called here only with n = 10, where both shifts stay inside 1..31.
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
uint32_t rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

}  // namespace

TEST(OwnCiphers, Q128TableIsTheDocumentedOne) {
    const auto q = q128Table();
    // Checks all 1024 entries and names the first index that differs.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(algorithms::tables::kQ128[i], q[size_t(i)]) << "entry " << i;
}

// Restates Q128 from its rules and compares 50 random key/plaintext pairs with the class, both
// forwards and back.
TEST(OwnCiphers, Q128FollowsItsRoundAndKeyRules) {
    const auto q = q128Table();
    std::mt19937 rng(21);
    for (int n = 0; n < 50; ++n) {
        const Bytes key = randomBytes(rng, 16), plain = randomBytes(rng, 16);
        uint32_t x[4], rk[16][4];
        for (int i = 0; i < 4; ++i) x[i] = core::getLE32(key.data() + 4 * i);
        // Nineteen passes of the cyclic table step; passes 4..19 give the 16 round keys (19 - 4 +
        // 1 = 16), which fills rk exactly.
        for (int it = 1; it <= 19; ++it) {
            x[1] ^= q[x[0] & 1023], x[0] = rotr(x[0], 10);
            x[2] ^= q[x[1] & 1023], x[1] = rotr(x[1], 10);
            x[3] ^= q[x[2] & 1023], x[2] = rotr(x[2], 10);
            x[0] ^= q[x[3] & 1023], x[3] = rotr(x[3], 10);
            if (it >= 4)
                for (int i = 0; i < 4; ++i) rk[it - 4][i] = x[i];
        }
        uint32_t w[4];
        for (int i = 0; i < 4; ++i) w[i] = core::getLE32(plain.data() + 4 * i);
        for (auto& k : rk) {
            // Each round chains a into b into c, and every table index is the low 10 bits of the
            // previous word. Afterwards w[1..3] take a, b and c rotated left by 10, while w[0]
            // mixes its own rotated value.
            const uint32_t a = w[1] ^ (q[w[0] & 1023] + k[0]);
            const uint32_t b = w[2] ^ (q[a & 1023] + k[1]);
            const uint32_t c = w[3] ^ (q[b & 1023] + k[2]);
            w[0] = rotl(w[0], 10) ^ (q[c & 1023] + k[3]);
            w[1] = rotl(a, 10), w[2] = rotl(b, 10), w[3] = rotl(c, 10);
        }
        Bytes expected(16);
        for (int i = 0; i < 4; ++i) core::putLE32(expected.data() + 4 * i, w[i]);
        auto c = keyed<TCipher_Q128>(key);
        const Bytes got = encryptBlock(*c, plain);
        ASSERT_EQ(hex(got), hex(expected));
        Bytes back = got;
        // Decrypting the computed ciphertext must give back the plaintext, so DecryptBlock inverts
        // the same schedule.
        c->DecryptBlock(back.data());
        ASSERT_EQ(hex(back), hex(plain));
    }
}

TEST(OwnCiphers, TeaVariantsFollowTheirRoundFunctions) {
    std::mt19937 rng(22);
    // 0 and 40 lie outside the accepted range and clamp to 16 and 32; 16, 20 and 32 pass through
    // unchanged.
    for (int rounds : {0, 16, 20, 32, 40}) {
        const Bytes key = randomBytes(rng, 16), plain = randomBytes(rng, 8);
        const int r = rounds < 16 ? 16 : rounds > 32 ? 32 : rounds;
        uint32_t k[4];
        for (int i = 0; i < 4; ++i) k[i] = core::getLE32(key.data() + 4 * i);
        uint32_t y = core::getLE32(plain.data()), z = core::getLE32(plain.data() + 4), sum = 0;
        // Plain TEA: sum grows before each round, y always uses k[0] and k[1], and z uses k[2] and
        // k[3].
        for (int i = 0; i < r; ++i) {
            sum += 0x9E3779B9;
            y += ((((z << 4) + k[0]) ^ z) + sum) ^ ((z >> 5) + k[1]);
            z += ((((y << 4) + k[2]) ^ y) + sum) ^ ((y >> 5) + k[3]);
        }
        Bytes tea(8);
        core::putLE32(tea.data(), y);
        core::putLE32(tea.data() + 4, z);

        // The extended variant starts again from the same plaintext. Its key word is picked by sum
        // & 3 for y and (sum >> 11) & 3 for z, and sum is advanced between the two halves.
        y = core::getLE32(plain.data()), z = core::getLE32(plain.data() + 4), sum = 0;
        for (int i = 0; i < r; ++i) {
            y += ((z << 4) ^ (z >> 5)) + (sum ^ z) + k[sum & 3];
            sum += 0x9E3779B9;
            z += ((y << 4) ^ (y >> 5)) + (sum ^ y) + k[(sum >> 11) & 3];
        }
        Bytes tean(8);
        core::putLE32(tean.data(), y);
        core::putLE32(tean.data() + 4, z);

        auto a = std::make_shared<TCipher_TEA>();
        auto b = std::make_shared<TCipher_TEAN>();
        // Rounds is set before Init, and the clamped value is expected to be readable afterwards,
        // checked through a.
        a->Rounds = b->Rounds = rounds;
        a->Init(key.data(), 16, nullptr);
        b->Init(key.data(), 16, nullptr);
        EXPECT_EQ(a->Rounds, r);
        EXPECT_EQ(hex(encryptBlock(*a, plain)), hex(tea)) << rounds;
        EXPECT_EQ(hex(encryptBlock(*b, plain)), hex(tean)) << rounds;
        // Ensures the two variants really differ, so one cannot pass by copying the other's round.
        EXPECT_NE(hex(tea), hex(tean));
        Bytes back = tea;
        a->DecryptBlock(back.data());
        EXPECT_EQ(hex(back), hex(plain));
        back = tean;
        b->DecryptBlock(back.data());
        EXPECT_EQ(hex(back), hex(plain));
    }
}

TEST(OwnCiphers, SaferK40IsK64WithTheExpandedKeyAndFiveRounds) {
    // SAFER K-40 extends its 5 key bytes to 8 (the parity byte is not used by the K
    // variants), so Crypto++'s SAFER-K with those 8 bytes and 5 rounds must agree.
    std::mt19937 rng(23);
    for (int n = 0; n < 100; ++n) {
        const Bytes key = randomBytes(rng, 5), plain = randomBytes(rng, 8);
        Bytes ka(key);
        // The three extra bytes are XORs of chosen key bytes with fixed constants; for example,
        // byte 5 = k0 ^ k2 ^ 0x81.
        ka.push_back(ka[0] ^ ka[2] ^ 0x81);
        ka.push_back(ka[0] ^ ka[3] ^ ka[4] ^ 0x42);
        ka.push_back(ka[1] ^ ka[2] ^ ka[4] ^ 0x24);
        CryptoPP::SAFER_K::Encryption e;
        // Crypto++ is given the 8 expanded bytes and 5 rounds explicitly.
        e.SetKeyWithRounds(ka.data(), 8, 5);
        Bytes expected(8);
        e.ProcessBlock(plain.data(), expected.data());
        ASSERT_EQ(hex(encryptBlock(*keyed<TCipher_SAFER_K40>(key), plain)), hex(expected));
        // a sixth key byte is cut off
        Bytes longer = key;
        // Appending 0x77 must not change the ciphertext, so only the first five bytes are used.
        longer.push_back(0x77);
        ASSERT_EQ(hex(encryptBlock(*keyed<TCipher_SAFER_K40>(longer), plain)), hex(expected));
    }
}

// With a 16-byte key the base reports 10 rounds and the SK128 variant, and it enciphers exactly as
// the SK128 class.
TEST(OwnCiphers, SaferBaseChoosesTheStrengthenedVariantAndKeepsItsRounds) {
    std::mt19937 rng(24);
    const Bytes k16 = randomBytes(rng, 16), k5 = randomBytes(rng, 5), plain = randomBytes(rng, 8);
    auto base = keyed<TCipher_SAFER>(k16);
    EXPECT_EQ(base->Rounds, 10);
    EXPECT_EQ(base->CurrentVariant, TCipher_SAFER::SK128);
    EXPECT_EQ(hex(encryptBlock(*base, plain)), hex(encryptBlock(*keyed<TCipher_SAFER_SK128>(k16), plain)));
    // re-keyed with 5 bytes: SK-40 key expansion, still 10 rounds
    base->Init(k5.data(), 5, nullptr);
    EXPECT_EQ(base->CurrentVariant, TCipher_SAFER::SK40);
    EXPECT_EQ(base->Rounds, 10);
    // An SK40 object given 10 rounds before Init matches the re-keyed base. A default SK40 gives
    // different bytes, so the kept 10 rounds are what make the match.
    auto sk40 = std::make_shared<TCipher_SAFER_SK40>();
    sk40->Rounds = 10;
    sk40->Init(k5.data(), 5, nullptr);
    EXPECT_EQ(hex(encryptBlock(*base, plain)), hex(encryptBlock(*sk40, plain)));
    EXPECT_NE(hex(encryptBlock(*sk40, plain)), hex(encryptBlock(*keyed<TCipher_SAFER_SK40>(k5), plain)));
    // SK and K differ for the same 40-bit key
    EXPECT_NE(hex(encryptBlock(*keyed<TCipher_SAFER_K40>(k5), plain)),
              hex(encryptBlock(*keyed<TCipher_SAFER_SK40>(k5), plain)));
    // Decrypting and then encrypting must restore the block, so the base stays consistent after
    // being re-keyed.
    Bytes b = plain;
    base->DecryptBlock(b.data());
    base->EncryptBlock(b.data());
    EXPECT_EQ(hex(b), hex(plain));
}

TEST(OwnCiphers, SaferContextHoldsTheExponentAndLogarithmTables) {
    // context bytes 0..255: 45^i mod 257 (256 stored as 0); bytes 256..511: the logarithms
    struct Probe : TCipher_SAFER_K64 {
        using TCipher_SAFER_K64::TCipher_SAFER_K64;
        // Probe exists only to reach Context() from the test.
        const uint8_t* context() const { return Context(); }
    };
    auto p = std::make_shared<Probe>();
    const Bytes key = unhex("0102030405060708");
    p->Init(key.data(), 8, nullptr);
    // e runs through 45^i mod 257; for example, 45^2 = 2025 = 7*257 + 226, so context byte 2 is
    // 226.
    unsigned e = 1;
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(p->context()[i], uint8_t(e == 256 ? 0 : e)) << i;
        // The second half inverts the first: at i = 128 the stored byte is 0, so log entry 0 must
        // hold 128.
        ASSERT_EQ(p->context()[256 + p->context()[i]], i) << i;
        e = e * 45 % 257;
    }
    EXPECT_EQ(p->context()[128], 0);  // 45^128 = 256 (mod 257)
}

// 256 zero bytes form two 128-byte SCOP blocks in ECB.
TEST(OwnCiphers, ScopRestartsItsKeyStreamAtEveryCall) {
    std::mt19937 rng(25);
    const Bytes key = randomBytes(rng, 20);
    auto c = keyed<TCipher_SCOP>(key);
    c->Mode = cmECB;
    Bytes zeros(256, 0);
    Bytes once = zeros, twice = zeros;
    c->ProcessBuffer(once.data(), once.size(), caEncode);
    c->ProcessBuffer(twice.data(), twice.size(), caEncode);
    // Two separate calls give equal bytes, which shows the key stream restarts at each call.
    EXPECT_EQ(hex(once), hex(twice));
    // the two equal plaintext blocks of one call meet different key-stream words
    EXPECT_NE(hex(Bytes(once.begin(), once.begin() + 128)), hex(Bytes(once.begin() + 128, once.end())));
    // Decoding the first result must give back the zeros.
    c->ProcessBuffer(once.data(), once.size(), caDecode);
    EXPECT_EQ(hex(once), hex(zeros));
    // every block word is offset by key-stream words (never left as it was)
    int unchanged = 0;
    // Counts zero words among the 64 words of the output; at most one is tolerated.
    for (size_t i = 0; i < 256; i += 4) unchanged += core::getLE32(twice.data() + i) == 0;
    EXPECT_LT(unchanged, 2);
}

TEST(OwnCiphers, ScopEmptyKeyStaysInsideItsRegister) {
    // An empty key has nothing to extend from: the register stays zero, exactly as for 48
    // zero key bytes (no byte beyond the register is read; AddressSanitizer watches).
    const Bytes zeros(48, 0), plain(128, 0x3C);
    // A null key pointer with length 0 must key without reading anything.
    auto empty = std::make_shared<TCipher_SCOP>();
    empty->Init(nullptr, 0, nullptr);
    EXPECT_EQ(hex(encryptBlock(*empty, plain)), hex(encryptBlock(*keyed<TCipher_SCOP>(zeros), plain)));
    // a short key is extended by sums of earlier bytes, not by zeros
    const Bytes k1 = {0x05}, k1z = [] {
        // k1z is 5 followed by 47 zeros. A different result from the 1-byte key shows the short
        // key is not zero-padded.
        Bytes b(48, 0);
        b[0] = 5;
        return b;
    }();
    EXPECT_NE(hex(encryptBlock(*keyed<TCipher_SCOP>(k1), plain)), hex(encryptBlock(*keyed<TCipher_SCOP>(k1z), plain)));
}
