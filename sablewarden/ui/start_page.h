// The start page (pStartup): the program's name over its logo, as the splash window
// shows it.
#pragma once

#include <QString>
#include <QWidget>

namespace sablewarden::ui {

class StartPage : public QWidget {
    Q_OBJECT
public:
    // programFolder: where "Sablewarden.rsrc" with the logo lies (with a trailing '/').
    // The page fills `host`.
    StartPage(const QString& programFolder, QWidget* host);
};

}  // namespace sablewarden::ui
