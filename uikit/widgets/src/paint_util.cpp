#include "paint_util.h"

#include <QMimeData>
#include <QUrl>
#include <cmath>

namespace uikit::paint_util {

void frame3d(QPainter& p, const QRect& r0, const QColor& topLeft, const QColor& bottomRight, int width) {
    QRect r = r0;
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
        r.adjust(1, 1, -1, -1);
    }
}

QImage keyedTransparent(const QImage& src, const QColor& key) {
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    const QRgb k = key.rgb() & 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFF) == k) line[x] = 0;
    }
    return img;
}

QSize halftoneSize(const QSize& s, const QSize& d, bool fit) {
    const int sw = s.width(), sh = s.height(), dw = d.width(), dh = d.height();
    if (sw <= 0 || sh <= 0) return {};
    double scale;
    if (dw < sw || dh < sh) scale = (sh - dh >= sw - dw) ? double(dh) / sh : double(dw) / sw;
    else if (!fit) scale = 1;
    else scale = (dw - sw >= dh - sh) ? double(dh) / sh : double(dw) / sw;
    return QSize(int(std::trunc(sw * scale)), int(std::trunc(sh * scale)));
}

void tile(QPainter& p, const QImage& img, const QSize& area) {
    const int w = img.width(), h = img.height();
    if (w < 1 || h < 1) return;
    for (int y = 0; y < area.height(); y += h)
        for (int x = 0; x < area.width(); x += w) p.drawImage(x, y, img);
}

QStringList localFiles(const QMimeData* data) {
    QStringList out;
    if (!data || !data->hasUrls()) return out;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) out.push_back(url.toLocalFile());
    return out;
}

bool hasLocalFiles(const QMimeData* data) { return !localFiles(data).isEmpty(); }

}  // namespace uikit::paint_util
