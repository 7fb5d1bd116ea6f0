#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <QImage>
#include <fstream>
#include <iterator>

#include "pack.h"
#include "rsrc/resource.h"
#include "rsrc/resource_qt.h"
#include "temp_dir.h"

extern char** environ;

namespace {

void writeText(const std::filesystem::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary);
    out << s;
}
void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
std::vector<uint8_t> readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs rsrcpack with arguments (no shell); returns its exit code.
int runPack(std::vector<std::string> args) {
    args.insert(args.begin(), RSRCPACK_EXE);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, RSRCPACK_EXE, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct B {
    std::vector<uint8_t> v;
    B& u8(uint8_t x) { v.push_back(x); return *this; }
    B& u16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
    B& u32(uint32_t x) { return u16(uint16_t(x)).u16(uint16_t(x >> 16)); }
};

// Bitmap files written out by hand here (24-bit BGR or 32-bit BGRA, bottom-up).
std::vector<uint8_t> handBmp(int w, int h, int bpp, const std::vector<uint32_t>& argbTopDown) {
    const int stride = (w * (bpp / 8) + 3) & ~3;
    B b;
    b.u8('B').u8('M').u32(uint32_t(54 + stride * h)).u32(0).u32(54);
    b.u32(40).u32(uint32_t(w)).u32(uint32_t(h)).u16(1).u16(uint16_t(bpp)).u32(0).u32(uint32_t(stride * h)).u32(0).u32(0).u32(0).u32(0);
    for (int y = h - 1; y >= 0; --y) {
        const size_t start = b.v.size();
        for (int x = 0; x < w; ++x) {
            const uint32_t c = argbTopDown[size_t(y * w + x)];
            b.u8(uint8_t(c)).u8(uint8_t(c >> 8)).u8(uint8_t(c >> 16));
            if (bpp == 32) b.u8(uint8_t(c >> 24));
        }
        b.v.resize(start + size_t(stride), 0);
    }
    return b.v;
}

}  // namespace

TEST(RsrcPack, StringTableSyntax) {
    const std::string src =
        "\xEF\xBB\xBF# comment\r\n"
        "\n"
        "127\tErste Zeile\\nzweite Zeile\r\n"
        "128\t\r\n"
        "129\tC:\\\\Daten\\tTab \xC3\xA4\xC3\xB6\xC3\xBC\n"
        "130\t  leading and trailing  \n"
        "4000000000\t#not a comment";
    const auto t = rsrcpack::parseStringTable(src, "de.txt");
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t.at(127), "Erste Zeile\nzweite Zeile");
    EXPECT_EQ(t.at(128), "");
    EXPECT_EQ(t.at(129), "C:\\Daten\tTab \xC3\xA4\xC3\xB6\xC3\xBC");
    EXPECT_EQ(t.at(130), "  leading and trailing  ");
    EXPECT_EQ(t.at(4000000000u), "#not a comment");

    const std::pair<const char*, const char*> bad[] = {
        {"127 no tab\n", "de.txt:1:"},
        {"x12\ttext\n", "bad id"},
        {"5000000000\ttext\n", "bad id"},
        {"\ttext\n", "bad id"},
        {"1\ta\n1\tb\n", "de.txt:2: id 1 appears twice"},
        {"1\tC:\\Daten\n", "unknown escape"},
        {"1\tend\\\n", "backslash at the end"},
        {"1\t\xC3(\n", "not UTF-8"},
        {"1\t\xED\xA0\x80\n", "not UTF-8"},  // surrogate
        {"1\t\xC0\xAF\n", "not UTF-8"},      // overlong
        {"1\t\xE2\x82\n", "not UTF-8"},      // cut short at the end
    };
    for (auto [text, message] : bad) {
        try {
            rsrcpack::parseStringTable(text, "de.txt");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const rsrcpack::PackError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST(RsrcPack, Placeholders) {
    using V = std::vector<std::string>;
    const std::pair<const char*, V> rows[] = {
        {"no placeholders", V{}},
        {"%s of %d", V{"%s", "%d"}},
        {"%.0n Bytes", V{"%.0n"}},
        {"%0:s and %1:d", V{"%0:s", "%1:d"}},
        {"%-10s|%5.2f|%*d|%lu", V{"%-10s", "%5.2f", "%*d", "%lu"}},
        {"%2 before %1", V{"%1", "%2"}},
        {"%1 Dateien", V{"%1"}},
        {"100%% sicher, 50 % weniger", V{}},
        {"%x%", V{"%x"}},
        {"ende %", V{}},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(rsrcpack::placeholders(text), expected) << text;
}

TEST(RsrcPack, LanguageCheck) {
    rsrcpack::StringTable de{{1, "Deutsch"}, {2, "1031"}, {200, "%s von %d"}, {201, "%1 Dateien"}};
    rsrcpack::StringTable en{{1, "English"}, {2, "1033"}, {200, "%s of %d"}, {201, "%1 files"}};
    EXPECT_TRUE(rsrcpack::checkLanguages({{"de", de}, {"en", en}}).empty());

    auto missing = en;
    missing.erase(201);
    missing[300] = "extra";
    auto p = rsrcpack::checkLanguages({{"de", de}, {"en", missing}});
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], "en: id 201 is missing");
    EXPECT_EQ(p[1], "de: id 300 is missing");

    auto swapped = en;
    swapped[200] = "%d of %s";
    p = rsrcpack::checkLanguages({{"de", de}, {"en", swapped}});
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NE(p[0].find("id 200"), std::string::npos);

    auto dropped = en;
    dropped[201] = "files";
    EXPECT_EQ(rsrcpack::checkLanguages({{"de", de}, {"en", dropped}}).size(), 1u);
}

TEST(RsrcPack, ContainerBytesFieldByField) {
    // One 'STR ' 7 "Ab" in 1031 and one 'TEXT' 3 "x" in 0, then a second 'STR ' with a
    // lower id: types keep their first order, ids ascend within a type.
    const std::vector<rsrcpack::Entry> entries = {
        {rsrc::resourceTypeCode("STR "), 7, 1031, {'A', 'b'}},
        {rsrc::resourceTypeCode("TEXT"), 3, 0, {'x'}},
        {rsrc::resourceTypeCode("STR "), 5, 1033, {}},
    };
    const auto file = rsrcpack::buildContainer(entries);
    B e;
    // header: rfCrc, reserved, data at 256, map at 256+15, data 15 bytes, map 36+24+72
    e.u32(0x20000).u32(0).u32(256).u32(271).u32(15).u32(132);
    e.v.resize(256, 0);
    e.u32(0);                                  // 'STR ' 5: empty
    e.u32(2).u8('A').u8('b');                  // 'STR ' 7
    e.u32(1).u8('x');                          // 'TEXT' 3
    e.u32(0x20000).u32(0).u32(256).u32(271).u32(15).u32(132);
    e.u32(36).u32(132).u32(2);
    e.u8(' ').u8('R').u8('T').u8('S').u32(2).u32(24);
    e.u8('T').u8('X').u8('E').u8('T').u32(1).u32(72);
    e.u32(5).u32(0).u32(0).u32(0).u16(0).u16(1033).u32(0);
    e.u32(7).u32(0).u32(0).u32(4).u16(0).u16(1031).u32(0);
    e.u32(3).u32(0).u32(0).u32(10).u16(0).u16(0).u32(0);
    while (e.v.size() % 4) e.u8(0);
    e.u32(~uint32_t(crc32(0L, e.v.data(), uInt(e.v.size()))));
    EXPECT_EQ(file, e.v);
    EXPECT_EQ(crc32(0L, file.data(), uInt(file.size())), 0xFFFFFFFFu);  // register ends at 0

    auto dup = entries;
    dup.push_back({rsrc::resourceTypeCode("STR "), 7, 1031, {'z'}});
    EXPECT_THROW(rsrcpack::buildContainer(dup), rsrcpack::PackError);
}

TEST(RsrcPack, BitmapDecodingRefusesDamage) {
    const auto good = handBmp(3, 2, 32, {0x80102030, 0xFF405060, 0x00708090, 0xFFFFFFFF, 0x7F000000, 0xFF010203});
    const auto pic = rsrcpack::decodeBmp(good, "g.bmp");
    ASSERT_EQ(pic.width, 3);
    ASSERT_EQ(pic.height, 2);
    EXPECT_EQ(pic.argb[0], 0x80102030u);
    EXPECT_EQ(pic.argb[5], 0xFF010203u);
    auto cut = good;
    cut.pop_back();
    auto hugeWidth = good;
    hugeWidth[18] = 0xFF; hugeWidth[19] = 0xFF; hugeWidth[20] = 0xFF; hugeWidth[21] = 0x7F;
    auto badOffset = good;
    badOffset[10] = 0xFF; badOffset[11] = 0xFF;
    auto rle = good;
    rle[30] = 1;
    auto eightBit = good;
    eightBit[28] = 8;
    const std::vector<std::vector<uint8_t>> bad = {{}, {'B', 'M'}, cut, hugeWidth, badOffset, rle, eightBit};
    for (const auto& b : bad) EXPECT_THROW(rsrcpack::decodeBmp(b, "b.bmp"), rsrcpack::PackError);
}

TEST(RsrcPack, RoundTripThroughTheTool) {
    testing_support::TempDir dir;
    // Sources.
    writeText(dir / "de.txt",
              "1\tDeutsch\n2\t1031\n10\tZeile eins\\nZeile zwei\n11\t\n12\tGr\xC3\xB6\xC3\x9F" "e: %s\n");
    const std::vector<uint32_t> pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x010203, 0xFEFDFC,
                                          0x808080, 0x123456, 0xABCDEF, 0x000000, 0xFFFFFF};
    const auto bitmap = handBmp(5, 2, 24, pixels);
    writeBytes(dir / "flag.bmp", bitmap);
    const std::vector<uint32_t> iconPixels = {0xFF112233, 0x00FFFFFF, 0x80445566, 0x7F778899,
                                              0xFFAABBCC, 0xFF000000, 0x00000000, 0xC0DDEEFF, 0xFF010101};
    writeBytes(dir / "app.bmp", handBmp(3, 3, 32, iconPixels));
    const std::string rtf = "{\\rtf1\\ansi Hinweis \\b fett\\b0\\par}\n";
    writeText(dir / "hint.rtf", rtf);
    writeText(dir / "blob.bin", std::string("\0\1\2", 3));
    writeText(dir / "hints.txt", "150\tHilfe zur Seite 1\n151\tZwei\\nZeilen\n");
    writeText(dir / "pack.txt",
              "# test container\n"
              "strings 1031 de.txt\n"
              "bitmap 127 1031 flag.bmp\n"
              "icon   1   0    app.bmp\n"
              "text   127 1031 hint.rtf\n"
              "raw 'BMP#' 9 0 blob.bin\n"
              "texts 1031 hints.txt\n");
    const auto out = dir / "Lang_DE.rsrc";
    ASSERT_EQ(runPack({"build", (dir / "pack.txt").string(), out.string(), "--depfile", (dir / "dep.d").string()}), 0);
    const auto first = readBytes(out);
    ASSERT_EQ(runPack({"build", (dir / "pack.txt").string(), out.string()}), 0);
    EXPECT_EQ(readBytes(out), first);  // deterministic
    const auto dep = readBytes(dir / "dep.d");
    const std::string depText(dep.begin(), dep.end());
    EXPECT_NE(depText.find("flag.bmp"), std::string::npos);
    EXPECT_NE(depText.find("de.txt"), std::string::npos);

    rsrc::TResource res;
    res.Open(out);  // with the CRC test
    ASSERT_TRUE(res.IsOpen());
    EXPECT_EQ(res.GetString(1, 0), "Deutsch");
    EXPECT_EQ(res.GetString(2, 1031), "1031");
    EXPECT_EQ(res.GetString(10, 1031), "Zeile eins\nZeile zwei");
    auto empty = res.Find("STR ", 11, 1031);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), nullptr);
    EXPECT_EQ(res.GetString(12, 1033), "Gr\xC3\xB6\xC3\x9F" "e: %s");
    std::string text;
    ASSERT_NE(res.GetText(text, 127, 1033), nullptr);
    EXPECT_EQ(text, rtf);
    ASSERT_NE(res.GetText(text, 151, 1031), nullptr);
    EXPECT_EQ(text, "Zwei\nZeilen");
    ASSERT_NE(res.GetText(text, 150, 1031), nullptr);
    EXPECT_EQ(text, "Hilfe zur Seite 1");
    auto raw = res.Find("BMP#", 9, 0);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->bytes(), std::vector<uint8_t>({0, 1, 2}));

    // The bitmap: bytes as in the source file, pixels as written.
    auto bmpCell = res.GetBitmap(127, 1031);
    ASSERT_NE(bmpCell, nullptr);
    EXPECT_EQ(bmpCell->bytes(), bitmap);
    QImage image;
    rsrc::GetBitmap(res, image, 127, 1031);
    ASSERT_EQ(image.size(), QSize(5, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(image.pixel(x, y) & 0xFFFFFFu, pixels[size_t(y * 5 + x)]) << x << "," << y;

    // The icon: opaque pixels keep their colour, pixels with alpha below 128 are transparent.
    auto iconCell = res.GetIcon(1, 1031);
    ASSERT_NE(iconCell, nullptr);
    const QImage ic = rsrc::iconToImage(*iconCell);
    ASSERT_EQ(ic.size(), QSize(3, 3));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            const uint32_t src = iconPixels[size_t(y * 3 + x)];
            const QRgb got = ic.pixel(x, y);
            if ((src >> 24) < 128) {
                EXPECT_EQ(qAlpha(got), 0) << x << "," << y;
            } else {
                EXPECT_EQ(got, 0xFF000000u | (src & 0xFFFFFF)) << x << "," << y;
            }
        }
    }
}

TEST(RsrcPack, ToolRefusesBadSources) {
    testing_support::TempDir dir;
    writeText(dir / "de.txt", "1\tDeutsch\n2\t1031\n100\t%s von %d\n");
    writeText(dir / "en.txt", "1\tEnglish\n2\t1033\n100\t%s of %d\n");
    EXPECT_EQ(runPack({"check", (dir / "de.txt").string(), (dir / "en.txt").string()}), 0);
    writeText(dir / "en.txt", "1\tEnglish\n2\t1033\n100\t%d of %s\n");
    EXPECT_EQ(runPack({"check", (dir / "de.txt").string(), (dir / "en.txt").string()}), 1);
    writeText(dir / "en.txt", "1\tEnglish\n2\t1033\n");
    EXPECT_EQ(runPack({"check", (dir / "de.txt").string(), (dir / "en.txt").string()}), 1);

    const auto out = dir / "x.rsrc";
    writeText(dir / "bad.bmp", "not a bitmap");
    writeText(dir / "p1.txt", "bitmap 1 0 bad.bmp\n");
    EXPECT_EQ(runPack({"build", (dir / "p1.txt").string(), out.string()}), 1);
    writeText(dir / "p2.txt", "strings 1033 de.txt\n");  // 'STR ' 2 says 1031
    EXPECT_EQ(runPack({"build", (dir / "p2.txt").string(), out.string()}), 1);
    writeText(dir / "p3.txt", "text 1 0 missing.rtf\n");
    EXPECT_EQ(runPack({"build", (dir / "p3.txt").string(), out.string()}), 1);
    writeText(dir / "p4.txt", "picture 1 0 de.txt\n");
    EXPECT_EQ(runPack({"build", (dir / "p4.txt").string(), out.string()}), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(runPack({"frobnicate"}), 2);
}
