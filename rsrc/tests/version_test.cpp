/*
 * Tests the reading of a version record: a hand-built record checks the four numbers, the text
 * built from any chosen set of parts, full 16-bit values and the zero fallback for an absent, cut
 * or unsigned record. A last test checks the record of the test program itself.
 */
#include <gtest/gtest.h>

#include "rsrc/version.h"

using rsrc::TVersion;

namespace {

// A version record built by hand: VS_VERSIONINFO head (6 bytes, the key in UTF-16 and
// padding up to 40), then the fixed file information.
std::vector<uint8_t> versionRecord(uint16_t major, uint16_t minor, uint16_t release, uint16_t build) {
    // The head gives a total length of 92 (40 bytes of head plus 13 four-byte words, 52 bytes, of
    // fixed information) and a value length of 52; every number is little-endian.
    std::vector<uint8_t> r;
    auto u16 = [&](uint16_t v) { r.push_back(uint8_t(v)); r.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(uint16_t(v)); u16(uint16_t(v >> 16)); };
    u16(92); u16(52); u16(0);
    for (char c : std::string("VS_VERSION_INFO")) u16(uint16_t(c));
    u16(0); u16(0);
    EXPECT_EQ(r.size(), 40u);
    u32(0xFEEF04BD); u32(0x00010000);
    // Each 32-bit word holds two parts, the first in the high half: major 1 and minor 3 give
    // 0x00010003.
    u32(uint32_t(major) << 16 | minor); u32(uint32_t(release) << 16 | build);
    for (int i = 0; i < 9; ++i) u32(0);
    return r;
}

constexpr uint8_t kMain = uint8_t(rsrc::TVerInfo::viMain), kSub = uint8_t(rsrc::TVerInfo::viSub),
                  kRelease = uint8_t(rsrc::TVerInfo::viRelease), kBuilt = uint8_t(rsrc::TVerInfo::viBuilt);

}  // namespace

TEST(ResVersion, TextOfSelectedParts) {
    const auto rec = versionRecord(1, 3, 0, 25);
    TVersion v(rec);
    EXPECT_TRUE(v.Loaded());
    EXPECT_EQ(v.Major, 1);
    EXPECT_EQ(v.Minor, 3);
    EXPECT_EQ(v.Release, 0);
    EXPECT_EQ(v.Build, 25);
    const std::pair<uint8_t, const char*> rows[] = {
        {kMain | kSub | kRelease | kBuilt, "1.3.0.25"},
        {kMain | kSub, "1.3"},
        {kSub | kBuilt, "3.25"},
        {kBuilt, "25"},
        {kMain | kBuilt, "1.25"},
        {0, ""},
    };
    // Pre-filling out with "x" shows that GetVersionText replaces the string, so the empty
    // selection must give "", not "x".
    for (auto [parts, text] : rows) {
        v.VersionInfos = parts;
        std::string out = "x";
        v.GetVersionText(out);
        EXPECT_EQ(out, text) << int(parts);
    }
}

TEST(ResVersion, LargeNumbersUseAllSixteenBits) {
    TVersion v(versionRecord(65535, 1, 40000, 2));
    EXPECT_EQ(v.GetVersionText(), "65535.1.40000.2");
}

TEST(ResVersion, MissingOrBrokenRecordGivesZeros) {
    TVersion none{std::span<const uint8_t>()};
    EXPECT_FALSE(none.Loaded());
    EXPECT_EQ(none.GetVersionText(), "0.0.0.0");
    auto rec = versionRecord(1, 3, 0, 25);
    // 50 bytes keep the 40-byte head but only 10 bytes of the fixed information.
    rec.resize(50);  // cut inside the fixed information
    TVersion cut(rec);
    EXPECT_FALSE(cut.Loaded());
    EXPECT_EQ(cut.GetVersionText(), "0.0.0.0");
    auto wrong = versionRecord(1, 3, 0, 25);
    // Byte 40 is the lowest byte of the signature word written first after the head.
    wrong[40] ^= 1;  // no fixed-information signature
    EXPECT_EQ(TVersion(wrong).GetVersionText(), "0.0.0.0");
}

TEST(ResVersion, ReadsTheProgramsOwnRecord) {
    // This test program is given version 1.3.0.25 by its build.
    TVersion v;
    EXPECT_TRUE(v.Loaded());
    EXPECT_EQ(v.GetVersionText(), "1.3.0.25");
    // 92 is the same total length that the hand-built record gives.
    EXPECT_EQ(rsrc::programVersionResource().size(), 92u);
}
