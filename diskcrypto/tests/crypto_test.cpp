// Key derivation and the sector format, checked against published vectors and against
// OpenSSL (SHA-2, AES-CBC) and nettle (RIPEMD-160, Twofish-CBC) on the same data.
#include <gtest/gtest.h>
#include <nettle/twofish.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "aes.h"
#include "disk_oracle.h"
#include "diskcrypto/sector_cipher.h"
#include "twofish.h"

using namespace tessarin;
using Bytes = std::vector<uint8_t>;

namespace {

// Reads two hex digits per step, so an odd trailing digit is dropped and an empty string gives an
// empty vector; std::stoi throws on a pair that is not hex.
Bytes hex(const std::string& h) {
    Bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// The bytes depend only on `seed`, each the low eight bits of one generator output, so a failing
// case repeats exactly on the next run.
Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(gen());
    return b;
}

// deriveKey reports how many key bytes it wrote, and the result is cut to that count. An id it
// does not know gives an empty vector rather than 32 zero bytes.
Bytes derive(uint16_t alg, const Bytes& pw) {
    uint8_t key[32] = {};
    const size_t n = deriveKey(alg, pw.data(), pw.size(), key);
    return Bytes(key, key + n);
}

// --- oracles (OpenSSL and nettle, tests/support/disk_oracle.h) --------------------

using oracle::aesCbc;
using oracle::digest;
using oracle::ripemd160;
using oracle::twofishCbc;

// Sector number first + index as a 128-bit little-endian number.
void sectorIv(uint64_t first, uint64_t index, uint8_t iv[16]) {
    // The sum can wrap past 2^64; the carry then goes into byte 8. Example: first = ~0 - 40 and
    // index 45 give s = 4, which is below first, so iv[0] = 4 and iv[8] = 1.
    const uint64_t s = first + index;
    std::memset(iv, 0, 16);
    for (int i = 0; i < 8; ++i) iv[i] = static_cast<uint8_t>(s >> (8 * i));
    if (s < first) iv[8] = 1;
}

// The message the long-password rules hash, written out plainly.
Bytes shaMessage(const Bytes& pw) {
    // Up to 128 bytes the password is hashed as is. Longer ones, with k = (n - 1) / 128, become
    // bytes 1..128k, then byte 0, then the rest, so the length is kept. Example: n = 258 gives k =
    // 2, so bytes 1..256, byte 0, byte 257.
    if (pw.size() < 129) return pw;
    const size_t k = (pw.size() - 1) / 128;
    Bytes m(pw.begin() + 1, pw.begin() + 1 + 128 * k);
    m.push_back(pw[0]);
    m.insert(m.end(), pw.begin() + 1 + 128 * k, pw.end());
    return m;
}
// Below 128 bytes the password is unchanged. Otherwise, with k = (n - 64) / 64, the first 64 bytes
// are repeated k + 1 times, followed by bytes 64 + 64k onward. Example: n = 200 gives k = 2, so
// three copies (192 bytes) then bytes 192..199, which keeps the length at 200.
Bytes ripemdMessage(const Bytes& pw) {
    if (pw.size() < 128) return pw;
    const size_t k = (pw.size() - 64) / 64;
    Bytes m;
    for (size_t i = 0; i <= k; ++i) m.insert(m.end(), pw.begin(), pw.begin() + 64);
    m.insert(m.end(), pw.begin() + 64 + 64 * k, pw.end());
    return m;
}

// `n` must not exceed b.size(); the iterator arithmetic is not checked.
Bytes prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

// Loops over these skip any path for which aesSelectPath returns another path, so on a CPU without
// the instructions the case is not run.
const crypto::AesPath kAllPaths[] = {crypto::AesPath::Portable, crypto::AesPath::AesNi, crypto::AesPath::Vaes256,
                                     crypto::AesPath::Vaes512};

// Restores the best path on every exit, including an ASSERT's early return, so a test that picked
// a narrower path does not leave it set for later tests.
struct PathGuard {
    ~PathGuard() { crypto::aesSelectPath(crypto::aesBestPath()); }
};

// Twofish counterpart of kAllPaths; a path the CPU lacks is skipped the same way.
const crypto::TwofishPath kTwofishPaths[] = {crypto::TwofishPath::Portable, crypto::TwofishPath::Avx2,
                                             crypto::TwofishPath::Avx512};

// Same role as PathGuard, for the Twofish path selection.
struct TwofishPathGuard {
    ~TwofishPathGuard() { crypto::twofishSelectPath(crypto::twofishBestPath()); }
};

// Sector counts around the lane widths of every path (4, 8 and 16 sectors side by side).
const size_t kTwofishCounts[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 48, 63, 70};

}  // namespace

// --- key derivation ----------------------------------------------------------------------

TEST(KeyDerivation, PublishedDigestsOfAbc) {
    // Key lengths follow the id: 16, 24 and 32 bytes for the three AES ids and 20 for Twofish,
    // each the front of its digest.
    const Bytes abc{'a', 'b', 'c'};
    EXPECT_EQ(derive(dcAES128, abc), prefix(hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"), 16));
    EXPECT_EQ(derive(dcAES192, abc), prefix(hex("cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"), 24));
    EXPECT_EQ(derive(dcAES256, abc), hex("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"));
    EXPECT_EQ(derive(dcTwofish, abc), hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"));
    // The same through the independent libraries.
    EXPECT_EQ(derive(dcAES128, abc), prefix(digest(EVP_sha256(), abc), 16));
    // These repeat the published checks through OpenSSL and nettle.
    EXPECT_EQ(derive(dcAES192, abc), prefix(digest(EVP_sha384(), abc), 24));
    EXPECT_EQ(derive(dcAES256, abc), prefix(digest(EVP_sha512(), abc), 32));
    EXPECT_EQ(derive(dcTwofish, abc), ripemd160(abc));
}

// An empty password must still yield a full-length key. The nullptr call checks that a zero length
// is accepted without reading the pointer and returns 16 for the 128-bit id.
TEST(KeyDerivation, EmptyPasswordIsDigestOfNothing) {
    EXPECT_EQ(derive(dcAES256, {}), hex("cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"));
    EXPECT_EQ(derive(dcTwofish, {}), hex("9c1185a5c5e9fc54612808977ee8f548b2258d31"));
    uint8_t key[32];
    EXPECT_EQ(deriveKey(dcAES128, nullptr, 0, key), 16u);
    EXPECT_EQ(Bytes(key, key + 16), prefix(hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"), 16));
}

// The seed is len + 7, so each length hashes different bytes. The 128-bit id is checked against
// the plain digest at every length, while the other ids go through the rearranged messages.
TEST(KeyDerivation, AllLengthsAgainstOpenSslAndNettle) {
    // Lengths around the block sizes and both long-password thresholds.
    for (size_t len : {0, 1, 3, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 130, 191, 192, 200, 255, 256, 257, 258, 384, 385, 1000}) {
        SCOPED_TRACE(len);
        const Bytes pw = randomBytes(len, static_cast<uint32_t>(len) + 7);
        EXPECT_EQ(derive(dcAES128, pw), prefix(digest(EVP_sha256(), pw), 16));
        EXPECT_EQ(derive(dcAES192, pw), prefix(digest(EVP_sha384(), shaMessage(pw)), 24));
        EXPECT_EQ(derive(dcAES256, pw), prefix(digest(EVP_sha512(), shaMessage(pw)), 32));
        EXPECT_EQ(derive(dcTwofish, pw), ripemd160(ripemdMessage(pw)));
    }
}

// The EXPECT_NE lines show that the rearrangement really changes the result just past each
// threshold, so a derivation that ignored it would fail.
TEST(KeyDerivation, LongPasswordThresholds) {
    Bytes pw128 = randomBytes(128, 1), pw129 = randomBytes(129, 2), pw127 = randomBytes(127, 3);
    // 128 bytes: standard SHA-512; 129 bytes: bytes 1..128 then byte 0.
    EXPECT_EQ(derive(dcAES256, pw128), prefix(digest(EVP_sha512(), pw128), 32));
    Bytes moved(pw129.begin() + 1, pw129.end());
    moved.push_back(pw129[0]);
    EXPECT_EQ(derive(dcAES256, pw129), prefix(digest(EVP_sha512(), moved), 32));
    EXPECT_NE(derive(dcAES256, pw129), prefix(digest(EVP_sha512(), pw129), 32));
    // 127 bytes: standard RIPEMD-160; 128 bytes: the first 64 bytes twice.
    EXPECT_EQ(derive(dcTwofish, pw127), ripemd160(pw127));
    Bytes twice(pw128.begin(), pw128.begin() + 64);
    twice.insert(twice.end(), pw128.begin(), pw128.begin() + 64);
    EXPECT_EQ(derive(dcTwofish, pw128), ripemd160(twice));
    EXPECT_NE(derive(dcTwofish, pw128), ripemd160(pw128));
}

// The key buffer is filled with 0x5A before the calls; the loop after them fails if an unknown id
// wrote any byte.
TEST(KeyDerivation, UnknownIdsDeriveNothing) {
    uint8_t key[32];
    std::memset(key, 0x5A, sizeof key);
    for (uint16_t alg : {0, 5, 7, 0xFFFF}) EXPECT_EQ(deriveKey(alg, "pw", 2, key), 0u);
    for (uint8_t b : key) EXPECT_EQ(b, 0x5A);
}

// The 24-byte key is followed by zero bytes through byte 31 of its slot.
TEST(KeyDerivation, AddKeyFillsSlotsAndStopsAtLimit) {
    KeyRecord rec;
    rec.algorithm = dcAES192;
    addKey(rec, "abc", 3);
    EXPECT_EQ(rec.keyCount, 1);
    EXPECT_EQ(rec.keyLength, 24);
    EXPECT_EQ(Bytes(rec.keys[0], rec.keys[0] + 24), derive(dcAES192, {'a', 'b', 'c'}));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rec.keys[0][24 + i], 0);

    // A record holding 64 keys is full: addKey must change neither its count nor its length.
    KeyRecord full;
    full.algorithm = dcAES128;
    full.keyCount = 64;
    full.keyLength = 7;
    addKey(full, "abc", 3);
    EXPECT_EQ(full.keyCount, 64);
    EXPECT_EQ(full.keyLength, 7);

    // An algorithm id without a derivation adds no key and leaves the length at 0.
    KeyRecord unknown;
    unknown.algorithm = 7;
    addKey(unknown, "abc", 3);
    EXPECT_EQ(unknown.keyCount, 0);
    EXPECT_EQ(unknown.keyLength, 0);
}

// --- block ciphers -------------------------------------------------------------------------

TEST(BlockCiphers, Fips197AesVectorsOnEveryPath) {
    // Each supported path must give the same cipher block. The one-block CBC with a zero vector
    // through OpenSSL equals the raw block, because XOR with zero changes nothing.
    PathGuard guard;
    const Bytes pt = hex("00112233445566778899aabbccddeeff");
    struct Case { const char* key; const char* ct; } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (auto path : kAllPaths) {
        if (crypto::aesSelectPath(path) != path) continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.key);
            const Bytes key = hex(c.key);
            crypto::AesKey k;
            ASSERT_EQ(crypto::aesSetKey(k, key.data(), key.size()), 0);
            uint8_t out[16], back[16];
            crypto::aesEncryptBlock(k, pt.data(), out);
            EXPECT_EQ(Bytes(out, out + 16), hex(c.ct));
            const uint8_t zeroIv[16] = {};
            EXPECT_EQ(Bytes(out, out + 16), aesCbc(key, zeroIv, pt.data(), 16, true));
            crypto::aesDecryptBlock(k, out, back);
            EXPECT_EQ(Bytes(back, back + 16), pt);
        }
    }
}

// Only the return codes are checked. A 20-byte key gives 3. With the fourth argument, 12 with 24
// bytes and 14 with 32 bytes give 0, while 12 with 16 bytes gives 4.
TEST(BlockCiphers, AesKeySetupRefusals) {
    crypto::AesKey k;
    const Bytes key(32, 1);
    EXPECT_EQ(crypto::aesSetKey(k, key.data(), 20), 3);
    EXPECT_EQ(crypto::aesSetKey(k, key.data(), 16, 12), 4);
    EXPECT_EQ(crypto::aesSetKey(k, key.data(), 24, 12), 0);
    EXPECT_EQ(crypto::aesSetKey(k, key.data(), 32, 14), 0);
}

TEST(BlockCiphers, TwofishPublishedVectors) {
    struct Case { const char* key; const char* ct; } cases[] = {
        {"00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"},
        {"0123456789abcdeffedcba98765432100011223344556677", "cfd1d2e5a9be9cdf501f13b892bd2248"},
        {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", "37527be0052334b89f0cfccae87cfa20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Bytes key = hex(c.key);
        crypto::TwofishKey k;
        crypto::twofishSetKey(k, key.data(), key.size());
        uint8_t zero[16] = {}, out[16], back[16];
        crypto::twofishEncryptBlock(k, zero, out);
        EXPECT_EQ(Bytes(out, out + 16), hex(c.ct));
        twofish_ctx nettleCtx;
        twofish_set_key(&nettleCtx, key.size(), key.data());
        uint8_t theirs[16];
        twofish_encrypt(&nettleCtx, 16, theirs, zero);
        EXPECT_EQ(Bytes(out, out + 16), Bytes(theirs, theirs + 16));
        crypto::twofishDecryptBlock(k, out, back);
        EXPECT_EQ(Bytes(back, back + 16), Bytes(16, 0));
    }
}

// --- sector format ----------------------------------------------------------------------------

TEST(SectorFormat, AesSectorsMatchOpenSslOnEveryPath) {
    // Each sector s must equal OpenSSL's CBC under sectorIv(first, s). The start values sit near
    // 2^32 and near 2^64, so with counts up to 70 the wrap case in sectorIv is reached.
    PathGuard guard;
    const Bytes pw = {'s', 'e', 'c', 't', 'o', 'r'};
    for (uint16_t alg : {dcAES256, dcAES128, dcAES192}) {
        const Bytes key = derive(alg, pw);
        for (auto path : kAllPaths) {
            if (crypto::aesSelectPath(path) != path) continue;
            SectorCipher cipher;
            ASSERT_TRUE(cipher.setKey(alg, key.data(), key.size()));
            for (size_t count : {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 48, 63, 70}) {
                for (uint64_t first : {uint64_t{0}, uint64_t{255}, uint64_t{0xFFFFFFFFull - 5}, ~uint64_t{0} - 40}) {
                    SCOPED_TRACE(testing::Message() << "alg " << alg << " path " << int(path) << " count " << count << " first " << first);
                    const Bytes plain = randomBytes(512 * count, static_cast<uint32_t>(count * 31 + alg));
                    Bytes data = plain;
                    cipher.encryptSectors(data.data(), count, first);
                    // The results of all sectors fold into one expectation, so a mismatch reports
                    // once instead of once per sector.
                    bool allMatch = true;
                    for (size_t s = 0; s < count; ++s) {
                        uint8_t iv[16];
                        sectorIv(first, s, iv);
                        const Bytes expect = aesCbc(key, iv, plain.data() + 512 * s, 512, true);
                        allMatch = allMatch && std::equal(expect.begin(), expect.end(), data.begin() + 512 * s);
                    }
                    EXPECT_TRUE(allMatch);
                    cipher.decryptSectors(data.data(), count, first);
                    EXPECT_EQ(data, plain);
                }
            }
        }
    }
}

// Byte 0 is FE and the following bytes up to `boundary` are FF. Example: with boundary 4, start +
// 2 clears bytes 0..3 and sets byte 4 to 1, so the carry must cross into the next word.
TEST(SectorFormat, AesPiecesCarryAcrossWordsAndChunks) {
    // A counter just below a 32-bit and a 64-bit boundary: the carry reaches the next word.
    const Bytes key = derive(dcAES256, {'k'});
    SectorCipher cipher;
    ASSERT_TRUE(cipher.setKey(dcAES256, key.data(), key.size()));
    for (int boundary : {4, 8}) {
        uint8_t counter[16] = {};
        std::memset(counter, 0xFF, boundary);
        counter[boundary - 1] = 0xFF;
        counter[0] = 0xFE;
        uint8_t start[16];
        std::memcpy(start, counter, 16);
        const Bytes plain = randomBytes(3 * 512 + 48, 99);
        Bytes data = plain;
        // The split at 1024 bytes checks that the counter passed back by the first call continues
        // in the second. The final 48-byte piece still uses its own vector, start + 3.
        ASSERT_TRUE(cipher.encryptBuffer(data.data(), 1024, counter));  // pieces start, start+1
        ASSERT_TRUE(cipher.encryptBuffer(data.data() + 1024, 512 + 48, counter));  // start+2, start+3
        auto add = [&](int n) {
            uint8_t iv[16];
            std::memcpy(iv, start, 16);
            for (int i = 0; i < n; ++i)
                for (int b = 0; b < 16 && ++iv[b] == 0; ++b) {}
            return Bytes(iv, iv + 16);
        };
        for (int piece = 0; piece < 4; ++piece) {
            const size_t len = piece == 3 ? 48 : 512;
            const Bytes iv = add(piece);
            EXPECT_EQ(aesCbc(key, iv.data(), plain.data() + 512 * piece, len, true),
                      Bytes(data.begin() + 512 * piece, data.begin() + 512 * piece + len)) << boundary << " " << piece;
        }
        // Four pieces were encrypted, so the counter handed back must be start + 4; the short last
        // piece counts as one.
        EXPECT_EQ(Bytes(counter, counter + 16), add(4));
    }
}

// Zero sectors encrypted from a zero counter. Sector 1's vector has byte 0 = 1 and sector 256's
// has byte 1 = 1, which pins the counter's byte order as little-endian.
TEST(SectorFormat, SecondSectorAndSector256Vectors) {
    const Bytes key = derive(dcAES128, {'x', 'y', 'z'});
    SectorCipher cipher;
    ASSERT_TRUE(cipher.setKey(dcAES128, key.data(), key.size()));
    Bytes data(512 * 257, 0);
    uint8_t counter[16] = {};
    ASSERT_TRUE(cipher.encryptBuffer(data.data(), data.size(), counter));
    const Bytes zero(16, 0);
    uint8_t iv1[16] = {1}, iv256[16] = {0, 1};
    EXPECT_EQ(aesCbc(key, iv1, zero.data(), 16, true), Bytes(data.begin() + 512, data.begin() + 528));
    EXPECT_EQ(aesCbc(key, iv256, zero.data(), 16, true), Bytes(data.begin() + 512 * 256, data.begin() + 512 * 256 + 16));
}

// Of 20 bytes only the first whole block is encrypted and the last 4 stay plain. An 8-byte buffer
// is left alone and its counter does not move, yet the call still succeeds.
TEST(SectorFormat, AesBufferTailsStayUnchanged) {
    const Bytes key = derive(dcAES256, {'t'});
    SectorCipher cipher;
    ASSERT_TRUE(cipher.setKey(dcAES256, key.data(), key.size()));
    const Bytes plain = randomBytes(20, 5);
    Bytes data = plain;
    uint8_t counter[16] = {};
    ASSERT_TRUE(cipher.encryptBuffer(data.data(), 20, counter));
    uint8_t iv0[16] = {};
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 16), aesCbc(key, iv0, plain.data(), 16, true));
    EXPECT_EQ(Bytes(data.begin() + 16, data.end()), Bytes(plain.begin() + 16, plain.end()));
    Bytes eight = prefix(plain, 8);
    uint8_t c2[16] = {};
    ASSERT_TRUE(cipher.encryptBuffer(eight.data(), 8, c2));
    EXPECT_EQ(eight, prefix(plain, 8));
    EXPECT_EQ(Bytes(c2, c2 + 16), Bytes(16, 0));
}

// Each Twofish sector is its own chain with a zero vector, whatever its number. Encrypting at
// 12345 and decrypting at 0 round-trips only because the sector number does not enter. The
// 200-byte password also goes through the long-password rule.
TEST(SectorFormat, TwofishSectorsMatchNettleOnEveryPath) {
    TwofishPathGuard guard;
    for (const Bytes& pw : {Bytes{'a', 'b', 'c'}, randomBytes(200, 4)}) {
        const Bytes key = derive(dcTwofish, pw);
        for (auto path : kTwofishPaths) {
            if (crypto::twofishSelectPath(path) != path) continue;
            SectorCipher cipher;
            ASSERT_TRUE(cipher.setKey(dcTwofish, key.data(), key.size()));
            for (size_t count : kTwofishCounts) {
                SCOPED_TRACE(testing::Message() << "path " << int(path) << " count " << count);
                const Bytes plain = randomBytes(512 * count, static_cast<uint32_t>(count));
                Bytes data = plain;
                cipher.encryptSectors(data.data(), count, 12345);
                Bytes expected;
                for (size_t s = 0; s < count; ++s) {
                    const Bytes sector = twofishCbc(key, plain.data() + 512 * s, 512, true);
                    expected.insert(expected.end(), sector.begin(), sector.end());
                }
                EXPECT_EQ(data, expected);
                cipher.decryptSectors(data.data(), count, 0);
                EXPECT_EQ(data, plain);
            }
        }
    }
}

// The published vectors (128-, 192- and 256-bit keys, a zero block) on every path: the
// first block of every sector of a run is the plain block, chained with the zero vector,
// so it must come out as the published cipher block whichever lane it went through.
TEST(SectorFormat, TwofishPublishedVectorsOnEveryPath) {
    TwofishPathGuard guard;
    struct Case { const char* key; const char* ct; } cases[] = {
        {"00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"},
        {"0123456789abcdeffedcba98765432100011223344556677", "cfd1d2e5a9be9cdf501f13b892bd2248"},
        {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", "37527be0052334b89f0cfccae87cfa20"},
    };
    // Past the lane groups of 8 or 16, three sectors remain, so the count is not a multiple of
    // either.
    constexpr size_t kCount = 35;  // 32 at 16 or 8 side by side, and 3 more
    for (auto path : kTwofishPaths) {
        if (crypto::twofishSelectPath(path) != path) continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "path " << int(path) << " key " << c.key);
            const Bytes key = hex(c.key), ct = hex(c.ct);
            crypto::TwofishKey k;
            crypto::twofishSetKey(k, key.data(), key.size());
            Bytes plain = randomBytes(512 * kCount, 17);
            // Only the first block of each sector is zeroed. Later blocks chain from random data,
            // so only the first cipher block is known in advance.
            for (size_t s = 0; s < kCount; ++s) std::memset(plain.data() + 512 * s, 0, 16);
            Bytes data = plain;
            crypto::twofishEncryptSectors(k, data.data(), kCount);
            for (size_t s = 0; s < kCount; ++s)
                EXPECT_EQ(Bytes(data.begin() + 512 * s, data.begin() + 512 * s + 16), ct) << "sector " << s;
            crypto::twofishDecryptSectors(k, data.data(), kCount);
            EXPECT_EQ(data, plain);
        }
    }
}

// Selection by name mirrors selection by enum. An unknown name returns false and leaves the active
// path unchanged.
TEST(SectorFormat, TwofishPathsAreChosenByName) {
    TwofishPathGuard guard;
    const std::string preferred = twofishImplementation();
    ASSERT_TRUE(selectTwofishImplementation("portable"));
    EXPECT_STREQ(twofishImplementation(), "portable");
    EXPECT_EQ(crypto::twofishActivePath(), crypto::TwofishPath::Portable);
    EXPECT_FALSE(selectTwofishImplementation("sse9"));  // no such path: nothing changes
    EXPECT_STREQ(twofishImplementation(), "portable");
    for (auto [name, path] : {std::pair{"avx2", crypto::TwofishPath::Avx2}, {"avx512-gfni", crypto::TwofishPath::Avx512}}) {
        // `has` probes support by selecting directly. The reset to portable then makes the named
        // selection start from the same state every time, so it must succeed exactly when the CPU
        // has the path.
        const bool has = crypto::twofishSelectPath(path) == path;
        crypto::twofishSelectPath(crypto::TwofishPath::Portable);
        EXPECT_EQ(selectTwofishImplementation(name), has) << name;
        EXPECT_STREQ(twofishImplementation(), has ? name : "portable");
        selectTwofishImplementation("portable");
    }
    // A null name goes back to the preferred path recorded at the start.
    ASSERT_TRUE(selectTwofishImplementation(nullptr));
    EXPECT_EQ(twofishImplementation(), preferred);
}

// With a zero vector per sector, two equal Twofish sectors encrypt alike. The AES sectors differ
// because sectors 0 and 1 get different vectors.
TEST(SectorFormat, TwofishEqualSectorsEqualAesDiffer) {
    Bytes tw(1024, 0x42), aes(1024, 0x42);
    SectorCipher t, a;
    t.setPassword(dcTwofish, "pw", 2);
    a.setPassword(dcAES256, "pw", 2);
    t.encryptSectors(tw.data(), 2, 0);
    a.encryptSectors(aes.data(), 2, 0);
    EXPECT_TRUE(std::equal(tw.begin(), tw.begin() + 512, tw.begin() + 512));
    EXPECT_FALSE(std::equal(aes.begin(), aes.begin() + 512, aes.begin() + 512));
}

// Unlike AES, a Twofish buffer whose length leaves a partial block is refused, with false and no
// byte changed.
TEST(SectorFormat, TwofishBufferRules) {
    TwofishPathGuard guard;
    const Bytes key = derive(dcTwofish, {'q'});
    for (auto path : kTwofishPaths) {
        if (crypto::twofishSelectPath(path) != path) continue;
        SCOPED_TRACE(int(path));
        SectorCipher cipher;
        ASSERT_TRUE(cipher.setKey(dcTwofish, key.data(), key.size()));
        uint8_t counter[16] = {};
        const Bytes plain = randomBytes(528, 8);
        Bytes data = plain;
        EXPECT_FALSE(cipher.encryptBuffer(data.data(), 520, counter));
        EXPECT_EQ(data, plain);
        // 528 bytes are checked as two separate zero-vector chains: the first 16 bytes, then the
        // 512 after them.
        ASSERT_TRUE(cipher.encryptBuffer(data.data(), 528, counter));
        EXPECT_EQ(Bytes(data.begin(), data.begin() + 16), twofishCbc(key, plain.data(), 16, true));
        EXPECT_EQ(Bytes(data.begin() + 16, data.end()), twofishCbc(key, plain.data() + 16, 512, true));
        ASSERT_TRUE(cipher.decryptBuffer(data.data(), 528, counter));
        EXPECT_EQ(data, plain);
    }
}

// For these ids setPassword still succeeds but transforms() is false. Both calls leave the data as
// it was, and encryptBuffer returns true even for a length that is not a multiple of 16.
TEST(SectorFormat, NoneAndUnknownIdsLeaveDataAlone) {
    for (uint16_t alg : {0, 5, 9}) {
        SectorCipher cipher;
        EXPECT_TRUE(cipher.setPassword(alg, "pw", 2));
        EXPECT_FALSE(cipher.transforms());
        const Bytes plain = randomBytes(1024, alg);
        Bytes data = plain;
        cipher.encryptSectors(data.data(), 2, 0);
        uint8_t counter[16] = {};
        EXPECT_TRUE(cipher.encryptBuffer(data.data(), 1000, counter));
        EXPECT_EQ(data, plain);
    }
}

// The reference is the output of the first path that is supported, and every later path must match
// it byte for byte. Decryption takes a fresh counter because encryptBuffer advanced the first one.
TEST(SectorFormat, PathsGiveIdenticalBytesOnLargeBuffers) {
    PathGuard guard;
    const Bytes plain = randomBytes(512 * 200 + 80, 77);
    for (uint16_t alg : {dcAES256, dcAES128, dcAES192}) {
        Bytes reference;
        for (auto path : kAllPaths) {
            if (crypto::aesSelectPath(path) != path) continue;
            SectorCipher cipher;
            cipher.setPassword(alg, "paths", 5);
            Bytes data = plain;
            uint8_t counter[16] = {0x10};
            ASSERT_TRUE(cipher.encryptBuffer(data.data(), data.size(), counter));
            if (reference.empty()) reference = data;
            else EXPECT_EQ(data, reference) << int(path);
            uint8_t c2[16] = {0x10};
            ASSERT_TRUE(cipher.decryptBuffer(data.data(), data.size(), c2));
            EXPECT_EQ(data, plain);
        }
    }
    // Whichever AES path is left active at this point reports a non-empty name.
    EXPECT_STRNE(aesImplementation(), "");
}
