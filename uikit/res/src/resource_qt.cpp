#include "uikit/res/resource_qt.h"

namespace uikit {

QImage bitmapToImage(const std::vector<uint8_t>& bitmapFile) {
    if (bitmapFile.size() < 26 || bitmapFile[0] != 'B' || bitmapFile[1] != 'M') return QImage();
    QImage image;
    if (!image.loadFromData(bitmapFile.data(), int(bitmapFile.size()), "BMP")) return QImage();
    return image;
}

namespace {

// The mask bit of a pixel: 1 = transparent.
bool maskBit(const QImage& mask, int x, int y) {
    if (mask.format() == QImage::Format_Mono || mask.format() == QImage::Format_MonoLSB ||
        mask.format() == QImage::Format_Indexed8) {
        // The bit itself decides, whatever colours the table gives it; an 8-bit mask
        // counts any non-zero index as set.
        return mask.pixelIndex(x, y) != 0;
    }
    return qGray(mask.pixel(x, y)) >= 128;
}

}  // namespace

QImage iconToImage(const ResourceCell& icon) {
    if (icon.kind() != ResourceCell::Kind::Icon) return QImage();
    const QImage colour = bitmapToImage(icon.iconColour());
    if (colour.isNull()) return QImage();
    const QImage mask = bitmapToImage(icon.iconMask());
    QImage out = colour.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const bool transparent = !mask.isNull() && x < mask.width() && y < mask.height() && maskBit(mask, x, y);
            line[x] = transparent ? qRgba(0, 0, 0, 0) : (line[x] | 0xFF000000u);
        }
    }
    return out;
}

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

}  // namespace uikit
