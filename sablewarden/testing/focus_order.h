// The order in which Tab walks a window's entries and buttons, by object name.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

namespace sablewarden::testing {

// Every named widget below window that Tab can reach, in the order of the window's focus
// chain (an unnamed one is a part of another widget, such as the entry of a combo box).
inline std::vector<std::string> focusOrder(QWidget& window) {
    std::vector<std::string> names;
    for (QWidget* w = window.nextInFocusChain(); w != nullptr && w != &window; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && window.isAncestorOf(w) && !w->objectName().isEmpty())
            names.push_back(w->objectName().toStdString());
    }
    return names;
}

}  // namespace sablewarden::testing
