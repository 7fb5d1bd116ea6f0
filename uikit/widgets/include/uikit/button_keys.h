#pragma once
// Return and Enter press the button that has the focus, in every window of the suite.
//
// Qt presses a focused push button with them only inside a dialog, and a focused tool
// button never: in a dialog the key then falls through to the default button (Tab to a
// tool button, Return, and the dialog's OK is pressed), elsewhere it does nothing. Installed
// on a window, this presses the focused push or tool button of that window instead, as
// Space does. Keys typed into other widgets (a text field: Return means the default
// button) are left as they are.
//
//   uikit::PressFocusedButtonOnReturn(this);  // in the window's constructor

class QWidget;

namespace uikit {

void PressFocusedButtonOnReturn(QWidget* window);

}  // namespace uikit
