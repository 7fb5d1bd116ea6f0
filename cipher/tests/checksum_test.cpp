// Checksums: the values for "123456789", start values, pieces, and CRC-32 against Crypto++.
#include <crypto++/crc.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "cipher/checksum.h"
#include "test_util.h"

using namespace cipher;
using cipher_test::hexOf;
using cipher_test::patternBytes;

namespace {

uint32_t stateOf(THash& h) {
    uint32_t v = 0;
    for (size_t i = 0; i < h.DigestSize(); ++i) v |= uint32_t(h.Digest()[i]) << (8 * i);
    return v;
}

uint32_t run(THashClass cls, std::string_view data, size_t piece = 0) {
    auto h = cls->create(nullptr);
    h->Init();
    if (piece == 0) h->Update(data.data(), data.size());
    else
        for (size_t pos = 0; pos < data.size(); pos += piece) h->Update(data.data() + pos, std::min(piece, data.size() - pos));
    h->Finish();
    return stateOf(*h);
}

}  // namespace

TEST(Checksum, ValuesOf123456789) {
    const struct {
        THashClass cls;
        uint32_t value;
        bool anyPieces;  // XOR-32 pairs bytes per call, so only the CRCs and XOR-16 split freely
    } cases[] = {
        {&THash_XOR16::ClassInfo, 0x40EE, true},
        {&THash_XOR32::ClassInfo, 0x3A5B0FFB, false},
        {&THash_CRC32::ClassInfo, 0xCBF43926, true},
        {&THash_CRC16_CCITT::ClassInfo, 0xA69D, true},
        {&Thash_CRC16_Standard::ClassInfo, 0xBB3D, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls->className);
        EXPECT_EQ(run(c.cls, "123456789"), c.value);
        if (c.anyPieces) {
            for (size_t piece : {1, 2, 4, 5}) EXPECT_EQ(run(c.cls, "123456789", piece), c.value) << piece;
        }
        uint32_t kat = 0;
        for (int i = 0; i < c.cls->digestSize; ++i) kat |= uint32_t(c.cls->selfTestVector[i]) << (8 * i);
        EXPECT_EQ(kat, c.value);
    }
}

TEST(Checksum, Xor32OfEightDigitsAndStartValues) {
    EXPECT_EQ(run(&THash_XOR32::ClassInfo, "12345678"), 0x19CEB297u);
    EXPECT_EQ(run(&THash_XOR16::ClassInfo, ""), 0u);
    EXPECT_EQ(run(&THash_XOR32::ClassInfo, ""), 0u);
    EXPECT_EQ(run(&THash_CRC32::ClassInfo, ""), 0u);
    EXPECT_EQ(run(&THash_CRC16_CCITT::ClassInfo, ""), 0xFFFFu);
    EXPECT_EQ(run(&Thash_CRC16_Standard::ClassInfo, ""), 0u);
}

TEST(Checksum, Crc32DigestIsLeastSignificantFirstAndMatchesCryptoPP) {
    THash_CRC32 h;
    h.Init();
    h.Update("123456789", 9);
    h.Finish();
    EXPECT_EQ(hexOf(h.Digest(), 4), "2639f4cb");
    for (size_t len : {0, 1, 3, 64, 4097, 100000}) {
        const std::string data = patternBytes(len, 4);
        CryptoPP::CRC32 oracle;
        uint8_t d[4];
        oracle.CalculateDigest(d, reinterpret_cast<const uint8_t*>(data.data()), data.size());
        THash_CRC32 ours;
        ours.Init();
        ours.Update(data.data(), data.size());
        ours.Finish();
        EXPECT_EQ(hexOf(ours.Digest(), 4), hexOf(d, 4)) << len;
    }
}

// A single byte must not read past the data: the byte sits at the very end of a heap block
// so AddressSanitizer would report any read beyond it; the missing partner byte counts as 0.
TEST(Checksum, Xor32OfOneByteReadsNothingPastTheData) {
    auto one = std::make_unique<uint8_t[]>(1);
    one[0] = 0x5A;
    THash_XOR32 h;
    h.Init();
    h.Update(one.get(), 1);
    h.Finish();
    EXPECT_EQ(h.Value(), 0x5Au);
    // Three bytes: the second byte enters twice.
    EXPECT_EQ(run(&THash_XOR32::ClassInfo, "abc"),
              (RotateLeft32(uint32_t('a') | (uint32_t('b') << 8), 5) ^ (uint32_t('b') | (uint32_t('c') << 8))));
}
