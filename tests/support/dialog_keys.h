// Keys typed into a window as a user types them: each key goes to the widget of the window
// that has the focus (the window itself when none has it), so Tab moves the focus and
// Return, Enter and Space reach the focused button first, as on a real keyboard.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <initializer_list>

namespace testing_support {

// The widget of window that a key typed now would reach.
inline QWidget* keyTarget(QWidget& window) {
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused->window() == window.window()) return focused;
    focused = window.focusWidget();
    return focused ? focused : &window;
}

inline void typeKeys(QWidget& window, std::initializer_list<Qt::Key> keys) {
    for (Qt::Key key : keys) QTest::keyClick(keyTarget(window), key);
}

// Presses Tab until target has the focus (at most a round of `most` presses): false when
// Tab never gets there.
inline bool tabTo(QWidget& window, const QWidget* target, int most = 30) {
    for (int i = 0; i < most && keyTarget(window) != target; ++i) QTest::keyClick(keyTarget(window), Qt::Key_Tab);
    return keyTarget(window) == target;
}

}  // namespace testing_support
