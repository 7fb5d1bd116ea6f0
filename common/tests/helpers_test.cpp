#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "common/helpers.h"
#include "platform/volume.h"
#include "temp_dir.h"

namespace {

TEST(FillRandom, ValuesBelow255AllValuesReachedAndCountRules) {
    std::vector<uint8_t> buf(200000, 0xFF);
    common::FillRandom(buf.data(), static_cast<int64_t>(buf.size()));
    std::vector<int> seen(256, 0);
    for (uint8_t b : buf) ++seen[b];
    EXPECT_EQ(seen[255], 0);
    for (int v = 0; v < 255; ++v) EXPECT_GT(seen[v], 400) << v;  // ~784 expected each

    uint8_t guard[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    common::FillRandom(guard, 0);
    common::FillRandom(guard, -5);
    EXPECT_EQ(guard[0], 0xFF);
    EXPECT_EQ(guard[3], 0xFF);
}

TEST(FillRandom, ThreadsGetDifferentBytes) {
    // Several threads at once: no two fills alike (a clock reseed would repeat them).
    constexpr int kThreads = 8;
    std::vector<std::vector<uint8_t>> out(kThreads, std::vector<uint8_t>(32));
    std::vector<std::thread> th;
    for (int t = 0; t < kThreads; ++t)
        th.emplace_back([&, t] { common::FillRandom(out[t].data(), 32); });
    for (auto& t : th) t.join();
    for (int a = 0; a < kThreads; ++a)
        for (int b = a + 1; b < kThreads; ++b) EXPECT_NE(out[a], out[b]);
}

TEST(Compare, DoubleAndInt64) {
    EXPECT_EQ(common::CompareDouble(2.0, 1.0), -1);
    EXPECT_EQ(common::CompareDouble(1.0, 2.0), 1);
    EXPECT_EQ(common::CompareDouble(1.5, 1.5), 0);
    EXPECT_EQ(common::CompareInt64(5, -3), -1);
    EXPECT_EQ(common::CompareInt64(INT64_MIN, INT64_MAX), 1);
    EXPECT_EQ(common::CompareInt64(7, 7), 0);
}

TEST(PasswordQualityColor, Table) {
    struct Case { std::string pw; uint32_t colour; };
    const Case cases[] = {
        {"Ab1!Ab1!", common::kQualityRed},           // 8 of any mix
        {"abcdefgh1", common::kQualityYellow},       // 8 lower + digit
        {"abcdefghij", common::kQualityRed},         // 10 lower
        {"abcdefghijklm", common::kQualityYellow},   // 13 lower
        {"abcdefghijkl1", common::kQualityGreen},    // 12 lower + digit
        {std::string(21, 'a'), common::kQualityGreen},
        {std::string(20, 'a'), common::kQualityYellow},
        {"ABCDEFGHIJKL", common::kQualityRed},       // 12, one class
        {"", common::kQualityRed},
        {std::string("abcdefghij\0XYZ12", 16), common::kQualityRed},  // only up to the zero
    };
    for (const auto& c : cases) EXPECT_EQ(common::PasswordQualityColor(c.pw), c.colour) << c.pw;
    EXPECT_EQ(common::kQualityRed, 0x4A52DDu);
    EXPECT_EQ(common::kQualityYellow, 0x80FFFFu);
    EXPECT_EQ(common::kQualityGreen, 0x82D786u);
}

TEST(SizeText, Table) {
    struct Case { int64_t n; std::string text; };
    const Case cases[] = {
        {1048576, "1.0 MB"},        {1048575, "1024.0 KB"},       {-1, ""},
        {0, "0.0 KB"},              {1536, "1.5 KB"},             {1073741824, "1.0 GB"},
        {5368709120LL, "5.0 GB"},   {1073741823, "1024.0 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::SizeText(c.n), c.text) << c.n;
    EXPECT_EQ(common::SizeText(1536, ','), "1,5 KB");
}

TEST(DriveLetterAndGuid, Texts) {
    EXPECT_EQ(common::FirstDriveLetter(0), 0);
    EXPECT_EQ(common::FirstDriveLetter(0x8), 'D');
    EXPECT_EQ(common::FirstDriveLetter(0x1), 'A');
    EXPECT_EQ(common::FirstDriveLetter(1u << 25), 'Z');
    EXPECT_EQ(common::FirstDriveLetter(1u << 26), 0);
    EXPECT_EQ(common::FirstDriveLetter(0x30), 'E');

    common::Guid g{};
    for (int i = 0; i < 16; ++i) g[i] = static_cast<uint8_t>(i * 0x11);
    EXPECT_EQ(common::GuidToText(g), "3322-1100-5544-7766-8899-AABB-CCDD-EEFF");
    EXPECT_EQ(common::BytesToHex(g), "00112233445566778899AABBCCDDEEFF");
    common::Guid h = g;
    EXPECT_TRUE(common::SameGuid(g, h));
    h[15] ^= 1;
    EXPECT_FALSE(common::SameGuid(g, h));
}

TEST(TDriveBinding, TwelveLittleEndianBytes) {
    const common::TDriveBinding b{0x11223344u, 0x0102030405060708LL};
    const auto bytes = b.toBytes();
    const std::array<uint8_t, 12> expected{0x44, 0x33, 0x22, 0x11, 0x08, 0x07, 0x06, 0x05,
                                           0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(common::TDriveBinding::fromBytes(bytes.data()), b);
    EXPECT_TRUE(common::SameDriveId(b, 0x11223344u, 0x0102030405060708LL));
    EXPECT_FALSE(common::SameDriveId(b, 0x11223344u, 0x0102030405060709LL));
    EXPECT_FALSE(common::SameDriveId(b, 0x11223345u, 0x0102030405060708LL));
}

TEST(Volume, SerialFromUuidTable) {
    struct Case { std::string uuid; uint32_t serial; };
    const Case cases[] = {
        {"ABCD-1234", 0xABCD1234u},
        {"0123456789ABCDEF", 0x89ABCDEFu},
        {"3f1c2a9e-77b0-4e21-9c1d-0123456789ab", 0x3f1c2a9eu},
        {"", 0u},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::volume::serialFromUuid(c.uuid), c.serial) << c.uuid;
}

TEST(Volume, ProbeOfFatImageGivesItsSerialLabelAndType) {
    testing_support::TempDir dir;
    const auto image = dir / "fat.img";
    {
        std::ofstream f(image, std::ios::binary);
        f.seekp(4 * 1024 * 1024 - 1);
        f.put('\0');
    }
    const std::string cmd = "mkfs.fat -i 1A2B3C4D -n WARDENTEST '" + image.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "mkfs.fat missing";
    const auto info = platform::volume::probeDevice(image);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->serial, 0x1A2B3C4Du);
    EXPECT_EQ(info->label, "WARDENTEST");
    EXPECT_EQ(info->fileSystem, "vfat");
}

TEST(Volume, DriveIdOfAFolderAndMissingPath) {
    testing_support::TempDir dir;
    struct statvfs sv {};
    ASSERT_EQ(statvfs(dir.path().c_str(), &sv), 0);
    uint32_t serial = 1;
    int64_t total = 0;
    common::GetDriveId(dir.path(), serial, total);
    EXPECT_EQ(total, static_cast<int64_t>(sv.f_blocks) * static_cast<int64_t>(sv.f_frsize));
    // The binding of one folder is stable and equals that of another folder of the volume.
    EXPECT_EQ(common::CurrentDriveBinding(dir.path()), common::CurrentDriveBinding(dir.path() / "."));

    std::string label = "x", fs = "y";
    EXPECT_EQ(common::GetVolumeSerial(dir / "does/not/exist", label, fs), 0u);
    EXPECT_TRUE(label.empty());
    EXPECT_TRUE(fs.empty());
    common::GetDriveId(dir / "does/not/exist", serial, total);
    EXPECT_EQ(serial, 0u);
    EXPECT_EQ(total, 0);
}

}  // namespace
