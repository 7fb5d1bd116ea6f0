/*
 * Turns bitmap and icon resource bytes into Qt images. Bitmap bytes are checked for a BMP
 * signature and then decoded by Qt. For an icon, the colour bitmap is decoded, the AND mask is
 * read into a grid of booleans, and the two are merged into an ARGB32 image. The GetBitmap and
 * GetIcon overloads fetch a cell from TResource, convert it, and write the output argument only
 * when decoding succeeds, returning the cell handle either way.
 */
#include "rsrc/resource_qt.h"

#include "core/bytes.h"

namespace rsrc {

QImage bitmapToImage(const std::vector<uint8_t>& bitmapFile) {
    // Input shorter than 26 bytes or without the "BM" signature gives a null image without calling
    // Qt.
    if (bitmapFile.size() < 26 || bitmapFile[0] != 'B' || bitmapFile[1] != 'M') return QImage();
    QImage image;
    if (!image.loadFromData(bitmapFile.data(), int(bitmapFile.size()), "BMP")) return QImage();
    return image;
}

namespace {

// The AND mask of an icon: true = transparent. A 1-bit mask is read bit by bit (the bit
// decides, whatever colours its table names); any other mask by brightness.
std::vector<std::vector<bool>> readMask(const std::vector<uint8_t>& f) {
    std::vector<std::vector<bool>> bits;
    // The fast path handles only uncompressed 1-bit masks with an info header of at least 40
    // bytes; anything else falls through to Qt decoding.
    if (f.size() >= 54 && f[0] == 'B' && f[1] == 'M') {
        const uint32_t pixelOffset = core::getLE32(f.data() + 10);
        const uint32_t infoSize = core::getLE32(f.data() + 14);
        const int32_t w = int32_t(core::getLE32(f.data() + 18));
        const int32_t hRaw = int32_t(core::getLE32(f.data() + 22));
        const uint16_t bpp = core::getLE16(f.data() + 28);
        const uint32_t compression = core::getLE32(f.data() + 30);
        if (infoSize >= 40 && bpp == 1 && compression == 0 && w > 0 && w <= 65536 && hRaw != 0 &&
            hRaw > -65536 && hRaw < 65536) {
            // A negative height marks rows stored top-down, so the row choice below reads them in
            // order; for a positive height of 16, y=0 reads stored row 15.
            const int h = hRaw < 0 ? -hRaw : hRaw;
            // Rows are padded to 4 bytes: w=20 gives (51/32)*4 = 4 bytes, and w=33 gives 8.
            const uint64_t stride = ((uint64_t(w) + 31) / 32) * 4;
            if (pixelOffset + stride * uint64_t(h) <= f.size()) {
                bits.assign(size_t(h), std::vector<bool>(size_t(w)));
                for (int y = 0; y < h; ++y) {
                    const uint8_t* row = f.data() + pixelOffset + stride * uint64_t(hRaw < 0 ? y : h - 1 - y);
                    // Bits are read most significant first: x=9 reads byte 1, bit 6.
                    for (int x = 0; x < w; ++x) bits[size_t(y)][size_t(x)] = (row[x / 8] >> (7 - x % 8)) & 1;
                }
                return bits;
            }
        }
    }
    // If Qt cannot decode the mask, its size is zero, the grid stays empty and every icon pixel
    // stays opaque.
    const QImage mask = bitmapToImage(f);
    bits.assign(size_t(mask.height()), std::vector<bool>(size_t(mask.width())));
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) bits[size_t(y)][size_t(x)] = qGray(mask.pixel(x, y)) >= 128;
    return bits;
}

}  // namespace

QImage iconToImage(const ResourceCell& icon) {
    if (icon.kind() != ResourceCell::Kind::Icon) return QImage();
    const QImage colour = bitmapToImage(icon.iconColour());
    if (colour.isNull()) return QImage();
    const auto mask = readMask(icon.iconMask());
    QImage out = colour.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Pixels outside the mask grid count as opaque.
            const bool transparent = size_t(y) < mask.size() && size_t(x) < mask[size_t(y)].size() && mask[size_t(y)][size_t(x)];
            // Transparent pixels become fully transparent black; all others keep their colour with
            // alpha forced to 255.
            line[x] = transparent ? qRgba(0, 0, 0, 0) : (line[x] | 0xFF000000u);
        }
    }
    return out;
}

// On a failed decode, image is left untouched, but the cell handle is still returned.
ResourceHandle GetBitmap(TResource& res, QImage& image, uint32_t id, uint16_t languageId) {
    ResourceHandle cell = res.GetBitmap(id, languageId);
    if (cell) {
        QImage loaded = bitmapToImage(cell->bytes());
        if (!loaded.isNull()) image = loaded;
    }
    return cell;
}

ResourceHandle GetBitmap(TResource& res, QPixmap& pixmap, uint32_t id, uint16_t languageId) {
    QImage image;
    ResourceHandle cell = GetBitmap(res, image, id, languageId);
    if (!image.isNull()) pixmap = QPixmap::fromImage(image);
    return cell;
}

ResourceHandle GetIcon(TResource& res, QIcon& icon, uint32_t id, uint16_t languageId) {
    ResourceHandle cell = res.GetIcon(id, languageId);
    if (cell) {
        const QImage image = iconToImage(*cell);
        if (!image.isNull()) icon = QIcon(QPixmap::fromImage(image));
    }
    return cell;
}

}  // namespace rsrc
