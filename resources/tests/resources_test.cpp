// Checks of the containers the build put into the program folder.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "rsrc/resource.h"

namespace {

const std::filesystem::path kBin = WARDEN_BIN_DIR;
const std::filesystem::path kSource = WARDEN_SOURCE_DIR;

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::vector<uint8_t>& b, size_t o) {
    return uint32_t(b.at(o)) | uint32_t(b.at(o + 1)) << 8 | uint32_t(b.at(o + 2)) << 16 | uint32_t(b.at(o + 3)) << 24;
}

// The 41 characters of the internal key, chosen once and carried by the logo.
const char kInternalKeyHex[] =
    "78ff93f6272fcbcd1e432b49d404ff504219f00391af80f76cb35ffff4e5e6f19408e31520d1d3b19f";

std::vector<uint8_t> fromHex(const char* hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out.push_back(uint8_t(std::stoul(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

}  // namespace

TEST(Resources, LogoIsStoredVerbatimAndCarriesTheKey) {
    rsrc::TResource res;
    res.Open(kBin / "Sablewarden.rsrc");
    ASSERT_TRUE(res.IsOpen()) << res.LastError();
    auto cell = res.GetBitmap(127, 0);
    ASSERT_NE(cell, nullptr);
    const auto& bmp = cell->bytes();
    EXPECT_EQ(bmp, readFile(kSource / "resources/pictures/logo.bmp"));

    // Our own small reading of the bitmap: 24 bits, uncompressed, bottom-up rows.
    ASSERT_GE(bmp.size(), 54u);
    ASSERT_EQ(bmp[0], 'B');
    ASSERT_EQ(bmp[1], 'M');
    const uint32_t pixels = le32(bmp, 10);
    const int32_t w = int32_t(le32(bmp, 18));
    const int32_t h = int32_t(le32(bmp, 22));
    ASSERT_EQ(bmp[28] | bmp[29] << 8, 24);
    ASSERT_EQ(le32(bmp, 30), 0u);
    ASSERT_EQ(w, 272);
    ASSERT_EQ(h, 320);
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    ASSERT_GE(bmp.size(), pixels + stride * size_t(h));
    auto red = [&](int x, int y) {  // y counted from the top
        return bmp[pixels + stride * size_t(h - 1 - y) + size_t(x) * 3 + 2];
    };
    // Rows just above the bottom row: start at column 0 of row H - 1 - ceil(328 / W).
    const int rows = (328 + w - 1) / w;
    const int startRow = h - 1 - rows;
    // The random characters of the splash reach down to y = 8 + 19 * 14 plus a text line.
    EXPECT_GT(startRow, 8 + 19 * 14 + 20);
    std::vector<uint8_t> key;
    for (int i = 1; i <= 41; ++i) {
        unsigned bits = 0;
        for (int j = 0; j < 8; ++j) {
            const int n = (i - 1) * 8 + j;
            bits |= unsigned(red(n % w, startRow + n / w) & 1) << j;
        }
        key.push_back(uint8_t(((bits + unsigned(i)) % 255) + 1));
    }
    EXPECT_EQ(key, fromHex(kInternalKeyHex));
    EXPECT_EQ(std::count(key.begin(), key.end(), 0), 0);
}

TEST(Resources, LanguageFilesNameTheirLanguageAndShareIds) {
    struct Lang {
        const char* file;
        const char* name;
        uint16_t id;
    };
    std::vector<std::set<std::pair<uint32_t, uint32_t>>> idSets;
    for (const Lang& l : {Lang{"Lang_DE.rsrc", "Deutsch", 1031}, Lang{"Lang_EN.rsrc", "English", 1033}}) {
        SCOPED_TRACE(l.file);
        rsrc::TResource res;
        res.Open(kBin / l.file);
        ASSERT_TRUE(res.IsOpen());
        EXPECT_EQ(res.GetString(1, 0), l.name);
        EXPECT_EQ(res.GetString(2, 0), std::to_string(l.id));
        auto flag = res.GetBitmap(127, 0);
        ASSERT_NE(flag, nullptr);
        ASSERT_GE(flag->bytes().size(), 54u);
        EXPECT_EQ(flag->bytes()[0], 'B');
        // The texts every window needs soon: message box, hint windows, splash.
        for (uint32_t id : {500u, 501u, 553u, 554u, 555u, 556u, 557u, 558u, 566u, 417u, 534u, 535u, 536u, 549u, 552u})
            EXPECT_FALSE(res.GetString(id, l.id).empty()) << id;
        // The log lines of a file-encryption run, each with the path's placeholder.
        for (uint32_t id : {284u, 285u, 2900u, 2901u})
            EXPECT_NE(res.GetString(id, l.id).find("%s"), std::string::npos) << id;
        for (uint32_t id = 127; id <= 130; ++id) {
            std::string rtf;
            ASSERT_NE(res.GetText(rtf, id, 1031), nullptr) << id;  // looked up in German, as the hint window does
            EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << id;
        }
        std::set<std::pair<uint32_t, uint32_t>> ids;
        for (const auto& e : res.Entries()) {
            EXPECT_EQ(e.language, l.id);
            ids.emplace(e.type, e.id);
        }
        idSets.push_back(ids);
    }
    EXPECT_EQ(idSets[0], idSets[1]);
}

TEST(Resources, EveryLanguageFileIsFound) {
    std::vector<std::string> skipped;
    const auto found = rsrc::findLanguageFiles(kBin, &skipped);
    std::set<std::string> names;
    for (const auto& f : found) names.insert(f.fileName);
    EXPECT_TRUE(names.count("Lang_DE.rsrc"));
    EXPECT_TRUE(names.count("Lang_EN.rsrc"));
    EXPECT_TRUE(skipped.empty());
}
