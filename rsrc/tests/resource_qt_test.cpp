/*
 * Checks the Qt adapters of the resource container against bitmap and icon data built byte by
 * byte. bmp24 and bmp1 write BMP file images, and pictureContainer wraps a bitmap and an icon
 * block into a container file. The tests open that file with TResource and decode it through
 * rsrc::GetBitmap, GetIcon and iconToImage. A global test environment keeps one QGuiApplication
 * alive for all tests, which QPixmap and QIcon need. The last test changes both entries, writes
 * them back with a CRC and reads the result again.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

#include "fixture.h"
#include "rsrc/resource_qt.h"
#include "temp_dir.h"

using namespace restest;

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // Static because QGuiApplication keeps references to argc and argv, which must stay valid
        // while it lives.
        static int argc = 1;
        static char name[] = "res_qt_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QGuiApplication> app_;
};
// gtest takes ownership of the environment and calls SetUp before the first test and TearDown
// after the last.
[[maybe_unused]] testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new QtEnvironment);

// A 24-bit bottom-up bitmap file image of w x h pixels, written out by hand.
std::vector<uint8_t> bmp24(int w, int h, const std::vector<uint32_t>& rgbTopDown) {
    // Rows are padded to a multiple of 4 bytes: w = 3 gives 9 pixel bytes, stride 12 and three
    // padding bytes.
    const int stride = (w * 3 + 3) & ~3;
    Bytes b;
    // File header: magic, total size (54 header bytes plus the rows), two reserved fields as one
    // zero word, and pixel offset 54.
    b.u8('B').u8('M').u32(uint32_t(54 + stride * h)).u32(0).u32(54);
    // 40-byte info header with a positive height, which makes the rows bottom-up, 24 bits per
    // pixel, no compression and 2835 pixels per metre each way.
    b.u32(40).u32(uint32_t(w)).u32(uint32_t(h)).u16(1).u16(24).u32(0).u32(uint32_t(stride * h)).u32(2835).u32(2835).u32(0).u32(0);
    // The bottom row goes first, so row 0 of rgbTopDown ends up last in the file.
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t c = rgbTopDown[size_t(y * w + x)];
            // Stored as blue, green, red: 0x123456 becomes 56 34 12.
            b.u8(uint8_t(c)).u8(uint8_t(c >> 8)).u8(uint8_t(c >> 16));
        }
        b.zeros(size_t(stride - w * 3));
    }
    return b.v;
}

// A 1-bit bitmap file image; bits given top-down, 1 = set. The colour table is white, black
// (the opposite of the usual order) so that only the bit value can decide.
std::vector<uint8_t> bmp1(int w, int h, const std::vector<int>& bitsTopDown) {
    // One bit per pixel, rounded up to whole 32-bit words: w = 2 gives 4 bytes per row.
    const int stride = ((w + 31) / 32) * 4;
    Bytes b;
    // Pixels start at 62: the 54 header bytes plus two 4-byte colour table entries, matching the
    // two used colours announced below.
    b.u8('B').u8('M').u32(uint32_t(62 + stride * h)).u32(0).u32(62);
    b.u32(40).u32(uint32_t(w)).u32(uint32_t(h)).u16(1).u16(1).u32(0).u32(uint32_t(stride * h)).u32(0).u32(0).u32(2).u32(0);
    b.u32(0x00FFFFFF).u32(0x00000000);
    for (int y = h - 1; y >= 0; --y) {
        std::vector<uint8_t> row(size_t(stride), 0);
        // Pixel x lands in byte x / 8, most significant bit first: x = 0 sets 0x80, and x = 9 sets
        // 0x40 of byte 1.
        for (int x = 0; x < w; ++x)
            if (bitsTopDown[size_t(y * w + x)]) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        b.v.insert(b.v.end(), row.begin(), row.end());
    }
    return b.v;
}

// A container with 'BMAP' 5 and 'ICON' 6, assembled field by field.
std::vector<uint8_t> pictureContainer(const std::vector<uint8_t>& bitmap, const std::vector<uint8_t>& icon) {
    // Each block is its 4-byte length followed by its bytes; the icon block starts right behind
    // the bitmap block.
    const uint32_t dataLen = uint32_t(4 + bitmap.size() + 4 + icon.size());
    // 36-byte fixed part, two 12-byte type entries and two 24-byte references: 108 bytes.
    const uint32_t mapLen = 36 + 2 * 12 + 2 * 24;
    Bytes f;
    // Flags 0, data at 256 and the map right behind the data; 232 zeros pad the 24 header bytes to
    // the data start.
    f.u32(0).u32(0).u32(256).u32(256 + dataLen).u32(dataLen).u32(mapLen).zeros(232);
    f.u32(uint32_t(bitmap.size()));
    f.v.insert(f.v.end(), bitmap.begin(), bitmap.end());
    f.u32(uint32_t(icon.size()));
    f.v.insert(f.v.end(), icon.begin(), icon.end());
    // The map opens with a copy of the header, then type list offset 36, the end of the entries
    // and the type count.
    f.u32(0).u32(0).u32(256).u32(256 + dataLen).u32(dataLen).u32(mapLen);
    f.u32(36).u32(mapLen).u32(2);
    // First-entry offsets count from the type list: 24 skips the two type entries, and 48 also
    // skips the BMAP reference.
    f.code("BMAP").u32(1).u32(24);
    f.code("ICON").u32(1).u32(48);
    // Reference: id, two zero words, offset in the data area, attributes 0, language 1031, handle
    // 0.
    f.u32(5).u32(0).u32(0).u32(0).u16(0).u16(1031).u32(0);
    f.u32(6).u32(0).u32(0).u32(4 + uint32_t(bitmap.size())).u16(0).u16(1031).u32(0);
    return f.v;
}

}  // namespace

TEST(ResQt, BitmapAndIconFromHandBuiltContainer) {
    const std::vector<uint32_t> pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000};
    const auto bitmap = bmp24(3, 2, pixels);
    const std::vector<uint32_t> iconPixels = {0xAA0000, 0x00BB00, 0x000000, 0x0000CC};
    const auto colour = bmp24(2, 2, iconPixels);
    const auto mask = bmp1(2, 2, {0, 0, 1, 0});  // bottom-left transparent
    Bytes icon;
    // Icon head of five words: 1, hot spot 3 and 4, then the mask and colour sizes, followed by
    // both images in that order.
    icon.u32(1).u32(3).u32(4).u32(uint32_t(mask.size())).u32(uint32_t(colour.size()));
    icon.v.insert(icon.v.end(), mask.begin(), mask.end());
    icon.v.insert(icon.v.end(), colour.begin(), colour.end());

    testing_support::TempDir dir;
    writeFile(dir / "p.rsrc", pictureContainer(bitmap, icon.v));
    rsrc::TResource res;
    res.Open(dir / "p.rsrc");
    ASSERT_TRUE(res.IsOpen());

    QImage image;
    // Id 5 exists only in language 1031; asking for 1033 still finds it as the first entry of the
    // id.
    auto cell = rsrc::GetBitmap(res, image, 5, 1033);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->bytes(), bitmap);
    ASSERT_EQ(image.size(), QSize(3, 2));
    // Alpha is masked off so that only the written RGB value is compared.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(image.pixel(x, y) & 0xFFFFFF, pixels[size_t(y * 3 + x)]) << x << "," << y;

    QPixmap pixmap;
    EXPECT_NE(rsrc::GetBitmap(res, pixmap, 5, 1031), nullptr);
    EXPECT_EQ(pixmap.size(), QSize(3, 2));
    QPixmap untouched;
    // A missing id gives nullptr and leaves the output pixmap as it was.
    EXPECT_EQ(rsrc::GetBitmap(res, untouched, 99, 1031), nullptr);
    EXPECT_TRUE(untouched.isNull());

    auto iconCell = res.GetIcon(6, 1031);
    ASSERT_NE(iconCell, nullptr);
    EXPECT_TRUE(iconCell->isIcon());
    EXPECT_EQ(iconCell->hotSpotX(), 3u);
    EXPECT_EQ(iconCell->hotSpotY(), 4u);
    EXPECT_EQ(iconCell->iconMask(), mask);
    EXPECT_EQ(iconCell->iconColour(), colour);
    const QImage ic = rsrc::iconToImage(*iconCell);
    ASSERT_EQ(ic.size(), QSize(2, 2));
    EXPECT_EQ(ic.pixel(0, 0), 0xFFAA0000u);
    EXPECT_EQ(ic.pixel(1, 0), 0xFF00BB00u);
    // Bottom-left is the pixel whose mask bit is set (index 2 top-down: x 0, y 1).
    EXPECT_EQ(qAlpha(ic.pixel(0, 1)), 0);
    EXPECT_EQ(ic.pixel(1, 1), 0xFF0000CCu);
    QIcon qicon;
    EXPECT_NE(rsrc::GetIcon(res, qicon, 6, 1031), nullptr);
    EXPECT_FALSE(qicon.isNull());
}

TEST(ResQt, UnreadableBitmapGivesNullImage) {
    // Each input fails early: no bytes, a five-byte file, no BM magic, and a valid bitmap whose
    // first magic byte is replaced.
    EXPECT_TRUE(rsrc::bitmapToImage({}).isNull());
    EXPECT_TRUE(rsrc::bitmapToImage({'B', 'M', 1, 2, 3}).isNull());
    std::vector<uint8_t> junk(100, 0x41);
    EXPECT_TRUE(rsrc::bitmapToImage(junk).isNull());
    auto cut = bmp24(3, 2, {1, 2, 3, 4, 5, 6});
    cut[0] = 'X';
    EXPECT_TRUE(rsrc::bitmapToImage(cut).isNull());
}

TEST(ResQt, ChangedIconAndBitmapAreWrittenBack) {
    const auto bitmap = bmp24(1, 1, {0x102030});
    const auto colour = bmp24(2, 1, {0x0000FF, 0x00FF00});
    const auto mask = bmp1(2, 1, {1, 0});
    Bytes icon;
    icon.u32(1).u32(0).u32(0).u32(uint32_t(mask.size())).u32(uint32_t(colour.size()));
    icon.v.insert(icon.v.end(), mask.begin(), mask.end());
    icon.v.insert(icon.v.end(), colour.begin(), colour.end());
    testing_support::TempDir dir;
    const auto path = dir / "w.rsrc";
    writeFile(path, pictureContainer(bitmap, icon.v));

    // New icon: hot spot 7, 8, and three stray bytes behind the two images that the
    // icon does not own; a larger bitmap that no longer fits its old block.
    Bytes newIcon;
    const auto newMask = bmp1(2, 1, {0, 1});
    // Leading word 0 instead of 1: read back, isIcon reports false while the hot spot still reads
    // 7.
    newIcon.u32(0).u32(7).u32(8).u32(uint32_t(newMask.size())).u32(uint32_t(colour.size()));
    newIcon.v.insert(newIcon.v.end(), newMask.begin(), newMask.end());
    newIcon.v.insert(newIcon.v.end(), colour.begin(), colour.end());
    // Taken before the stray bytes are added, this is what the written block must hold: head, mask
    // and colour only.
    const auto expectedIcon = newIcon.v;
    newIcon.u8(1).u8(2).u8(3);
    // 78 bytes against 58 for the 1 x 1 bitmap, so it cannot stay in its old block.
    const auto bigger = bmp24(3, 2, {1, 2, 3, 4, 5, 6});
    {
        rsrc::TResource res;
        res.Open(path);
        ASSERT_TRUE(res.Change("ICON", 6, 1031, newIcon.v));
        ASSERT_TRUE(res.Change("BMAP", 5, 1031, bigger));
        EXPECT_FALSE(res.Change("ICON", 6, 1031, {1, 2, 3}));  // no icon head
        ASSERT_TRUE(res.CloseFile(true));
    }
    rsrc::TResource res;
    res.Open(path);  // with the CRC test: a trailer was added
    ASSERT_TRUE(res.IsOpen());
    // CloseFile(true) set the CRC flag in the written header.
    EXPECT_TRUE(res.Flags() & rsrc::rfCrc);
    auto ic = res.GetIcon(6, 1031);
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->bytes(), expectedIcon);
    EXPECT_FALSE(ic->isIcon());
    EXPECT_EQ(ic->hotSpotX(), 7u);
    const QImage image = rsrc::iconToImage(*ic);
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 0);
    auto bmp = res.GetBitmap(5, 1031);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->bytes(), bigger);
    // Compacted: the data area holds exactly the two blocks.
    const auto file = readFile(path);
    // Header field 16 is the data length; 4 + 78 + 4 + icon size means no old bitmap block is
    // left.
    EXPECT_EQ(le32(file, 16), uint32_t(4 + bigger.size() + 4 + expectedIcon.size()));
}
