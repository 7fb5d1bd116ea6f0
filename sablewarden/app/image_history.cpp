/*
 * Passes the history's load, save and add on to the drives page's model. When no model is set they
 * do nothing, and load reports Missing. addImages merges a batch into the model's list and then
 * rebuilds that list.
 */
#include "app/image_history.h"

#include <algorithm>

#include "app/drives_model.h"

namespace sablewarden::app {

ListLoad DrivesImageHistory::load() {
    DrivesModel* m = model();
    return m ? m->LoadImageHistory() : ListLoad::Missing;
}

void DrivesImageHistory::save() {
    if (DrivesModel* m = model()) m->SaveImageHistory();
}

void DrivesImageHistory::add(const QString& image) {
    if (DrivesModel* m = model()) m->AddToHistory(image);
}

void DrivesImageHistory::addImages(const QStringList& images) {
    DrivesModel* m = model();
    if (!m) return;
    if (parts_.keep && !parts_.keep()) return;
    QStringList history = m->history();
    bool added = false;
    for (const QString& image : images) {
        const QString t = image.trimmed();
        // The match ignores case, so "A.img" and "a.img" count as one. Each image taken joins
        // history, so a repeat within the batch is skipped too.
        const bool known = std::any_of(history.begin(), history.end(),
                                       [&](const QString& h) { return h.compare(t, Qt::CaseInsensitive) == 0; });
        if (known || t.isEmpty()) continue;
        history << t;
        added = true;
    }
    // With nothing new the model stays untouched. Otherwise the cut removes from the end, so the
    // batch's last new images are dropped first.
    if (!added) return;
    while (history.size() > kHistoryLength) history.removeLast();
    // the model puts each entry first: the oldest goes in first
    m->clearHistory();
    for (auto it = history.rbegin(); it != history.rend(); ++it) m->AddToHistory(*it);
}

}  // namespace sablewarden::app
