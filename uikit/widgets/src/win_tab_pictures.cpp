#include "win_tab_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace uikit::tab_pictures {

namespace {

QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void bevel(QPainter& p, const QRect& r, bool sunken) {
    const QColor light(255, 255, 255), dark(128, 128, 128), darker(64, 64, 64);
    p.fillRect(r, QColor(212, 208, 200));
    p.setPen(sunken ? darker : light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(sunken ? light : darker);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    if (!sunken) {
        p.setPen(dark);
        p.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
        p.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
    }
}

// Light-blue face of the picture styles: normal, lighter when hot, darker when pressed.
void blueFace(QPainter& p, const QRect& r, int state) {
    p.fillRect(r, Qt::white);
    QColor top(0xD6, 0xE6, 0xFA), bottom(0x9C, 0xC0, 0xEE);
    if (state == 1) {
        top = top.lighter(108);
        bottom = bottom.lighter(115);
    } else if (state == 2) {
        top = top.darker(115);
        bottom = bottom.darker(120);
    }
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    const QRect face = r.adjusted(1, 1, -1, -1);
    p.fillRect(face, g);
    p.setPen(QColor(0x4A, 0x6E, 0xA8));
    p.drawRect(face.adjusted(0, 0, -1, -1));
}

void arrow(QPainter& p, const QRect& r, bool left, const QColor& c) {
    const int cx = r.center().x(), cy = r.center().y();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPolygon tri;
    if (left) tri << QPoint(cx - 2, cy) << QPoint(cx + 2, cy - 4) << QPoint(cx + 2, cy + 4);
    else tri << QPoint(cx + 2, cy) << QPoint(cx - 2, cy - 4) << QPoint(cx - 2, cy + 4);
    p.drawPolygon(tri);
    p.setBrush(Qt::NoBrush);
}

}  // namespace

QImage tabEnd(TWinTabStyle style, bool active) {
    QImage img = blank(21, 22);
    if (style == wsClassic) return img;
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 0.5, 20, 24), 5, 5);  // the bottom corners fall outside
    QLinearGradient g(0, 0, 0, 22);
    if (style == wsMacOSX) {
        if (active) {
            g.setColorAt(0, QColor(0xE4, 0xF0, 0xFE));
            g.setColorAt(0.5, QColor(0xA9, 0xCB, 0xF3));
            g.setColorAt(0.51, QColor(0x8F, 0xBA, 0xEE));
            g.setColorAt(1, QColor(0xC5, 0xDD, 0xF9));
        } else {
            g.setColorAt(0, QColor(0xF4, 0xF4, 0xF4));
            g.setColorAt(1, QColor(0xD8, 0xD8, 0xD8));
        }
        p.setPen(QColor(0x6C, 0x8C, 0xB8));
    } else {
        if (active) {
            g.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
            g.setColorAt(1, QColor(0xFB, 0xFB, 0xF9));
        } else {
            g.setColorAt(0, QColor(0xFE, 0xFE, 0xFB));
            g.setColorAt(1, QColor(0xE2, 0xDE, 0xD2));
        }
        p.setPen(QColor(0x91, 0x9B, 0x9C));
    }
    p.setBrush(g);
    p.drawPath(path);
    if (style == wsWinXP && active) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRect(2, 0, 17, 1), QColor(0xE6, 0x8B, 0x2C));
        p.fillRect(QRect(1, 1, 19, 2), QColor(0xFF, 0xC7, 0x3C));
    }
    return img;
}

QImage closeButton(TWinTabStyle style, int state) {
    QImage img = blank(17, 17);
    QPainter p(&img);
    const QRect r(0, 0, 17, 17);
    QColor cross = Qt::black;
    if (style == wsClassic) {
        bevel(p, r, state == 2);
    } else {
        blueFace(p, r, state);
        cross = QColor(0x1C, 0x3C, 0x78);
    }
    p.setPen(QPen(cross, 2));
    const int o = state == 2 && style == wsClassic ? 1 : 0;
    p.drawLine(5 + o, 5 + o, 11 + o, 11 + o);
    p.drawLine(11 + o, 5 + o, 5 + o, 11 + o);
    return img;
}

QImage scrollButtons(TWinTabStyle style, int state) {
    QImage img = blank(34, 17);
    QPainter p(&img);
    const QRect left(0, 0, 17, 17), right(17, 0, 17, 17);
    if (style == wsClassic) {
        bevel(p, left, state == 5);
        bevel(p, right, state == 6);
        arrow(p, left, true, Qt::black);
        arrow(p, right, false, Qt::black);
    } else {
        blueFace(p, left, state == 3 ? 1 : state == 5 ? 2 : 0);
        blueFace(p, right, state == 4 ? 1 : state == 6 ? 2 : 0);
        arrow(p, left, true, QColor(0x1C, 0x3C, 0x78));
        arrow(p, right, false, QColor(0x1C, 0x3C, 0x78));
    }
    return img;
}

}  // namespace uikit::tab_pictures
