#include "uikit/win_tab.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyle>
#include <algorithm>

#include "paint_util.h"
#include "win_tab_pictures.h"

namespace uikit {

// ---- TTabStrings -----------------------------------------------------------------------

namespace {
QString fmt(const char* text, int index) { return QString::fromUtf8(text).arg(index); }
}  // namespace

const TTabItem& TTabStrings::Item(int index) const {
    if (index < 0 || index >= Count()) throw EListError(fmt("Registerseite mit Index %1 konnte nicht gelesen werden", index));
    return items_[size_t(index)];
}

QString TTabStrings::Get(int index) const { return Item(index).caption; }

void TTabStrings::Put(int index, const QString& caption) {
    if (index < 0 || index >= Count())
        throw EListError(QString::fromUtf8("Registerseite '%1' mit Index %2 konnte nicht gesetzt werden").arg(caption).arg(index));
    items_[size_t(index)].caption = caption;
    changed();
}

QVariant TTabStrings::GetObject(int index) const {
    if (index < 0 || index >= Count()) throw EListError(fmt("Objekt mit Index %1 konnte nicht gelesen werden", index));
    return items_[size_t(index)].object;
}

void TTabStrings::PutObject(int index, const QVariant& object) {
    if (index < 0 || index >= Count()) throw EListError(fmt("Objekt mit Index %1 konnte nicht gesetzt werden", index));
    items_[size_t(index)].object = object;
}

int TTabStrings::Add(const QString& caption) {
    Insert(Count(), caption);
    return Count() - 1;
}

void TTabStrings::Insert(int index, const QString& caption) {
    if (index < 0 || index > Count())
        throw EListError(QString::fromUtf8("Registerseite '%1' mit Index %2 konnte nicht gesetzt werden").arg(caption).arg(index));
    items_.insert(items_.begin() + index, TTabItem{caption, QVariant(), owner_->font()});
    changed();
}

void TTabStrings::Delete(int index) {
    if (index < 0 || index >= Count())
        throw EListError(fmt("Registerseite mit Index %1 konnte nicht gelöscht werden", index));
    items_.erase(items_.begin() + index);
    changed();
}

void TTabStrings::Clear() {
    items_.clear();
    changed();
}

void TTabStrings::SetText(const QString& text) {
    BeginUpdate();
    items_.clear();
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (t.endsWith(QChar('\n'))) t.chop(1);
    if (!t.isEmpty())
        for (const QString& line : t.split(QChar('\n'))) items_.push_back(TTabItem{line, QVariant(), owner_->font()});
    EndUpdate();
}

void TTabStrings::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0) changed();
}

QFont TTabStrings::Font(int index) const { return Item(index).font; }

void TTabStrings::SetFont(int index, const QFont& font) {
    if (index < 0 || index >= Count()) throw EListError(fmt("Registerseite mit Index %1 konnte nicht gelesen werden", index));
    items_[size_t(index)].font = font;
    owner_->update();
}

void TTabStrings::changed() {
    if (updateCount_ == 0) owner_->listChanged();
}

// ---- TWinTab ---------------------------------------------------------------------------

TWinTab::TWinTab(QWidget* parent) : QWidget(parent), tabs_(this) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resize(width(), 26);
    setMinimumHeight(0);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kRepeatDelay);
    connect(&timer_, &QTimer::timeout, this, &TWinTab::timerTick);
}

TWinTab::~TWinTab() = default;

void TWinTab::setTabs(const QStringList& captions) { tabs_.SetText(captions.join(QChar('\n'))); }

void TWinTab::listChanged() {
    const int n = tabs_.Count();
    // An index at or past the end never survives a change of the list.
    if (n > 0 && tabIndex_ >= n) tabIndex_ = 0;
    if (n == 0) tabIndex_ = -1;
    if (firstTab_ > std::max(0, n - 1)) firstTab_ = std::max(0, n - 1);
    update();
}

void TWinTab::setStyle(TWinTabStyle style) {
    if (style_ == style) return;
    style_ = style;
    update();
}

void TWinTab::setTabWidth(int value) {
    if (value < 0) throw EListError(QStringLiteral("TWinTab property out of range"));
    if (tabWidth_ == value) return;
    tabWidth_ = value;
    update();
}

void TWinTab::setTabHeight(int value) {
    if (value < 0) throw EListError(QStringLiteral("TWinTab property out of range"));
    if (tabHeight_ == value) return;
    tabHeight_ = value;
    update();
}

void TWinTab::setImages(const QList<QImage>& images) {
    images_ = images;
    update();
}

void TWinTab::setOwnerDraw(bool on) {
    if (ownerDraw_ == on) return;
    ownerDraw_ = on;
    update();
}

void TWinTab::setShowFocusRect(bool on) {
    showFocusRect_ = on;
    invalidateTab(tabIndex_);
}

void TWinTab::setShowCloseButton(bool on) {
    if (showCloseButton_ == on) return;
    showCloseButton_ = on;
    update();
}

void TWinTab::setUserSpaceWidth(int value) {
    value = std::max(0, value);
    if (userSpaceWidth_ == value) return;
    userSpaceWidth_ = value;
    update();
}

void TWinTab::setUserSpaceBorder(TBorderStyle value) {
    if (userSpaceBorder_ == value) return;
    userSpaceBorder_ = value;
    if (userSpaceWidth_ > 0) update();
}

void TWinTab::setPattern(const QImage& pattern) {
    pattern_ = pattern.hasAlphaChannel() ? pattern.convertToFormat(QImage::Format_RGB32) : pattern;
    update();
}

// ---- geometry --------------------------------------------------------------------------

int TWinTab::tabHeightPx() const {
    if (style_ != wsClassic) return 22;
    const int imageExtra = images_.isEmpty() ? 0 : images_.first().height() + 4;
    if (tabHeight_ == 0) return std::max(QFontMetrics(font()).boundingRect(QStringLiteral("Ay")).height() + 5, imageExtra);
    return tabHeight_ + 2;
}

int TWinTab::tabWidthPx(int index) const {
    const int imageExtra = images_.isEmpty() ? 0 : images_.first().width() + 6;
    if (tabWidth_ == 0) {
        const TTabItem& item = tabs_.Item(index);
        return std::max(QFontMetrics(item.font).horizontalAdvance(item.caption) + imageExtra + 11, 41);
    }
    return std::max(tabWidth_ + 2, imageExtra + 2);
}

QRect TWinTab::closeButtonRect() const {
    if (!showCloseButton_) return {};
    return QRect(width() - 19 - userSpaceWidth_, height() - 20, 17, 17);
}

QRect TWinTab::scrollButtonsRect() const {
    updateScrollState();
    if (!scrollShown_) return {};
    return QRect(width() - (showCloseButton_ ? 57 : 36) - userSpaceWidth_, height() - 20, 34, 17);
}

// Right end (exclusive) of the area the tabs may use.
int TWinTab::buttonAreaRight(bool scrollShown) const {
    const int right = width() - userSpaceWidth_;
    if (scrollShown) return right - (showCloseButton_ ? 57 : 36) - 1;
    if (showCloseButton_) return right - 19 - 1;
    return right;
}

void TWinTab::tabGeometry(int index, bool scrollShown, Geometry& tab, Geometry& clip, bool& fits) const {
    const int h = height();
    const int th = tabHeightPx();
    int x = 2;
    for (int j = firstTab_; j < index; ++j) x += tabWidthPx(j) + 1;
    int w = tabWidthPx(index);
    if (style_ != wsClassic) w = std::max(w, 41);
    const bool active = index == tabIndex_;
    if (active) tab = {x - 2, h - th - 2, x + w + 2, h};
    else tab = {x, h - th, x + w, h - 1};
    clip = {tab.l, h - th - 2, tab.r + 1, h};
    if (!active && index == tabIndex_ - 1) clip.r -= 2;
    if (!active && index == tabIndex_ + 1) clip.l += 2;
    const int limit = buttonAreaRight(scrollShown);
    fits = clip.r <= limit;
    if (clip.l >= limit) {
        tab = {};
        clip = {};
    } else if (clip.r > limit) {
        clip.r = limit;
    }
}

bool TWinTab::lastFits(bool scrollShown) const {
    const int n = tabs_.Count();
    if (n == 0) return true;
    Geometry t, c;
    bool fits = false;
    tabGeometry(n - 1, scrollShown, t, c, fits);
    return fits;
}

// Paint steps 2 and 3: scroll back while the last tab fits, then decide on the buttons.
void TWinTab::updateScrollState() const {
    while (firstTab_ > 0 && lastFits(true)) {
        --firstTab_;
        if (!lastFits(true)) {
            ++firstTab_;
            break;
        }
    }
    scrollShown_ = !(lastFits(true) && firstTab_ == 0);
}

bool TWinTab::scrollButtonsShown() const {
    updateScrollState();
    return scrollShown_;
}

QRect TWinTab::tabRect(int index) const {
    if (index < 0 || index >= tabs_.Count()) throw EListError(QStringLiteral("TWinTab index out of range (%1)").arg(index));
    updateScrollState();
    if (index < firstTab_) return {};
    Geometry t, c;
    bool fits;
    tabGeometry(index, scrollShown_, t, c, fits);
    return t.rect();
}

QRect TWinTab::tabClipRect(int index) const {
    if (index < 0 || index >= tabs_.Count()) throw EListError(QStringLiteral("TWinTab index out of range (%1)").arg(index));
    updateScrollState();
    if (index < firstTab_) return {};
    Geometry t, c;
    bool fits;
    tabGeometry(index, scrollShown_, t, c, fits);
    return c.rect();
}

bool TWinTab::tabFits(int index) const {
    if (index < 0 || index >= tabs_.Count()) return false;
    updateScrollState();
    Geometry t, c;
    bool fits;
    tabGeometry(index, scrollShown_, t, c, fits);
    return fits && index >= firstTab_;
}

int TWinTab::tabAt(const QPoint& pos) const {
    updateScrollState();
    for (int i = firstTab_; i < tabs_.Count(); ++i) {
        Geometry t, c;
        bool fits;
        tabGeometry(i, scrollShown_, t, c, fits);
        if (!c.empty() && c.rect().contains(pos)) return i;
    }
    return -1;
}

void TWinTab::ScrollTo(int first) {
    const int n = tabs_.Count();
    first = std::clamp(first, 0, std::max(0, n - 1));
    while (firstTab_ < first && !lastFits(true)) ++firstTab_;
    if (first < firstTab_) firstTab_ = first;
    update();
}

// ---- index -----------------------------------------------------------------------------

void TWinTab::invalidateTab(int index) {
    if (index < 0 || index >= tabs_.Count()) return;
    update(tabRect(index).adjusted(-1, -1, 1, 1));
}

void TWinTab::setTabIndex(int value) {
    const int n = tabs_.Count();
    if (tabIndex_ >= n) tabIndex_ = -1;
    bool scrolled = false;
    while (value >= 0 && value < n && firstTab_ < value && firstTab_ < n - 1 && !tabFits(value)) {
        ++firstTab_;
        scrolled = true;
    }
    if (value < -1) value = -1;
    if (value >= n) value = n == 0 ? -1 : 0;
    if (onChanging_) {
        bool allow = true;
        onChanging_(*this, value, allow);
        if (!allow) {
            if (scrolled) update();
            return;
        }
    } else if (value == tabIndex_) {
        return;
    }
    const int old = tabIndex_;
    tabIndex_ = value;
    if (scrolled) {
        update();
    } else {
        invalidateTab(old);
        invalidateTab(value);
    }
    emit changed();
}

// ---- painting --------------------------------------------------------------------------

void TWinTab::paintEvent(QPaintEvent*) {
    if (painting_) return;
    painting_ = true;
    QPainter p(this);
    const int w = width(), h = height();
    p.fillRect(rect(), palette().color(QPalette::Window));
    const bool borderedUserSpace = userSpaceWidth_ > 0 && userSpaceBorder_ == bsSingle;
    if (!pattern_.isNull()) {
        p.save();
        if (borderedUserSpace) p.setClipRect(QRect(0, 0, w - userSpaceWidth_ - 1, h));
        paint_util::tile(p, pattern_, size());
        p.restore();
    }
    p.setPen(palette().color(QPalette::Highlight));
    if (borderedUserSpace) {
        const int u = w - userSpaceWidth_;
        p.drawLine(0, h - 1, u, h - 1);
        p.drawLine(u, h - 1, u, 3);
        p.drawLine(u, 3, u + 2, 1);
        p.drawLine(u + 2, 1, w - 1, 1);
    } else {
        p.drawLine(0, h - 1, w - 1, h - 1);
    }

    updateScrollState();
    for (int i = firstTab_; i < tabs_.Count(); ++i) {
        Geometry t, c;
        bool fits;
        tabGeometry(i, scrollShown_, t, c, fits);
        if (t.empty() || c.empty()) continue;
        p.save();
        p.setClipRect(c.rect());
        const bool active = i == tabIndex_;
        if (ownerDraw_) {
            if (onOwnerDraw_) onOwnerDraw_(*this, p, i, t.rect(), active);
        } else if (style_ == wsClassic) {
            drawClassicTab(p, i, t.rect(), active);
        } else {
            drawPictureTab(p, i, t.rect(), active);
        }
        if (showFocusRect_ && active && hasFocus()) {
            QStyleOptionFocusRect o;
            o.initFrom(this);
            o.rect = t.rect().adjusted(2, 2, -2, -2);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
        }
        p.restore();
    }
    drawButtons(p);
    painting_ = false;
}

void TWinTab::drawClassicTab(QPainter& p, int index, const QRect& r, bool active) {
    const int imageOffset = images_.isEmpty() ? 5 : images_.first().width() + 11;
    QRect fill = r.adjusted(1, 1, -1, 0);
    if (active) fill.adjust(0, -4, 0, 0);
    p.fillRect(fill, palette().color(QPalette::Button));
    const TTabItem& item = tabs_.Item(index);
    p.setFont(item.font);
    p.setPen(palette().color(QPalette::ButtonText));
    const QRect textRect = r.adjusted(imageOffset + (active ? 2 : 0), 0, -2, 0);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(item.font).elidedText(item.caption, Qt::ElideRight, textRect.width()));
    const int left = r.left(), top = r.top(), right = r.right() + 1, bottom = r.bottom() + 1;
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(left, bottom - 1, left, top + 2);
    p.drawPoint(left + 1, top + 1);
    p.drawLine(left + 2, top, right - 3, top);
    p.setPen(palette().color(QPalette::Shadow));
    p.drawPoint(right - 1, top + 1);
    p.drawLine(right - 1, top + 2, right - 1, bottom - 1);
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(right - 2, top + 2, right - 2, bottom - 1);
    if (index < images_.size()) {
        const QImage& img = images_[index];
        const int x = left + (active ? 8 : 6);
        const int y = tabHeight_ > img.height() + 4 ? top + (tabHeight_ - img.height() + 1) / 2 : top + 2;
        p.drawImage(x, y, img);
    }
}

void TWinTab::drawPictureTab(QPainter& p, int index, const QRect& r, bool active) {
    const QImage end = tab_pictures::tabEnd(style_, active);
    const int w = r.width() + 1, h = r.height() + 1;
    QImage tab(w, h, QImage::Format_ARGB32_Premultiplied);
    tab.fill(Qt::transparent);
    {
        QPainter tp(&tab);
        tp.drawImage(QRect(0, 0, 7, h), end, QRect(0, 0, 7, 22));
        for (int x = 7; x < w - 7; x += 7) tp.drawImage(QRect(x, 0, std::min(7, w - 7 - x), h), end, QRect(7, 0, std::min(7, w - 7 - x), 22));
        tp.drawImage(QRect(w - 7, 0, 7, h), end, QRect(14, 0, 7, 22));
    }
    p.drawImage(r.topLeft(), tab);
    const int imageOffset = images_.isEmpty() ? 5 : images_.first().width() + 11;
    const TTabItem& item = tabs_.Item(index);
    p.setFont(item.font);
    p.setPen(palette().color(QPalette::ButtonText));
    const QRect textRect = r.adjusted(imageOffset + (active ? 2 : 0), 1, -2, 1);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(item.font).elidedText(item.caption, Qt::ElideRight, textRect.width()));
    if (index < images_.size()) p.drawImage(r.left() + (active ? 8 : 6), r.top() + 4, images_[index]);
}

void TWinTab::drawButtons(QPainter& p) {
    if (showCloseButton_) {
        const int state = style_ == wsClassic ? (closeState_ == 2 ? 2 : 0) : closeState_;
        p.drawImage(closeButtonRect().topLeft(), tab_pictures::closeButton(style_, state));
    }
    if (scrollShown_) {
        int state = scrollState_;
        if (style_ == wsClassic && (state == 3 || state == 4)) state = 0;
        p.drawImage(scrollButtonsRect().topLeft(), tab_pictures::scrollButtons(style_, state));
    }
}

// ---- mouse and keys --------------------------------------------------------------------

void TWinTab::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const QRect close = closeButtonRect();
    const QRect scroll = scrollButtonsRect();
    pressedOnTab_ = false;
    if (!close.isNull() && close.contains(pos)) {
        closeState_ = 2;
        target_ = 1;
        update(close);
    } else if (!scroll.isNull() && scroll.contains(pos)) {
        const bool left = pos.x() < scroll.left() + 17;
        ScrollTo(left ? firstTab_ - 1 : firstTab_ + 1);
        scrollState_ = left ? 5 : 6;
        target_ = left ? 3 : 4;
        timer_.setInterval(kRepeatDelay);
        timer_.start();
        update(scroll);
    } else {
        pressedOnTab_ = true;
    }
    QWidget::mousePressEvent(e);
}

void TWinTab::timerTick() {
    timer_.setInterval(kRepeatInterval);
    const int before = firstTab_;
    if (target_ == 3) ScrollTo(firstTab_ - 1);
    else if (target_ == 4) ScrollTo(firstTab_ + 1);
    const bool more = target_ == 3 ? firstTab_ > 0 : target_ == 4 ? firstTab_ < tabs_.Count() - 1 && !lastFits(true) : false;
    if (!more || firstTab_ == before) stopRepeat();
}

void TWinTab::stopRepeat() {
    timer_.stop();
    timer_.setInterval(kRepeatDelay);
}

void TWinTab::updateHotStates(const QPoint& pos) {
    const QRect close = closeButtonRect();
    const QRect scroll = scrollButtonsRect();
    int cs = 0;
    if (!close.isNull() && close.contains(pos)) cs = target_ == 1 ? 2 : target_ == 0 ? 1 : 0;
    if (cs != closeState_) {
        closeState_ = cs;
        update(close);
    }
    if (target_ == 1) return;
    int ss = 0;
    if (!scroll.isNull() && scroll.contains(pos)) {
        const bool left = pos.x() < scroll.left() + 17;
        if (left) ss = target_ == 0 ? 3 : target_ == 3 ? 5 : 0;
        else ss = target_ == 0 ? 4 : target_ == 4 ? 6 : 0;
    }
    if (ss != scrollState_) {
        scrollState_ = ss;
        update(scroll);
    }
}

void TWinTab::mouseMoveEvent(QMouseEvent* e) {
    updateHotStates(e->position().toPoint());
    QWidget::mouseMoveEvent(e);
}

void TWinTab::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // The click comes first: a press on a button does nothing more; otherwise the tab under
    // the mouse becomes active, or the strip reports a click outside every tab.
    if (pressedOnTab_ && target_ == 0 && rect().contains(pos)) {
        const int i = tabAt(pos);
        if (i >= 0) setTabIndex(i);
        else emit clicked();
    }
    pressedOnTab_ = false;
    if (target_ != 0) {
        const int wasTarget = target_;
        stopRepeat();
        target_ = 0;
        closeState_ = 0;
        scrollState_ = 0;
        updateHotStates(pos);
        update();
        const QRect close = closeButtonRect();
        if (wasTarget == 1 && !close.isNull() && close.contains(pos)) emit closeClicked();
    }
    QWidget::mouseReleaseEvent(e);
}

void TWinTab::keyPressEvent(QKeyEvent* e) {
    const int n = tabs_.Count();
    if (n > 0 && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
        if (e->key() == Qt::Key_Right) setTabIndex(tabIndex_ + 1);  // past the last wraps to the first
        else setTabIndex(tabIndex_ <= 0 ? n - 1 : tabIndex_ - 1);
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TWinTab::enterEvent(QEnterEvent*) { emit mouseEntered(); }

void TWinTab::leaveEvent(QEvent*) {
    if (closeState_ == 1) {
        closeState_ = 0;
        update(closeButtonRect());
    }
    if (target_ == 0 && scrollState_ != 0) {
        scrollState_ = 0;
        update(scrollButtonsRect());
    }
    emit mouseLeft();
}

void TWinTab::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    invalidateTab(tabIndex_);
}

void TWinTab::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    invalidateTab(tabIndex_);
}

void TWinTab::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    update();
}

}  // namespace uikit
