// File filters as the program's texts write them ("Images (*.img)|*.img|All (*.*)|*.*")
// turned into the form of Qt's file dialogs ("Images (*.img);;All (*)").
#pragma once

#include <QString>
#include <QStringList>

namespace sablewarden::app {

// One Qt filter per description/pattern pair. Patterns are taken from the pattern part
// (";"-separated), "*.*" becomes "*" (files without a dot count too); a description's own
// trailing "(...)" is replaced by the real patterns. An empty filter gives one "*" entry;
// a trailing description without pattern gets "*".
QStringList ToQtFilters(const QString& filter);

}  // namespace sablewarden::app
