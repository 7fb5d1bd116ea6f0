/*
 * Implements TrayIcon on a QSystemTrayIcon held by value, and MakeSystemTrayIcon hands it out
 * behind the interface. The icon's activation signal is forwarded to the one stored click handler.
 */
#include "ui/tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace sablewarden::ui {

namespace {

class SystemTrayIcon final : public TrayIcon {
public:
    SystemTrayIcon() {
        // Only a single click or a double click reaches the handler; menu and middle-button
        // activations do not, and nothing runs before setOnClick has given a handler.
        QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
            if ((r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) && onClick_) onClick_();
        });
    }
    bool available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void setIcon(const QIcon& icon) override { icon_.setIcon(icon); }
    void setToolTip(const QString& text) override { icon_.setToolTip(text); }
    void setMenu(QMenu* menu) override { icon_.setContextMenu(menu); }
    void setOnClick(std::function<void()> handler) override { onClick_ = std::move(handler); }
    void show() override {
        // Without a notification area, show does nothing, so headless runs can call it.
        if (available()) icon_.show();
    }
    void hide() override { icon_.hide(); }

private:
    QSystemTrayIcon icon_;
    std::function<void()> onClick_;
};

}  // namespace

std::unique_ptr<TrayIcon> MakeSystemTrayIcon() { return std::make_unique<SystemTrayIcon>(); }

}  // namespace sablewarden::ui
