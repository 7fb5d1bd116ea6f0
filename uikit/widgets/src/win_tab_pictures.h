#pragma once
// The tab strip's built-in pictures, drawn once per style and state.

#include <QImage>

#include "uikit/win_tab.h"

namespace uikit::tab_pictures {

// 21 x 22: rounded-top tab end; columns 0..6 left end, 7..13 middle, 14..20 right end.
QImage tabEnd(TWinTabStyle style, bool active);
// 17 x 17: state 0 normal, 1 hot, 2 pressed.
QImage closeButton(TWinTabStyle style, int state);
// 34 x 17: state 0 normal, 3 left hot, 4 right hot, 5 left pressed, 6 right pressed.
QImage scrollButtons(TWinTabStyle style, int state);

}  // namespace uikit::tab_pictures
