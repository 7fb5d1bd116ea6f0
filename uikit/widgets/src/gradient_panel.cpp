#include "uikit/gradient_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "paint_util.h"

namespace uikit {

TCustomGradientPanel::TCustomGradientPanel(QWidget* parent) : QWidget(parent) {
    color_ = palette().color(QPalette::Button);
    fontColor_ = palette().color(QPalette::WindowText);
    gradientStart_ = gradientMid_ = gradientEnd_ = color_;
    hotTrackStyle_ = THotTrackStyle::forFont(font());
}

TCustomGradientPanel::~TCustomGradientPanel() = default;

void TCustomGradientPanel::setCaption(const QString& caption) {
    if (caption_ == caption) return;
    caption_ = caption;
    update();
}
void TCustomGradientPanel::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    update();
}
void TCustomGradientPanel::setFontColor(const QColor& color) {
    if (fontSwapped_) normalFontColor_ = color; else fontColor_ = color;
    update();
}
void TCustomGradientPanel::setAlignment(TAlignment a) {
    if (alignment_ == a) return;
    alignment_ = a;
    update();
}
void TCustomGradientPanel::setBorderWidth(int w) {
    if (borderWidth_ == w) return;
    borderWidth_ = std::max(0, w);
    update();
}
void TCustomGradientPanel::setBevelOuter(TBevelCut c) {
    if (bevelOuter_ == c) return;
    bevelOuter_ = c;
    update();
}
void TCustomGradientPanel::setBevelInner(TBevelCut c) {
    if (bevelInner_ == c) return;
    bevelInner_ = c;
    update();
}
void TCustomGradientPanel::setBevelWidth(int w) {
    if (bevelWidth_ == w) return;
    bevelWidth_ = std::max(1, w);
    update();
}
void TCustomGradientPanel::setTextCutBorder(int v) {
    if (textCutBorder_ == v) return;
    textCutBorder_ = v;
    update();
}
void TCustomGradientPanel::setIndent(int v) {
    if (indent_ == v) return;
    indent_ = v;
    update();
}
void TCustomGradientPanel::setPictureIndent(int v) {
    if (pictureIndent_ == v) return;
    pictureIndent_ = v;
    repaintIf(picture_.width() > 0 && picture_.height() > 0);
}
void TCustomGradientPanel::setGradientStartColor(const QColor& c) {
    if (gradientStart_ == c) return;
    gradientStart_ = c;
    repaintIf(gradient_);
}
void TCustomGradientPanel::setGradientMidColor(const QColor& c) {
    if (gradientMid_ == c) return;
    gradientMid_ = c;
    repaintIf(gradient_);
}
void TCustomGradientPanel::setGradientEndColor(const QColor& c) {
    if (gradientEnd_ == c) return;
    gradientEnd_ = c;
    repaintIf(gradient_);
}
void TCustomGradientPanel::setGradientColorShift(int v) {
    v = std::clamp(v, 0, 100);
    if (colorShift_ == v) return;
    colorShift_ = v;
    repaintIf(gradient_);
}
void TCustomGradientPanel::setGradient(bool v) {
    if (gradient_ == v) return;
    gradient_ = v;
    update();
}
void TCustomGradientPanel::setGradientDirection(TGradientDirection v) {
    if (direction_ == v) return;
    direction_ = v;
    repaintIf(gradient_);
}
void TCustomGradientPanel::setPicture(const QImage& picture) {
    picture_ = picture;
    update();
}
void TCustomGradientPanel::setPictureOptions(TPictureOptions o) {
    if (pictureOptions_ == o) return;
    pictureOptions_ = o;
    update();
}
void TCustomGradientPanel::setPictureFrameColor(const QColor& c) {
    if (frameColor_ == c) return;
    frameColor_ = c;
    repaintIf(pictureOptions_ & poShowFrame);
}
void TCustomGradientPanel::setPictureFrameWidth(int v) {
    if (frameWidth_ == v) return;
    frameWidth_ = v;
    repaintIf(pictureOptions_ & poShowFrame);
}
void TCustomGradientPanel::setZoom(int percent) {
    if (zoom_ == percent) return;
    zoom_ = percent;
    update();
}
void TCustomGradientPanel::setShowAccelChar(bool v) {
    if (showAccelChar_ == v) return;
    showAccelChar_ = v;
    update();
}
void TCustomGradientPanel::setTopIndent(int v) {
    if (topIndent_ == v) return;
    topIndent_ = v;
    update();
}
void TCustomGradientPanel::setTransparency(int v) {
    v = std::clamp(v, 0, 255);
    if (transparency_ == v) return;
    transparency_ = v;
    if (!opaque_) invalidateContentParts();
}
void TCustomGradientPanel::setOpaque(bool v) {
    if (opaque_ == v) return;
    opaque_ = v;
    invalidateContentParts();
}
void TCustomGradientPanel::setMultiLine(bool v) {
    if (multiLine_ == v) return;
    multiLine_ = v;
    update();
}
void TCustomGradientPanel::setWordWrap(bool v) {
    if (wordWrap_ == v) return;
    wordWrap_ = v;
    update();
}
void TCustomGradientPanel::setDropAccept(bool v) {
    dropAccept_ = v;
    setAcceptDrops(v);
}

void TCustomGradientPanel::invalidateContentParts() {
    update(PictureArea());
    update(CaptionArea());
}

QRect TCustomGradientPanel::PictureArea() { return paintContent(Part::PictureArea); }
QRect TCustomGradientPanel::CaptionArea() { return paintContent(Part::CaptionArea); }

QRect TCustomGradientPanel::ContentRect() const {
    QRect r = rect();
    drawFrame(nullptr, r, false);
    return r;
}

// Border in the panel's colour, then the outer and the inner bevel, each inside the
// previous one; `r` shrinks to the content rectangle.
void TCustomGradientPanel::drawFrame(QPainter* p, QRect& r, bool draw) const {
    if (borderWidth_ > 0) {
        if (draw && p) paint_util::frame3d(*p, r, color_, color_, borderWidth_);
        r.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
    }
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    for (TBevelCut cut : {bevelOuter_, bevelInner_}) {
        if (cut == bvNone) continue;
        if (draw && p) {
            QColor tl = cut == bvLowered ? shadow : cut == bvRaised ? light : QColor(Qt::black);
            QColor br = cut == bvLowered ? light : cut == bvRaised ? shadow : QColor(Qt::black);
            paint_util::frame3d(*p, r, tl, br, bevelWidth_);
        }
        r.adjust(bevelWidth_, bevelWidth_, -bevelWidth_, -bevelWidth_);
    }
}

bool TCustomGradientPanel::captionShown() const {
    return picture_.isNull() || picture_.width() == 0 || picture_.height() == 0 ||
           (pictureOptions_ & poCaptionVisible);
}

QString TCustomGradientPanel::captionText() const {
    QString text = caption_;
    if (!multiLine_) {
        const qsizetype cr = text.indexOf(QChar('\r'));
        if (cr >= 0) text.truncate(cr);
    }
    return text;
}

int TCustomGradientPanel::textFlags() const {
    int flags = Qt::TextExpandTabs;
    switch (alignment_) {
        case taLeftJustify: flags |= Qt::AlignLeft; break;
        case taRightJustify: flags |= Qt::AlignRight; break;
        case taCenter: flags |= Qt::AlignHCenter; break;
    }
    if (layoutDirection() == Qt::RightToLeft) flags = QStyle::visualAlignment(Qt::RightToLeft, Qt::Alignment(flags));
    if (wordWrap_) flags |= Qt::TextWordWrap;
    if (!multiLine_) flags |= Qt::TextSingleLine;
    flags |= showAccelChar_ ? Qt::TextShowMnemonic : 0;
    return flags;
}

// Lays out the caption rectangle inside `c` by alignment, indents and cut borders.
QRect TCustomGradientPanel::layoutCaption(const QRect& c, const QFont& font) const {
    QFont measureFont = font;
    const bool otherBold = fontSwapped_ ? normalFont_.bold() : (hotTrack_ && (hotTrackStyle_.Style & fsBold));
    if (otherBold) measureFont.setBold(true);
    const QFontMetrics fm(measureFont);
    const QString text = captionText();
    const int flags = textFlags();
    const QRect m = text.isEmpty() ? QRect(0, 0, 0, fm.height())
                                   : fm.boundingRect(c, flags & ~Qt::AlignVertical_Mask, text);
    const int w = m.width(), h = m.height();
    const int cl = c.left(), cr = c.left() + c.width(), ct = c.top(), cb = c.top() + c.height();
    int left = cl, right = cl + w;
    switch (alignment_) {
        case taLeftJustify:
            left += indent_;
            right += indent_;
            right = std::min(right, cr - textCutBorder_);
            break;
        case taRightJustify:
            right = cr - indent_;
            left = std::max(right - w, cl + textCutBorder_);
            break;
        case taCenter:
            left = (cr - cl - w) / 2;
            right = left + w;
            left = std::max(left, cl + textCutBorder_);
            right = std::min(right, cr - textCutBorder_);
            break;
    }
    // Measured once more in the width it got, so that wrapped text keeps all its lines; a
    // centred caption is centred with the height it really takes.
    int height = h;
    if (wordWrap_ && !text.isEmpty() && right > left)
        height = fm.boundingRect(QRect(left, 0, right - left, 100000), flags & ~Qt::AlignVertical_Mask, text).height();
    const int top = topIndent_ == -1 ? (ct + cb - height) / 2 : ct + topIndent_;
    return QRect(QPoint(left, top), QPoint(right - 1, top + height - 1));
}

QRect TCustomGradientPanel::PictureRect(const QRect& c) const {
    const int pw = picture_.width(), ph = picture_.height(), ind = pictureIndent_;
    int l = c.left(), t = c.top(), r = c.left() + c.width(), b = c.top() + c.height();
    const TPictureOptions o = pictureOptions_;
    if (o & poStretch) {
        if (pw > 0 && ph > 0 && (o & poKeepAspectRatio)) {
            const double cw = r - l + 1, ch = b - t + 1;
            if (double(pw) / ph > cw / ch) {
                const double hh = double(ph) * cw / pw;
                if (o & poCenterVertical) t += int(std::lrint(std::abs(ch - hh) / 2));
                else if (o & poBottomToTop) t = b - int(std::lrint(hh)) - ind;
                else t += ind;
                b = t + int(std::lrint(hh));
            } else {
                const double ww = double(pw) * ch / ph;
                if (o & poCenterHorizontal) l += int(std::lrint(std::abs(cw - ww) / 2));
                else if (o & poRightToLeft) l = r - int(std::lrint(ww)) - ind;
                else l += ind;
                r = l + int(std::lrint(ww));
            }
        }
        return QRect(l, t, r - l, b - t);
    }
    int w = pw, h = ph;
    if (zoom_ != 100) {
        w = int(std::lrint(double(pw) * zoom_ / 100));
        h = int(std::lrint(double(ph) * zoom_ / 100));
    }
    int left = (o & poCenterHorizontal) ? (width() - w) / 2 : (o & poRightToLeft) ? r - w - ind : l + ind;
    int top = (o & poCenterVertical) ? (height() - h) / 2 : (o & poBottomToTop) ? b - h - ind : t + ind;
    return QRect(left, top, w, h);
}

// The picture as drawn: an opaque bitmap marked transparent loses the colour of its
// bottom-left pixel.
QImage TCustomGradientPanel::displayPicture() const {
    if (!(pictureOptions_ & poTransparent) || picture_.hasAlphaChannel()) return picture_;
    return paint_util::keyedTransparent(picture_, picture_.pixelColor(0, picture_.height() - 1));
}

void TCustomGradientPanel::tilePicture(QPainter& p) const {
    if (picture_.isNull()) return;
    int w = picture_.width(), h = picture_.height();
    if (zoom_ != 100) {
        w = int(std::lrint(double(w) * zoom_ / 100));
        h = int(std::lrint(double(h) * zoom_ / 100));
    }
    if (w < 1 || h < 1) return;
    const QImage img = displayPicture();
    for (int y = 0; y < height(); y += h)
        for (int x = 0; x < width(); x += w) {
            if (zoom_ == 100) p.drawImage(x, y, img);
            else p.drawImage(QRect(x, y, w, h), img);
        }
}

void TCustomGradientPanel::drawRun(QPainter& p, const QRect& r, const QColor& from, const QColor& to) const {
    if (from.rgb() == to.rgb()) return;
    const int c1[3] = {from.red(), from.green(), from.blue()};
    const int d[3] = {(to.red() - c1[0]) * 100, (to.green() - c1[1]) * 100, (to.blue() - c1[2]) * 100};
    const int m = std::max({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])});
    if (m == 0) return;
    const bool horizontal = direction_ == gdHorizontal;
    const int len = horizontal ? r.width() : r.height();
    if (len <= 0) return;
    const int s = m >= len * 100 ? 1 : ((m / 100) + len - 1) * 100 / m;
    const int n = len / s;
    if (n == 0) return;
    for (int k = 0; k <= n; ++k) {
        int bandLen = s;
        if (s * k + bandLen > len) bandLen = len - s * k;
        if (bandLen <= 0) continue;
        int comp[3];
        for (int i = 0; i < 3; ++i) comp[i] = std::clamp(c1[i] + ((d[i] / n) * k) / 100, 0, 255);
        const QColor band(comp[0], comp[1], comp[2]);
        if (horizontal) p.fillRect(QRect(r.left() + s * k, r.top(), bandLen, r.height()), band);
        else p.fillRect(QRect(r.left(), r.top() + s * k, r.width(), bandLen), band);
    }
}

void TCustomGradientPanel::drawGradient(QPainter& p, const QRect& c) const {
    if (colorShift_ == 100) {
        drawRun(p, c, gradientStart_, gradientEnd_);
        return;
    }
    auto pct = [this](int v) {
        const int x = v * colorShift_ / 100;
        return x == 0 ? 1 : x;
    };
    const int w = c.width(), h = c.height();
    if (direction_ == gdHorizontal) {
        drawRun(p, QRect(c.left(), c.top(), pct(w), h), gradientStart_, gradientMid_);
        drawRun(p, QRect(c.left() + pct(w), c.top(), w - pct(w), h), gradientMid_, gradientEnd_);
    } else {
        drawRun(p, QRect(c.left(), c.top(), w, pct(h)), gradientStart_, gradientMid_);
        drawRun(p, QRect(c.left(), c.top() + pct(h), w, h - pct(h)), gradientMid_, gradientEnd_);
    }
}

QRect TCustomGradientPanel::paintContent(Part part) {
    if (painting_) return {};
    painting_ = true;
    struct Reset {
        TCustomGradientPanel* self;
        ~Reset() {
            self->painting_ = false;
            self->hotRepaint_ = false;
        }
    } reset{this};

    QRect c = rect();
    drawFrame(nullptr, c, false);
    const bool showCaption = captionShown();
    const QRect t = layoutCaption(c, font());

    QRect result;
    if (part == Part::PictureArea) {
        result = PictureRect(c).adjusted(-1, -1, 1, 1);
        emit painted();
        return result;
    }
    if (part == Part::CaptionArea) {
        result = t.adjusted(-1, -1, 1, 1);
        emit painted();
        return result;
    }

    QPainter panel(this);
    // Background.
    const bool pictureLoaded = !picture_.isNull() && picture_.width() > 0 && picture_.height() > 0;
    if (gradient_) drawGradient(panel, c);
    else if (!((pictureOptions_ & poTile) && pictureLoaded && !(pictureOptions_ & poTransparent)))
        panel.fillRect(c, color_);

    // Picture and caption go straight onto the panel, or, when translucent, onto a layer
    // that is then laid over the background with the panel's opacity.
    const bool offscreen = !opaque_ && transparency_ > 0;
    QImage layer;
    QPainter layerPainter;
    QPainter* target = &panel;
    if (offscreen) {
        layer = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        layerPainter.begin(&layer);
        target = &layerPainter;
    }

    if (pictureOptions_ & poTile) {
        tilePicture(panel);
    } else {
        QRect pr = PictureRect(c);
        if (pictureLoaded) {
            const QImage img = displayPicture();
            if (pictureOptions_ & poHalftone) {
                const QSize sz = paint_util::halftoneSize(img.size(), pr.size(), true);
                if (!sz.isEmpty())
                    target->drawImage(pr.topLeft(), img.scaled(sz, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            } else {
                target->drawImage(pr, img);
            }
        }
        lastPictureRect_ = pr;
        if (pictureOptions_ & poShowFrame) {
            target->setPen(frameColor_);
            target->setBrush(Qt::NoBrush);
            for (int i = 0; i < frameWidth_; ++i) {
                pr.adjust(-1, -1, 1, 1);
                target->drawRect(pr.adjusted(0, 0, -1, -1));
            }
        }
    }

    if (showCaption && !caption_.isEmpty()) {
        target->setFont(font());
        target->setPen(fontColor_);
        const QString text = captionText();
        int flags = textFlags();
        QString shown = text;
        if (!wordWrap_ && !text.contains(QChar('\n'))) {
            const QFontMetrics fm(font());
            const bool path = pathEllipsis_ && (text.contains(QChar('/')) || text.contains(QChar('\\')));
            shown = fm.elidedText(text, path ? Qt::ElideMiddle : Qt::ElideRight, t.width() + 1,
                                  flags & Qt::TextShowMnemonic);
        }
        target->drawText(t, flags, shown);
    }

    if (offscreen) {
        layerPainter.end();
        panel.setOpacity((255 - transparency_) / 255.0);
        panel.drawImage(0, 0, layer);
        panel.setOpacity(1.0);
    }

    // The frame last, over tiles that reach into it.
    QRect fr = rect();
    drawFrame(&panel, fr, true);
    panel.end();
    emit painted();
    return lastPictureRect_.adjusted(-1, -1, 1, 1);
}

void TCustomGradientPanel::paintEvent(QPaintEvent*) { paintContent(Part::Paint); }

void TCustomGradientPanel::setHot(bool hot) {
    if (hot == hot_) return;
    hot_ = hot;
    // The swap of the font changes the caption only: its area (as it was and as it is
    // afterwards) is repainted, not the whole panel.
    const QRect before = layoutCaption(ContentRect(), font()).adjusted(-1, -1, 1, 1);
    struct Swapping {
        bool& flag;
        explicit Swapping(bool& f) : flag(f) { flag = true; }
        ~Swapping() { flag = false; }
    };
    if (hot) {
        hadCursor_ = testAttribute(Qt::WA_SetCursor);
        normalCursor_ = cursor().shape();
        setCursor(Qt::PointingHandCursor);
        const bool pictureOnly = !picture_.isNull() && picture_.width() > 0 && picture_.height() > 0 &&
                                 !(pictureOptions_ & poCaptionVisible);
        if (pictureOnly) return;
        hotRepaint_ = true;
        normalFont_ = font();
        normalFontColor_ = fontColor_;
        QFont f = font();
        applyFontStyles(f, hotTrackStyle_.Style);
        fontSwapped_ = true;
        fontColor_ = hotTrackStyle_.Color;
        Swapping swapping(swappingFont_);
        setFont(f);
    } else {
        if (hadCursor_) setCursor(normalCursor_);
        else unsetCursor();
        if (!fontSwapped_) return;
        hotRepaint_ = true;
        fontSwapped_ = false;
        fontColor_ = normalFontColor_;
        Swapping swapping(swappingFont_);
        setFont(normalFont_);
    }
    update(before.united(layoutCaption(ContentRect(), font()).adjusted(-1, -1, 1, 1)));
}

void TCustomGradientPanel::MouseEnter() {
    emit mouseEntered();
    if (hotTrack_) setHot(true);
}

void TCustomGradientPanel::MouseLeave() {
    emit mouseLeft();
    // Leaving always ends a hot state, even one begun before hot tracking was switched off.
    setHot(false);
}

void TCustomGradientPanel::enterEvent(QEnterEvent*) { MouseEnter(); }
void TCustomGradientPanel::leaveEvent(QEvent*) { MouseLeave(); }

void TCustomGradientPanel::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange && !isEnabled()) setHot(false);
    if (e->type() == QEvent::FontChange && swappingFont_) {
        // What the base does for a new font, but the repaint, which setHot limits to the
        // caption.
        updateGeometry();
        if (layout()) layout()->invalidate();
        return;
    }
    QWidget::changeEvent(e);
}

void TCustomGradientPanel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) pressed_ = true;
    QWidget::mousePressEvent(e);
}

void TCustomGradientPanel::mouseReleaseEvent(QMouseEvent* e) {
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    QWidget::mouseReleaseEvent(e);
    if (click) emit clicked();
}

void TCustomGradientPanel::CopyToClipboard() {
    if (picture_.isNull()) return;
    QApplication::clipboard()->setImage(picture_);
}

void TCustomGradientPanel::CutToClipboard() {
    if (picture_.isNull()) return;
    CopyToClipboard();
    setPicture(QImage());
}

void TCustomGradientPanel::PasteFromClipboard() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasImage()) return;
    const QImage img = qvariant_cast<QImage>(data->imageData());
    if (!img.isNull()) setPicture(img);
}

void TCustomGradientPanel::keyPressEvent(QKeyEvent* e) {
    QWidget::keyPressEvent(e);
    const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = e->key();
    if ((key == Qt::Key_Insert && mods == Qt::ShiftModifier) || (key == Qt::Key_V && mods == Qt::ControlModifier))
        PasteFromClipboard();
    else if ((key == Qt::Key_Insert && mods == Qt::ControlModifier) || (key == Qt::Key_C && mods == Qt::ControlModifier))
        CopyToClipboard();
    else if ((key == Qt::Key_Delete && mods == Qt::ShiftModifier) || (key == Qt::Key_X && mods == Qt::ControlModifier))
        CutToClipboard();
}

void TCustomGradientPanel::dragEnterEvent(QDragEnterEvent* e) {
    if (dropAccept_ && paint_util::hasLocalFiles(e->mimeData())) e->acceptProposedAction();
}

void TCustomGradientPanel::dragMoveEvent(QDragMoveEvent* e) {
    if (dropAccept_ && paint_util::hasLocalFiles(e->mimeData())) e->acceptProposedAction();
}

void TCustomGradientPanel::dropEvent(QDropEvent* e) {
    if (!dropAccept_) return;
    e->acceptProposedAction();
    if (!onSystemDrop_) return;
    QStringList items = paint_util::localFiles(e->mimeData());
    if (!items.isEmpty()) onSystemDrop_(*this, items);
}

}  // namespace uikit
