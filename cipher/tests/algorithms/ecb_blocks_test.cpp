// The many-block forms of 3-Way, Square and IDEA (used in cmECB) against Crypto++ over
// whole buffers, for every count around their group sizes, and back again.
#include <gtest/gtest.h>

#include <crypto++/3way.h>
#include <crypto++/idea.h>
#include <crypto++/modes.h>
#include <crypto++/square.h>

#include <random>

#include "cipher/block_ciphers.h"
#include "helpers.h"

using namespace cipher;
using namespace algorithms_test;

namespace {

// Crypto++'s 3-Way takes its words big-endian, ours little-endian.
Bytes swapWords(Bytes b) {
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        std::swap(b[i], b[i + 3]);
        std::swap(b[i + 1], b[i + 2]);
    }
    return b;
}

template <class C, class E>
void checkEcb(size_t block, size_t keyLength, bool swapped) {
    std::mt19937 rng(uint32_t(block * 31 + keyLength));
    for (size_t count : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), size_t(7), size_t(8),
                         size_t(9), size_t(15), size_t(16), size_t(17), size_t(1000)}) {
        SCOPED_TRACE(count);
        const Bytes key = randomBytes(rng, keyLength), plain = randomBytes(rng, count * block);
        auto c = std::make_shared<C>();
        c->Init(key.data(), int(key.size()), nullptr);
        c->Mode = cmECB;
        Bytes ours(plain.size());
        c->EncipherBuffer(plain.data(), ours.data(), plain.size());

        typename CryptoPP::ECB_Mode<E>::Encryption e;
        const Bytes k = swapped ? swapWords(key) : key;
        e.SetKey(k.data(), k.size());
        Bytes theirs = swapped ? swapWords(plain) : plain;
        e.ProcessData(theirs.data(), theirs.data(), theirs.size());
        if (swapped) theirs = swapWords(theirs);
        EXPECT_EQ(hex(ours), hex(theirs));

        // Each block alone gives the same, and decryption in place restores the buffer.
        Bytes single = plain;
        for (size_t i = 0; i < count; ++i) c->EncryptBlock(single.data() + i * block);
        EXPECT_EQ(single, ours);
        c->DecipherBuffer(ours.data(), ours.data(), ours.size());
        EXPECT_EQ(ours, plain);
    }
}

TEST(EcbBlocks, ThreeWayMatchesCryptopp) { checkEcb<TCipher_3Way, CryptoPP::ThreeWay>(12, 12, true); }
TEST(EcbBlocks, SquareMatchesCryptopp) { checkEcb<TCipher_Square, CryptoPP::Square>(16, 16, false); }
TEST(EcbBlocks, IdeaMatchesCryptopp) { checkEcb<TCipher_IDEA, CryptoPP::IDEA>(8, 16, false); }

TEST(EcbBlocks, IdeaZeroFactorsMatchCryptopp) {
    // Zero words in the key and the data take the multiplication's rare branch.
    const Bytes key(16, 0);
    Bytes plain(8 * 64, 0);
    for (size_t i = 0; i < plain.size(); i += 16) plain[i] = uint8_t(i);
    auto c = std::make_shared<TCipher_IDEA>();
    c->Init(key.data(), 16, nullptr);
    c->Mode = cmECB;
    Bytes ours(plain.size());
    c->EncipherBuffer(plain.data(), ours.data(), plain.size());
    CryptoPP::ECB_Mode<CryptoPP::IDEA>::Encryption e(key.data(), 16);
    Bytes theirs = plain;
    e.ProcessData(theirs.data(), theirs.data(), theirs.size());
    EXPECT_EQ(hex(ours), hex(theirs));
}

}  // namespace
