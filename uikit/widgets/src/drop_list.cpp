#include "uikit/drop_list.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "paint_util.h"

namespace uikit {

TDropList::TDropList(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setAcceptDrops(false);
}

void TDropList::setDropAccept(bool on) {
    dropAccept_ = on;
    setAcceptDrops(on);
    viewport()->setAcceptDrops(on);
}

void TDropList::setFullDrag(bool on) {
    if (fullDrag_ == on) return;
    fullDrag_ = on;
    setDropAccept(dropAccept_);
}

QTreeWidgetItem* TDropList::addRow(const QStringList& columns) {
    auto* item = new QTreeWidgetItem(this, columns);
    return item;
}

void TDropList::dragEnterEvent(QDragEnterEvent* e) {
    if (dropAccept_ && paint_util::hasLocalFiles(e->mimeData())) e->acceptProposedAction();
    else e->ignore();
}

void TDropList::dragMoveEvent(QDragMoveEvent* e) {
    if (dropAccept_ && paint_util::hasLocalFiles(e->mimeData())) e->acceptProposedAction();
    else e->ignore();
}

void TDropList::dropEvent(QDropEvent* e) {
    if (!dropAccept_) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    if (!onSystemDrop_) return;
    const QStringList names = paint_util::localFiles(e->mimeData());
    if (names.isEmpty()) return;
    const QPoint pos = e->position().toPoint();
    onSystemDrop_(*this, itemAt(pos), pos.x(), pos.y(), names);
}

}  // namespace uikit
