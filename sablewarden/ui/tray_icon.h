// The notification-area icon behind a small interface: the real one is a QSystemTrayIcon,
// tests use a fake whose availability they choose (a desktop without a notification area
// behaves like headless Qt: no icon can be shown).
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QIcon;

namespace sablewarden::ui {

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Whether the desktop has a notification area at all.
    virtual bool available() const = 0;
    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // The popup menu (owned by the caller). `aboutToShow` of the menu is the popup handler.
    virtual void setMenu(QMenu* menu) = 0;
    // A click on the icon (not the menu).
    virtual void setOnClick(std::function<void()> handler) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
};

// The QSystemTrayIcon of the desktop.
std::unique_ptr<TrayIcon> MakeSystemTrayIcon();

}  // namespace sablewarden::ui
