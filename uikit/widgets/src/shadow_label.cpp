#include "uikit/shadow_label.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace uikit {

TShadowLabel::TShadowLabel(QWidget* parent) : TShadowLabel(QString(), parent) {}

TShadowLabel::TShadowLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    QLabel::setTextFormat(Qt::PlainText);
    fontColor_ = palette().color(QPalette::WindowText);
    hotTrackStyle_ = THotTrackStyle::forFont(font());
    setText(text);
}

void TShadowLabel::setText(const QString& text) {
    QLabel::setText(text);
    AdjustSize();
    update();
}

void TShadowLabel::setShadowColor(const QColor& c) {
    if (shadowColor_ == c) return;
    shadowColor_ = c;
    update();
}

void TShadowLabel::setFontColor(const QColor& c) {
    if (hot_) savedColor_ = c; else fontColor_ = c;
    update();
}

void TShadowLabel::setShowAccelChar(bool on) {
    showAccelChar_ = on;
    AdjustSize();
    update();
}

void TShadowLabel::setAutoSize(bool on) {
    autoSize_ = on;
    AdjustSize();
}

QString TShadowLabel::shownText() const {
    const QString t = text();
    // An empty text or a lone accelerator mark still measures one line.
    if (t.isEmpty() || (showAccelChar_ && t == QStringLiteral("&"))) return t + QChar(' ');
    return t;
}

int TShadowLabel::drawFlags() const {
    int flags = int(alignment()) | Qt::TextExpandTabs;
    if (wordWrap()) flags |= Qt::TextWordWrap;
    if (showAccelChar_) flags |= Qt::TextShowMnemonic;
    return flags;
}

QSize TShadowLabel::textSize() const {
    const QFontMetrics fm(font());
    const int avail = wordWrap() && width() > 2 ? width() - 2 : 100000;
    const QRect r = fm.boundingRect(QRect(0, 0, avail, 100000), drawFlags() & ~Qt::AlignVertical_Mask &
                                    ~Qt::AlignHorizontal_Mask, shownText());
    return r.size();
}

QSize TShadowLabel::sizeHint() const { return textSize() + QSize(2, 2); }

void TShadowLabel::AdjustSize() {
    if (!autoSize_) return;
    const QSize s = sizeHint();
    int x = geometry().x();
    if (QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignRight) x += width() - s.width();
    setGeometry(x, geometry().y(), s.width(), s.height());
}

QRect TShadowLabel::textRect() const {
    // The area the text occupies without shadow, then moved one pixel right and down.
    return contentsRect().adjusted(0, 0, -2, -2).translated(1, 1);
}

void TShadowLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    const QRect base = contentsRect().adjusted(0, 0, -2, -2);
    const int flags = drawFlags();
    const QString t = text();
    if (isEnabled()) {
        p.setPen(shadowColor_);
        p.drawText(base.translated(2, 2), flags, t);
        p.setPen(fontColor_);
        p.drawText(base.translated(1, 1), flags, t);
    } else {
        p.setPen(palette().color(QPalette::Light));
        p.drawText(base.translated(2, 2), flags, t);
        p.setPen(palette().color(QPalette::Dark));
        p.drawText(base.translated(1, 1), flags, t);
    }
}

void TShadowLabel::setHot(bool hot) {
    if (hot == hot_) return;
    hot_ = hot;
    if (hot) {
        savedFont_ = font();
        savedColor_ = fontColor_;
        hadCursor_ = testAttribute(Qt::WA_SetCursor);
        savedCursor_ = cursor();
        // The hand belongs to the label alone; the application's cursor is left alone.
        setCursor(Qt::PointingHandCursor);
        QFont f = font();
        applyFontStyles(f, hotTrackStyle_.Style);
        fontColor_ = hotTrackStyle_.Color;
        setFont(f);
    } else {
        if (hadCursor_) setCursor(savedCursor_);
        else unsetCursor();
        fontColor_ = savedColor_;
        setFont(savedFont_);
    }
    update();
}

void TShadowLabel::enterEvent(QEnterEvent* e) {
    QLabel::enterEvent(e);
    emit mouseEntered();
    if (hotTrack_) setHot(true);
}

void TShadowLabel::leaveEvent(QEvent* e) {
    QLabel::leaveEvent(e);
    emit mouseLeft();
    setHot(false);
}

void TShadowLabel::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

void TShadowLabel::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange) AdjustSize();
    if (e->type() == QEvent::EnabledChange && !isEnabled()) setHot(false);
}

}  // namespace uikit
