#include <gtest/gtest.h>

#include <filesystem>

#include "common/internal_key.h"
#include "core/bytes.h"

namespace {

struct Pixel { uint8_t r, g, b; };

// A 24- or 32-bit BMP, with or without the file header, bottom-up or top-down.
std::vector<uint8_t> makeBmp(int w, int h, const std::vector<Pixel>& px, int bpp, bool topDown,
                             bool fileHeader) {
    const size_t bytesPer = static_cast<size_t>(bpp / 8);
    const size_t stride = (static_cast<size_t>(w) * bytesPer + 3) & ~size_t(3);
    const size_t off = (fileHeader ? 14 : 0) + 40;
    std::vector<uint8_t> out(off + stride * static_cast<size_t>(h), 0);
    size_t info = 0;
    if (fileHeader) {
        out[0] = 'B';
        out[1] = 'M';
        core::putLE32(&out[2], static_cast<uint32_t>(out.size()));
        core::putLE32(&out[10], static_cast<uint32_t>(off));
        info = 14;
    }
    core::putLE32(&out[info], 40);
    core::putLE32(&out[info + 4], static_cast<uint32_t>(w));
    core::putLE32(&out[info + 8], static_cast<uint32_t>(topDown ? -h : h));
    core::putLE16(&out[info + 12], 1);
    core::putLE16(&out[info + 14], static_cast<uint16_t>(bpp));
    for (int y = 0; y < h; ++y) {
        const int stored = topDown ? y : h - 1 - y;
        uint8_t* row = &out[off + static_cast<size_t>(stored) * stride];
        for (int x = 0; x < w; ++x) {
            const Pixel& p = px[static_cast<size_t>(y * w + x)];
            row[x * bytesPer] = p.b;
            row[x * bytesPer + 1] = p.g;
            row[x * bytesPer + 2] = p.r;
        }
    }
    return out;
}

// A picture with chosen key bits placed where the key is read (row H-1-ceil(328/W),
// column 0 on, row by row), noise elsewhere; returns the key those bits give.
std::string plantKey(int w, int h, std::vector<Pixel>& px) {
    px.assign(static_cast<size_t>(w * h), Pixel{});
    uint32_t x = 12345;
    for (auto& p : px) {
        x = x * 1103515245u + 12345u;
        p = Pixel{static_cast<uint8_t>(x >> 16), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x >> 24)};
    }
    const int rows = (328 + w - 1) / w;
    size_t pos = static_cast<size_t>((h - 1 - rows) * w);
    std::string key;
    for (int i = 1; i <= 41; ++i) {
        const unsigned bits = static_cast<unsigned>((i * 97 + 13) & 0xFF) | (i == 7 ? 0xFFu : 0u);
        for (int j = 0; j < 8; ++j, ++pos) px[pos].r = static_cast<uint8_t>((px[pos].r & 0xFE) | ((bits >> j) & 1));
        key += static_cast<char>(((bits + static_cast<unsigned>(i)) % 255) + 1);
    }
    return key;
}

TEST(InternalKey, ReadsTheRedLowBitsAboveTheBottomRowInEveryBmpLayout) {
    struct Layout { int w, h, bpp; bool topDown, header; };
    const Layout layouts[] = {
        {272, 319, 24, false, true}, {272, 319, 24, true, true}, {100, 50, 32, false, true},
        {37, 40, 24, false, false},  {328, 3, 24, false, true},
    };
    for (const auto& l : layouts) {
        std::vector<Pixel> px;
        const std::string expected = plantKey(l.w, l.h, px);
        const auto key = common::BuildInternalKey(makeBmp(l.w, l.h, px, l.bpp, l.topDown, l.header));
        ASSERT_EQ(key.size(), 41u) << l.w << "x" << l.h;
        EXPECT_EQ(std::string(key.begin(), key.end()), expected) << l.w << "x" << l.h;
        for (char c : key) EXPECT_NE(c, '\0');
    }
}

TEST(InternalKey, UnusablePicturesGiveNoKey) {
    std::vector<Pixel> px(static_cast<size_t>(328 * 1));
    EXPECT_TRUE(common::BuildInternalKey(makeBmp(328, 1, px, 24, false, true)).empty());  // too few rows
    EXPECT_TRUE(common::BuildInternalKey({}).empty());
    EXPECT_TRUE(common::BuildInternalKey({'B', 'M', 0, 0}).empty());
    auto truncated = makeBmp(64, 64, std::vector<Pixel>(64 * 64), 24, false, true);
    truncated.resize(truncated.size() / 2);
    EXPECT_TRUE(common::BuildInternalKey(truncated).empty());
}

TEST(InternalKey, CacheWipesAndBuildsTheSameKeyAgain) {
    std::vector<Pixel> px;
    const std::string expected = plantKey(50, 40, px);
    const auto bmp = makeBmp(50, 40, px, 24, false, true);
    int builds = 0;
    common::InternalKeyCache cache([&] {
        ++builds;
        return common::BuildInternalKey(bmp);
    });
    const auto first = cache.GetInternalKey();
    const auto again = cache.GetInternalKey();
    EXPECT_EQ(builds, 1);
    cache.WipeInternalKey();
    const auto rebuilt = cache.GetInternalKey();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(std::string(first.begin(), first.end()), expected);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first, rebuilt);
}

}  // namespace
