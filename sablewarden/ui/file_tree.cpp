#include "ui/file_tree.h"

#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>

#include "app/prompter.h"

namespace sablewarden::ui {

namespace {

// Takes drops of local files on a list's viewport.
class FileDropFilter : public QObject {
public:
    FileDropFilter(QObject* parent, std::function<bool()> accepting, std::function<void(const QStringList&)> dropped)
        : QObject(parent), accepting_(std::move(accepting)), dropped_(std::move(dropped)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool drag = type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
        if (!drag || !accepting_()) return QObject::eventFilter(watched, event);
        auto* drop = static_cast<QDropEvent*>(event);
        if (type == QEvent::Drop) {
            QStringList paths;
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile()) paths << url.toLocalFile();
            dropped_(paths);
        }
        drop->acceptProposedAction();
        return true;
    }

private:
    std::function<bool()> accepting_;
    std::function<void(const QStringList&)> dropped_;
};

}  // namespace

QTreeWidget* MakeFileTree(QWidget* parent, const char* name, const QString& pathHeader) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(QLatin1String(name));
    tree->setColumnCount(5);
    tree->setRootIsDecorated(false);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setHeaderLabels({QString(), QString(), pathHeader, QString(), QString()});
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
        if (e.iconIndex == -1) app::FillFileEntry(e);
        auto* item = new QTreeWidgetItem(tree);
        for (int c = 0; c < 5; ++c) item->setText(c, app::CellText(e, app::FileColumn(c), today, todayWord));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setIcon(0, icons.icon(QFileInfo(QString::fromStdString(e.fullPath))));
    }
}

void FileListSort::headerClicked(int clicked) {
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

void AddChosenFile(app::Prompter& prompter, const QString& title, const QString& filter,
                   std::vector<app::FileEntry>& entries) {
    app::FileRequest r;
    r.title = title;
    r.filter = filter;
    const app::FileAnswer a = prompter.openFile(r);
    if (a.ok && !a.file().isEmpty()) entries.push_back(app::MakeFileEntry({}, a.file().toStdString(), -1));
}

void RemoveSelectedEntries(const QTreeWidget* tree, std::vector<app::FileEntry>& entries) {
    std::vector<int> rows;
    for (auto* item : tree->selectedItems()) rows.push_back(tree->indexOfTopLevelItem(item));
    std::sort(rows.rbegin(), rows.rend());
    for (int r : rows) {
        app::WipeEntry(entries[size_t(r)]);
        entries.erase(entries.begin() + r);
    }
}

void RemoveAllEntries(std::vector<app::FileEntry>& entries) {
    for (auto& e : entries) app::WipeEntry(e);
    entries.clear();
}

}  // namespace sablewarden::ui
