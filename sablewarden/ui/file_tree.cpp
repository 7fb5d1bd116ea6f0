#include "ui/file_tree.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QTreeWidget>

namespace sablewarden::ui {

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

}  // namespace sablewarden::ui
