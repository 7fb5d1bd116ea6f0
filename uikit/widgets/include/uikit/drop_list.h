#pragma once
// A list view that accepts files dropped from the desktop and reports them, together with
// the item under the drop point, in one event.

#include <QStringList>
#include <QTreeWidget>
#include <functional>

namespace uikit {

class TDropList : public QTreeWidget {
    Q_OBJECT
public:
    explicit TDropList(QWidget* parent = nullptr);

    bool DropAccept() const { return dropAccept_; }
    void setDropAccept(bool on);
    // Whether a drag shows its picture over the list; the drop setting stays in force.
    bool FullDrag() const { return fullDrag_; }
    void setFullDrag(bool on);

    // Files dropped: the item under the drop point (nullptr on empty space), the point in
    // the list's client coordinates, and the full names in drop order. The list is valid
    // during the call only.
    using SystemDropHandler =
        std::function<void(TDropList& sender, QTreeWidgetItem* item, int x, int y, const QStringList& items)>;
    void setOnSystemDrop(SystemDropHandler h) { onSystemDrop_ = std::move(h); }

    // Adds a row; the texts are shown as plain text.
    QTreeWidgetItem* addRow(const QStringList& columns);

protected:
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    bool dropAccept_ = false;
    bool fullDrag_ = false;
    SystemDropHandler onSystemDrop_;
};

}  // namespace uikit
