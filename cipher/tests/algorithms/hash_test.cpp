// The further hashes: published vectors (HAVAL, Tiger, Snefru's tables), Crypto++ for Tiger,
// split invariance, start constants, finishing rules and the 64-bit byte counters.
#include <gtest/gtest.h>

#include <crypto++/tiger.h>

#include <functional>
#include <set>
#include <memory>

#include "cipher/hash_functions.h"
#include "core/bytes.h"
#include "helpers.h"
#include "tables.h"

using namespace cipher;
using namespace algorithms_test;

namespace {

Bytes digestOf(THash& h, const Bytes& msg) {
    h.Init();
    h.Update(msg.data(), msg.size());
    h.Finish();
    return Bytes(h.Digest(), h.Digest() + h.DigestSize());
}

template <class H>
std::string digestHex(const std::string& msg) {
    H h;
    return hex(digestOf(h, text(msg)));
}

// Feeds msg in pieces whose lengths cycle through `pieces`.
Bytes digestInPieces(THash& h, const Bytes& msg, const std::vector<size_t>& pieces) {
    h.Init();
    size_t pos = 0, k = 0;
    while (pos < msg.size()) {
        const size_t n = std::min(pieces[k++ % pieces.size()], msg.size() - pos);
        h.Update(msg.data() + pos, n);
        pos += n;
    }
    h.Finish();
    return Bytes(h.Digest(), h.Digest() + h.DigestSize());
}

std::vector<std::function<std::shared_ptr<THash>()>> ourHashes() {
    return {
        [] { return std::make_shared<THash_Haval128>(); },    [] { return std::make_shared<THash_Haval160>(); },
        [] { return std::make_shared<THash_Haval192>(); },    [] { return std::make_shared<THash_Haval224>(); },
        [] { return std::make_shared<THash_Haval256>(); },    [] { return std::make_shared<THash_Sapphire128>(); },
        [] { return std::make_shared<THash_Sapphire160>(); }, [] { return std::make_shared<THash_Sapphire192>(); },
        [] { return std::make_shared<THash_Sapphire224>(); }, [] { return std::make_shared<THash_Sapphire256>(); },
        [] { return std::make_shared<THash_Sapphire288>(); }, [] { return std::make_shared<THash_Sapphire320>(); },
        [] { return std::make_shared<THash_Snefru>(); },      [] { return std::make_shared<THash_Square>(); },
        [] { return std::make_shared<THash_Tiger>(); },
    };
}

}  // namespace

TEST(OtherHashes, HavalReproducesThePublishedValues) {
    // The HAVAL certification data distributed with the reference implementation
    // (Zheng et al.), and the empty-message values of each size at its pass count.
    EXPECT_EQ(digestHex<THash_Haval128>(""), "C68F39913F901F3DDF44C707357A7D70");
    EXPECT_EQ(digestHex<THash_Haval160>("a"), "4DA08F514A7275DBC4CECE4A347385983983A830");
    EXPECT_EQ(digestHex<THash_Haval192>("HAVAL"), "0C1396D7772689C46773F3DAACA4EFA982ADBFB2F1467EEA");
    EXPECT_EQ(digestHex<THash_Haval224>("0123456789"), "BEBD7816F09BAEECF8903B1B9BC672D9FA428E462BA699F814841529");
    EXPECT_EQ(digestHex<THash_Haval256>("abcdefghijklmnopqrstuvwxyz"),
              "C9C7D8AFA159FD9E965CB83FF5EE6F58AEDA352C0EFF005548153A61551C38EE");
    EXPECT_EQ(digestHex<THash_Haval256>("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              "B45CB6E62F2B1320E4F8F1B0B273D45ADD47C321FD23999DCF403AC37636D963");
    EXPECT_EQ(digestHex<THash_Haval160>(""), "D353C3AE22A25401D257643836D7231A9A95F953");
    EXPECT_EQ(digestHex<THash_Haval192>(""), "4A8372945AFA55C7DEAD800311272523CA19D42EA47B72DA");
    EXPECT_EQ(digestHex<THash_Haval224>(""), "3E56243275B3B81561750550E36FCD676AD2F5DD9E15F2E89E6ED78E");
    EXPECT_EQ(digestHex<THash_Haval256>(""), "BE417BB4DD5CFB76C7126F4F8EEB1553A449039307B1A3CD451DBFDC0FBBE330");
    EXPECT_EQ(digestHex<THash_Haval256>("The quick brown fox jumps over the lazy dog"),
              "B89C551CDFE2E06DBD4CEA2BE1BC7D557416C58EBB4D07CBC94E49F710C55BE4");
}

TEST(OtherHashes, HavalPassCountsAndStartValues) {
    const std::pair<std::shared_ptr<THash_Haval256>, int> cases[] = {
        {std::make_shared<THash_Haval128>(), 3}, {std::make_shared<THash_Haval160>(), 3},
        {std::make_shared<THash_Haval192>(), 4}, {std::make_shared<THash_Haval224>(), 4},
        {std::make_shared<THash_Haval256>(), 5},
    };
    for (const auto& [h, passes] : cases) {
        h->Init();
        EXPECT_EQ(h->Passes, passes) << h->ClassName();
        const uint32_t start[8] = {0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344,
                                   0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(h->State[i], start[i]);
        // a pass count set before Init is kept by it
        h->SetPasses(3);
        h->Init();
        EXPECT_EQ(h->Passes, 3);
    }
}

TEST(OtherHashes, TigerMatchesPublishedValuesAndCryptopp) {
    // Anderson and Biham's Tiger test values (original padding).
    EXPECT_EQ(digestHex<THash_Tiger>(""), "3293AC630C13F0245F92BBB1766E16167A4E58492DDE73F3");
    EXPECT_EQ(digestHex<THash_Tiger>("abc"), "2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93");
    EXPECT_EQ(digestHex<THash_Tiger>("Tiger"), "DD00230799F5009FEC6DEBC838BB6A27DF2B9D6F110C7937");
    std::mt19937 rng(11);
    for (size_t len : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 4097u}) {
        const Bytes msg = randomBytes(rng, len);
        THash_Tiger h;
        Bytes expected(24);
        CryptoPP::Tiger().CalculateDigest(expected.data(), msg.data(), msg.size());
        EXPECT_EQ(hex(digestOf(h, msg)), hex(expected)) << len;
    }
}

TEST(OtherHashes, SnefruTablesReproducePublishedSnefru) {
    // The library's Snefru chains differently from the published one, so its digests
    // differ from the published values. The tables and the pass structure are checked by
    // running the published Snefru-256 (big-endian words, output H[i] ^= W[15 - i]) over
    // them, against the published digests (as listed by RHash and PHP's hash extension).
    const auto standard = [](const Bytes& msg) {
        uint32_t h[8] = {};
        const auto compress = [&h](const uint8_t* block) {
            static constexpr int kShift[4] = {16, 8, 16, 24};
            uint32_t w[16];
            for (int i = 0; i < 8; ++i) w[i] = h[i], w[8 + i] = core::getBE32(block + 4 * i);
            for (int p = 0; p < 8; ++p) {
                const uint32_t* t = cipher::algorithms::tables::kSnefru + 512 * p;
                for (int shift : kShift) {
                    for (int i = 0; i < 16; ++i) {
                        const uint32_t x = t[256 * ((i >> 1) & 1) + (w[i] & 0xFF)];
                        w[(i + 15) & 15] ^= x;
                        w[(i + 1) & 15] ^= x;
                    }
                    for (auto& v : w) v = (v >> shift) | (v << (32 - shift));
                }
            }
            for (int i = 0; i < 8; ++i) h[i] ^= w[15 - i];
        };
        size_t pos = 0;
        for (; pos + 32 <= msg.size(); pos += 32) compress(msg.data() + pos);
        uint8_t last[32] = {};
        if (pos < msg.size()) {
            std::memcpy(last, msg.data() + pos, msg.size() - pos);
            compress(last);
            std::memset(last, 0, sizeof last);
        }
        core::putBE64(last + 24, uint64_t(msg.size()) * 8);
        compress(last);
        Bytes out(32);
        for (int i = 0; i < 8; ++i) core::putBE32(out.data() + 4 * i, h[i]);
        return hex(out);
    };
    EXPECT_EQ(standard(text("")), "8617F366566A011837F4FB4BA5BEDEA2B892F3ED8B894023D16AE344B2BE5881");
    EXPECT_EQ(standard(text("test")), "8D25DD0B5715F7E4C799ADE3A34B5F6148D0CE416992B5C2EAF614D35D5B3D30");
    EXPECT_EQ(standard(text("hello")), "7C5F22B1A92D9470EFEA37EC6ED00B2357A4CE3C41AA6E28E3B84057465DBB56");
}

TEST(OtherHashes, SnefruFollowsTheLibraryChaining) {
    // The library form, restated from its definition over the same tables: little-endian
    // words, State[i] ^= State[15 - i] after the passes, the length in bytes 24..31.
    const auto library = [](const Bytes& msg) {
        uint32_t s[16] = {};
        const auto compress = [&s](const uint8_t* block) {
            static constexpr int kShift[4] = {16, 8, 16, 24};
            for (int i = 0; i < 8; ++i) s[8 + i] = core::getLE32(block + 4 * i);
            for (int p = 0; p < 8; ++p)
                for (int shift : kShift) {
                    for (int i = 0; i < 16; ++i) {
                        const uint32_t x = cipher::algorithms::tables::kSnefru[512 * p + 256 * ((i >> 1) & 1) + (s[i] & 0xFF)];
                        s[(i + 1) % 16] ^= x;
                        s[(i + 15) % 16] ^= x;
                    }
                    for (auto& v : s) v = (v >> shift) | (v << (32 - shift));
                }
            for (int i = 0; i < 8; ++i) s[i] ^= s[15 - i];
        };
        size_t pos = 0;
        for (; pos + 32 <= msg.size(); pos += 32) compress(msg.data() + pos);
        uint8_t last[32] = {};
        const size_t rest = msg.size() - pos;
        if (rest) std::memcpy(last, msg.data() + pos, rest);
        if (rest >= 24) {
            compress(last);
            std::memset(last, 0, sizeof last);
        }
        core::putLE64(last + 24, uint64_t(msg.size()) * 8);
        compress(last);
        Bytes out(32);
        for (int i = 0; i < 8; ++i) core::putLE32(out.data() + 4 * i, s[i]);
        return hex(out);
    };
    std::mt19937 rng(12);
    for (size_t len : {0u, 1u, 23u, 24u, 25u, 31u, 32u, 33u, 56u, 64u, 100u}) {
        const Bytes msg = randomBytes(rng, len);
        THash_Snefru h;
        EXPECT_EQ(hex(digestOf(h, msg)), library(msg)) << len;
    }
}

TEST(OtherHashes, EveryHashIgnoresHowTheInputIsSplit) {
    std::mt19937 rng(13);
    const Bytes msg = randomBytes(rng, 1500);
    const std::vector<std::vector<size_t>> splits = {
        {1}, {7, 1, 200}, {63, 65}, {100, 27}, {127, 1}, {128}, {31, 1, 2}, {500, 3}, {16, 15, 17}, {1499, 1}};
    for (const auto& make : ourHashes()) {
        auto h = make();
        for (size_t len : {0u, 5u, 8u, 9u, 16u, 24u, 64u, 117u, 118u, 128u, 200u, 1500u}) {
            const Bytes part(msg.begin(), msg.begin() + long(len));
            const std::string whole = hex(digestOf(*h, part));
            for (const auto& split : splits)
                ASSERT_EQ(hex(digestInPieces(*h, part, split)), whole) << h->ClassName() << " length " << len;
        }
    }
}

TEST(OtherHashes, SquareHashFeedForwardUsesTheBlockItself) {
    // Whole blocks compressed where they lie in the caller's data and blocks that passed
    // through the buffer give the same result; and the block really enters the state.
    std::mt19937 rng(14);
    const Bytes msg = randomBytes(rng, 64);
    THash_Square h;
    const std::string whole = hex(digestOf(h, msg));
    EXPECT_EQ(hex(digestInPieces(h, msg, {1})), whole);
    EXPECT_EQ(hex(digestInPieces(h, msg, {3, 16})), whole);
    Bytes other = msg;
    other[40] ^= 1;
    EXPECT_NE(hex(digestOf(h, other)), whole);
    // start values
    h.Init();
    EXPECT_EQ(h.State[0], 0x67452301u);
    EXPECT_EQ(h.State[1], 0xEFCDAB89u);
    EXPECT_EQ(h.State[2], 0x98BADCFEu);
    EXPECT_EQ(h.State[3], 0x10325476u);
}

TEST(OtherHashes, SapphireStartValuesSizesAndRepeatedFinish) {
    THash_Sapphire320 big;
    big.Init();
    EXPECT_EQ(big.Rotor, 1);
    EXPECT_EQ(big.Ratchet, 3);
    EXPECT_EQ(big.Avalanche, 5);
    EXPECT_EQ(big.LastPlain, 7);
    EXPECT_EQ(big.LastCipher, 11);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(big.Cards[i], 255 - i);

    const Bytes msg = text("The quick brown fox jumps over the lazy dog");
    THash_Sapphire128 small;
    const Bytes d128 = digestOf(small, msg), d320 = digestOf(big, msg);
    // the digest size enters the finishing bytes: the 128-bit digest is not a prefix
    EXPECT_NE(hex(d128), hex(Bytes(d320.begin(), d320.begin() + 16)));
    // every digest byte depends on the whole message, also its first byte
    Bytes changed = msg;
    changed[0] ^= 0x01;
    const Bytes c320 = digestOf(big, changed);
    int equalBytes = 0;
    for (size_t i = 0; i < 40; ++i) equalBytes += c320[i] == d320[i];
    EXPECT_LT(equalBytes, 4);

    // a second Finish without Init XORs new bytes into the previous digest
    big.Init();
    big.Update(msg.data(), msg.size());
    big.Finish();
    const Bytes first(big.Digest(), big.Digest() + 40);
    big.Finish();
    const Bytes second(big.Digest(), big.Digest() + 40);
    EXPECT_NE(hex(first), hex(second));
    // each Finish absorbs 256 filler bytes and the 40 trailer bytes like data
    EXPECT_EQ(big.Count, msg.size() + 2 * (256 + 40));
}

TEST(OtherHashes, FinishingBlockBoundaries) {
    // Prefixes of one message whose lengths lie around every padding boundary (where the
    // marker and the length field do or do not fit into the last data block) all give
    // different digests: the length field is never lost to an extra block.
    std::mt19937 rng(15);
    const Bytes msg = randomBytes(rng, 300);
    for (const auto& make : ourHashes()) {
        auto h = make();
        std::set<std::string> seen;
        for (size_t len : {7u, 8u, 9u, 23u, 24u, 25u, 55u, 56u, 57u, 117u, 118u, 119u, 127u, 128u, 129u}) {
            const Bytes part(msg.begin(), msg.begin() + long(len));
            EXPECT_TRUE(seen.insert(hex(digestOf(*h, part))).second) << h->ClassName() << " " << len;
        }
    }
}

TEST(OtherHashes, ByteCountersDoNotWrapAt4GiB) {
    // The counters are 64 bits wide: placed just below 2^32 bytes, an update carries them
    // past it instead of wrapping to a small number (which would corrupt the length field).
    const Bytes data(16, 0x5A);
    const uint64_t below = 0xFFFFFFF0ull;
    {
        THash_Haval256 h;
        h.Init();
        h.Count = below;
        h.Update(data.data(), data.size());
        EXPECT_EQ(h.Count, below + 16);
    }
    {
        THash_Snefru h;
        h.Init();
        h.Count = below;
        h.Update(data.data(), data.size());
        EXPECT_EQ(h.Count, below + 16);
    }
    {
        THash_Square h;
        h.Init();
        h.Count = below;
        h.Update(data.data(), data.size());
        EXPECT_EQ(h.Count, below + 16);
    }
    {
        THash_Sapphire320 h;
        h.Init();
        h.Count = below;
        h.Update(data.data(), data.size());
        EXPECT_EQ(h.Count, below + 16);
    }
    {
        THash_Tiger h;
        h.Init();
        h.Count = below;
        h.Update(data.data(), data.size());
        EXPECT_EQ(h.Count, below + 16);
    }
}

TEST(OtherHashes, TigerPassesAndStartValues) {
    THash_Tiger h;
    h.Init();
    EXPECT_EQ(h.Passes, 3);
    EXPECT_EQ(h.State[0], 0x89ABCDEFu);
    EXPECT_EQ(h.State[1], 0x01234567u);
    EXPECT_EQ(h.State[2], 0x76543210u);
    EXPECT_EQ(h.State[3], 0xFEDCBA98u);
    EXPECT_EQ(h.State[4], 0xC3B2E187u);
    EXPECT_EQ(h.State[5], 0xF096A5B4u);
    THash_Snefru s;
    s.Init();
    EXPECT_EQ(s.Passes, 8);
}
