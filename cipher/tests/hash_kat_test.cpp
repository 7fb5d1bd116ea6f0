// Known-answer tests of the MD4-line hashes: published vectors and Crypto++ side by side.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/md4.h>
#include <crypto++/md5.h>
#include <crypto++/ripemd.h>
#include <crypto++/sha.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "cipher/hash_md4.h"
#include "test_util.h"

using namespace cipher;
using cipher_test::hexOf;
using cipher_test::patternBytes;

namespace {

template <class H>
std::string oracle(std::string_view data) {
    H h;
    std::string out(h.DigestSize(), '\0');
    h.CalculateDigest(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(data.data()),
                      data.size());
    return hexOf(out);
}

std::string ours(THashClass cls, std::string_view data, size_t piece = 0) {
    auto h = cls->create(nullptr);
    h->Init();
    if (piece == 0) {
        h->Update(data.data(), data.size());
    } else {
        for (size_t pos = 0; pos < data.size(); pos += piece)
            h->Update(data.data() + pos, std::min(piece, data.size() - pos));
    }
    h->Finish();
    return hexOf(h->Digest(), h->DigestSize());
}

struct Algo {
    const char* name;
    THashClass cls;
    std::function<std::string(std::string_view)> oracle;  // null: no independent library has it
};

std::vector<Algo> algos() {
    return {
        {"MD4", &THash_MD4::ClassInfo, oracle<CryptoPP::Weak::MD4>},
        {"MD5", &THash_MD5::ClassInfo, oracle<CryptoPP::Weak::MD5>},
        {"RIPEMD128", &THash_RipeMD128::ClassInfo, oracle<CryptoPP::RIPEMD128>},
        {"RIPEMD160", &THash_RipeMD160::ClassInfo, oracle<CryptoPP::RIPEMD160>},
        {"RIPEMD256", &THash_RipeMD256::ClassInfo, oracle<CryptoPP::RIPEMD256>},
        {"RIPEMD320", &THash_RipeMD320::ClassInfo, oracle<CryptoPP::RIPEMD320>},
        {"SHA1", &THash_SHA1::ClassInfo, oracle<CryptoPP::SHA1>},
        {"SHA", &THash_SHA::ClassInfo, nullptr},
    };
}

const Algo& algo(const char* name) {
    static const auto all = algos();
    for (const auto& a : all)
        if (std::string_view(a.name) == name) return a;
    throw std::runtime_error("no such algorithm");
}

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";
const std::string kLongMsg = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kDigits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

// Published vectors: RFC 1320 (MD4), RFC 1321 (MD5), the RIPEMD authors' test sets,
// FIPS 180 (SHA) and FIPS 180-1 (SHA-1).
struct Published {
    const char* algo;
    std::string message;
    const char* digest;
};

const std::vector<Published>& published() {
    static const std::vector<Published> v = {
        {"MD4", "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"MD4", "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"MD4", "message digest", "d9130a8164549fe818874806e1c7014b"},
        {"MD4", kAlphabet, "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"MD4", kDigits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
        {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"MD5", kAlphabet, "c3fcd3d76192e4007dfb496cca67e13b"},
        {"MD5", kDigits80, "57edf4a22be3c955ac49da2e2107b67a"},
        {"RIPEMD128", "", "cdf26213a150dc3ecb610f18f6b38b46"},
        {"RIPEMD128", "abc", "c14a12199c66e4ba84636b0f69144c77"},
        {"RIPEMD128", kLongMsg, "a1aa0689d0fafa2ddc22e88b49133a06"},
        {"RIPEMD160", "", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"RIPEMD160", "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"RIPEMD160", kLongMsg, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"RIPEMD256", "", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
        {"RIPEMD256", "a", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
        {"RIPEMD256", "abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
        {"RIPEMD256", "message digest", "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
        {"RIPEMD256", kLongMsg, "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
        {"RIPEMD320", "", "22d65d5661536cdc75c1fdf5c6de7b41b9f27325ebc61e8557177d705a0ec880151c3a32a00899b8"},
        {"RIPEMD320", "abc", "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d"},
        {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"SHA1", kLongMsg, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"SHA", "abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
        {"SHA", kLongMsg, "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
    };
    return v;
}

}  // namespace

TEST(HashKat, PublishedVectorsMatchOursAndTheIndependentLibrary) {
    for (const auto& p : published()) {
        const Algo& a = algo(p.algo);
        SCOPED_TRACE(std::string(p.algo) + " of \"" + p.message + "\"");
        EXPECT_EQ(ours(a.cls, p.message), p.digest);
        if (a.oracle) {
            EXPECT_EQ(a.oracle(p.message), p.digest);
        }
    }
}

TEST(HashKat, MillionAsRipeMD256AndSha1) {
    const std::string m(1000000, 'a');
    EXPECT_EQ(ours(&THash_RipeMD256::ClassInfo, m, 4096),
              "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978");
    EXPECT_EQ(oracle<CryptoPP::RIPEMD256>(m), "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978");
    EXPECT_EQ(ours(&THash_SHA1::ClassInfo, m), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(oracle<CryptoPP::SHA1>(m), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Lengths around the padding and block boundaries and the 4096-byte chunk, fed whole and
// in pieces of several sizes (1 byte, pieces that end on 64-byte boundaries, odd pieces).
TEST(HashKat, BoundaryLengthsAndPiecesAgreeWithTheIndependentLibrary) {
    const size_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 4095, 4096, 4097, 100000};
    const size_t pieces[] = {0, 1, 7, 64, 65, 4096};
    const std::string data = patternBytes(100000);
    for (const auto& a : algos()) {
        if (!a.oracle) continue;
        for (size_t len : lengths) {
            const std::string_view msg(data.data(), len);
            const std::string expected = a.oracle(msg);
            for (size_t piece : pieces) {
                if (piece == 1 && len > 5000) continue;
                SCOPED_TRACE(std::string(a.name) + " len " + std::to_string(len) + " piece " + std::to_string(piece));
                EXPECT_EQ(ours(a.cls, msg, piece), expected);
            }
        }
    }
}

TEST(HashKat, ShaAndSha1DifferOnlyByTheExpansionRotation) {
    for (const std::string& m : {std::string("abc"), std::string(), patternBytes(200)}) {
        EXPECT_NE(ours(&THash_SHA::ClassInfo, m), ours(&THash_SHA1::ClassInfo, m));
        std::vector<uint32_t> w0(80), w1(80);
        const std::string block = patternBytes(64, uint32_t(m.size()) + 1);
        ExpandSHABlock(w0.data(), reinterpret_cast<const uint8_t*>(block.data()), false);
        ExpandSHABlock(w1.data(), reinterpret_cast<const uint8_t*>(block.data()), true);
        for (int t = 0; t < 16; ++t) EXPECT_EQ(w0[t], w1[t]);
        EXPECT_NE(w0[16], w1[16]);
    }
}

TEST(HashKat, UpdateAfterFinishContinuesFromTheFinishedState) {
    // After Finish the state holds the digest words and the buffer is zero; further bytes
    // chain from there and the next Finish counts everything since Init.
    THash_RipeMD256 h;
    h.Init();
    h.Update("abc", 3);
    h.Finish();
    uint32_t state[8];
    std::memcpy(state, h.State, sizeof state);
    h.Update("defg", 4);
    h.Finish();
    EXPECT_EQ(h.Count, 7u);

    // The same computed by hand: chain from the finished words, block = "defg" placed at
    // position 3 of a zero buffer, padded with the running total of 7 bytes.
    THash_RipeMD256 manual;
    manual.Init();
    std::memcpy(manual.State, state, sizeof state);
    uint8_t block[64] = {};
    std::memcpy(block + 3, "defg", 4);
    block[7] = 0x80;
    block[56] = 7 * 8;
    manual.Transform(block);
    EXPECT_EQ(hexOf(h.Digest(), 32), hexOf(manual.Digest(), 32));
}

TEST(HashKat, ByteCountIsSixtyFourBit) {
    // A count past 2^32 bytes must reach the length field whole.
    THash_MD5 h;
    h.Init();
    h.Count = (uint64_t(1) << 32) + 5;
    std::memcpy(h.Buffer, "hello", 5);
    uint32_t before[4];
    std::memcpy(before, h.State, sizeof before);
    h.Finish();
    THash_MD5 manual;
    manual.Init();
    uint8_t block[64] = {};
    std::memcpy(block, "hello", 5);
    block[5] = 0x80;
    const uint64_t bits = ((uint64_t(1) << 32) + 5) * 8;
    for (int k = 0; k < 8; ++k) block[56 + k] = uint8_t(bits >> (8 * k));
    manual.Transform(block);
    EXPECT_EQ(hexOf(h.Digest(), 16), hexOf(manual.Digest(), 16));
}

TEST(HashKat, RipeMD256And320StartValues) {
    THash_RipeMD256 h256;
    THash_RipeMD320 h320;
    h256.Init();
    h320.Init();
    const uint32_t expect320[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0,
                                    0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x3C2D1E0F};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(h320.State[i], expect320[i]) << i;
    EXPECT_EQ(h256.State[4], 0x76543210u);
    EXPECT_EQ(h256.State[7], 0x01234567u);
    EXPECT_EQ(h256.DigestSize(), 32u);
    EXPECT_EQ(h320.DigestSize(), 40u);
}

TEST(HashKat, SelfTestVectorsAreTheDigestsOfAbc) {
    for (const auto& a : algos()) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(hexOf(a.cls->selfTestVector, size_t(a.cls->digestSize)), ours(a.cls, "abc"));
    }
}
