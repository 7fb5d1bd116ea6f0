#include "uikit/page_box.h"

#include <QLayout>
#include <QPainter>
#include <QResizeEvent>

#include "paint_util.h"

namespace uikit {

// ---- TPagePanel ----------------------------------------------------------------------

QString TPagePanel::freeName(QWidget* form) {
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("PagePanel%1").arg(n);
        if (!form || (form->objectName() != name && form->findChildren<QObject*>(name).isEmpty())) return name;
    }
}

TPagePanel::TPagePanel(QWidget* owner) : QWidget(nullptr) {
    setObjectName(freeName(owner ? owner->window() : nullptr));
    setAttribute(Qt::WA_StaticContents);
    hide();
    resize(180, 120);
    if (auto* box = qobject_cast<TPageBox*>(owner)) setPageBox(box);
    else if (owner) setParent(owner);
}

TPagePanel::~TPagePanel() {
    if (box_) box_->RemovePage(this);
}

void TPagePanel::setPageBox(TPageBox* box) {
    if (box == box_) return;
    if (box_) box_->RemovePage(this);
    setParent(box ? box->host_ : nullptr);
    if (box) box->InsertPage(this);
}

int TPagePanel::PageIndex() const { return box_ ? int(box_->pages_.indexOf(const_cast<TPagePanel*>(this))) : -1; }

void TPagePanel::setPageIndex(int index) {
    if (!box_) return;
    const int last = int(box_->pages_.size()) - 1;
    if (index > last)
        throw EListError(QStringLiteral("%1 ist ein ungültiger Wert für PageIndex. PageIndex muß einen Wert zwischen 0 "
                                        "und %2 besitzen")
                             .arg(index)
                             .arg(last));
    if (index < 0) throw EListError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index));
    box_->pages_.move(PageIndex(), index);
}

void TPagePanel::UpdateAlign() {
    if (!box_) {
        fills_ = false;
        resize(180, 120);
    } else {
        const QSize vp = box_->viewport()->size();
        const QSize s = box_->pageSize();
        fills_ = s == vp;
        setGeometry(0, 0, s.width(), s.height());
    }
    update();
}

void TPagePanel::notifyShowHide() {
    if (isVisible()) emit shown();
    else emit hidden();
}

void TPagePanel::paintEvent(QPaintEvent*) {
    if (!box_ || box_->pattern_.isNull()) return;
    QPainter p(this);
    paint_util::tile(p, box_->pattern_, size());
}

// ---- TPageBox ------------------------------------------------------------------------

TPageBox::TPageBox(QWidget* parent) : QScrollArea(parent), host_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    host_->setObjectName(QStringLiteral("pageHost"));
    setWidget(host_);
    // a page whose layout now needs another size asks its host: the box fits it again
    host_->installEventFilter(this);
    refit();
}

bool TPageBox::eventFilter(QObject* watched, QEvent* e) {
    if (watched == host_ && e->type() == QEvent::LayoutRequest) refit();
    return QScrollArea::eventFilter(watched, e);
}

TPageBox::~TPageBox() {
    for (TPagePanel* p : pages_) p->box_ = nullptr;
    pages_.clear();
    sequence_.clear();
    active_ = nullptr;
}

TPagePanel* TPageBox::Pages(int index) const {
    return index >= 0 && index < pages_.size() ? pages_[index] : nullptr;
}

void TPageBox::setActivePage(TPagePanel* page) {
    if (!page || page->box_ == this) ChangeActivePage(page);
}

int TPageBox::PageIndex() const { return active_ ? int(pages_.indexOf(active_)) : -1; }

void TPageBox::setPageIndex(int index) {
    if (index < 0 || index >= pages_.size()) setActivePage(nullptr);
    else setActivePage(pages_[index]);
}

bool TPageBox::PageVisible() const { return active_ && active_->PageVisible(); }

void TPageBox::setPageVisible(bool visible) {
    if (active_) active_->setPageVisible(visible);
}

void TPageBox::setPattern(const QImage& pattern) {
    pattern_ = pattern;
    if (pattern_.hasAlphaChannel()) pattern_ = pattern_.convertToFormat(QImage::Format_RGB32);
    for (TPagePanel* p : pages_) p->update();
}

void TPageBox::setMinWidth(int value) {
    if (minWidth_ == value) return;
    minWidth_ = value;
    refit();
}

void TPageBox::setMinHeight(int value) {
    if (minHeight_ == value) return;
    minHeight_ = value;
    refit();
}

QSize TPageBox::pageSize() const {
    const QSize vp = viewport()->size();
    const int w = vp.width(), h = vp.height();
    QSize s = vp;
    if (!((minWidth_ == -1 && minHeight_ == -1) || (w >= minWidth_ && h >= minHeight_)))
        s = QSize(minWidth_ >= 0 && w < minWidth_ ? minWidth_ : w, minHeight_ >= 0 && h < minHeight_ ? minHeight_ : h);
    // A page is never squeezed below what its layout needs (its widgets would overlap): the
    // box scrolls instead.
    if (active_) s = s.expandedTo(active_->minimumSizeHint());
    return s;
}

void TPageBox::refit() {
    const QSize s = pageSize();
    host_->resize(s);
    for (TPagePanel* p : pages_) p->UpdateAlign();
}

void TPageBox::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    // Scroll bars that come or go change the client area: fit until it settles.
    for (int i = 0; i < 3; ++i) {
        const QSize before = viewport()->size();
        refit();
        if (viewport()->size() == before) break;
    }
}

TPagePanel* TPageBox::FindNextPage(TPagePanel* current, bool goForward, bool checkPageVisible) const {
    const int n = int(pages_.size());
    if (n == 0) return nullptr;
    int start = int(pages_.indexOf(current));
    if (start < 0) start = goForward ? n - 1 : 0;
    int i = start;
    do {
        i = goForward ? (i + 1) % n : (i - 1 + n) % n;
        TPagePanel* p = pages_[i];
        if (!checkPageVisible || p->PageVisible()) return p;
    } while (i != start);
    return nullptr;
}

void TPageBox::SelectNextPage(bool goForward) {
    TPagePanel* p = FindNextPage(active_, goForward, true);
    if (p && p != active_) {
        Change();
        setActivePage(p);
    }
}

void TPageBox::InsertPage(TPagePanel* page) {
    pages_.push_back(page);
    page->box_ = this;
    page->UpdateAlign();
    page->show();
    ChangeActivePage(page);
}

void TPageBox::RemovePage(TPagePanel* page) {
    TPagePanel* next = FindNextPage(page, true, true);
    page->box_ = nullptr;
    pages_.removeAll(page);
    // A page that leaves takes its place in the sequence with it.
    sequence_.removeAll(page);
    if (next == page) next = nullptr;
    if (active_ == page && !next) {
        page->hide();
        active_ = nullptr;
        page->notifyShowHide();
        Change();
        return;
    }
    ChangeActivePage(next);
}

void TPageBox::ChangeActivePage(TPagePanel* page) {
    if (page == active_) return;
    QWidget* form = window();
    QWidget* focus = form ? form->focusWidget() : nullptr;
    const bool focusInActive = active_ && focus && (focus == active_ || active_->isAncestorOf(focus));
    if (page) {
        page->raise();
        page->show();
        page->notifyShowHide();
    }
    TPagePanel* old = active_;
    active_ = page;
    if (old) {
        old->hide();
        old->notifyShowHide();
    }
    if (focusInActive) {
        QWidget* target = nullptr;
        if (page) {
            for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
                if (!page->isAncestorOf(w)) break;
                if (w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                    target = w;
                    break;
                }
            }
            if (!target && page->focusPolicy() != Qt::NoFocus) target = page;
        }
        (target ? target : static_cast<QWidget*>(this))->setFocus();
    }
    Change();
}

void TPageBox::Change() { emit changed(); }

void TPageBox::ClearPageSequence() {
    sequence_.clear();
    furthest_ = -1;
}

int TPageBox::AddSequencePage(TPagePanel* page) {
    sequence_.push_back(page);
    return int(sequence_.size()) - 1;
}

void TPageBox::SetPageSequence(std::initializer_list<TPagePanel*> pages) { SetPageSequence(QList<TPagePanel*>(pages)); }

void TPageBox::SetPageSequence(const QList<TPagePanel*>& pages) {
    ClearPageSequence();
    for (TPagePanel* p : pages) AddSequencePage(p);
    // The walk starts afresh at the first page; the page shown before is put away once the
    // first page is up.
    TPagePanel* before = active_;
    active_ = nullptr;
    NextPage();
    if (before && before != active_ && before->box_ == this) {
        before->hide();
        before->notifyShowHide();
    }
}

void TPageBox::showSequence(int position) {
    if (position >= 0 && position < sequence_.size()) setActivePage(sequence_[position]);
}

void TPageBox::FirstPage() {
    bool last;
    if (!sequence_.isEmpty()) {
        showSequence(0);
        last = sequence_.size() == 1;
    } else {
        setPageIndex(0);
        last = pages_.size() == 1 || !active_;
    }
    emit firstPage();
    if (last) emit lastPage();
}

void TPageBox::NextPage() {
    int pos;
    if (!sequence_.isEmpty()) {
        pos = int(sequence_.indexOf(active_)) + 1;
        if (pos >= sequence_.size()) pos = int(sequence_.size()) - 1;
        showSequence(pos);
    } else {
        SelectNextPage(true);
        pos = PageIndex();
    }
    furthest_ = pos;
    emit nextPage();
    if (pos <= 0) emit firstPage();
    emit lastPage();
}

void TPageBox::ForwardPage() {
    if (!sequence_.isEmpty()) {
        const int cur = int(sequence_.indexOf(active_));
        int pos = furthest_ >= cur + 1 ? cur + 1 : cur;
        if (pos < 0) pos = 0;  // not started yet: the walk begins at the first page
        showSequence(pos);
        if (pos <= 0) emit firstPage();
        if (pos == furthest_) emit lastPage();
    } else {
        SelectNextPage(true);
        const int idx = PageIndex();
        if (idx <= 0) emit firstPage();
        if (idx == pages_.size() - 1) emit lastPage();
    }
}

void TPageBox::PreviousPage() {
    int pos;
    if (!sequence_.isEmpty()) {
        const int cur = int(sequence_.indexOf(active_));
        pos = cur > 0 ? cur - 1 : 0;  // outside the sequence: back to its start
        showSequence(pos);
    } else {
        SelectNextPage(false);
        pos = PageIndex();
    }
    if (pos <= 0) emit firstPage();
    if (pos == furthest_) emit lastPage();
}

}  // namespace uikit
