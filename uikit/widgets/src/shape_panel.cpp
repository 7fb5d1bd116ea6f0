#include "uikit/shape_panel.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace uikit {

TCustomShapePanel::TCustomShapePanel(QWidget* parent) : QWidget(parent) {
    color_ = palette().color(QPalette::Button);
    pen_ = QPen(palette().color(QPalette::Dark), 1);
    brush_ = QBrush(palette().color(QPalette::Base));
}

void TCustomShapePanel::setEdgeRadius(int r) {
    if (edgeRadius_ == r) return;
    edgeRadius_ = r;
    update();
}
void TCustomShapePanel::setShowCaption(bool v) {
    if (showCaption_ == v) return;
    showCaption_ = v;
    update();
}
void TCustomShapePanel::setCaption(const QString& c) {
    if (caption_ == c) return;
    caption_ = c;
    update();
}
void TCustomShapePanel::setColor(const QColor& c) {
    if (color_ == c) return;
    color_ = c;
    update();
}
void TCustomShapePanel::setPen(const QPen& pen) {
    pen_ = pen;
    update();
}
void TCustomShapePanel::setBrush(const QBrush& brush) {
    brush_ = brush;
    update();
}

namespace {
int penWidth(const QPen& pen) { return std::max(1, pen.width()); }
// Half the character height, negative as the forms store font heights.
int halfHeight(const QFont& f) {
    const int px = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    return -px / 2;
}
}  // namespace

QRect TCustomShapePanel::frameRect() const {
    const int p = penWidth(pen_);
    const int d = showCaption_ ? halfHeight(font()) : 0;
    return QRect(QPoint(p, p - d), QPoint(width() - p, height() - p));
}

QRect TCustomShapePanel::captionRect() const {
    // the widget's own metrics, as the painter measures; one pixel more, so that a caption
    // that fits is never elided by rounding
    const QFontMetrics fm = fontMetrics();
    const int tw = std::min(fm.horizontalAdvance(caption_) + 1, width() - edgeRadius_ - 20);
    const int left = edgeRadius_ / 2 + 10;
    return QRect(left, 0, std::max(0, tw), fm.height());
}

void TCustomShapePanel::paintEvent(QPaintEvent*) {
    if (painting_) return;
    painting_ = true;
    QPainter p(this);
    p.setFont(font());
    p.fillRect(rect(), color_);
    const QRect fr = frameRect();
    p.setPen(pen_);
    p.setBrush(brush_);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawRoundedRect(QRectF(fr).adjusted(0.5, 0.5, -0.5, -0.5), edgeRadius_ / 2.0, edgeRadius_ / 2.0);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (showCaption_) {
        const QRect cr = captionRect();
        p.fillRect(QRect(QPoint(cr.left() - 4, fr.top()), QPoint(cr.right() + 4, cr.bottom())), brush_);
        const QFontMetrics fm = p.fontMetrics();
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(cr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fm.elidedText(caption_, Qt::ElideRight, cr.width()));
    }
    painting_ = false;
}

}  // namespace uikit
