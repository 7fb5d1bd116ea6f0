// The window pictures as their sources in resources/pictures hold them, read here on their
// own (a 32-bit bitmap: rows bottom-up, blue, green, red, alpha per pixel), with the
// transparency the product file gives them: a pixel less than half covered is clear, any
// other one opaque. A window shows the right picture when it shows exactly this one.
#pragma once

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace testprog {

inline QImage sourcePicture(const char* name) {
    QFile f(QStringLiteral(WARDEN_SOURCE_DIR "/resources/pictures/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    auto le32 = [&](int at) {
        return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
               quint32(quint8(b[at + 3])) << 24;
    };
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || (quint8(b[28]) | quint8(b[29]) << 8) != 32) return {};
    const int offset = int(le32(10)), w = int(le32(18)), h = int(le32(22));
    if (w <= 0 || h <= 0 || offset + w * h * 4 > b.size()) return {};
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int at = offset + ((h - 1 - y) * w + x) * 4;
            const int alpha = quint8(b[at + 3]);
            out.setPixel(x, y, alpha < 128 ? qRgba(0, 0, 0, 0)
                                           : qRgba(quint8(b[at + 2]), quint8(b[at + 1]), quint8(b[at]), 255));
        }
    return out;
}

// Whether a shown picture is that source picture, pixel for pixel (clear pixels alike
// whatever colour they carry).
inline bool samePicture(const QImage& shown, const QImage& source) {
    if (shown.isNull() || source.isNull() || shown.size() != source.size()) return false;
    const QImage a = shown.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = source.pixel(x, y);
            if (qAlpha(p) != qAlpha(q)) return false;
            if (qAlpha(q) != 0 && (p & 0xFFFFFF) != (q & 0xFFFFFF)) return false;
        }
    return true;
}
inline bool samePicture(const QPixmap& shown, const QImage& source) { return samePicture(shown.toImage(), source); }

}  // namespace testprog
