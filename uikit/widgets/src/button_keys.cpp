#include "uikit/button_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace uikit {

namespace {

// Sees the keys that the focused widget left to its window, before the window does.
class ButtonKeys final : public QObject {
public:
    explicit ButtonKeys(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != window_ || e->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        QWidget* focused = QApplication::focusWidget();
        if (!focused || focused->window() != window_) focused = window_->focusWidget();
        auto* button = qobject_cast<QAbstractButton*>(focused);
        if (!button || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))) return false;
        if (!button->isEnabled() || !button->isVisible()) return false;
        if (!key->isAutoRepeat()) button->click();
        return true;
    }

private:
    QWidget* window_;
};

}  // namespace

void PressFocusedButtonOnReturn(QWidget* window) { new ButtonKeys(window); }

}  // namespace uikit
