// A notification-area icon whose availability the test chooses. It keeps what the window
// gave it: the popup menu and the click handler, which the test runs as the desktop would
// when the user clicks the icon.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QString>
#include <functional>

#include "ui/tray_icon.h"

namespace sablewarden::testing {

class FakeTray : public ui::TrayIcon {
public:
    explicit FakeTray(bool available) : available_(available) {}
    bool available() const override { return available_; }
    void setAvailable(bool on) { available_ = on; }  // the desktop's area came or went
    void setIcon(const QIcon& icon) override { hasIcon = !icon.isNull(); }
    void setToolTip(const QString& t) override { toolTip = t; }
    void setMenu(QMenu* m) override { menu = m; }
    void setOnClick(std::function<void()> h) override { click = std::move(h); }
    void show() override { shown = available_; }
    void hide() override { shown = false; }
    QString toolTip;
    QMenu* menu = nullptr;
    std::function<void()> click;
    bool shown = false;
    bool hasIcon = false;

private:
    bool available_;
};

}  // namespace sablewarden::testing
