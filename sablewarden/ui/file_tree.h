// The file lists of the file page and the secure-delete page share one way of showing their
// entries: five text columns, the size right-aligned, and the file's icon.
#pragma once

#include <QString>
#include <vector>

#include "app/file_list.h"

class QTreeWidget;

namespace sablewarden::ui {

// Refills `tree` from `entries`, completing each entry's file information on first show.
// `today` is the day number the time column compares with; `todayWord` stands for it.
void FillFileTree(QTreeWidget* tree, std::vector<app::FileEntry>& entries, double today,
                  const QString& todayWord);

}  // namespace sablewarden::ui
