/*
 * Draws the small pictures of the password windows with QPainter on square, transparent pixmaps.
 * Every shape is placed at fractions of the side s, so one drawing serves every size. Each public
 * function starts from canvas() and switches on antialiasing. The closed and open padlock share
 * one drawing that differs only in the shackle. The row pictures choose a drawing by image number
 * and fall back to a tag.
 */
#include "pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace sablewarden::ui {

namespace {
// A size × size pixmap filled with transparency, so that only the drawn shapes cover what lies
// beneath the picture.
QPixmap canvas(int size) {
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    return p;
}
}  // namespace

namespace {
// The padlock; open: its shackle lifted and free on the right.
QPixmap padlock(int size, bool open) {
    QPixmap pm = canvas(size);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // An open lock lifts the shackle by 7% of the side: at size 16 the arc and its left leg move
    // up by 1.12 pixels, while the body stays where it is.
    const qreal up = open ? s * 0.07 : 0;
    g.setPen(QPen(QColor(90, 90, 100), s / 10));
    g.setBrush(Qt::NoBrush);
    // The shackle is the upper half of an ellipse. Qt counts angles in sixteenths of a degree, so
    // 0 to 180 * 16 sweeps from the right end over the top to the left end.
    g.drawArc(QRectF(s * 0.28, s * 0.08 - up, s * 0.44, s * 0.5), 0, 180 * 16);
    g.drawLine(QPointF(s * 0.28, s * 0.33 - up), QPointF(s * 0.28, s * 0.45));
    // Only the closed lock draws its right leg, so the open shackle ends free above the body.
    if (!open) g.drawLine(QPointF(s * 0.72, s * 0.33), QPointF(s * 0.72, s * 0.45));
    g.setPen(QPen(QColor(120, 80, 10), 1));
    g.setBrush(QColor(220, 170, 40));
    // The body is drawn after the shackle and covers the lower ends of its legs (they reach 0.45,
    // the body starts at 0.42); the keyhole, a dot and a slot, is drawn on top.
    g.drawRoundedRect(QRectF(s * 0.15, s * 0.42, s * 0.7, s * 0.5), s * 0.06, s * 0.06);
    g.setBrush(QColor(70, 50, 10));
    g.drawEllipse(QPointF(s * 0.5, s * 0.62), s * 0.06, s * 0.06);
    g.drawRect(QRectF(s * 0.47, s * 0.64, s * 0.06, s * 0.14));
    return pm;
}
}  // namespace

QPixmap LockPicture(int size) { return padlock(size, false); }
QPixmap OpenLockPicture(int size) { return padlock(size, true); }

QPixmap GripPicture(int size) {
    QPixmap pm = canvas(size);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(60, 60, 60), 1.2));
    const qreal s = size, m = s / 2;
    g.drawLine(QPointF(1, m), QPointF(s - 1, m));
    g.drawLine(QPointF(m, 1), QPointF(m, s - 1));
    return pm;
}

QPixmap WarningPicture(int size) {
    QPixmap pm = canvas(size);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath tri;
    tri.moveTo(s / 2, 1);
    tri.lineTo(s - 1, s - 1);
    tri.lineTo(1, s - 1);
    tri.closeSubpath();
    g.setPen(QPen(QColor(150, 100, 0), 1));
    g.setBrush(QColor(250, 200, 30));
    g.drawPath(tri);
    g.setPen(QPen(Qt::black, s / 9));
    g.drawLine(QPointF(s / 2, s * 0.35), QPointF(s / 2, s * 0.65));
    g.drawPoint(QPointF(s / 2, s * 0.82));
    return pm;
}

QPixmap QualityPicture(int size) {
    QPixmap pm = canvas(size);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    g.setPen(QPen(QColor(80, 80, 80), s / 8));
    g.setBrush(Qt::NoBrush);
    g.drawEllipse(QPointF(s * 0.3, s * 0.5), s * 0.18, s * 0.18);
    g.drawLine(QPointF(s * 0.48, s * 0.5), QPointF(s * 0.95, s * 0.5));
    g.drawLine(QPointF(s * 0.8, s * 0.5), QPointF(s * 0.8, s * 0.72));
    return pm;
}

QPixmap PasswordRowPicture(int imageIndex, int size) {
    // Image number 30 takes the key drawing of QualityPicture, which makes its own canvas, so it
    // returns before a painter is opened here.
    if (imageIndex == 30) return QualityPicture(size);
    QPixmap pm = canvas(size);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    switch (imageIndex) {
    case 2: {  // a folder
        g.setPen(QPen(QColor(150, 110, 20), 1));
        g.setBrush(QColor(240, 200, 90));
        QPainterPath p;
        p.moveTo(s * 0.06, s * 0.25);
        p.lineTo(s * 0.4, s * 0.25);
        p.lineTo(s * 0.48, s * 0.35);
        p.lineTo(s * 0.94, s * 0.35);
        p.lineTo(s * 0.94, s * 0.85);
        p.lineTo(s * 0.06, s * 0.85);
        p.closeSubpath();
        g.drawPath(p);
        break;
    }
    case 15: {  // a keypad
        g.setPen(QPen(QColor(60, 60, 80), 1));
        g.setBrush(QColor(200, 210, 230));
        g.drawRoundedRect(QRectF(s * 0.12, s * 0.06, s * 0.76, s * 0.88), s * 0.1, s * 0.1);
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(50, 60, 90));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                g.drawEllipse(QPointF(s * (0.3 + 0.2 * c), s * (0.28 + 0.22 * r)), s * 0.06, s * 0.06);
        break;
    }
    case 14: {  // a sheet with lines
        g.setPen(QPen(QColor(110, 110, 110), 1));
        g.setBrush(Qt::white);
        g.drawRect(QRectF(s * 0.18, s * 0.06, s * 0.64, s * 0.88));
        g.setPen(QPen(QColor(60, 90, 160), 1));
        for (int i = 0; i < 4; ++i) g.drawLine(QPointF(s * 0.28, s * (0.28 + 0.16 * i)), QPointF(s * 0.72, s * (0.28 + 0.16 * i)));
        break;
    }
    // Any number not matched above, including unknown ones, gets the tag.
    default: {  // a tag
        g.setPen(QPen(QColor(40, 100, 60), 1));
        g.setBrush(QColor(130, 200, 140));
        QPainterPath p;
        p.moveTo(s * 0.08, s * 0.3);
        p.lineTo(s * 0.62, s * 0.3);
        p.lineTo(s * 0.92, s * 0.5);
        p.lineTo(s * 0.62, s * 0.7);
        p.lineTo(s * 0.08, s * 0.7);
        p.closeSubpath();
        g.drawPath(p);
        g.setBrush(Qt::white);
        g.drawEllipse(QPointF(s * 0.62, s * 0.5), s * 0.05, s * 0.05);
        break;
    }
    }
    return pm;
}

}  // namespace sablewarden::ui
