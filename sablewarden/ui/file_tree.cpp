/*
 * Builds and serves the file lists' tree widgets. MakeFileTree creates the five-column list,
 * FillFileTree rebuilds its rows from an entries vector, and the Add and Remove helpers change
 * that vector, with tree row i standing for entries[i] as long as the two are filled together. Two
 * event filters, installed by AcceptFileDrops and AttachTypeAhead and parented to the tree, hand
 * dropped local files to a callback and turn typed letters into a search that selects the matching
 * row.
 */
#include "ui/file_tree.h"

#include <QAction>
#include <QDropEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>

#include "app/prompter.h"

namespace sablewarden::ui {

namespace {

// The local files of a drag (a file manager sends them as "text/uri-list").
QStringList localFiles(const QMimeData* mime) {
    QStringList paths;
    // No mime data or no URLs gives an empty list; URLs that are not local files are skipped.
    if (mime == nullptr || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths << url.toLocalFile();
    return paths;
}

// Takes drops of local files on a list's viewport.
class FileDropFilter : public QObject {
public:
    FileDropFilter(QObject* parent, std::function<bool()> accepting, std::function<void(const QStringList&)> dropped)
        : QObject(parent), accepting_(std::move(accepting)), dropped_(std::move(dropped)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool drag = type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
        // Events other than drags, and every drag while accepting_ returns false, go on to the
        // default handling, so the list behaves as without the filter.
        if (!drag || !accepting_()) return QObject::eventFilter(watched, event);
        auto* drop = static_cast<QDropEvent*>(event);
        // Only local files are taken, and only as a copy: a drop that the source took for a
        // move would make it delete its files.
        const QStringList paths = localFiles(drop->mimeData());
        // Returning true after ignore keeps the tree from handling the drag itself, so a drop with
        // no local files or no copy action is refused.
        if (paths.isEmpty() || !(drop->possibleActions() & Qt::CopyAction)) {
            drop->ignore();
            return true;
        }
        // DragEnter and DragMove must be accepted as well, or no Drop event follows; only the Drop
        // hands the paths on.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (type == QEvent::Drop) dropped_(paths);
        return true;
    }

private:
    std::function<bool()> accepting_;
    std::function<void(const QStringList&)> dropped_;
};

// Letters typed into a list gather into the search text; the list's 250 ms timer (KeyTimer)
// runs the search once the countdown has passed.
class TypeAheadFilter : public QObject {
public:
    TypeAheadFilter(QTreeWidget* tree, std::function<const std::vector<app::FileEntry>&()> entries)
        : QObject(tree), tree_(tree), entries_(std::move(entries)) {
        timer_.setObjectName(QStringLiteral("KeyTimer"));
        timer_.setInterval(250);
        connect(&timer_, &QTimer::timeout, this, &TypeAheadFilter::tick);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys with Ctrl, Alt or Meta, and empty, unprintable or space keys, pass through, so
        // navigation, Insert, Delete and select-all keep working.
        const bool command = (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
        if (command || text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace())
            return QObject::eventFilter(watched, event);
        // timer_.isActive() tells the search whether the countdown from the previous letter is
        // still running; restarting the timer then postpones the search by another 250 ms.
        search_.key(text, timer_.isActive());
        timer_.start();
        return true;
    }

private:
    void tick() {
        // While search_.tick() returns false the timer keeps running and nothing changes.
        if (!search_.tick()) return;
        timer_.stop();
        // Selection and current item are cleared first, so a search that finds nothing leaves no
        // row selected.
        tree_->clearSelection();
        tree_->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
        // A row of -1 means no match; an out-of-range row also yields a null item from
        // topLevelItem.
        const int row = app::TypeAhead::find(entries_(), search_.text());
        QTreeWidgetItem* item = row >= 0 ? tree_->topLevelItem(row) : nullptr;
        if (item == nullptr) return;
        tree_->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        tree_->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    }

    QTreeWidget* tree_;
    std::function<const std::vector<app::FileEntry>&()> entries_;
    app::TypeAhead search_;
    QTimer timer_;
};

}  // namespace

void AttachTypeAhead(QTreeWidget* tree, std::function<const std::vector<app::FileEntry>&()> entries) {
    tree->installEventFilter(new TypeAheadFilter(tree, std::move(entries)));
}

QTreeWidget* MakeFileTree(QWidget* parent, const char* name, const QString& pathHeader) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(QLatin1String(name));
    tree->setColumnCount(5);
    tree->setRootIsDecorated(false);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setHeaderLabels({QString(), QString(), pathHeader, QString(), QString()});
    // Drops arrive at the viewport, which is why AcceptFileDrops installs its filter there.
    tree->viewport()->setAcceptDrops(true);
    return tree;
}

void AcceptFileDrops(QTreeWidget* tree, std::function<bool()> accepting,
                     std::function<void(const QStringList&)> dropped) {
    tree->viewport()->installEventFilter(new FileDropFilter(tree, std::move(accepting), std::move(dropped)));
}

void FillFileTree(QTreeWidget* tree, std::vector<app::FileEntry>& entries, double today,
                  const QString& todayWord) {
    tree->clear();
    QFileIconProvider icons;
    for (auto& e : entries) {
        // An entry with iconIndex -1, as AddChosenFiles creates it, is filled by
        // app::FillFileEntry before its cells are read.
        if (e.iconIndex == -1) app::FillFileEntry(e);
        auto* item = new QTreeWidgetItem(tree);
        for (int c = 0; c < 5; ++c) item->setText(c, app::CellText(e, app::FileColumn(c), today, todayWord));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setIcon(0, icons.icon(QFileInfo(QString::fromStdString(e.fullPath))));
    }
}

void FileListSort::headerClicked(int clicked) {
    // With column 2 ascending, clicking 2 again sorts it descending; clicking 3 then sorts column
    // 3 ascending.
    ascending = clicked == column ? !ascending : true;
    column = clicked;
}

void FileListSort::apply(std::vector<app::FileEntry>& entries) const {
    app::SortEntries(entries, app::FileColumn(column), ascending);
}

void AddDroppedFiles(const QStringList& paths, std::vector<app::FileEntry>& entries, app::DroppedFolders& dropped) {
    std::vector<std::string> list;
    for (const auto& p : paths) list.push_back(p.toStdString());
    app::AddDroppedPaths(list, entries, dropped);
}

void AddChosenFiles(app::Prompter& prompter, const QString& title, const QString& filter,
                    std::vector<app::FileEntry>& entries) {
    app::FileRequest r;
    r.title = title;
    r.filter = filter;
    r.multiple = true;
    const app::FileAnswer a = prompter.openFile(r);
    // A cancelled dialog leaves the entries unchanged; empty names in the answer are skipped.
    if (!a.ok) return;
    for (const QString& f : a.files)
        if (!f.isEmpty()) entries.push_back(app::MakeFileEntry({}, f.toStdString(), -1));
}

void AddListKeys(QWidget* list, QAction* insert, QAction* remove) {
    insert->setShortcut(QKeySequence(Qt::Key_Insert));
    remove->setShortcut(QKeySequence(Qt::Key_Delete));
    for (QAction* a : {insert, remove}) {
        // As widget shortcuts, Insert and Delete fire only while the list itself has focus.
        a->setShortcutContext(Qt::WidgetShortcut);
        list->addAction(a);
    }
}

void RemoveSelectedEntries(const QTreeWidget* tree, std::vector<app::FileEntry>& entries) {
    std::vector<int> rows;
    for (auto* item : tree->selectedItems()) rows.push_back(tree->indexOfTopLevelItem(item));
    // Rows are erased from the highest down so each erase leaves the indexes still to come valid:
    // with rows 1 and 3 selected, erasing 1 first would turn old row 3 into index 2.
    std::sort(rows.rbegin(), rows.rend());
    for (int r : rows) {
        app::WipeEntry(entries[size_t(r)]);
        entries.erase(entries.begin() + r);
    }
}

// Entry and tree row go at the same index, so the list stays in step without a refill.
void RemoveEntryRow(QTreeWidget* tree, std::vector<app::FileEntry>& entries, size_t index) {
    app::WipeEntry(entries[index]);
    entries.erase(entries.begin() + long(index));
    delete tree->takeTopLevelItem(int(index));
}

void RemoveAllEntries(std::vector<app::FileEntry>& entries) {
    // Each entry passes through app::WipeEntry before the vector is emptied.
    for (auto& e : entries) app::WipeEntry(e);
    entries.clear();
}

}  // namespace sablewarden::ui
