#include <gtest/gtest.h>

#include "core/bytes.h"

TEST(Bytes, LittleAndBigEndianRoundTrip) {
    uint8_t b[8];
    core::putLE32(b, 0x11223344);
    EXPECT_EQ(b[0], 0x44);
    EXPECT_EQ(b[3], 0x11);
    EXPECT_EQ(core::getLE32(b), 0x11223344u);
    core::putLE64(b, 0x0102030405060708ull);
    EXPECT_EQ(b[0], 0x08);
    EXPECT_EQ(b[7], 0x01);
    EXPECT_EQ(core::getLE64(b), 0x0102030405060708ull);
    core::putLE16(b, 0xBEEF);
    EXPECT_EQ(b[0], 0xEF);
    EXPECT_EQ(core::getLE16(b), 0xBEEF);
    core::putBE32(b, 0x11223344);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(core::getBE32(b), 0x11223344u);
    core::putBE64(b, 0x0102030405060708ull);
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(core::getBE64(b), 0x0102030405060708ull);
}

TEST(Bytes, Rotations) {
    EXPECT_EQ(core::rotl32(0x80000001u, 1), 0x00000003u);
    EXPECT_EQ(core::rotr32(0x00000003u, 1), 0x80000001u);
    EXPECT_EQ(core::rotl32(0x12345678u, 0), 0x12345678u);
    EXPECT_EQ(core::rotl64(0x8000000000000001ull, 4), 0x18ull);
    EXPECT_EQ(core::rotr64(0x18ull, 4), 0x8000000000000001ull);
}
