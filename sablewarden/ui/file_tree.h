// The file lists of the file page and the secure-delete page share one way of showing their
// entries (five text columns, the size right-aligned, and the file's icon) and one way of
// editing them: files dropped on the list or chosen, sorting by a header click, removing
// the selected entries or all of them.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "app/file_list.h"

class QAction;
class QTreeWidget;
class QWidget;

namespace sablewarden::app {
class Prompter;
}

namespace sablewarden::ui {

// The list of a page: five columns, the path column headed pathHeader, no tree lines,
// several rows selectable, drops taken on its viewport (see AcceptFileDrops).
QTreeWidget* MakeFileTree(QWidget* parent, const char* name, const QString& pathHeader);

// Local files dropped on the list's viewport go to dropped while accepting() is true; while
// it is false drops are not taken.
void AcceptFileDrops(QTreeWidget* tree, std::function<bool()> accepting,
                     std::function<void(const QStringList&)> dropped);

// Type-ahead of a list: the letters typed into it gather into a search text while they
// follow one another closely; about one second after the last one the first row (in list
// order) whose name begins with the text, in any case, becomes the only selected and
// focused row, scrolled to the middle. entries gives the rows' entries in row order.
void AttachTypeAhead(QTreeWidget* tree, std::function<const std::vector<app::FileEntry>&()> entries);

// Refills `tree` from `entries`, completing each entry's file information on first show.
// `today` is the day number the time column compares with; `todayWord` stands for it.
void FillFileTree(QTreeWidget* tree, std::vector<app::FileEntry>& entries, double today,
                  const QString& todayWord);

// The order of a list: a click on the sorted column turns the order round, a click on
// another column sorts by it ascending.
struct FileListSort {
    int column = 0;
    bool ascending = true;
    void headerClicked(int clicked);
    void apply(std::vector<app::FileEntry>& entries) const;
};

// The entries of a drop: folders are walked (see AddDroppedPaths).
void AddDroppedFiles(const QStringList& paths, std::vector<app::FileEntry>& entries, app::DroppedFolders& dropped);

// Asks for files with the title and filter (several may be chosen at once); each chosen
// file is added as an entry.
void AddChosenFiles(app::Prompter& prompter, const QString& title, const QString& filter,
                    std::vector<app::FileEntry>& entries);

// The Insert and Delete keys of a list: they run insert and remove while the list has the
// focus. The window gives up its own use of these keys on the pages whose lists take them.
void AddListKeys(QWidget* list, QAction* insert, QAction* remove);

// Wipes and removes the entries of the tree's selected rows.
void RemoveSelectedEntries(const QTreeWidget* tree, std::vector<app::FileEntry>& entries);

// Wipes and removes the entry at index together with its row (the rows are the entries in
// order, as FillFileTree made them); the other rows are left as they are.
void RemoveEntryRow(QTreeWidget* tree, std::vector<app::FileEntry>& entries, size_t index);

// Wipes and removes every entry.
void RemoveAllEntries(std::vector<app::FileEntry>& entries);

}  // namespace sablewarden::ui
